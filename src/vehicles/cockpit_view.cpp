/*
 * Moves the seats' cameras and heads with the car's motion and derives the motion blur from its
 * velocity. cockpitViewStep takes one Motion in the car's frame, updates the lean once, and then
 * handles the seats in turn: a head-motion camera first, then the seat's current view camera,
 * which may add the head angles just found. Lean and look vector persist in the car and the seat
 * bounce in the seat, so each frame builds on the last. Results leave as bone placements, a zoom
 * command and the head pose. viewBlur is separate and writes to the engine's blur settings.
 */
#include "vehicles/cockpit_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/camera_kind.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/render_ref.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "vehicles/car_type.h"
#include "vehicles/driver_figure.h"
#include "vehicles/vehicle_instances.h"

namespace cockpit_view {

namespace {
// The seat's camera command event.
constexpr uint32_t kCommandEvent = 16;
// Head and seat constants by their place in CarParams::headSeat.
constexpr int kLeanScale = 0, kRollScale = 1, kSidewaysGain = 2, kVerticalGain = 3, kHeadTravel = 4;
constexpr int kStiffAbove = 5, kStiffBelow = 6, kDamping = 7, kSpringTravel = 8;

float sign(float x) { return float((x > 0) - (x < 0)); }

// A point moved from `from` toward `to` so that it lies `distance` away; coinciding
// points keep the target.
Vec3 atDistance(const Vec3& from, const Vec3& to, float distance) {
  const float d = length(to - from);
  // The check avoids dividing by zero. From the origin toward (0, 0, 2) with distance 0.5 the
  // result is (0, 0, 0.5).
  return d > 0 ? from + (to - from) * (distance / d) : to;
}

Vec3 limitLength(const Vec3& v, float limit) {
  const float d = length(v);
  return d > limit ? v * (limit / d) : v;
}

Vec3 limitAngles(Vec3 a) {
  return {std::clamp(a.x, -kYawLimit, kYawLimit), std::clamp(a.y, -kPitchLimit, kPitchLimit),
          std::clamp(a.z, -kRollLimit, kRollLimit)};
}

Vec3 lookOffset(const SeatState& s) { return {s.view[0], s.view[1], s.view[2]}; }
Vec3 eyeOffset(const SeatState& s) { return {s.view[3], s.view[4], s.view[5]}; }

// The push of the head against the acceleration and its rate, within the head travel.
Vec3 headPush(const CarParams& p, const Motion& m) {
  Vec3 push = m.acceleration * -0.002f;
  push.x += 0.0005f * m.accelerationRate.x;
  push.z -= 0.0005f * m.accelerationRate.z;
  return limitLength(push, p.headSeat[kHeadTravel]);
}

void seatSpring(const CarParams& p, SeatState& s, const Motion& m) {
  const float h = m.stepLength;
  // The spring advances by the physics step, not by the frame time, and stands still while time is
  // stopped.
  if (!(h > 0) || !(m.timeScale > 0)) return;
  const float speed = s.seatBounceSpeed - m.acceleration.y * h;
  const float k = s.seatBounce > 0 ? p.headSeat[kStiffAbove] : p.headSeat[kStiffBelow];
  // The new speed is found first and then moves the seat by that same speed. Stiffness depends on
  // which side of rest the seat is, and the car's vertical acceleration enters with its sign
  // reversed.
  const float next = (-k * s.seatBounce - p.headSeat[kDamping] * speed) / 80 * h + speed;
  s.seatBounce += h * next;
  s.seatBounceSpeed = next;
  const float limit = p.headSeat[kSpringTravel];
  if (std::fabs(s.seatBounce) > limit) {
    s.seatBounce = std::copysign(limit, s.seatBounce);
    // Without clearing the speed the seat would keep pressing against its stop instead of
    // springing back from it.
    s.seatBounceSpeed = 0;
  }
}

// The smoothed look vector of the frame: ahead, into the steering and along the travel.
void lookStep(CarInstance& c, const CarParams& p, const Motion& m, float dt) {
  const Vec3& A = m.acceleration;
  const float a = m.steerAngle * p.maxSteer;
  // Ahead is negative z: at rest with straight wheels this is (0, 0, -1.6), and steering swings
  // the 0.6 part sideways.
  const Vec3 base{0.05f * A.x - 0.6f * std::sin(a), 0.05f * A.y, 0.05f * A.z - 0.6f * std::cos(a) - 1};
  Vec3 u = m.pointVelocity;
  const float g = (std::fabs(base.z) + 0.1f) * 1.2f * std::max(1.0f, length(u));
  Vec3 look = base;
  if (g > 0.001f) {
    // Positive z means travel backwards; y and z are then scaled down by g, so reversing hardly
    // turns the look around.
    if (u.z > 0) {
      u.y /= g;
      u.z /= g;
    }
    // The velocity adds a vector no longer than 1.2, however fast the car goes.
    look = base + u * (1.2f / std::max(1.0f, length(u)));
  }
  // Covers the share 2 * dt of the remaining way: a tenth at dt = 0.05, and all of it from 0.5 on.
  // The cap prevents overshooting.
  c.lookVector = c.lookVector + (look - c.lookVector) * std::min(1.0f, 2 * dt);
}

Vec3 viewAngles(const CarInstance& c, const SeatState& s, const Motion& m, float shake) {
  const Vec3& L = c.lookVector;
  const Vec3 raw{std::atan2(-L.x, -L.z),
                 0.5f * std::atan2(L.y, std::sqrt(L.x * L.x + L.z * L.z)) - 0.2f * m.angular.x + c.headLean[1],
                 c.headLean[0] - 0.2f * m.angular.z + shake};
  // The motion is limited before the seat's look offset is added, so an offset back from a limit
  // takes effect at once; the second limit bounds the sum.
  return limitAngles(limitAngles(raw) + lookOffset(s));
}

Mat34 pitchOnly(float angle) { return Mat34::identity().fromYprValues(0, angle, 0); }

void placeCamera(CarInstance& c, int32_t index, const Vec3& position, const Mat34& rotation) {
  const res::ResRef& camera = c.cameraObjects[index];
  if (!camera) return;
  RenderRef::setBoneMatrixPosOri(camera, RenderRef::getBoneId(camera, "bone00"), &c.bodyInstance, &position,
                                 &rotation);
}

void zoom(CarInstance& c, SeatState& s, float f) {
  if (!s.camera) return;
  // The event carries a pointer to this local buffer, so the command must be read before sendEvent
  // returns.
  char command[32];
  std::snprintf(command, sizeof command, "zoom_mul %f", double(f));
  GameWorld::instance().sendEvent(s.camera, &c.object, kCommandEvent, reinterpret_cast<intptr_t>(command));
}

}  // namespace

Motion motionOf(const CarInstance& c, float timeScale) {
  Motion m;
  m.timeScale = timeScale;
  m.speed = c.smoothedSpeed;
  m.vibrationPhase = c.vibrationPhase;
  m.steerAngle = c.steering;
  m.stepLength = PhysicsWorld::instance().stepSize;
  const PhysicsNode* root = c.rootNode.get();
  // Without a root node the vectors keep their defaults, and just the values that need no rotation
  // are filled in.
  if (!root) return m;
  // The transposed rotation takes world vectors into the car's frame, which the head and camera
  // formulas expect.
  const Mat34& r = root->rotation;
  m.acceleration = r.rotateTransposed(c.smoothedAcceleration);
  m.accelerationRate = r.rotateTransposed(c.accelerationRate);
  m.angular = r.rotateTransposed(c.angularAcceleration);
  m.worldX = r.rotateTransposed(Vec3{1, 0, 0});
  const Vec3 behind{0, 0, -1};
  m.pointVelocity = r.rotateTransposed(root->getPointVelocity(&behind));
  return m;
}

float roadShake(const Motion& m) {
  // The amplitude grows with speed up to speed 40, where 25 * 40 reaches 1000 and the shake peaks
  // at 0.002. At speed 10 the peak is 0.0005.
  return std::sin(m.vibrationPhase) * std::min(25 * m.speed, 1000.0f) * 0.000002f;
}

void leanStep(CarInstance& c, const CarParams& p, const Motion& m) {
  const Vec3 push = m.acceleration * -0.002f;
  const float leanScale = p.headSeat[kLeanScale], rollScale = p.headSeat[kRollScale];
  // The scale's sign is moved to the push so that the second argument is not negative and the
  // angle stays within a quarter turn. A scale of zero gives atan2(0, 0), so no lean.
  const float lean1 = std::atan2(push.x * sign(leanScale), std::fabs(leanScale));
  const float lean2 = std::atan2(push.z * sign(rollScale), std::fabs(rollScale));
  const Vec3& x = m.worldX;
  // The height of the world's x axis in the car's frame gives the sideways tilt, half of which is
  // taken off the lean.
  const float tilt = std::atan2(x.y, std::sqrt(x.x * x.x + x.z * x.z));
  // Each call covers a fixed quarter or half of the remaining way regardless of dt, so calling
  // this once per seat would speed up the lean.
  c.headLean[0] += (lean1 - tilt * 0.5f - c.headLean[0]) * 0.25f;
  c.headLean[1] += (lean2 - c.headLean[1]) * 0.5f;
}

HeadView headStep(CarInstance& c, const CarParams& p, SeatState& s, const CameraDef& camera, const Vec3& seatPoint,
                  const Motion& m, float shake, float dt) {
  HeadView v;
  const Vec3 push = headPush(p, m);
  const Vec3 eyePoint = camera.position + Vec3{-p.headSeat[kSidewaysGain] * push.x, 0, p.headSeat[kVerticalGain] * push.z};
  // The spring must run before the head is placed, since the bounce raises the seat point, just as
  // the look vector must be updated before the angles are taken from it.
  seatSpring(p, s, m);
  // The head keeps the figure's distance from the seat point and takes only its direction from the
  // pushed eye point.
  v.head = atDistance(seatPoint + Vec3{0, s.seatBounce, 0}, eyePoint, s.figureDistance);
  lookStep(c, p, m, dt);
  v.angles = viewAngles(c, s, m, shake);
  Mat34 turn;
  turn.fromYpr(v.angles);
  // A downward or upward bias that fades with speed: -0.2 at rest and -0.1 at 20. The added 20
  // also keeps the divisor above zero.
  v.rotation.mul(turn, pitchOnly(-4 / (std::fabs(m.pointVelocity.z) + 20)));
  // The last offset turns with the view, while the seat's own eye offset stays along the car's
  // axes.
  v.eye = v.head + eyeOffset(s) + v.rotation.rotate(Vec3{0, 0.12f, -0.13f});
  // Forward travel has negative z, so 20 ahead without acceleration gives a factor of 1.2.
  v.fovFactor = 1 - 0.01f * m.pointVelocity.z - 0.004f * m.acceleration.z;
  return v;
}

CameraPose otherSeatView(const CameraDef& camera, const Motion& m, const SeatState& s, const Vec3& headAngles,
                         float shake) {
  Vec3 q = m.accelerationRate * 0.0005f;
  q.y *= 0.5f;
  CameraPose pose;
  pose.position = camera.position - limitLength(q, 0.03f);
  const bool fixedTurn = camera.option & kCameraFixedTurn;
  // With both options set the rotation stays at its default, and the camera merely shifts.
  if (fixedTurn && (camera.option & kCameraUnturned)) return pose;
  const Vec3 own{camera.ypr[0], camera.ypr[1], camera.ypr[2] + shake};
  // A fixed camera keeps its own angles plus the shake; otherwise the seat's look yaw and pitch
  // are added, but not its look roll.
  Vec3 angles = fixedTurn ? own : own + Vec3{s.view[0], s.view[1], 0};
  if (!fixedTurn && (camera.option & kCameraAddHeadAngles)) angles = angles + headAngles;
  pose.rotation.fromYpr(angles);
  return pose;
}

void cockpitViewStep(car& type, CarInstance& c, float dt, float timeScale) {
  if (!c.params || c.params->cameraCount <= 0) return;
  const CarParams& p = *c.params;
  const Motion m = motionOf(c, timeScale);
  const float shake = roadShake(m);
  leanStep(c, p, m);
  const int32_t driverCamera = type.driverSeat >= 0 ? driver_figure::firstCamera(type, c, type.driverSeat) : -1;
  for (int32_t i = 0; i < type.seatCount && i < kMaxSeats; ++i) {
    SeatState& s = c.seats[i];
    const int32_t index = driver_figure::firstCamera(type, c, i);
    // Stays zero for a seat without a head-motion camera, so adding the head angles then changes
    // nothing.
    Vec3 headAngles{};
    if (index >= 0 && (p.cameras[index].option & kCameraHeadMotion)) {
      const driver_figure::SeatPose seat = driver_figure::seatPose(type, c, type.seats[i]);
      const HeadView v = headStep(c, p, s, p.cameras[index], seat.position, m, shake, dt);
      headAngles = v.angles;
      placeCamera(c, index, v.eye, v.rotation);
      zoom(c, s, v.fovFactor);
      driver_figure::headPose(c, i, seat, v.head, v.angles, dt);
    }
    const int32_t view = s.viewCameraIndex;
    // The driver's first camera is left out so that this pass does not overwrite a placement made
    // from the driver's head.
    if (!s.viewCamera || view < 0 || view >= p.cameraCount || view == driverCamera) continue;
    const CameraDef& camera = p.cameras[view];
    if (camera.option & kCameraStill) continue;
    const CameraPose pose = otherSeatView(camera, m, s, headAngles, shake);
    placeCamera(c, view, pose.position, pose.rotation);
  }
}

namespace {
constexpr uint32_t kMotionBlurInstance = 0x10000;

// The driver's view camera's bone "bone00", when its render instance blurs.
const res::BoneRecord* blurBone(const car& type, const CarInstance& c) {
  if (type.driverSeat < 0 || type.driverSeat >= kMaxSeats) return nullptr;
  const GameObjectPart* object = gameObjectPart(c.seats[type.driverSeat].viewCamera.target());
  const auto* camera = object ? dynamic_cast<const CameraInstance*>(object->instance) : nullptr;
  auto* render = camera ? dynamic_cast<res::RenderInstanceNode*>(camera->renderInstance.target()) : nullptr;
  // A missing link, a failed lock or a cleared blur flag ends in null, which makes viewBlur leave
  // the blur settings as they were.
  if (!render || render->lock(res::LOCK_DEFAULT) < 0 || !(render->part().flags & kMotionBlurInstance)) return nullptr;
  return render->part().findBone("bone00");
}
}  // namespace

void viewBlur(const car& type, const CarInstance& c) {
  const res::BoneRecord* bone = blurBone(type, c);
  PhysicsNode* root = c.rootNode.get();
  const PhysicsNode* body = root ? root->topBodyOwner() : nullptr;
  if (!bone || !body) return;
  // Into the bone's frame: its world matrix's rows are the frame's axes.
  const auto& m = bone->world.m;
  const auto local = [&m](const Vec3& x) {
    return Vec3{m[0][0] * x.x + m[0][1] * x.y + m[0][2] * x.z, m[1][0] * x.x + m[1][1] * x.y + m[1][2] * x.z,
                m[2][0] * x.x + m[2][1] * x.y + m[2][2] * x.z};
  };
  Vec3 v = local(body->linearVel);
  const Vec3 w = local(body->angularVel);
  const float f = GfxEngine::instance().settings().blurFactor;
  GfxEngine::MotionBlur& blur = GfxEngine::instance().motionBlur;
  // Spin about the view's z axis counts double, as 4 * w.z * w.z is the square of 2 * w.z.
  const float spin = std::sqrt(4 * w.z * w.z + w.y * w.y + w.x * w.x);
  // Strength A comes from spin and movement across the view, strength B from movement along it.
  // With f = 1 and a velocity of (0, 0, -20) without spin, A is 0 and B is 0.4.
  blur.strengthA = std::min(0.9f, (spin * 0.05f + std::sqrt(v.x * v.x + v.y * v.y) * 0.01f) * f);
  blur.strengthB = std::min(0.9f, std::fabs(v.z) * f * 0.02f);
  // Flips the whole vector so that z is not negative; opposite velocities then give the same blur
  // direction. The strengths do not depend on this sign.
  if (v.z < 0) v = v * -1.0f;
  blur.direction[0] = v.x * f * -0.03f;
  blur.direction[1] = v.y * f * -0.03f;
  blur.direction[2] = v.z * f * 0.03f;
}

}  // namespace cockpit_view
