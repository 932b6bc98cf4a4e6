/*
 * Moves a remote car along with the state its NetInterp holds, one physics step at a time.
 * remoteFollowStep switches the pull off outside a ground's world and otherwise hands over to
 * RemoteFollower::step, which drags the top body through a joint to a puppet body, or teleports it
 * when the position error is large, and then blends the driving values. Puppet, joint, sweep
 * capsule and correction live in NetInterp, so a follower can be made afresh for each step. build
 * has to run before pull can move anything.
 */
#include "vehicles/car_net_follow.h"

#include <algorithm>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/gearbox.h"
#include "vehicles/net_interp.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

// Against so heavy a puppet the joint moves the car's body and hardly the puppet.
constexpr double kPuppetMass = 1000000;
constexpr double kFollowCfm = 0.00001, kFollowErp = 0.9;
constexpr float kSweepRadius = 0.8f, kSweepMargin = 0.01f;
constexpr float kParkedSize = 0.1f;
constexpr Vec3 kParkedPosition{0, 0, 5};

ode_ext::Vector toOde(const Vec3& v) { return {v.x, v.y, v.z}; }
// ODE stores w first and Quat stores it last, so element 0 goes to the end.
Quat toQuat(const ode_ext::Quaternion& q) { return {float(q[1]), float(q[2]), float(q[3]), float(q[0])}; }
ode_ext::Quaternion toOde(const Quat& q) { return {q.w, q.x, q.y, q.z}; }

// Expresses a world pose in the body's frame: the offset is turned back by the transposed
// rotation, and the body's inverse is multiplied in from the left. The conjugate is an inverse
// only because the body's quaternion has unit length.
ode_ext::Pose localPoseOn(ode_ext::BodyRef body, const Vec3& worldPosition, const Quat& worldRotation) {
  const Quat b = toQuat(ode_ext::quaternion(body));
  const Quat inverse{-b.x, -b.y, -b.z, b.w};
  Mat34 turn;
  turn.fromQuat(b);
  const Vec3 local = turn.rotateTransposed(worldPosition - toVec3(ode_ext::position(body)));
  Quat rotation;
  rotation.product(inverse, worldRotation).normalize();
  return {toOde(local), toOde(rotation)};
}

}  // namespace

void RemoteFollower::build() {
  const ode_ext::BodyRef body = top_.body;
  const ode_ext::WorldRef world = ode_ext::bodyWorld(body);
  // A puppet that is still alive ends the call, so building twice adds no second body or joint.
  if (!ode_ext::alive(body) || ode_ext::alive(interp_.puppet)) return;
  interp_.puppet = ode_ext::createBody(world);
  ode_ext::Mass mass = ode_ext::sphereMass(1, 1);
  ode_ext::adjustMass(mass, kPuppetMass);
  ode_ext::setMass(interp_.puppet, mass);
  ode_ext::setGravityMode(interp_.puppet, false);
  ode_ext::setPosition(interp_.puppet, ode_ext::position(body));
  ode_ext::setQuaternion(interp_.puppet, ode_ext::quaternion(body));
  ode_ext::setLinearVel(interp_.puppet, ode_ext::linearVel(body));
  ode_ext::setAngularVel(interp_.puppet, ode_ext::angularVel(body));

  interp_.followJoint = ode_ext::createFixed(world);
  ode_ext::attachJoint(interp_.followJoint, interp_.puppet, body);
  // A fixed joint keeps the relative pose the two bodies have at this call. The puppet was given
  // the top body's pose above, so the joint holds them together with no offset.
  ode_ext::setFixed(interp_.followJoint);
  ode_ext::setJointParam(interp_.followJoint, ode_ext::JointParam::Erp, kFollowErp);
  ode_ext::setJointParam(interp_.followJoint, ode_ext::JointParam::Cfm, kFollowCfm);
  ode_ext::enableJoint(interp_.followJoint, false);

  interp_.puppetBox = ode_ext::createBox({}, 1, 0.5, 2);
  ode_ext::setGeomBody(interp_.puppetBox, interp_.puppet);
  ode_ext::enableGeom(interp_.puppetBox, false);

  interp_.sweep = ode_ext::createCappedCylinder({}, 0.5, 0.1);
  ode_ext::holdOnBody(interp_.sweep, body, {}, ode_ext::geomSpace(top_.geom));
  ode_ext::setGeomNode(interp_.sweep, top_.id);
  ode_ext::enableGeom(interp_.sweep, false);
}

