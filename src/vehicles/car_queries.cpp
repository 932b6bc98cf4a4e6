/*
 * Answers numbered questions about a car. car::getInfo switches on the kind and either forwards to
 * part::getInfo, reads a field, or calls a helper that works from the live instance, its physics
 * nodes or the car type's definition. The argument word is an out pointer for some kinds and a
 * plain number for others, and the return value is the answer itself or tells whether there is
 * one. Asking for the colour can also change it. The wheel slot helpers look up which part a wheel
 * hangs on and feed the wear figure in the wheel summary.
 */
#include "vehicles/car_queries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/ground_materials.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_helpers.h"

using namespace car_info;

namespace {

constexpr float kDegreesPerRadian = 57.295776f;
// Compared with differences of simulationTime(), so it is in the same unit.
constexpr float kRecentHit = 0.1f;

// The link reaches the ground only when it can extend further than the distance to it; equal
// lengths do not count as contact.
bool touching(const WheelPhysics& link) { return link.maxLength > link.groundDistance; }

// The z coordinate of wheel i's definition.
float wheelZ(const car& type, int32_t i) { return type.wheels[i].position.z; }

// Heat above its rest value up to which a tyre works as new: driven at its grip, in a
// race, a tyre runs some 80 K above it, which is no damage.
constexpr float kTyreWorkingHeat = 100;

// 1 - (1 - tyre)(1 - suspension)(1 - overheat): how far the wheel is worn, 1 once the
// tyre that its slot holds is gone.
float wearCombined(const car& type, const CarInstance& c, int32_t i) {
  const WheelState& w = c.wheels[i];
  if (wheelSlotEmpty(type, c, i)) return 1.0f;
  // Heat counts from 100 above rest and is full at 200 above. A tyre 150 above rest gives 0.5, and
  // with a tyre wear of 0.2 and a sound suspension the result is 1 - 0.8 * 1 * 0.5 = 0.6.
  const float overheat = w.wear.tyreHeat.heat - w.wear.tyreHeat.rest - kTyreWorkingHeat;
  const float heat = std::clamp(overheat * 0.01f, 0.0f, 1.0f);
  return 1 - (1 - w.wear.tyre.wear) * (1 - w.wear.suspension.wear) * (1 - heat);
}

}  // namespace

const PartSlot* wheelSlot(const car& type, const CarInstance& c, int32_t i) {
  int32_t n = 0;
  // The definition list and the instance's slot array run in step: the nth definition describes
  // slots[n]. The walk ends with the shorter of the two, so the index stays inside the array.
  for (const IntrusiveListNode* at = type.slots.first(); at && n < c.slotCount; at = type.slots.next(at), ++n) {
    const auto* def = static_cast<const SlotDef*>(at);
    // The low 16 bits hold the slot's type, the rest flags. Wheel 0 matches type 101, wheel 1 type
    // 102.
    if (int32_t(def->typeAndFlags & 0xFFFF) == kWheelSlotFirst + i) return &c.slots[n];
  }
  return nullptr;
}

bool wheelSlotEmpty(const car& type, const CarInstance& c, int32_t i) {
  // A wheel without a slot of its own is not reported as empty, so wearCombined does not take it
  // for lost.
  if (!(c.wheels[i].flags & kWheelHasSlot)) return false;
  const PartSlot* slot = wheelSlot(type, c, i);
  return slot && !slot->other;
}

float integrityOf(const res::ResRef& handle) {
  res::ResourceNode* node = handle.target();
  // The lock must succeed before the instance is read. A failed lock answers 0, just like a
  // missing node.
  if (!node || node->lock(res::LOCK_DEFAULT) < 0) return 0.0f;
  const auto* p = instanceOf<PartInstance>(node);
  return p ? p->integrity : 0.0f;
}

