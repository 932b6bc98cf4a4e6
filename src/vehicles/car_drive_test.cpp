#include "vehicles/car_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/controller.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_control.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/gearbox.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

constexpr float kDriveDt = PhysicsWorld::kStepLength;
// The "transmission" masks: manual with the clutch pedal, mode C with the automatic clutch.
constexpr int32_t kManual = 2, kModeC = 5;

// What the driver holds for a tick.
struct Input {
  float throttle = 0, brake = 0, clutch = 0, steering = 0;
  int32_t transmission = kManual;
};

// The sample car on its flat ground with a seated player.
class CarDriveTest : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    InitCarConstants();
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    controller_ = &scene_->seatDriver();
  }
  void TearDown() override {
    scene_.reset();
    vehicleSettings().internalDamage = 1;
    PartTest::TearDown();
  }
  CarInstance& car() const { return scene_->instance(); }
  PhysicsNode* body() const { return scene_->body(); }
  // One game tick with the input on the controller axes and the transmission mask set
  // when it changes.
  void tick(const Input& in) {
    controller_->setAxisValue(car_axis::kThrottle, in.throttle);
    controller_->setAxisValue(car_axis::kBrake, in.brake);
    controller_->setAxisValue(car_axis::kClutch, in.clutch);
    controller_->setAxisValue(car_axis::kSteering, in.steering);
    if (in.transmission != transmission_) {
      transmission_ = in.transmission;
      CarCommands(scene_->type(), car()).run(("transmission " + std::to_string(transmission_)).c_str());
    }
    scene_->tick(kDriveDt);
  }
  void run(const Input& in, float seconds) {
    for (int i = 0; i < int(std::lround(seconds / kDriveDt)); ++i) tick(in);
  }
  float speed() const {
    const ode_ext::Vector v = ode_ext::linearVel(body()->anyBody());
    return float(std::hypot(v[0], v[1], v[2]));
  }

  std::unique_ptr<cardrive::SettleScene> scene_;
  Controller* controller_ = nullptr;
  int32_t transmission_ = -1;
};

// The instance record and its wheel states as bytes.
std::vector<unsigned char> snapshot(const CarInstance& c) {
  std::vector<unsigned char> bytes(sizeof(CarInstance) + sizeof(WheelState) * size_t(c.wheelCount));
  std::memcpy(bytes.data(), &c, sizeof(CarInstance));
  if (c.wheels) std::memcpy(bytes.data() + sizeof(CarInstance), c.wheels.get(), sizeof(WheelState) * size_t(c.wheelCount));
  return bytes;
}

TEST_F(CarDriveTest, TooShortAStepOrNoWheelsLeaveTheCarAlone) {
  run({}, 1);
  const std::vector<unsigned char> before = snapshot(car());
  scene_->type().drive(&car(), 0.00009f);
  EXPECT_EQ(snapshot(car()), before) << "dt below 0.0001";
  scene_->type().drive(&car(), -0.02f);
  EXPECT_EQ(snapshot(car()), before) << "negative dt";
  CarInstance bare;
  bare.params = car().params;
  const std::vector<unsigned char> empty = snapshot(bare);
  scene_->type().drive(&bare, kDriveDt);
  EXPECT_EQ(snapshot(bare), empty) << "no wheel states";
}

// The physics layer keeps a jointless body awake, so the test puts the chassis to sleep
// as a resting car on a slope would have it.
TEST_F(CarDriveTest, ARestingCarWakesOnSteeringOrGear) {
  run({}, 2);
  PhysicsNode::disableTree(body());
  run({}, kDriveDt);
  ASSERT_TRUE(car().status & kStatusAtRest) << "a disabled chassis puts the car to rest";
  run({0, 0, 0, 0.005f}, 0.5f);
  EXPECT_TRUE(car().status & kStatusAtRest) << "a steering change within 0.01";
  run({0, 0, 0, 0.02f}, kDriveDt);
  EXPECT_FALSE(car().status & kStatusAtRest) << "a steering change beyond 0.01";
  EXPECT_FALSE(PhysicsNode::isDisabled(body())) << "waking wakes the body";
  PhysicsNode::disableTree(body());
  run({0, 0, 0, 0.02f}, kDriveDt);
  ASSERT_TRUE(car().status & kStatusAtRest);
  requestShift(*car().params, car(), kShiftDirect, 1);
  run({0, 0, 1, 0.02f}, 2 * kDriveDt);
  EXPECT_FALSE(car().status & kStatusAtRest) << "a gear change";
}