void RemoteFollower::switchOff() {
  if (ode_ext::alive(interp_.puppet) && ode_ext::alive(interp_.followJoint))
    ode_ext::enableJoint(interp_.followJoint, false);
}

// The puppet is placed from the body's present pose, not from the target: with e = 0.1 and an
// error of 1.5 m it lands 0.15 m ahead, and the joint draws the body after it. The answer depends
// on the correction alone, even when there is no puppet.
bool RemoteFollower::pull(float e) {
  const NetCorrection& k = interp_.correction;
  const ode_ext::BodyRef body = top_.body;
  if (ode_ext::alive(interp_.puppet) && ode_ext::alive(interp_.followJoint) && ode_ext::alive(body)) {
    const ode_ext::BodyRef puppet = interp_.puppet;
    ode_ext::setPosition(puppet, toOde(toVec3(ode_ext::position(body)) + k.position * e));
    ode_ext::setLinearVel(puppet, toOde(toVec3(ode_ext::linearVel(body)) + k.linearVel * e));
    ode_ext::setAngularVel(puppet, toOde(toVec3(ode_ext::angularVel(body)) + k.angularVel * e));
    // A first-order quaternion step: half of e times the correction's rotation is added to the
    // present one. The sum leaves unit length, hence the normalising.
    Quat turn;
    turn.scaledCopy(k.rotation, 0.5f * e);
    ode_ext::setQuaternion(puppet, toOde(turn.add(toQuat(ode_ext::quaternion(body))).normalize()));
    ode_ext::setJointParam(interp_.followJoint, ode_ext::JointParam::Cfm, kFollowCfm);
    ode_ext::setJointParam(interp_.followJoint, ode_ext::JointParam::Erp, kFollowErp);
    ode_ext::enableJoint(interp_.followJoint, true);
  }
  return lengthSq(k.position) > kTeleportDistance * kTeleportDistance;
}

void RemoteFollower::finishTeleport(const Vec3& before) {
  top_.setLinearVel(interp_.state.linearVel);
  top_.setAngularVel(interp_.state.angularVel);
  PhysicsNode::markTree(&top_);
  // The correction was measured from the pose before the jump. Left in place, its error would
  // still exceed the limit and the next step would teleport again.
  interp_.clearCorrection();
  switchOff();
  if (!ode_ext::alive(interp_.sweep) || !ode_ext::alive(top_.body)) return;
  const Vec3 after = top_.localToWorld(nullptr);
  const Vec3 jump = after - before;
  // The capsule covers the path the body skipped: centred halfway, turned along the jump and as
  // long as it plus the margin, so a 30 m jump gives 30.01. The margin also keeps the length above
  // zero when there was no jump.
  Vec3 ypr;
  ypr.yprFromDirection(jump);
  Mat34 along;
  Quat rotation;
  rotation.fromMat34(along.fromYpr(ypr));
  ode_ext::setLocalPose(interp_.sweep, localPoseOn(top_.body, (before + after) * 0.5f, rotation));
  ode_ext::setCappedCylinderParams(interp_.sweep, kSweepRadius, length(jump) + kSweepMargin);
  ode_ext::enableGeom(interp_.sweep, true);
}