uint32_t car::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  // Without an instance only the category can be answered, since it is the same for every car.
  if (!instance) return kind == kCategory ? uint32_t(kCarCategory) : 0;
  auto& c = *static_cast<CarInstance*>(instance);
  // Kinds kControl and kCameraCount carry a number in the pointer itself, so for them it must not
  // be dereferenced.
  const intptr_t value = reinterpret_cast<intptr_t>(out);
  switch (kind) {
    case kMainBody:
    case kTypeNode:
    case kSurface:
    case kIntegrity:
    case kFreeSlots:
    case kNearestSlot:
    case kFirstChild:
    case kVehicle:
    case kNextAdded:
    case kTypeCategory:
    case kOwnerId: return part::getInfo(instance, kind, out);
    case kPosition: return positionInfo(c, static_cast<Vec3*>(out));
    case kVelocity: {
      const PhysicsNode* top = topBody(c);
      if (out) *static_cast<Vec3*>(out) = top ? top->linearVel : Vec3{};
      return 1;
    }
    case kHeading: return headingInfo(c, static_cast<Vec3*>(out));
    case kCategory: return uint32_t(kCarCategory);
    case kWantsControl:
    case kWantsDrive:
    case kWantsAnimate:
    case kWantsFurther: return 1;
    case kFreeSeats: return freeSeats(c);
    case kTeam: return uint32_t(c.team);
    case kOwner: return answerNode(c.ownerHandle.target(), out);
    case kControl: return uint32_t(controlValue(c, int32_t(value)));
    case kViewCamera: return viewCameraInfo(c, static_cast<res::ResRef*>(out));
    case kOwnNode: return answerNode(c.object.target(), out);
    case kSlotBody: return slotBodyInfo(c, static_cast<SlotQuery*>(out));
    case kCameraCount: return cameraCount(c, int32_t(value));
    case kRotation:
      if (const PhysicsNode* root = c.rootNode.get(); out && root) std::memcpy(out, root->rotation.m, 12 * sizeof(float));
      return 1;
    case kBodySpin: {
      const PhysicsNode* root = c.rootNode.get();
      const PhysicsNode* top = topBody(c);
      // The transposed rotation turns the angular velocity from world axes into the car's own.
      if (out) *static_cast<Vec3*>(out) = root && top ? root->rotation.rotateTransposed(top->angularVel) : Vec3{};
      return 1;
    }
    case kDriveLayout: return driveLayout();
    case kWheelSummary: return wheelSummary(c, static_cast<WheelSummaryBlock*>(out));
    case kGear: {
      // While a shift is under way the gear being shifted to is reported, not the one being left.
      const int32_t gear = c.shiftEndTime >= 0 ? c.targetGear : c.gear;
      if (out && c.params && gear >= 0 && gear < kGearSlots) *static_cast<float*>(out) = c.params->gearRatios[gear];
      return uint32_t(gear);
    }
    case kColour: return colourInfo(c, out);
    case kWheelbase:
    case kFrontShare: return wheelGeometry(kind, static_cast<float*>(out));
    case kCentreOffset: {
      if (!c.rootNode.get()) return 0;
      if (out) {
        auto* vectors = static_cast<Vec3*>(out);
        // Two vectors are written, both with the same offset, so the caller must provide room for
        // both.
        vectors[0] = vectors[1] = centre - rootPosition;
      }
      return 1;
    }
    case kAssistFlags: return c.status & kAssistMask;
    case kNotifyFlag: return (carFlags & kCarNotify) ? 1 : 0;
    case kReplayRegister: {
      const res::ResourceNode* node = c.object.target();
      // Only cars whose node id lies in the dynamic range are registered for replay; the others
      // get the recent hit answer instead.
      if (node && node->id() >= kFirstDynamicId) return uint32_t(replayRegister(instance));
      return recentlyHit(c);
    }
    case kRecentlyHit: return recentlyHit(c);
    // The answer is the number of set bits, so a mask of binary 1011 gives 3.
    case kDamageGroups: return uint32_t(std::popcount(c.damageGroup));
    default: return 0;
  }
}

uint32_t car::positionInfo(CarInstance& c, Vec3* out) const {
  const PhysicsNode* root = c.rootNode.get();
  if (!out) return 1;
  *out = root ? root->localToWorld(nullptr) : Vec3{};
  // Cars with three wheels or fewer get the plain position without the suspension term.
  if (c.wheelCount <= 3) return 1;
  const float n = float(c.wheelCount);
  const float inverse = inverseMassOf(root);
  // The weight one wheel carries at rest. A 1200 kg car on four wheels gives 1200 * 9.81 / 4 =
  // 2943 N; an inverse mass of 0 gives no share.
  const float share = inverse > 0 ? PhysicsWorld::instance().gravityLength / inverse / n : 0;
  float sum = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const WheelState& w = c.wheels[i];
    if (!w.suspension || w.springStiffness <= 0) continue;
    // Adds how far the link is from its static length. With radius 0.3, rest length 0.4 and 2943 N
    // on a stiffness of 30000, that length is 0.6019, so a link of 0.62 adds 0.0181. The stiffness
    // check above also prevents a division by zero.
    sum += w.suspension->length - (w.radius + w.restLength - share / w.springStiffness);
  }
  out->y += sum / n;
  return 1;
}

