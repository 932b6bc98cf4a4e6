/*
 * Puts a car into a state given from outside, and moves it between physics worlds when its parent
 * changes. The state list is read and checked as a whole, then each wheel's static load gives the
 * body pose at which the loaded tyres stand on the plane through the given position. The pose is
 * written first, then the controls, the wheel links and the visual wheel poses, and a nearly still
 * car is put to sleep last. Pose and wheel links both build on the same load share, so their
 * formulas belong together.
 */
#include <algorithm>
#include <cmath>

#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/typed_args.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_hooks.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_shared.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kSteerChange = 0.001f;
// Compared with squared lengths, so the limit stands for a speed of 0.1, linear and angular alike.
constexpr float kStillSq = 0.01f;
constexpr float kMaxPitchCorrection = 1.57f;
constexpr float kTurn = 6.2831855f;

// What a state list holds; missing values are 0.
struct CarState {
  Vec3 position{}, ypr{}, linear{}, angular{};
  float steering = 0, wheelTurn = 0, extraPitch = 0;
};

CarState readState(const TypedArgs& args) {
  CarState s;
  args.get("fffffffffffffff", &s.position.x, &s.position.y, &s.position.z, &s.ypr.x, &s.ypr.y, &s.ypr.z,
           &s.linear.x, &s.linear.y, &s.linear.z, &s.angular.x, &s.angular.y, &s.angular.z, &s.steering,
           &s.wheelTurn, &s.extraPitch);
  return s;
}

// One NaN or infinity rejects the whole state, before anything of the car has been changed.
bool finite(const CarState& s) {
  for (float v : {s.position.x, s.position.y, s.position.z, s.ypr.x, s.ypr.y, s.ypr.z, s.linear.x, s.linear.y,
                  s.linear.z, s.angular.x, s.angular.y, s.angular.z, s.steering, s.wheelTurn, s.extraPitch})
    if (!std::isfinite(v)) return false;
  return true;
}

Mat34 rotationOf(const Vec3& ypr, float extraPitch) {
  Mat34 r;
  r.fromYprValues(ypr.x, ypr.y + extraPitch, ypr.z);
  return r;
}

// Compares rotation matrices, not angles, so yaws a full turn apart count as the same pose. The
// squared differences of the nine elements are summed and held against the same limit as the
// squared distance.
bool poseDiffers(const PhysicsNode& node, const Vec3& position, const Mat34& rotation) {
  const WorldFrame frame = node.worldFrame();
  if (lengthSq(frame.position - position) >= kMovedSq) return true;
  float d = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float e = frame.rotation.m[i][j] - rotation.m[i][j];
      d += e * e;
    }
  }
  return d >= kMovedSq;
}

// fmod keeps the sign of its argument, so a negative remainder is lifted by one turn: 7 becomes
// about 0.717, and -1 about 5.283.
float wrapTurn(float angle) {
  angle = std::fmod(angle, kTurn);
  return angle < 0 ? angle + kTurn : angle;
}

}  // namespace

// The lever rule about the body's origin: with z0 = -1 and z2 = 1.5 the front pair carries 1.5 /
// 2.5 = 0.6 of the weight. Wheel 2 is read, hence the demand for three wheels.
float car::frontShare(const CarInstance& c) const {
  if (!c.physicsInstance || c.wheelCount < 3) return 0.5f;
  const float z0 = c.wheels[0].mount.z, z2 = c.wheels[2].mount.z;
  // Wheels 0 and 2 level with each other give no share: half and half.
  constexpr float kLevel = 1e-4f;
  return std::fabs(z2 - z0) < kLevel ? 0.5f : z2 / (z2 - z0);
}

// Weight is gravity over inverse mass, or 0 without a root, a type or a positive inverse mass.
// Wheels 0 and 1 split the share, later ones the rest: a weight of 12000 and a share of 0.6 give
// 3600 and 2400 each.
float car::staticLoad(const CarInstance& c, int32_t wheel, float share) const {
  const PhysicsNode* root = c.rootNode.get();
  const float inverse = root && root->type.type ? root->type.type->inverseMass : 0;
  const float weight = inverse > 0 ? PhysicsWorld::instance().gravityLength / inverse : 0;
  return (wheel < 2 ? share : 1 - share) * weight / 2;
}