void RemoteFollower::settle() {
  if (ode_ext::alive(interp_.sweep)) {
    ode_ext::setLocalPose(interp_.sweep, {toOde(kParkedPosition), {1, 0, 0, 0}});
    ode_ext::setCappedCylinderParams(interp_.sweep, kParkedSize, kParkedSize);
    ode_ext::enableGeom(interp_.sweep, false);
  }
}

void followDrivingValues(CarInstance& c, const NetInterp& interp, float e, float ahead) {
  const NetInterpState& s = interp.state;
  // Closes e of the gap to the target extrapolated by its rate: from 0 toward 0.4 with rate 1,
  // ahead 0.1 and e 0.5, the value becomes 0.25.
  auto follow = [e, ahead](float& value, float target, float rate) { value += (target + rate * ahead - value) * e; };
  follow(c.steering, s.steering, s.steeringRate);
  follow(c.throttle, s.controls[0], s.controlRates[0]);
  follow(c.brakePedal, s.controls[1], s.controlRates[1]);
  follow(c.handbrake, s.controls[2], s.controlRates[2]);
  follow(c.clutchPedal, s.controls[3], s.controlRates[3]);
  follow(c.engineSpeed, s.engineValue, s.engineRate);
  c.smoothedEngineSpeed = c.engineSpeed;
  c.status |= kStatusSuspensionMoved;
  c.nitroControl = s.nitro ? 1.0f : 0.0f;
  c.gear = s.gearBits & 7;
}

void RemoteFollower::step(CarInstance& c, float now, float dt, bool placed) {
  const float ahead = interp_.correctionEnd - now;
  // Checked before `placed`, so that the joint of an expired correction goes off for an unplaced
  // car too.
  if (ahead < 0) {
    switchOff();
    return;
  }
  if (!placed) return;
  // The stored reciprocal is checked again: a cleared correction pulls nothing.
  const float e = std::clamp(interp_.correction.inverseTime, 0.0f, 1.0f / NetInterp::kMinCorrection) * dt;
  if (pull(e)) {
    // Has to be read before the teleport, since finishTeleport measures the jump from it.
    const Vec3 before = top_.localToWorld(nullptr);
    top_.teleport(interp_.state.position, interp_.state.matrix);
    c.status &= ~(kStatusAtRest | kStatusWoken);
    finishTeleport(before);
  } else {
    settle();
    // An error of 2 cm or less leaves the rest flags alone, so small corrections do not keep a
    // resting car awake.
    if (lengthSq(interp_.correction.position) > kWakeDistance * kWakeDistance) {
      PhysicsNode::markTree(&top_);
      c.status &= ~(kStatusAtRest | kStatusWoken);
    }
  }
  // Runs after a teleport as well: e was worked out before finishTeleport cleared the correction.
  followDrivingValues(c, interp_, e, ahead);
}

void remoteFollowStep(const car&, CarInstance& c, float dt) {
  NetInterp* interp = c.netInterp.get();
  PhysicsNode* top = chassisOf(c);
  if (!interp || !top) return;
  RemoteFollower follower(*interp, *top);
  // Away from a ground's world the car only sleeps.
  if (!PhysicsWorld::groundWorldOf(c.object.target())) {
    PhysicsNode::disableTree(top);
    follower.switchOff();
    return;
  }
  follower.step(c, PhysicsWorld::instance().simulationTime(), dt, bool(c.bodyInstance));
}

void puppetValues(CarInstance& c, float now) {
  const NetInterp* interp = c.netInterp.get();
  if (!interp || interp->correctionEnd - now < 0 || c.renderCount <= 0) return;
  const NetInterpState& s = interp->state;
  c.hornState = s.hornBits;
  c.nitroControl = s.nitro ? 1.0f : 0.0f;
  // The shifting hand (gear flags bit 3) waits for the driver figure.
  const int32_t gear = s.gearBits & 7;
  if (gear != c.gear && c.params) requestShift(*c.params, c, kShiftRequestPlayer | kShiftDirect, gear);
}