TEST_F(CarDriveTest, NoInternalDamageFreezesWearAndHeat) {
  vehicleSettings().internalDamage = 0;
  for (int32_t i = 0; i < car().wheelCount; ++i) {
    WheelWear& wear = car().wheels[i].wear;
    wear.tyre.rate = 1;
    wear.tyreHeat.heat = wear.brakeHeat.heat = 50;  // above the rest value: relaxing would show
  }
  run({}, 1);
  run({1, 0, 0, 0, kModeC}, 0.2f);
  requestShift(*car().params, car(), kShiftDirect, 1);
  run({1, 0, 0, 0.5f, kModeC}, 3);
  run({0, 1, 0, 0.5f, kModeC}, 3);
  PhysicsNode::disableTree(body());
  // The automatic clutch keeps the idling engine on the drivetrain just below 0.9, which
  // keeps the car awake: the driver holds the clutch down for the rest.
  run({0, 1, 1, 0.5f}, 2 * kDriveDt);
  EXPECT_TRUE(car().status & kStatusAtRest);
  for (int32_t i = 0; i < car().wheelCount; ++i) {
    EXPECT_EQ(car().wheels[i].wear.tyre.wear, 0) << i;
    EXPECT_EQ(car().wheels[i].wear.tyreHeat.heat, 50) << i;
    EXPECT_EQ(car().wheels[i].wear.brakeHeat.heat, 50) << i;
  }
  EXPECT_EQ(car().bodyWear.wear, 0);
  EXPECT_GT(car().odometer, 1) << "the car did move";
}

TEST_F(CarDriveTest, ABlownTyreDropsTheWheelOnce) {
  run({}, 1);
  WheelState& rear = car().wheels[2];
  const float radius = rear.radius;
  rear.wear.tyre.rate = 0.01f;
  requestShift(*car().params, car(), kShiftDirect, 1);
  run({1, 0, 0, 0}, 3);
  EXPECT_EQ(rear.wear.tyre.wear, 1) << "wheel spin wears the driven tyre out";
  EXPECT_FLOAT_EQ(rear.radius, 0.8f * radius) << "once, not again each step";
  EXPECT_EQ(rear.tyreTables[0][13], 0.4f);
  EXPECT_EQ(car().wheels[0].radius, radius) << "a front tyre without wear";
}

// The mean spin magnitude of the sample car's driven (rear) wheels.
float drivenSpin(const CarInstance& c) { return std::abs(c.wheels[2].spinSpeed + c.wheels[3].spinSpeed) / 2; }

// Full throttle in mode C from a standstill up to fifth gear: the figures of the drive,
// from the values each step leaves.
TEST_F(CarDriveTest, HeadlessDrive) {
  run({}, 2);
  requestShift(*car().params, car(), kShiftDirect, 1);
  const CarParams& p = *car().params;
  const Input full{1, 0, 0, 0, kModeC};
  float lastSpeed = speed();
  int32_t upshifts = 0;
  float lastRpm = 0, rpmBeforeShift = 0, lastSpin = 0, spinBeforeShift = 0;
  int32_t gearBeforeShift = 0;
  for (int step = 0; step < int(18 / kDriveDt); ++step) {
    const float upLockBefore = car().upLockEndTime;
    const int32_t targetBefore = car().targetGear;
    tick(full);
    const CarInstance& c = car();
    const float rpm = c.engineSpeed * kRadPerSecToRpm;
    ASSERT_TRUE(std::isfinite(rpm) && std::isfinite(speed())) << step;
    if (c.targetGear != targetBefore && targetBefore != 0) {
      EXPECT_LE(upLockBefore, 0) << "a shift inside an up-lock at step " << step;
    }
    // An upshift in mode C cuts the throttle until engagement: the car coasts meanwhile.
    if (step * kDriveDt < 3 && c.shiftEndTime < 0) {
      EXPECT_GE(speed(), lastSpeed - 5e-3f) << "the speed rises at step " << step;
    }
    const bool engaged = c.shiftEndTime < 0 && c.clutchPedal < 0.01f && c.gear >= 1;
    if (engaged && step > 25) {
      const float wheelRpm = drivenSpin(c) * p.gearRatios[c.gear] * p.finalDrive * kRadPerSecToRpm;
      EXPECT_NEAR(std::abs(rpm), wheelRpm, 0.03f * std::abs(wheelRpm) + 50) << "step " << step << " gear " << c.gear;
    }
    if (c.targetGear != targetBefore && c.gear >= 1) {
      rpmBeforeShift = lastRpm;
      spinBeforeShift = lastSpin;
      gearBeforeShift = c.gear;
    }
    if (gearBeforeShift > 0 && c.gear == gearBeforeShift + 1 && engaged) {
      ++upshifts;
      // The driven wheels' own change over the shift (they spin up in first) is not the
      // gearbox's.
      const float ratio = p.gearRatios[c.gear] / p.gearRatios[gearBeforeShift] * drivenSpin(c) / spinBeforeShift;
      EXPECT_NEAR(rpm / rpmBeforeShift, ratio, 0.05f * ratio) << "upshift to " << c.gear;
      gearBeforeShift = 0;
    }
    lastRpm = rpm;
    lastSpin = drivenSpin(c);
    lastSpeed = speed();
  }
  EXPECT_EQ(upshifts, 4);
  EXPECT_EQ(car().gear, 5);
  EXPECT_GT(speed(), 150 / 3.6f);
  EXPECT_LT(car().engineWear.wear, 0.05f) << "the engine keeps its torque";
  run({0, 1, 0, 0, kModeC}, 10);
  EXPECT_LT(speed(), 0.1f) << "the brake stops the car";
}

