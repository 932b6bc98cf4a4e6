/*
 * Drives the cockpit head step and the other-seat camera with hand-set motion and checks the view
 * that comes out. The fixture owns the car, parameters, seat, camera and motion; its step runs the
 * lean step first and the head step after it. Lean and seat spring state stay in the car and the
 * seat, so repeated steps in one test build on each other.
 */
#include "vehicles/cockpit_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vehicles/vehicle_instances.h"

namespace {

using namespace cockpit_view;

class HeadMotion : public ::testing::Test {
protected:
  HeadMotion() {
    camera.position = {-0.35f, 0.35f, 0.1f};
    camera.option = kCameraHeadMotion;
    motion.stepLength = 0.01f;
  }
  // The road shake is worked out anew from the motion on each call, so a test only has to change
  // the motion between steps.
  HeadView step(float dt = 0.02f) {
    leanStep(c, params, motion);
    return headStep(c, params, seat, camera, seatPoint, motion, roadShake(motion), dt);
  }
  CarInstance c;
  CarParams params;
  SeatState seat;
  CameraDef camera;
  Vec3 seatPoint{-0.4f, -0.3f, 0};
  Motion motion;
};

TEST_F(HeadMotion, AtRestTheHeadStaysTowardTheCameraAndTheViewLooksAhead) {
  for (int i = 0; i < 50; ++i) {
    const HeadView v = step();
    EXPECT_EQ(v.angles.x, 0.0f) << i;
    EXPECT_EQ(v.fovFactor, 1.0f) << i;
    EXPECT_NEAR(length(v.head - seatPoint), seat.figureDistance, 1e-6f) << i;
    // The length check alone would accept a head anywhere on a sphere round the seat. The
    // projection on the unit vector toward the camera equals that length only when the head lies
    // on the line itself.
    const Vec3 toward = (camera.position - seatPoint) * (1 / length(camera.position - seatPoint));
    EXPECT_NEAR(dot(v.head - seatPoint, toward), seat.figureDistance, 1e-6f) << "on the line to the camera";
  }
  EXPECT_EQ(seat.seatBounce, 0.0f);
}

TEST_F(HeadMotion, ACameraOnTheSeatPointKeepsTheUnscaledPoint) {
  // With no distance between seat and camera there is no direction to scale along, so the head has
  // to come back as the seat point and not as a division by zero.
  camera.position = seatPoint;
  const HeadView v = step();
  EXPECT_EQ(v.head.x, seatPoint.x);
  EXPECT_EQ(v.head.y, seatPoint.y);
  EXPECT_EQ(v.head.z, seatPoint.z);
}

TEST_F(HeadMotion, TheViewAnglesStayWithinTheirLimitsOverARandomDrive) {
  // The fixed seed repeats the same drive on each run, so a failing index can be reproduced.
  std::mt19937 random(53);
  std::uniform_real_distribution<float> unit(-1, 1);
  auto vec = [&](float scale) { return Vec3{unit(random) * scale, unit(random) * scale, unit(random) * scale}; };
  // The first pass keeps the seat's own view angles at zero; the second turns them up to 5 rad,
  // far past the 1.2 yaw limit, so the clamp must hold against them too.
  for (float look : {0.0f, 5.0f}) {
    for (int i = 0; i < 2000; ++i) {
      motion.acceleration = vec(60);
      motion.accelerationRate = vec(600);
      motion.angular = vec(30);
      motion.pointVelocity = vec(80);
      motion.worldX = vec(1);
      motion.speed = std::fabs(unit(random)) * 90;
      motion.vibrationPhase = unit(random) * 3.14f;
      motion.steerAngle = unit(random);
      for (int k = 0; k < 3; ++k) seat.view[k] = unit(random) * look;
      const HeadView v = step(std::fabs(unit(random)) * 0.1f);
      ASSERT_LE(std::fabs(v.angles.x), kYawLimit) << i;
      ASSERT_LE(std::fabs(v.angles.y), kPitchLimit) << i;
      ASSERT_LE(std::fabs(v.angles.z), kRollLimit) << i;
      ASSERT_TRUE(std::isfinite(v.eye.x) && std::isfinite(v.eye.y) && std::isfinite(v.eye.z)) << i;
      ASSERT_LE(std::fabs(seat.seatBounce), params.headSeat[8]) << "the spring travel";
    }
  }
}

TEST_F(HeadMotion, TheSeatSpringStandsStillWithoutTimeOrStep) {
  motion.acceleration = {0, 30, 0};
  struct Case {
    float timeScale, stepLength;
    bool moves;
  } cases[] = {{0, 0.01f, false}, {1, 0, false}, {1, 0.01f, true}, {0.5f, 0.01f, true}};
  for (const Case& t : cases) {
    // Each case starts from the same non-zero bounce and speed, so any change in them comes from
    // that case's time scale and step length.
    seat.seatBounce = 0.01f;
    seat.seatBounceSpeed = 0.1f;
    motion.timeScale = t.timeScale;
    motion.stepLength = t.stepLength;
    step();
    EXPECT_EQ(seat.seatBounce != 0.01f, t.moves) << t.timeScale << " " << t.stepLength;
    EXPECT_EQ(seat.seatBounceSpeed != 0.1f, t.moves) << t.timeScale << " " << t.stepLength;
  }
}

TEST_F(HeadMotion, ASpringBeyondItsTravelStopsAtIt) {
  motion.acceleration = {0, -5000, 0};
  step();
  EXPECT_EQ(seat.seatBounce, params.headSeat[8]);
  EXPECT_EQ(seat.seatBounceSpeed, 0.0f);
}

TEST_F(HeadMotion, AnotherSeatsCameraIsPushedAndTurnedByItsOptions) {
  camera.ypr[0] = 0.3f;
  camera.ypr[1] = 0.1f;
  motion.accelerationRate = {0, 200, 0};  // q = (0, 0.05, 0), limited to 0.03
  seat.view[0] = 0.2f;
  const Vec3 head{0.05f, 0, 0};
  const float shake = 0.01f;
  // The yaw column shows how the options add up: the camera's 0.3 alone when the turn is fixed,
  // 0.3 + 0.2 = 0.5 with the seat's view, and 0.55 with the head's 0.05 on top. A fixed turn wins
  // over the head angles, and an unturned camera keeps the identity.
  struct Case {
    uint32_t option;
    Vec3 angles;
    bool turned;
  } cases[] = {
      {kCameraFixedTurn | kCameraUnturned, {}, false},
      {kCameraFixedTurn, {0.3f, 0.1f, shake}, true},
      {0, {0.5f, 0.1f, shake}, true},
      {kCameraAddHeadAngles, {0.55f, 0.1f, shake}, true},
      {kCameraFixedTurn | kCameraAddHeadAngles, {0.3f, 0.1f, shake}, true},
  };
  for (const Case& t : cases) {
    camera.option = t.option;
    const CameraPose pose = otherSeatView(camera, motion, seat, head, shake);
    EXPECT_NEAR(pose.position.y, camera.position.y - 0.03f, 1e-6f) << t.option;
    EXPECT_FLOAT_EQ(pose.position.x, camera.position.x) << t.option;
    Mat34 expected = Mat34::identity();
    if (t.turned) expected.fromYpr(t.angles);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(pose.rotation.m[i][j], expected.m[i][j], 1e-6f) << t.option;
  }
}

}  // namespace