uint32_t car::headingInfo(CarInstance& c, Vec3* out) const {
  const PhysicsNode* root = c.rootNode.get();
  const Mat34 r = root ? root->rotation : Mat34::identity();
  // Forward is the car's negative z axis, hence the negated third column.
  if (out) *out = Vec3{-r.m[0][2], -r.m[1][2], -r.m[2][2]};
  Vec3 ypr;
  ypr.yprFromMat34(r);
  int32_t degrees = int32_t(ypr.x * kDegreesPerRadian) % 360;
  // Keeps the result within 1 to 360, so straight ahead is 360 and never 0. A yaw of -0.5 rad
  // truncates to -28 and becomes 332.
  if (degrees <= 0) degrees += 360;
  return uint32_t(degrees);
}

uint32_t car::freeSeats(const CarInstance& c) const {
  // Written as a negation so that a NaN integrity also leaves no free seats.
  if (!(c.integrity > 0)) return 0;
  uint32_t free = 0;
  for (int32_t i = 0; i < seatCount; ++i)
    if (!c.seats[i].occupant && !c.seats[i].autopilot) ++free;
  return free;
}

int32_t car::controlValue(const CarInstance& c, int32_t id) {
  float v = 0;
  switch (id) {
    case kSteeringId: v = c.steering; break;
    case kThrottleId: v = c.throttle; break;
    case kBrakeId: v = c.brakePedal; break;
    case kNitroId: v = c.nitroControl; break;
    case kHandbrakeId: v = c.handbrake; break;
    case kClutchId: v = c.clutchPedal; break;
    default: return 0;
  }
  // Scales to whole steps and truncates: 1 gives 127, 0.5 gives 63 and -1 gives -127. An unknown
  // id reads as a released control.
  return int32_t(v * 127);
}

uint32_t car::viewCameraInfo(CarInstance& c, res::ResRef* out) const {
  if (!c.params || c.params->cameraCount <= 0) return 0;
  // The first seat that has a view camera wins.
  for (int32_t i = 0; i < seatCount; ++i)
    if (c.seats[i].viewCamera) return answerNode(c.seats[i].viewCamera.target(), out);
  return answerNode(nullptr, out);
}

uint32_t car::slotBodyInfo(CarInstance& c, SlotQuery* query) {
  // The part's answer comes first because it fills in the body that the checks below read.
  const uint32_t answer = part::getInfo(&c, kSlotBody, query);
  if (!query) return answer;
  const SlotDef* def = findSlotDef(query->slotId);
  const int32_t t = def ? int32_t(def->typeAndFlags & 0xFFFF) : 0;
  if (t < kWheelSlotFirst || t >= kWheelSlotEnd || query->body.target() == c.object.target()) return answer;
  // Types 101, 201 and 301 all lead to wheel 0, and 203 to wheel 2.
  const int32_t i = (t - kWheelSlotFirst) % 100;
  if (i >= c.wheelCount || !c.wheels[i].suspension) return answer;
  const WheelState& w = c.wheels[i];
  query->reference.setNode(c.object.target());
  const Vec3 down{w.orientation.m[0][1], w.orientation.m[1][1], w.orientation.m[2][1]};
  // With radius 0.3 and a link length of 0.5 the factor is -0.2, so the wheel lies 0.2 from its
  // mount against the direction of this column.
  query->position = w.mount + down * (w.radius - w.suspension->length);
  query->orientation.yprFromMat34(w.orientation);
  return answer;
}

