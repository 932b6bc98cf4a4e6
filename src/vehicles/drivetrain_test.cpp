/*
 * Tests of the drivetrain step on a small hand-built car, with expected values worked out from
 * rigid-body formulas. A test makes a DriveRig, sets the parameters and wheel states, clears the
 * scratch with next(), fills in the tyre and brake values, and calls step(); results are read back
 * from the car and the same scratch. Most cases check one step against exact numbers, and the last
 * one runs random cars to bound the clutch search.
 */
#include "vehicles/drivetrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kDt = 0.02f;
constexpr float kEngineInertia = 0.2f;
constexpr float kGear = 3, kFinalDrive = 4;

// A car without a chassis: the engine at 300 rad/s in a gear of 3 x 4, wheels of
// inertia 1 at rest, nothing driven until asked.
struct DriveRig {
  // The car keeps a pointer to this rig's own params, so a rig must stay where it was built: a
  // copied or moved one would still point at the old params.
  explicit DriveRig(int32_t wheels) {
    params.engineInertia = kEngineInertia;
    params.drivetrainInertia = 0;
    params.finalDrive = kFinalDrive;
    params.clutchForce = 1000;
    car.params = &params;
    car.wheels = std::make_unique<WheelState[]>(wheels);
    car.wheelCount = wheels;
    car.gearRatio = kGear;
    car.engineSpeed = 300;
  }
  void drive(std::initializer_list<int32_t> wheels) {
    for (int32_t i : wheels) car.wheels[i].driveFactor = 1;
  }
  // The scratch of the next step, for the values the tyres and brakes would give.
  DriveScratch& next() {
    // The whole scratch is replaced, so road and brake torques must be set after this call and
    // before step().
    scratch = DriveScratch{};
    return scratch;
  }
  void step(float engineTorque = 0) { solveDrivetrain(car, scratch, engineTorque, kDt); }
  float spin(int32_t i) const { return car.wheels[i].spinSpeed; }
  // With no drivetrain inertia the reaction is the clutch torque times the gear.
  float clutchTorque() const { return -car.drivetrainReaction / kGear; }

  CarParams params;
  CarInstance car;
  DriveScratch scratch;
};

// Two wheels of inertia 1 seen through the gear of 12 add 2 / 144 to the engine's inertia. If the
// clutch locks, momentum is shared: 0.2 * 300 / (0.2 + 0.01389) = 280.519 rad/s, which takes a
// clutch torque of (300 - 280.519) * 0.2 / 0.02 = 194.81. A capacity of 900 covers that; one of 50
// does not, so it slips.
TEST(Drivetrain, TheClutchAgreesWithRigidBodyPhysics) {
  const float ratio = kGear * kFinalDrive;
  const float locked = kEngineInertia * 300 / (kEngineInertia + 2 * 1.0f / (ratio * ratio));
  struct Case {
    const char* what;
    float capacity, engine, wheelSpin, clutch;
    int32_t maxEvaluations;
  } cases[] = {
      {"locks", 900, locked, (300 - locked) * kEngineInertia / kDt * ratio / 2 * kDt, 194.81f, 3},
      {"slips", 50, 295, 6, 50, 11},
  };
  for (const Case& c : cases) {
    DriveRig rig(2);
    rig.drive({0, 1});
    // With the pedal up the clutch carries 0.9 of clutchForce, so the division makes c.capacity
    // the real limit.
    rig.params.clutchForce = c.capacity / 0.9f;
    rig.next();
    rig.step();
    EXPECT_NEAR(rig.car.engineSpeed, c.engine, 2e-3f) << c.what;
    // A forward gear drives the wheels to negative spin, hence the minus sign.
    for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(-rig.spin(i), c.wheelSpin, 2e-3f) << c.what;
    EXPECT_NEAR(std::fabs(rig.clutchTorque()), c.clutch, 0.01f) << c.what;
    EXPECT_LE(rig.scratch.evaluations, c.maxEvaluations) << c.what;
    // The engine's speed reaches the wheels through the gear, in the wheels' sense.
    if (c.capacity > 200) {
      EXPECT_NEAR(rig.car.gearboxOutputSpeed * kGear, rig.car.engineSpeed, 1e-3f);
    }
  }
  EXPECT_NEAR(locked, 280.519f, 1e-3f);
}