// Finds where each loaded tyre touches in the body's frame, corrects ypr by the slope of those
// four points, and moves the body so that their mean falls on the given position. With fewer than
// four wheels the angles stay and the position is just offset by the turned centre. It also writes
// the latched contact of each wheel link.
Vec3 car::settledPosition(CarInstance& c, const Vec3& at, Vec3& ypr, float extraPitch, float share) const {
  Mat34 r = rotationOf(ypr, extraPitch);
  if (c.wheelCount < 4) return at + r.rotate(centre);
  const Vec3 up{r.m[0][1], r.m[1][1], r.m[2][1]};
  Vec3 points[4];
  for (int32_t i = 0; i < 4; ++i) {
    WheelState& w = c.wheels[i];
    const float load = staticLoad(c, i, share);
    float compression = w.springStiffness > 0 ? load / w.springStiffness : 0;
    // Keeps the spring length, restLength less compression, between minLength and maxLength: a
    // rest of 0.3 with lengths 0.2 to 0.4 allows -0.1 to 0.1.
    compression = std::clamp(compression, w.restLength - w.maxLength, w.restLength - w.minLength);
    float deflection = 0;
    if (WheelPhysics* link = w.suspension.get()) {
      deflection = link->tyreStiffness > 0 ? std::min(link->tyreRadius, load / link->tyreStiffness) : 0;
      const float reach = w.restLength + w.radius - compression;
      link->latched.nearestDistanceSq = reach * reach;
      link->latched.nearestPoint = at;
      link->latched.nearestNormal = up;
    }
    points[i] = w.mount - Vec3{0, w.restLength + w.radius - compression - deflection, 0};
  }
  const Vec3 m = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
  // Odd wheels less even ones give the slope across the car, wheels 2 and 3 less 0 and 1 the slope
  // along it. A height difference k of 0.05 over a z of 2.5 makes a pitch of about 0.02.
  const float x = ((points[3].x + points[1].x) - (points[0].x + points[2].x)) / 2;
  const float h = ((points[3].y + points[1].y) - (points[0].y + points[2].y)) / 2;
  const float z = ((points[3].z + points[2].z) - (points[0].z + points[1].z)) / 2;
  const float k = ((points[3].y + points[2].y) - (points[0].y + points[1].y)) / 2;
  float pitch = std::atan2(k, z);
  if (pitch > kMaxPitchCorrection) pitch = 0;
  ypr.y += pitch;
  ypr.z -= std::atan2(h, x);
  // The offset has to be turned by the corrected angles, or the mean contact would miss the given
  // position.
  r = rotationOf(ypr, extraPitch);
  const Vec3 rm = r.rotate(m);
  Vec3 p = at - rm;
  // Takes the higher of two heights: contacts on the plane, or the body raised by its turned
  // centre. With rm.y = -0.6 and a turned centre of 0.8 the body goes 0.8 above the given point.
  p.y = at.y - std::min(rm.y, -r.rotate(centre).y);
  return p;
}

void car::setState(const res::ResRef& object, const TypedArgs* args) {
  auto* c = instanceOf<CarInstance>(object.target());
  if (!c || !args) return;
  CarState s = readState(*args);
  if (!finite(s)) {
    RLWarning("car: a state out of range is ignored");
    return;
  }
  const float share = frontShare(*c);
  const Vec3 given = s.ypr;
  Vec3 ypr = given;
  const Vec3 p = settledPosition(*c, s.position, ypr, s.extraPitch, share);
  const Mat34 r = rotationOf(ypr, s.extraPitch);
  const Vec3 up{r.m[0][1], r.m[1][1], r.m[2][1]};
  const bool moved = placeBody(*c, p, r);
  // An unchanged pose skips this whole block, the velocities included.
  if (moved) {
    reposeChildren(*c);
    if (PhysicsNode* root = c->rootNode.get()) giveVelocities(*c, *root->topBodyOwner(), s.linear, s.angular);
    setReferencePlane(*c, s.position, up, 1.0f);
    if ((c->status & kStatusStopped) && c->stopAnchor()) renewStopAnchor(*c);
    if (PhysicsNode* root = c->rootNode.get()) root->topBodyOwner()->updateRenderLinks();
  }
  resetControls(*c, s.steering);
  // Sets the suspension state and the status flags that updateWheelPoses works from, so it has to
  // come first.
  settleWheelStates(*c, s.wheelTurn, s.extraPitch, share, moved);
  updateWheelPoses(*c);
  PhysicsNode* root = c->rootNode.get();
  if (root && lengthSq(s.linear) < kStillSq && lengthSq(s.angular) < kStillSq && !PhysicsNode::isDisabled(root))
    root->topBodyOwner()->disableSubtree();
}

