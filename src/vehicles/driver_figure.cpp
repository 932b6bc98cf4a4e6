/*
 * Seats a figure in the car and keeps its head, feet and hands in place through end-effector
 * chains that pull toward target bones. The setup places the bones, clears the old effectors,
 * builds the chains with their targets and stores the target records in the seat. After that, the
 * head, hand and shifter steps only move bones and shift weights between those records. A figure
 * can be exchanged in between, so a record is used only while the seat's figure still holds it.
 * Leaving a figure means removing its effectors before the seat's reference changes.
 */
#include "vehicles/driver_figure.h"

#include <algorithm>
#include <cmath>

#include "game/render_ref.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

namespace driver_figure {

namespace {

struct ChainDef {
  const char* name;
  const char* endBone;
  Vec3 offset;
  int length;
};
// Indexed by the Chain value, so the rows must stay in the order of that enumeration. The last two
// rows end at the same hand bones as the two before them, with their own offset and length 0, and
// serve the thumbs.
constexpr ChainDef kChains[kFigureChains] = {
    {"H", "Bip01 Neck", {0.7f, 0, 0}, 3},
    {"LF", "Bip01 L Foot", {0, 0, 0}, 2},
    {"RF", "Bip01 R Foot", {0, 0, 0}, 2},
    {"LH", "Bip01 L Hand", {0.8f, 0, -0.2f}, 3},
    {"RH", "Bip01 R Hand", {0.8f, 0, -0.2f}, 3},
    {"LHC", "Bip01 L Hand", {1.279426f, -0.877583f, -0.27f}, 0},
    {"RHC", "Bip01 R Hand", {1.279426f, 0.877583f, -0.27f}, 0},
};
// The hand-on-shifter time among the transmission times.
constexpr int kShifterHandTime = 6;
constexpr float kStickTravel = 0.05f;
// Blend per second: a full change from one grip to the other takes 0.1 s.
constexpr float kCrossRate = 10;

// The figure's render instance, locked, when it has a skeleton; else null.
res::RenderInstancePart* rigged(const SeatState& s) {
  auto* part = res::partOf<res::RenderInstancePart>(s.figure, res::LOCK_DEFAULT);
  if (!part || part->instanceKind != res::kInstanceRenderType) return nullptr;
  const auto* type = res::partOf<res::RenderTypePart>(part->renderType, res::LOCK_DEFAULT);
  return type && type->skeleton ? part : nullptr;
}

// Must follow any removal of effectors, so that no later step reaches for a record that is gone.
void clearTargets(SeatState& s) {
  for (EffectorTarget& t : s.targets) {
    t.figure.release();
    t.record = nullptr;
  }
}

// The target's record while the seat's figure still holds it; else null.
res::EndEffector* live(const SeatState& s, const res::RenderInstancePart& part, Target t) {
  const EffectorTarget& target = s.targets[t];
  if (!target.record || target.figure.target() != s.figure.target()) return nullptr;
  // The figure may be the same while its effectors have been rebuilt, so the record itself is
  // looked up as well.
  return part.hasEndEffector(target.record) ? target.record : nullptr;
}

// A target that is missing or out of date is passed over, so callers can weigh a whole hand
// without checking each part.
void weigh(const SeatState& s, res::RenderInstancePart& part, Target t, float weight) {
  if (res::EndEffector* record = live(s, part, t)) part.setEndEffectorWeight(record, 1, weight);
}

void place(const res::ResRef& figure, const char* bone, const res::ResRef* reference, const Vec3& position,
           const Vec3& ypr) {
  RenderRef::setBoneMatrix(figure, RenderRef::getBoneId(figure, bone), reference, &position, &ypr);
}

// Has to run before any target of the same chain, since the target call reads the effector stored
// here.
void chain(SeatState& s, res::RenderInstancePart& part, Chain c) {
  const ChainDef& d = kChains[c];
  s.chains[c] = part.setEndEffector(d.name, d.endBone, d.offset, d.length);
}

// A target bone of the figure for a chain, kept as the seat's target t.
void target(SeatState& s, res::RenderInstancePart& part, Chain c, const char* bone, float weight, Target t) {
  res::EndEffector* record =
      part.setEndEffectorTarget(s.chains[c], s.figure, RenderRef::getBoneId(s.figure, bone), weight);
  // The figure is stored beside the record because a record means nothing on another figure; the
  // two are compared before each use.
  s.targets[t].figure.setNode(s.figure.target());
  s.targets[t].record = record;
}

// The returned pose points at the slot's own body reference, so it is meant for immediate use and
// must not outlive the slot.
SeatPose slotPose(car& type, CarInstance& c, int32_t slotId, const char* missing) {
  const PartSlot* slot = type.findSlot(c, slotId);
  if (!slot) RLFatal(missing, int(slotId));
  SeatPose pose;
  pose.position = slot->position;
  pose.ypr.yprFromMat34(slot->rotation);
  pose.reference = &slot->body;
  return pose;
}

SeatPose pointPose(const CockpitPoint& point, const res::ResRef& reference) {
  return {point.position, {point.ypr[0], point.ypr[1], point.ypr[2]}, &reference};
}

void feet(car& type, CarInstance& c, SeatState& s, res::RenderInstancePart& part, const SeatDef& def) {
  const char* bones[2] = {"lfbone", "rfbone"};
  for (int k = 0; k < 2; ++k) {
    // A slot number of 0 means that the pedal is a fixed point of the car body and not a separate
    // part.
    const SeatPose at = def.pedalSlots[k] ? slotPose(type, c, def.pedalSlots[k], "Missing pedal slot #%d!")
                                          : pointPose(c.params->pedals[k], c.bodyInstance);
    place(s.figure, bones[k], at.reference, at.position, at.ypr);
    const Chain foot = k ? kChainRightFoot : kChainLeftFoot;
    chain(s, part, foot);
    target(s, part, foot, bones[k], 1, k ? kRightFoot : kLeftFoot);
  }
}

// The hand on the shifter's side of the seat works it; the setup and the shift pose both ask here,
// so they agree on the hand.
bool rightShifter(const CarParams& p) { return p.shifter.position.x > p.seat.position.x; }

void wheelHands(CarInstance& c, SeatState& s, res::RenderInstancePart& part) {
  // The grip bones are placed first because the targets below pull toward them.
  steeringGrips(c, s.figure);
  chain(s, part, kChainLeftHand);
  target(s, part, kChainLeftHand, "lhbone", 1, kLeftGrip);
  // Each hand gets its second grip at weight 0 beside the first at 1, so the blend can later move
  // between them without building new targets.
  target(s, part, kChainLeftHand, "lhbone2", 0, kLeftGrip2);
  chain(s, part, kChainLeftThumb);
  target(s, part, kChainLeftThumb, "ltbone", 1, kLeftThumb);
  target(s, part, kChainLeftThumb, "ltbone2", 0, kLeftThumb2);
  chain(s, part, kChainRightHand);
  target(s, part, kChainRightHand, "rhbone", 1, kRightGrip);
  target(s, part, kChainRightHand, "rhbone2", 0, kRightGrip2);
  chain(s, part, kChainRightThumb);
  target(s, part, kChainRightThumb, "rtbone", 1, kRightThumb);
  target(s, part, kChainRightThumb, "rtbone2", 0, kRightThumb2);
  place(s.figure, "gsbone", &c.bodyInstance, c.params->shifter.position, Vec3{});
  const bool right = rightShifter(*c.params);
  // Only one hand receives a shifter target. Weighing the shifter of the other hand finds no
  // record and does nothing.
  target(s, part, right ? kChainRightHand : kChainLeftHand, "gsbone", 0, right ? kRightShifter : kLeftShifter);
}

void slotHands(car& type, CarInstance& c, SeatState& s, res::RenderInstancePart& part, const SeatDef& def) {
  for (int k = 0; k < 2; ++k) {
    // A hand without a slot gets neither chain nor target, so nothing here pulls on it.
    if (!def.handSlots[k]) continue;
    const SeatPose at = slotPose(type, c, def.handSlots[k], "Missing hand slot #%d!");
    const char* bone = k ? "rhbone" : "lhbone";
    place(s.figure, bone, at.reference, at.position, at.ypr);
    const Chain hand = k ? kChainRightHand : kChainLeftHand;
    chain(s, part, hand);
    target(s, part, hand, bone, 1, k ? kRightGrip : kLeftGrip);
  }
}

// One grip and its thumb on the rim at angle u; the thumb 0.1 along the rim toward the
// top for the left hand (side +1), the other way for the right.
void grip(const CarInstance& c, const res::ResRef& figure, const char* hand, const char* thumb, float u,
          float side) {
  const CarParams& p = *c.params;
  const float r = p.rimRadius, x = p.handHeight;
  // At u = 0 the grip lies at +z, and a quarter turn brings it to -y. For a rim radius of 0.2 and
  // u = 0, the left hand is at (x, 0, 0.2) and its thumb at (x, 0.1, 0.2), a step at right angles
  // to the radius.
  const Vec3 at{x, -r * std::sin(u), r * std::cos(u)};
  place(figure, hand, &c.steerInstance, at, Vec3{});
  place(figure, thumb, &c.steerInstance, at + Vec3{0, side * 0.1f * std::cos(u), side * 0.1f * std::sin(u)},
        Vec3{});
}

// The cross-over blend rises while the wheel is turned past the hand's reach.
void cross(float& blend, bool crossed, float dt) {
  blend = crossed ? std::min(1.0f, blend + dt * kCrossRate) : std::max(0.0f, blend - dt * kCrossRate);
}

// The target indices of one hand, so that the same weighing code serves both sides.
struct Hand {
  Target grip, grip2, shifter, thumb, thumb2;
};
constexpr Hand kLeft{kLeftGrip, kLeftGrip2, kLeftShifter, kLeftThumb, kLeftThumb2};
constexpr Hand kRight{kRightGrip, kRightGrip2, kRightShifter, kRightThumb, kRightThumb2};

// The three weights add up to 1: a cross-over of 0.25 and a shift of 0.4 give 0.45, 0.15 and 0.4.
// The hand therefore moves between its targets without losing pull.
void weighHand(const SeatState& s, res::RenderInstancePart& part, const Hand& h, float crossed, float shift) {
  weigh(s, part, h.grip, (1 - crossed) * (1 - shift));
  weigh(s, part, h.grip2, crossed * (1 - shift));
  weigh(s, part, h.shifter, shift);
}

}  // namespace

int32_t firstCamera(const car& type, const CarInstance& c, int32_t seat) {
  const SeatDef& def = type.seats[seat];
  const int32_t index = def.cameraCount > 0 ? def.cameras[0] : -1;
  // Without parameters, or with an index past either limit, the seat counts as having no camera.
  // Callers test for a negative result before indexing.
  return c.params && index < c.params->cameraCount && index < kMaxCameras ? index : -1;
}

SeatPose seatPose(car& type, CarInstance& c, const SeatDef& seat) {
  if (seat.seatSlot == 0) return pointPose(c.params->seat, c.bodyInstance);
  return slotPose(type, c, seat.seatSlot, "Missing seat slot #%d!");
}

void seatFigureSetup(car& type, CarInstance& c, int32_t seat) {
  SeatState& s = c.seats[seat];
  // Done before the early returns, so a seat without a figure or camera does not keep old targets.
  clearTargets(s);
  const int32_t camera = firstCamera(type, c, seat);
  if (!s.figure || camera < 0) return;
  const SeatDef& def = type.seats[seat];
  const SeatPose at = seatPose(type, c, def);
  const Vec3 toCamera = c.params->cameras[camera].position - at.position;
  const float distance = length(toCamera);
  // The head sits on the line from the seat to the camera: with the camera 2 away and a figure
  // distance of 0.5, it is a quarter of the way. A camera exactly on the seat point has no
  // direction, and the guard avoids the division.
  const Vec3 head = at.position + (distance > 0 ? toCamera * (s.figureDistance / distance) : toCamera);
  place(s.figure, "Bip01 Head", at.reference, head, Vec3{});
  place(s.figure, "Bip01", at.reference, at.position, at.ypr);
  place(s.figure, "bone00", at.reference, at.position, at.ypr);
  auto* instance = res::partOf<res::RenderInstancePart>(s.figure, res::LOCK_DEFAULT);
  if (!instance) return;
  // The owner is attached before the skeleton check, so a figure without a skeleton still belongs
  // to the car.
  instance->setAttachedNode(c.ownerId);
  res::RenderInstancePart* part = rigged(s);
  if (!part) return;
  // Old effectors would go on pulling beside the new ones, so a repeated setup starts from none.
  part->clearEndEffectors();
  chain(s, *part, kChainHead);
  target(s, *part, kChainHead, "Bip01 Head", 1, kHead);
  feet(type, c, s, *part, def);
  // A driver seat in a car without a steering wheel instance takes the hand slots like any other
  // seat.
  if (seat == type.driverSeat && c.steerInstance)
    wheelHands(c, s, *part);
  else
    slotHands(type, c, s, *part, def);
  // The setup has just put the shifter bone and weights back to rest, so a shift pose that was in
  // use is applied again.
  if (c.leverTime > 0) shifterPose(c);
  c.status |= kStatusFigureChanged;
}

void figureRemove(CarInstance& c, int32_t seat) {
  SeatState& s = c.seats[seat];
  if (auto* instance = res::partOf<res::RenderInstancePart>(s.figure, res::LOCK_DEFAULT)) {
    // The owner is detached from any render instance, but effectors are removed only where there
    // is a skeleton to carry them.
    instance->setAttachedNode(0);
    if (res::RenderInstancePart* part = rigged(s)) part->clearEndEffectors();
  }
  clearTargets(s);
}

int32_t figureLevel(const car& type, const CarInstance& c, float value) {
  // The first loop stops at the first distance above the value, the second steps down to a level
  // present in the car's mask. With distances 10, 25 and 50, a value of 30 gives level 2, or 1 if
  // the mask lacks 2. Level 0 is the fallback and is not checked against the mask.
  const int32_t count = std::clamp(type.lodCount, 0, kMaxLods);
  int32_t level = 0;
  while (level < count && !(type.lodDistances[level] > value)) ++level;
  while (level > 0 && (level >= count || !(c.lodMask & type.lodMasks[level]))) --level;
  return level;
}

void figureViewSwitch(car& type, CarInstance& c, float value) {
  type.selectLodByDistance(c, -1, figureLevel(type, c, value));
}

void restoreFigures(car& type, CarInstance& c) {
  for (int32_t i = 0; i < type.seatCount && i < kMaxSeats; ++i) {
    SeatState& s = c.seats[i];
    if (s.figure.target() == s.figureFirst.target()) continue;
    // Must come before the reference changes, since it works on the figure the seat holds at that
    // moment. The shown figure is then hidden, the first one takes its place, and the setup builds
    // its chains anew.
    figureRemove(c, i);
    if (res::ResourceNode* shown = s.figure.target()) shown->setFlags(res::RIF_INVISIBLE);
    s.figure.setNode(s.figureFirst.target());
    if (res::ResourceNode* first = s.figure.target()) first->clearFlags(res::RIF_INVISIBLE);
    seatFigureSetup(type, c, i);
  }
}

void steeringGrips(const CarInstance& c, const res::ResRef& figure) {
  const float left = c.gripAngles[0], right = c.gripAngles[1];
  grip(c, figure, "lhbone", "ltbone", left, 1);
  grip(c, figure, "rhbone", "rtbone", right, -1);
  // The second grips lie about half a turn from the first, on the opposite side of the rim, where
  // a hand can take over when the wheel is turned far.
  grip(c, figure, "lhbone2", "ltbone2", left - 3.14f, 1);
  grip(c, figure, "rhbone2", "rtbone2", right + 3.14f, -1);
}

void shifterPose(CarInstance& c) {
  const CarParams& p = *c.params;
  if (!(p.shifterFlag & 1)) return;
  // Set before the figure is looked at, so the lever time runs on in a car whose first seat has no
  // rigged figure.
  c.leverTime = PhysicsWorld::instance().simulationTime() + p.transmissionTimes[kShifterHandTime];
  SeatState& s = c.seats[0];
  res::RenderInstancePart* part = rigged(s);
  if (!part) return;
  const Vec3 ypr{p.shifter.ypr[0], p.shifter.ypr[1], p.shifter.ypr[2]};
  Mat34 r;
  r.fromYpr(ypr);
  // The stick offset is turned with the lever's own angles before it is added; without rotation, a
  // stickX of 1 moves the hand 0.05 along x.
  const Vec3 at = p.shifter.position + r.rotate(Vec3{c.stickX * kStickTravel, 0, c.stickY * kStickTravel});
  place(s.figure, "gsbone", &c.bodyInstance, at, ypr);
  const bool right = rightShifter(p);
  const Hand& hand = right ? kRight : kLeft;
  // Thumb targets come only from the steering wheel setup, so a figure posed by hand slots stops
  // here with its weights untouched.
  if (!live(s, *part, hand.thumb)) return;
  c.status |= kStatusFigureChanged;
  // The hand is leaving the rim, so neither thumb target may hold it there.
  weigh(s, *part, hand.thumb, 0);
  weigh(s, *part, hand.thumb2, 0);
  weighHand(s, *part, hand, right ? s.rightCross : s.leftCross, right ? s.rightShift : s.leftShift);
}

void handBlendStep(CarInstance& c, int32_t seat, float dt) {
  SeatState& s = c.seats[seat];
  res::RenderInstancePart* part = rigged(s);
  // A seat whose hands never got a left grip has nothing to blend and keeps its figure.
  if (!part || !s.targets[kLeftGrip].record) return;
  // A record that is stored but no longer found means that the figure was changed elsewhere, so
  // the seat lets go of it and its targets.
  if (!live(s, *part, kLeftGrip)) {
    s.figure.release();
    clearTargets(s);
    return;
  }
  const float w = c.params->steeringWheelTurn * c.steering;
  // The left hand changes grip above 2 or below -2.5, the right hand below -2 or above 2.5. At 2.2
  // only the left has crossed, so the two hands do not let go at the same angle.
  cross(s.leftCross, w + 1 > 3 || w + 1 < -1.5f, dt);
  cross(s.rightCross, w - 1 < -3 || w - 1 > 1.5f, dt);
  for (const auto& [hand, crossed, shift] :
       {std::tuple{kLeft, s.leftCross, s.leftShift}, std::tuple{kRight, s.rightCross, s.rightShift}}) {
    weighHand(s, *part, hand, crossed, shift);
    weigh(s, *part, hand.thumb, 1 - crossed);
    weigh(s, *part, hand.thumb2, crossed);
  }
}

void headPose(CarInstance& c, int32_t seat, const SeatPose& pose, const Vec3& head, const Vec3& angles, float dt) {
  const res::ResRef& figure = c.seats[seat].figure;
  if (!figure) return;
  const int32_t headBone = RenderRef::getBoneId(figure, "Bip01 Head");
  float current[16] = {};
  RenderRef::getBoneMatrix(figure, headBone, nullptr, current);
  const Vec3 now = Vec3{current[12], current[13], current[14]} * 0.1f;
  // Moves the head half of the remaining way per call, which softens jumps: a head that is 0.08
  // off comes to 0.04 and then 0.02 while the goal stands still.
  place(figure, "Bip01 Head", pose.reference, head + (now - head) * 0.5f, angles);
  Mat34 r;
  r.fromYpr(pose.ypr);
  float matrix[16] = {};
  // The rotation is written transposed, with the position in elements 12 to 14, the same places
  // the head's position was read from above.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) matrix[row * 4 + col] = r.m[col][row];
  matrix[12] = pose.position.x;
  matrix[13] = pose.position.y;
  matrix[14] = pose.position.z;
  matrix[15] = 1;
  for (const char* root : {"Bip01", "bone00"})
    RenderRef::setBoneMatrixFull(figure, RenderRef::getBoneId(figure, root), pose.reference, matrix);
  handBlendStep(c, seat, dt);
}

}  // namespace driver_figure