// A brake of 100 on inertia 1 takes off 2 rad/s per step, so 10 falls to 8, 6, 4, 2 and reaches 0
// at step 5. Steps 6 to 8 check that the wheel then stays at rest, from either direction.
TEST(Drivetrain, ACoulombBrakeStopsTheWheelWithoutReversingIt) {
  for (const float start : {10.0f, -10.0f}) {
    DriveRig rig(1);
    rig.car.gearRatio = 0;
    rig.car.wheels[0].spinSpeed = start;
    for (int32_t n = 1; n <= 8; ++n) {
      rig.next().wheels[0].brakeTorque = 100;
      rig.step();
      const float expected = n < 5 ? start - std::copysign(2.0f * float(n), start) : 0;
      EXPECT_FLOAT_EQ(rig.spin(0), expected) << start << " step " << n;
    }
  }
}

// A pedal at 0.9 already counts as released, as do a full pedal and neutral. The engine then gains
// 40 / 0.2 * 0.02 = 4 rad/s, the wheels stay still and the torque search is not entered at all.
TEST(Drivetrain, AReleasedClutchLeavesTheEngineToItsOwnTorque) {
  struct Case {
    float pedal, gear;
  } cases[] = {{0.9f, kGear}, {1, kGear}, {0, 0}};
  for (const Case& c : cases) {
    DriveRig rig(2);
    rig.drive({0, 1});
    rig.car.clutchPedal = c.pedal;
    rig.car.gearRatio = c.gear;
    rig.next();
    rig.step(40);
    EXPECT_FLOAT_EQ(rig.car.engineSpeed, 300 + 40 / kEngineInertia * kDt) << c.pedal << " " << c.gear;
    EXPECT_EQ(rig.spin(0), 0);
    EXPECT_EQ(rig.scratch.evaluations, 0);
  }
}

// Runs with the clutch pressed and engaged, since the lock has to even out the spins of 0 and -10
// whether or not engine torque arrives as well.
TEST(Drivetrain, ALockedAxleEvensTheSpinsWithinOneStep) {
  for (const float pedal : {1.0f, 0.0f}) {
    DriveRig rig(2);
    rig.drive({0, 1});
    rig.params.axles[0].kind = 1;
    rig.car.clutchPedal = pedal;
    rig.car.wheels[0].spinSpeed = 0;
    rig.car.wheels[1].spinSpeed = -10;
    rig.next();
    rig.step();
    EXPECT_NEAR(rig.spin(0), rig.spin(1), 1e-4f) << pedal;
    EXPECT_EQ(rig.car.diffLock[0], 1);
  }
}

// The centre differential's answer to the clutch alone: with and without input.
struct CentreShare {
  float front, rear;
};
// The unequal road torques make the differential act even without input, so the run with zero
// input is subtracted to leave the clutch's part alone. centreDiffInput is reset before each run
// because it lives in the car and would carry over from the first to the second.
CentreShare clutchShare(DriveRig& rig, float input) {
  auto run = [&](float in) {
    DriveScratch& s = rig.next();
    for (int32_t i = 0; i < 4; ++i) s.wheels[i].tyre.roadTorque = i < 2 ? 10.0f : 2.5f;
    rig.car.centreDiffInput = 0;
    centreDifferential(rig.car, s, in, kDt);
    return CentreShare{s.wheels[0].driveTorque + s.wheels[1].driveTorque,
                       s.wheels[2].driveTorque + s.wheels[3].driveTorque};
  };
  const CentreShare with = run(input), without = run(0);
  return {with.front - without.front, with.rear - without.rear};
}

// The input of 100 becomes -12 * 100 = -1200 at the wheels. A lock value of exactly 0 sends all of
// it to the rear, while even 1e-6 sends all of it to the front.
TEST(Drivetrain, TheTorqueRatioCentreSendsTheClutchByItsLockValue) {
  struct Case {
    float lock, front, rear;
  } cases[] = {{0, 0, 1}, {1e-6f, 1, 0}};
  for (const Case& c : cases) {
    DriveRig rig(4);
    rig.params.centre.kind = 4;
    rig.params.centre.counts[2] = 1;
    rig.params.centre.curves[2][0] = {0, c.lock};
    const float all = -kGear * kFinalDrive * 100;
    const CentreShare share = clutchShare(rig, 100);
    EXPECT_NEAR(share.front, c.front * all, 0.01f) << c.lock;
    EXPECT_NEAR(share.rear, c.rear * all, 0.01f) << c.lock;
  }
}