uint32_t car::cameraCount(const CarInstance& c, int32_t n) const {
  // Below 1 the question is about the whole car; from 1 on, n is a seat number counted from 1, and
  // numbers past the last seat give 0.
  if (n < 1) return c.params ? uint32_t(c.params->cameraCount) : 0;
  return n <= seatCount ? uint32_t(seats[n - 1].cameraCount) : 0;
}

uint32_t car::driveLayout() const {
  int32_t driven = 0, steering = 0;
  for (int32_t i = 0; i < wheelCount; ++i) {
    if (wheels[i].drive == 0) continue;
    ++driven;
    if (wheels[i].steer != 0) ++steering;
  }
  // The order of these tests matters. With no driven wheel the steering test would compare 0 with
  // 0 and match, and a car that drives and steers all its wheels must count as all driven.
  if (driven == 0) return kNoDrive;
  if (driven == wheelCount) return kAllDriven;
  if (steering == driven) return kDrivenSteer;
  return steering > 0 ? kSomeDrivenSteer : kDrivenFixed;
}

uint32_t car::wheelSummary(CarInstance& c, WheelSummaryBlock* out) const {
  if (c.wheelCount <= 0) return 0;
  if (!out) return 1;
  const float inverse = inverseMassOf(c.rootNode.get());
  const float g = PhysicsWorld::instance().gravityLength;
  out->count = std::min(c.wheelCount, kWheelSummaryWheels);
  for (int32_t i = 0; i < out->count; ++i) {
    const WheelState& w = c.wheels[i];
    WheelSummary& s = out->wheels[i];
    // Cleared first, so that the early exits below leave zeros in the fields they skip.
    s = WheelSummary{};
    s.spin = w.spinSpeed;
    s.slipForce = w.slip.lateralPerLoad;
    s.slipAngle = w.slip.slipAngle;
    // Filled in before the link is checked, so a lost wheel still reports a wear of 1.
    s.wearCombined = wearCombined(*this, c, i);
    const WheelPhysics* link = w.suspension.get();
    if (!link) continue;
    s.tyreLoad = link->tyreLoad;
    s.deflection = link->tyreDeflection;
    s.impact = link->impact;
    if (!touching(*link)) continue;
    // The load is a fraction of the car's weight: 2943 N on a 1200 kg car gives 2943 / 1200 / 9.81
    // = 0.25.
    s.load = g > 0 ? link->axialForce * inverse / g : 0;
    s.material = link->latched.material;
    TyreTable table;
    // The table depends on the ground under the wheel, so the grip is that of the present surface.
    selectTyreTable(groundMaterial(link->latched.node.get(), link->latched.material), w, table);
    s.grip = table[2];
  }
  return 1;
}

uint32_t car::colourInfo(CarInstance& c, void* out) {
  const int32_t colour = out ? *static_cast<int32_t*>(out) : 0;
  if (colour != 0) {
    // Stored before recolour, which is given only the instance. An incoming 0 means the colour is
    // asked for, not set.
    c.colourIndex = colour;
    recolour(c);
  }
  GameWorld& world = GameWorld::instance();
  // The same argument goes on to each added part, so a new colour reaches them too; their own
  // answers are dropped.
  for (IntrusiveListNode* at = c.addedParts.first(); at; at = c.addedParts.next(at))
    world.getInfo(static_cast<AddedPart*>(at)->object, kColour, out);
  return uint32_t(c.colourIndex);
}

uint32_t car::wheelGeometry(int32_t kind, float* out) const {
  if (wheelCount < 4) {
    if (out) *out = kNoWheelsValue;
    return 0;
  }
  const float front = wheelZ(*this, 0) + wheelZ(*this, 1), rear = wheelZ(*this, 2) + wheelZ(*this, 3);
  // Wheels 0 and 1 are taken as the front pair, 2 and 3 as the rear. With z at -1.3 and 1.2 the
  // wheelbase is 2.5 and the front share 2.4 / 5 = 0.48, the part of the weight on the front axle
  // if it acts at z = 0.
  const float value = kind == kWheelbase ? (rear - front) * 0.5f : rear / (rear - front);
  if (out) *out = value;
  return 1;
}

uint32_t car::recentlyHit(const CarInstance& c) {
  // A negative time means no hit has been recorded.
  return c.lastHitTime >= 0 && PhysicsWorld::instance().simulationTime() - c.lastHitTime < kRecentHit ? 1 : 0;
}