// The limit a script would set with Chassis.setRevLimit, in first gear at full throttle:
// every step that starts above it cuts, so the engine passes it by one step's rise at most.
TEST_F(CarDriveTest, TheRevLimiterCutsAtItsSetLimit) {
  run({}, 2);
  CarParams& p = *car().params;
  p.revLimit = 3000;
  p.releaseRpm = 2500;
  requestShift(p, car(), kShiftDirect, 1);
  float maxRpm = 0;
  int32_t cuts = 0;
  for (int step = 0; step < int(4 / kDriveDt); ++step) {
    const bool cutBefore = car().limiterState & kLimiterCut;
    const float rpm = car().engineSpeed * kRadPerSecToRpm;
    tick({1, 0, 0, 0});
    const bool cut = car().limiterState & kLimiterCut;
    maxRpm = std::max(maxRpm, car().engineSpeed * kRadPerSecToRpm);
    if (rpm > p.revLimit) {
      EXPECT_TRUE(cut) << "step " << step << " at " << rpm;
    }
    if (cut && !cutBefore) {
      ++cuts;
      EXPECT_GT(rpm, p.revLimit) << "step " << step;
    }
  }
  EXPECT_GE(cuts, 2);
  EXPECT_LE(maxRpm, p.revLimit * 1.06f);
}

TEST(Stabiliser, ActsBetweenItsSpeedsAndBands) {
  ::car type;
  type.mass = 1000;
  type.velFactor[0] = 10;
  type.velFactor[1] = 20;
  type.rollGain = 2;
  type.rollBand[0] = 0.1f;
  type.rollBand[1] = 0.3f;
  struct Case {
    const char* name;
    float speed, roll, omegaZ, bottom, top;
    float torqueZ;
  };
  const Case cases[] = {
      {"below the bottom speed", 9, 0.5f, 1, 10, 20, 0},
      {"above the top speed: all of it", 25, 0.5f, 1, 10, 20, -2000},
      {"halfway up the speeds and the band", 15, 0.2f, 1, 10, 20, -500},
      {"rolling back toward level", 25, 0.5f, -1, 10, 20, 0},
      {"equal speed bounds are a step: below", 9.9f, 0.5f, 1, 10, 10, 0},
      {"equal speed bounds are a step: at", 10, 0.5f, 1, 10, 10, -2000},
  };
  for (const Case& c : cases) {
    type.velFactor[0] = c.bottom;
    type.velFactor[1] = c.top;
    const Vec3 t = stabiliserTorque(type, c.speed, 0, c.roll, {0, 0, c.omegaZ}, 0);
    EXPECT_NEAR(t.z, c.torqueZ, 1e-2f) << c.name;
    EXPECT_EQ(t.x, 0) << c.name;
  }
  type.rollBand[1] = type.rollBand[0];
  EXPECT_NEAR(stabiliserTorque(type, 25, 0.1f, 0.1f, {0, 0, 1}, 0).z, -2000, 1e-2f) << "equal band bounds";
}

}  // namespace
}  // namespace vehicles::test