// A split of 0.01 or less cuts the front axle off by setting its driveFactor to 0. The split in
// use is read from the car, because params may be shared by several cars and must not change.
TEST(Drivetrain, TheActiveCentreDrivesOnlyTheRearAtASmallSplit) {
  struct Case {
    float split;
    bool frontDriven;
  } cases[] = {{0.01f, false}, {0.005f, false}, {0.5f, true}};
  for (const Case& c : cases) {
    DriveRig rig(4);
    rig.drive({0, 1, 2, 3});
    rig.params.centre.kind = 8;
    rig.params.centre.counts[2] = 1;
    rig.params.centre.curves[2][0] = {0, c.split};
    rig.next();
    rig.step();
    EXPECT_EQ(rig.car.centreDiffInput, c.split);
    EXPECT_EQ(rig.car.wheels[0].driveFactor, c.frontDriven ? 1 : 0) << c.split;
    EXPECT_EQ(rig.spin(0) != 0, c.frontDriven) << c.split;
    EXPECT_LT(rig.spin(2), 0) << c.split;
    EXPECT_EQ(rig.params.centre.split, 0.5f) << "the shared record keeps its split";
  }
}

// A split of 0 or 1 leaves one axle with no share, where a division by the share would give
// infinity or NaN. The engine must still slow down, so the clutch is loading it.
TEST(Drivetrain, SplitsAtTheEndsGiveFiniteTorques) {
  for (const float split : {0.0f, 1.0f}) {
    DriveRig rig(4);
    rig.drive({0, 1, 2, 3});
    rig.params.centre.kind = 1;
    rig.params.centre.split = split;
    // Refers to the rig's own scratch, so after step() it shows the solved torques.
    DriveScratch& s = rig.next();
    for (int32_t i = 0; i < 4; ++i) s.wheels[i].tyre.roadTorque = 5.0f * float(i + 1);
    rig.step();
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::isfinite(s.wheels[i].driveTorque)) << split << " wheel " << i;
      EXPECT_TRUE(std::isfinite(rig.spin(i))) << split << " wheel " << i;
    }
    EXPECT_TRUE(std::isfinite(rig.car.engineSpeed));
    EXPECT_LT(rig.car.engineSpeed, 300);
  }
}

// The gear is in and the pedal up, but the clutch can carry nothing: the engine gains 20 / 0.2 *
// 0.02 = 2 rad/s as if it were free.
TEST(Drivetrain, AClutchThatCannotHelpLeavesTheEngineFree) {
  DriveRig rig(2);
  rig.drive({0, 1});
  rig.params.clutchForce = 0;
  rig.next();
  rig.step(20);
  EXPECT_FLOAT_EQ(rig.car.engineSpeed, 300 + 20 / kEngineInertia * kDt);
  EXPECT_EQ(rig.spin(0), 0);
  EXPECT_EQ(rig.scratch.wheels[0].driveTorque, 0);
}

TEST(Drivetrain, TheSearchStaysWithinElevenEvaluations) {
  // The fixed seed repeats the same cars with a given standard library. Adding or reordering a
  // draw below changes every car after it.
  std::mt19937 random(44);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  int32_t most = 0;
  for (int32_t n = 0; n < 10000; ++n) {
    const int32_t wheels = n % 2 ? 4 : 2;
    DriveRig rig(wheels);
    rig.car.engineSpeed = uniform(-100, 900);
    rig.car.gearRatio = uniform(-4, 4);
    rig.car.gearboxOutputSpeed = uniform(-200, 200);
    rig.car.clutchPedal = uniform(0, 0.95f);
    rig.car.throttle = uniform(0, 1);
    rig.params.clutchForce = uniform(0, 3000);
    rig.params.centre.kind = int32_t(random() % 9);
    rig.params.centre.split = uniform(0, 1);
    DriveScratch& s = rig.next();
    for (int32_t i = 0; i < wheels; ++i) {
      // Runs for both wheels of an axle, so the second draw decides its kind.
      rig.params.axles[i / 2].kind = int32_t(random() % 9);
      rig.car.wheels[i].driveFactor = uniform(0, 1) < 0.8f ? 1 : 0;
      rig.car.wheels[i].spinSpeed = uniform(-80, 80);
      rig.car.wheels[i].inertia = uniform(0.3f, 3);
      s.wheels[i].tyre.roadTorque = uniform(-2000, 2000);
      s.wheels[i].tyre.freeSpin = uniform(-80, 80);
      s.wheels[i].brakeTorque = uniform(0, 1) < 0.3f ? uniform(0, 3000) : 0;
    }
    rig.step(uniform(-300, 300));
    most = std::max(most, rig.scratch.evaluations);
    ASSERT_TRUE(std::isfinite(rig.car.engineSpeed)) << n;
  }
  EXPECT_LE(most, 11);
}

}  // namespace
