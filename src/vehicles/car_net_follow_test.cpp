/*
 * Checks the remote car follower on a single box in a physics scene. FollowScene builds the puppet
 * and joint in its constructor, pending plants a correction by hand, and followAndStep runs the
 * follower and then the physics. The convergence test instead feeds samples through NetInterp's
 * receive and correct, and the last test calls followDrivingValues without a scene.
 */
#include "vehicles/car_net_follow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/physics_node.h"
#include "testsupport/physics/ground_scene.h"
#include "vehicles/car_net_state.h"
#include "vehicles/net_interp.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kStep = PhysicsWorld::kStepLength;

Vec3 vec(const ode_ext::Vector& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

// A 1000 kg box without gravity as the remote car's top body, with its follower.
class FollowScene : public crvn::test::GroundScene {
public:
  FollowScene() : GroundScene(false, 4, 64) {
    top = addNode(PhysicsWorld::instance().CreateType(1000, kShapeBox, 2, 1, 4, nullptr), {0, 0, 0}, nullptr);
    // Without gravity the box moves only through the follower, so the positions below need no
    // allowance for falling.
    ode_ext::setGravityMode(top->body, false);
    RemoteFollower(interp, *top).build();
    interp.remote = 1;
  }
  float now() { return PhysicsWorld::instance().simulationTime(); }
  Vec3 at() const { return vec(ode_ext::position(top->body)); }
  NetBodyState bodyState() const {
    const ode_ext::Quaternion q = ode_ext::quaternion(top->body);
    return {at(), {float(q[1]), float(q[2]), float(q[3]), float(q[0])}, vec(ode_ext::linearVel(top->body)),
            vec(ode_ext::angularVel(top->body))};
  }
  void followAndStep() {
    // The follower goes first, so the puppet pose and joint it sets act in the physics step that
    // follows.
    RemoteFollower(interp, *top).step(car, now(), kStep, true);
    step(kStep);
  }
  // A correction toward `target` pending for a second, `error` metres off.
  void pending(const Vec3& target, float error) {
    // Target and error are independent here: the error alone decides between pull and teleport,
    // while the target is used only when the car jumps.
    interp.state.position = target;
    interp.state.matrix = Mat34::identity();
    interp.correction.position = {error, 0, 0};
    interp.correction.inverseTime = 10;
    interp.correctionEnd = now() + 1;
  }

  PhysicsNode* top = nullptr;
  NetInterp interp;
  CarInstance car;
};

TEST(RemoteFollow, ConvergesOnATargetMovingAtTwentyMetresASecond) {
  FollowScene s;
  float nextSample = 0, worst = 0;
  for (int i = 0; i < 150; ++i) {
    const float t = s.now();
    // A sample about every 0.1 s leaves the target 2 m further on each time, which the follower
    // has to bridge from the velocity as well as the position.
    if (t >= nextSample) {
      CarNetUpdate sample;
      sample.time = t;
      sample.position = {20 * t, 0, 0};
      sample.linearVel = {20, 0, 0};
      ASSERT_TRUE(s.interp.receive(sample, t, kStep, 0));
      s.interp.correct(s.bodyState(), t);
      nextSample += 0.1f;
    }
    s.followAndStep();
    const float error = length(s.at() - Vec3{20 * s.now(), 0, 0});
    // The box starts at rest while the target already moves at 20 m/s, so the first second of
    // catching up is not judged.
    if (s.now() > 1) worst = std::fmax(worst, error);
  }
  EXPECT_TRUE(ode_ext::jointEnabled(s.interp.followJoint));
  // The first calibrated run stayed within 0.104 m.
  EXPECT_LT(worst, 0.25f) << "after the first second";
  EXPECT_NEAR(vec(ode_ext::linearVel(s.top->body)).x, 20, 1);
}

TEST(RemoteFollow, TeleportsOnlyBeyondTwoMetres) {
  struct Case {
    float error;
    bool teleports;
  } const cases[] = {{1.99f, false}, {2.0f, false}, {2.01f, true}};
  for (const Case& c : cases) {
    FollowScene s;
    s.pending({30, 0, 0}, c.error);
    s.followAndStep();
    // The target is 30 m away, so only a jump can bring the box past 20 m within one step. An
    // error of exactly 2.0 still pulls, because the comparison is strict.
    EXPECT_EQ(s.at().x > 20, c.teleports) << c.error;
    EXPECT_EQ(ode_ext::jointEnabled(s.interp.followJoint), !c.teleports) << c.error;
  }
}

TEST(RemoteFollow, SweepCapsuleSpansTheJumpThenIsParked) {
  FollowScene s;
  s.interp.state.linearVel = {5, 0, 0};
  s.pending({0, 0, -30}, 3);
  s.car.status |= kStatusAtRest;
  // Only the follower runs, without a physics step, so the box is still exactly where the teleport
  // put it.
  RemoteFollower(s.interp, *s.top).step(s.car, s.now(), kStep, true);
  EXPECT_FALSE(s.car.status & kStatusAtRest);
  EXPECT_NEAR(s.at().z, -30, 1e-4f);
  EXPECT_EQ(vec(ode_ext::linearVel(s.top->body)).x, 5);
  EXPECT_EQ(s.interp.correction.position.x, 0) << "cleared for the next sample";
  const std::array<double, 2> size = ode_ext::cappedCylinderParams(s.interp.sweep);
  EXPECT_NEAR(size[0], 0.8, 1e-6);
  // The planted error is 3 m but the box really jumps 30 m along z. The capsule is measured from
  // the actual positions, plus 0.01 of margin.
  EXPECT_NEAR(size[1], 30.01, 1e-4);
  EXPECT_TRUE(ode_ext::geomEnabled(s.interp.sweep));
  const ode_ext::Pose pose = ode_ext::geomPose(s.interp.sweep);
  EXPECT_NEAR(pose.position[2], -15, 1e-3) << "at the middle of the jump";
  // Its axis lies along the jump (z here).
  const ode_ext::Rotation r = ode_ext::geomRotation(s.interp.sweep);
  // Element 10 of the 3x4 matrix is the z part of the capsule's own z axis. Either sign lies along
  // the jump.
  EXPECT_NEAR(std::fabs(r[10]), 1, 1e-4);

  // An error below the limit takes the pulling branch, whose settle call parks the capsule left by
  // the jump.
  s.pending({0, 0, -30}, 0.5f);
  RemoteFollower(s.interp, *s.top).step(s.car, s.now(), kStep, true);
  EXPECT_FALSE(ode_ext::geomEnabled(s.interp.sweep));
  const std::array<double, 2> parked = ode_ext::cappedCylinderParams(s.interp.sweep);
  EXPECT_NEAR(parked[0], 0.1, 1e-6);
  EXPECT_NEAR(parked[1], 0.1, 1e-6);
  EXPECT_NEAR(ode_ext::localPose(s.interp.sweep).position[2], 5, 1e-6);
}

TEST(RemoteFollow, StaleCorrectionSwitchesOffAndKeepsTheDrivingValues) {
  FollowScene s;
  s.pending({0, 0, 0}, 0.1f);
  s.interp.state.steering = 1;
  s.followAndStep();
  ASSERT_TRUE(ode_ext::jointEnabled(s.interp.followJoint));
  const float steering = s.car.steering;
  EXPECT_GT(steering, 0);
  // One millisecond past its end makes `ahead` negative, so step returns before the driving values
  // and the steering must stay as it was.
  s.interp.correctionEnd = s.now() - 0.001f;
  s.followAndStep();
  EXPECT_FALSE(ode_ext::jointEnabled(s.interp.followJoint)) << "ahead < 0";
  EXPECT_EQ(s.car.steering, steering);
}

TEST(RemoteFollow, DrivingValuesMoveTowardTheOwnersAhead) {
  CarInstance c;
  c.engineSpeed = 100;
  NetInterp interp;
  NetInterpState& s = interp.state;
  s.steering = 0.4f;
  s.steeringRate = 1;
  s.controls[0] = 1;
  s.controls[3] = 0.5f;
  s.controlRates[3] = -5;
  s.engineValue = 300;
  s.gearBits = 0xB;
  s.nitro = 1;
  // The clutch aims at 0.5 - 5 x 0.1 = 0 and stays there, the engine covers half of the way from
  // 100 to 300, and 0xB & 7 leaves gear 3.
  followDrivingValues(c, interp, 0.5f, 0.1f);
  EXPECT_NEAR(c.steering, 0.25f, 1e-6f);
  EXPECT_NEAR(c.throttle, 0.5f, 1e-6f);
  EXPECT_NEAR(c.clutchPedal, 0, 1e-6f);
  EXPECT_NEAR(c.engineSpeed, 200, 1e-4f);
  EXPECT_EQ(c.smoothedEngineSpeed, c.engineSpeed);
  EXPECT_EQ(c.gear, 3);
  EXPECT_EQ(c.nitroControl, 1);
  EXPECT_TRUE(c.status & kStatusSuspensionMoved);
}

}  // namespace