void car::giveVelocities(CarInstance& c, PhysicsNode& top, const Vec3& linear, const Vec3& angular) const {
  top.setLinearVel(linear);
  top.setAngularVel(angular);
  // The parts hinged on the car's slots move with it.
  const ode_ext::BodyRef own = top.anyBody();
  for (int32_t n = 0; n < c.slotCount; ++n) {
    const PartJoint* joint = c.slots[n].joint.get();
    if (!joint || !ode_ext::alive(joint->joint)) continue;
    // The car may be at either end of the joint, so both are tried; its own body already has its
    // velocity.
    for (int end = 0; end < 2; ++end) {
      const ode_ext::BodyRef body = ode_ext::jointBody(joint->joint, end);
      if (!ode_ext::alive(body) || body == own) continue;
      ode_ext::setLinearVel(body, {linear.x, linear.y, linear.z});
      ode_ext::setAngularVel(body, {angular.x, angular.y, angular.z});
    }
  }
}

bool car::placeBody(CarInstance& c, const Vec3& p, const Mat34& r) const {
  PhysicsNode* root = c.rootNode.get();
  if (!root || !poseDiffers(*root, p, r)) return false;
  root->teleport(p, r);
  if (auto* instance = dynamic_cast<PhysicsInstanceNode*>(c.bodyInstance.target())) instance->matrix.fromRotPos(r, p);
  return true;
}

void car::resetControls(CarInstance& c, float steering) {
  c.gear = c.gearAtRest = 0;
  c.steering = steering;
  c.throttle = c.brakePedal = c.handbrake = 0;
  c.engineSpeed = c.smoothedEngineSpeed = 0;
  c.status |= kStatusSetFromOutside;
  // steerAtRest changes along with a placement, so two steps of 0.0006 add up and the second one
  // is applied.
  if (std::fabs(steering - c.steerAtRest) > kSteerChange) {
    car_hooks::applySteering(*this, c);
    c.steerAtRest = steering;
  }
}

void car::settleWheelStates(CarInstance& c, float wheelTurn, float extraPitch, float share, bool moved) {
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    WheelState& w = c.wheels[i];
    w.spinSpeed = 0;
    if (WheelPhysics* link = w.suspension.get()) {
      const float load = staticLoad(c, i, share);
      link->axialForce = link->tyreLoad = load;
      const float deflection = link->tyreStiffness > 0 ? std::min(link->tyreRadius, load / link->tyreStiffness) : 0;
      link->tyreDeflection = deflection;
      const float compression = w.springStiffness > 0 ? load / w.springStiffness : 0;
      // Rest 0.3, radius 0.3, compression 0.05 and deflection 0.02 give 0.53 without extra pitch;
      // the length below adds the deflection back and is 0.55.
      const float g = w.restLength + w.radius - compression - deflection - w.mount.z * std::tan(extraPitch);
      link->groundDistance = g;
      link->lengthRate = 0;
      link->previousAxialVelocity = 0;
      link->latched.score = g * g;
      link->length = g + deflection;
    }
    c.status |= kStatusSuspensionMoved;
    // wheelTurn is a distance rolled: 1 over a radius of 0.25 turns the wheel by 4 radians. A zero
    // radius must not reach the division.
    if (wheelTurn != 0 && w.radius > 0) {
      w.spinAngle = wrapTurn(w.spinAngle + wheelTurn / w.radius);
      c.status |= kStatusWheelSpinChanged;
    }
    if (moved) car_hooks::releaseWheelEffects(*this, c, i);
  }
}

void car::setParent(GameTypeInstance* instance, const res::ResRef& newParent, const res::ResRef& previous) {
  auto& c = *static_cast<CarInstance*>(instance);
  PhysicsHost::Ground from, to;
  const bool hadGround = groundOf(previous, from), hasGround = groundOf(newParent, to);
  // Parents under the same world need no move, and then the seat figures and cameras keep their
  // parents too.
  if (hadGround == hasGround && from.world == to.world) return;
  PhysicsNode* root = c.rootNode.get();
  if (root) root->topBodyOwner()->moveTo(from.space, to.space, from.odeWorld, to.odeWorld);
  for (int32_t i = 0; i < seatCount; ++i) {
    for (res::ResRef* figure : {&c.seats[i].figureFirst, &c.seats[i].figureSecond})
      if (*figure) figure->setParent(newParent);
  }
  for (res::ResRef& camera : c.cameraObjects)
    if (camera) camera.setParent(newParent);
  car_hooks::worldChanged(*this, c, newParent);
}
