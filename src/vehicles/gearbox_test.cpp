/*
 * Drives the gearbox on a car without physics, moving the world's clock by hand in 0.02 s steps,
 * and checks the gear, pedals, locks and end times that result. A test places a request or sets
 * lock times on a GearRig, then ticks; the tick moves the clock before updateShift runs.
 * driveModeA puts fresh pedals and the automatic gearbox in front of that tick, while other tests
 * call the choosing functions directly. SlipScene adds a chassis and four wheel links where tyre
 * loads matter. The clock belongs to a singleton, so a GearRig sets it on construction and puts it
 * back to 0 at its end.
 */
#include "vehicles/gearbox.h"

#include <gtest/gtest.h>

#include <memory>

#include "physics/physics_world.h"
#include "testsupport/physics/ground_scene.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/wheel_physics.h"

namespace {

// Ten of these steps make up the clutch's 0.2 s, so the 30-step drives below cover 0.6 s, long
// enough for a whole shift.
constexpr float kGearboxDt = 0.02f;
constexpr float kIdle = 800 * kRpmToRadPerSec;

// A car without a chassis on a test clock: a flat 200 N.m engine, four gears, the
// ignition on.
struct GearRig {
  // The car points at the rig's own params, so a test can still change them after construction,
  // but a copied rig would point into the original. The clock starts at 1, which makes an expected
  // lock end read as 1 plus a transmission time.
  GearRig() {
    params.torque.points = {{0, 200}, {8000, 200}, {8001, 0}};
    params.idleSpeed = kIdle;
    car.params = &params;
    car.ignition = 1;
    car.status |= kStatusEnginePresent;
    setClock(1);
  }
  ~GearRig() { setClock(0); }
  static void setClock(float t) { PhysicsWorld::instance().time = t; }
  // One timing step at the clock's next tick; the clutch at its start is the pedal the
  // step before left, as the control step sees it.
  void tick(float clutchAtStart) {
    // The clock moves first, so updateShift compares its end times with the time at the end of the
    // step.
    setClock(PhysicsWorld::instance().simulationTime() + kGearboxDt);
    updateShift(car, kGearboxDt, clutchAtStart);
  }
  void tick() { tick(car.clutchPedal); }
  float now() const { return PhysicsWorld::instance().simulationTime(); }

  ::car type;
  CarParams params;
  CarInstance car;
};

// A direct shift needs no clutch: the locks are set at the request, while the gear, ratio and
// lever follow at the next tick. A shiftEndTime of -1 means that no shift is running.
TEST(GearShift, DirectRequestEngagesAtTheNextTimingStep) {
  GearRig rig;
  rig.car.gear = 2;
  requestShift(rig.params, rig.car, kShiftDirect, 4);
  EXPECT_FLOAT_EQ(rig.car.upLockEndTime, 1 + rig.params.transmissionTimes[1]);
  EXPECT_FLOAT_EQ(rig.car.downLockEndTime, 1 + rig.params.transmissionTimes[4]);
  EXPECT_EQ(rig.car.gear, 2);
  rig.tick(0);
  EXPECT_EQ(rig.car.gear, 4);
  EXPECT_EQ(rig.car.gearRatio, rig.params.gearRatios[4]);
  EXPECT_EQ(rig.car.shiftEndTime, -1);
  EXPECT_EQ(rig.car.stickX, 0.33f);
  EXPECT_EQ(rig.car.stickY, 1.0f);
  EXPECT_TRUE(rig.car.status & kStatusStateChanged);
}

TEST(GearShift, UpshiftFromNeutralWaitsForTheClutch) {
  GearRig rig;
  rig.params.transmissionTimes[0] = 5;  // far beyond the clutch's 0.2 s
  requestShift(rig.params, rig.car, kShiftUp, 1);
  for (int i = 0; i < 10; ++i) {
    // Pressed anew in each pass, so the 0 read after the tick shows that this very step cut it.
    rig.car.throttle = 1;
    // The 0 says that the clutch was up when the step began. Although the shift leaves the pedal
    // at 1, ten such steps (0.2 s) bring no gear.
    rig.tick(0);
    EXPECT_EQ(rig.car.gear, 0);
    EXPECT_EQ(rig.car.clutchPedal, 1) << "the shift holds the clutch";
    EXPECT_EQ(rig.car.throttle, 0) << "and cuts the throttle";
  }
  // The first step that begins with the clutch down starts the 0.2 s. The clock has made eleven
  // ticks and stands at 1.22, so the end time is 1.42.
  rig.tick(1);
  const float confirmed = rig.now();
  EXPECT_FLOAT_EQ(rig.car.shiftEndTime, confirmed + 0.2f);
  while (rig.car.gear == 0 && rig.now() < 2) rig.tick();
  EXPECT_EQ(rig.car.gear, 1);
  // The gear engages on a tick, so it can come up to one step after the end time; the factor 1.01
  // leaves room for float rounding.
  EXPECT_NEAR(rig.now() - confirmed, 0.2f, kGearboxDt * 1.01f);
  // Unlike a direct shift, this one starts its locks when the gear engages and not at the request.
  EXPECT_FLOAT_EQ(rig.car.upLockEndTime, rig.now() + rig.params.transmissionTimes[1]);
  EXPECT_FLOAT_EQ(rig.car.downLockEndTime, rig.now() + rig.params.transmissionTimes[2]);
}

TEST(GearShift, DownshiftBlipsTheThrottleToTheTargetSpeed) {
  GearRig rig;
  // At 5 s this time cannot run out within the test's seven steps (0.14 s), so reaching the target
  // speed is what ends the shift.
  rig.params.transmissionTimes[3] = 5;
  rig.car.gear = 3;
  rig.car.gearRatio = rig.params.gearRatios[3];
  rig.car.driveshaftSpin = 20;
  const float target = rig.params.gearRatios[2] * 20 * rig.params.finalDrive;
  // The engine starts at the speed third gear gives for a driveshaft at 20; the target is what
  // second gear gives for the same shaft.
  rig.car.engineSpeed = 20 * rig.car.gearRatio * rig.params.finalDrive;
  requestShift(rig.params, rig.car, kShiftDown, 2);
  rig.car.throttle = 0.5f;
  rig.tick(0);
  EXPECT_EQ(rig.car.throttle, 0) << "cut until the clutch is down";
  rig.tick(1);
  EXPECT_EQ(rig.car.throttle, 0);
  EXPECT_EQ(rig.car.stickX, 0) << "the lever passes neutral";
  // No engine simulation runs here, so engineSpeed stays where it was and the blip goes on for as
  // long as the test ticks.
  for (int i = 0; i < 3; ++i) {
    rig.tick(1);
    EXPECT_EQ(rig.car.throttle, 1) << "the blip";
    EXPECT_EQ(rig.car.gear, 3);
  }
  // Setting the speed by hand ends the blip: this step moves the end time to now, and the step
  // after it engages second.
  rig.car.engineSpeed = target;
  rig.tick(1);
  EXPECT_EQ(rig.car.gear, 3) << "engages at the next step";
  EXPECT_FLOAT_EQ(rig.car.shiftEndTime, rig.now());
  rig.tick(1);
  EXPECT_EQ(rig.car.gear, 2);
  EXPECT_FLOAT_EQ(rig.car.downLockEndTime, rig.now() + rig.params.transmissionTimes[4]);
  EXPECT_FLOAT_EQ(rig.car.upLockEndTime, rig.now() + rig.params.transmissionTimes[5]);
}

// A shift from 1 to 2 is running when the second request comes. A replacement shows in three
// places, the target gear, the player flag and a new end time, so a target of 3 stands for all of
// them in the checks.
TEST(GearShift, RequestsDuringAShift) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t gear;
    int32_t target;
  };
  const Case cases[] = {
      {"the automatic gearbox waits for the running shift", kShiftUp, 3, 2},
      {"the player replaces it", kShiftUp | kShiftRequestPlayer, 3, 3},
      {"the running target is no change", kShiftUp | kShiftRequestPlayer, 2, 2},
  };
  for (const Case& c : cases) {
    GearRig rig;
    rig.car.gear = 1;
    requestShift(rig.params, rig.car, kShiftUp, 2);
    const float end = rig.car.shiftEndTime;
    // Moves the clock between the two requests, so that a replacement can be told from the first
    // shift by its end time.
    rig.tick(0);
    requestShift(rig.params, rig.car, c.flags, c.gear);
    EXPECT_EQ(rig.car.targetGear, c.target) << c.name;
    EXPECT_EQ((rig.car.status & kStatusPlayerShifted) != 0, c.target == 3) << c.name;
    EXPECT_EQ(rig.car.shiftEndTime != end, c.target == 3) << c.name;
  }
  GearRig rig;
  rig.car.gear = 2;
  requestShift(rig.params, rig.car, kShiftUp, 2);
  EXPECT_EQ(rig.car.shiftEndTime, -1) << "the current gear is no request";
}

TEST(GearShift, LocksEndOnTheClockAndMarkTheState) {
  GearRig rig;
  // The first tick brings the clock to 1.02, past 1.01 but short of 1.05; two more bring it to
  // 1.06 and end this lock too.
  rig.car.upLockEndTime = 1.05f;
  rig.car.downLockEndTime = 1.01f;
  rig.tick(0);
  EXPECT_EQ(rig.car.downLockEndTime, -1);
  EXPECT_EQ(rig.car.upLockEndTime, 1.05f);
  EXPECT_TRUE(rig.car.status & kStatusStateChanged);
  rig.tick(0);
  rig.tick(0);
  EXPECT_EQ(rig.car.upLockEndTime, -1);
  rig.car.status &= ~kStatusStateChanged;
  updateShift(rig.car, 0, 0);
  // 0.5 is long past on a clock at 1.06, so the zero step length alone keeps this lock from
  // ending.
  rig.car.upLockEndTime = 0.5f;
  updateShift(rig.car, 0, 0);
  EXPECT_EQ(rig.car.upLockEndTime, 0.5f) << "a step without time does nothing";
  EXPECT_FALSE(rig.car.status & kStatusStateChanged);
}

// Runs mode A as the control step does: fresh pedals, the gearbox, the timing.
void driveModeA(GearRig& rig, float throttle, float brake, int steps) {
  for (int i = 0; i < steps; ++i) {
    // Saved before the pedals are reset, because the timing step must see the clutch that the last
    // step held; read after the reset it would be lost.
    const float clutchAtStart = rig.car.clutchPedal;
    rig.car.throttle = throttle;
    rig.car.brakePedal = brake;
    rig.car.clutchPedal = 0;
    autoGearboxA(rig.type, rig.car, kGearboxDt, throttle);
    rig.tick(clutchAtStart);
  }
}

TEST(AutomaticGearbox, ModeAReversesByTheBrakeAndReturnsToNeutral) {
  GearRig rig;
  rig.car.smoothedEngineSpeed = 4 * kIdle;
  driveModeA(rig, 0, 1, 30);
  EXPECT_EQ(rig.car.gear, kReverseGear);
  EXPECT_TRUE(rig.car.shiftState & kShiftPedalsSwapped);
  driveModeA(rig, 0, 1, 1);
  EXPECT_EQ(rig.car.throttle, 1) << "the brake pedal drives backwards";
  EXPECT_EQ(rig.car.brakePedal, 0);
  // The engine falls from 3200 to 800 RPM and both pedals are released, which takes the gearbox
  // back to neutral and undoes the pedal swap.
  rig.car.smoothedEngineSpeed = kIdle;
  driveModeA(rig, 0, 0, 30);
  EXPECT_EQ(rig.car.gear, 0);
  EXPECT_FALSE(rig.car.shiftState & kShiftPedalsSwapped);
  driveModeA(rig, 1, 0, 30);
  EXPECT_EQ(rig.car.gear, 1) << "the throttle starts in first";
}

TEST(AutomaticGearbox, NothingWithoutGearsOrIgnition) {
  for (int variant = 0; variant < 2; ++variant) {
    GearRig rig;
    rig.car.smoothedEngineSpeed = 4 * kIdle;
    if (variant == 0) rig.params.gearCount = 0;
    if (variant == 1) rig.car.ignition = 0;
    driveModeA(rig, 1, 0, 30);
    EXPECT_EQ(rig.car.gear, 0) << variant;
  }
}

TEST(AutomaticGearbox, UpshiftAndDownshiftByTorque) {
  GearRig rig;
  rig.car.gear = 1;
  rig.car.gearRatio = rig.params.gearRatios[1];
  // Flat torque: the lower gear always pulls harder, so only the limit shifts up.
  EXPECT_EQ(autoUpshift(rig.type, rig.car, 3000, 200, kGearboxDt), 0);
  // The lock runs to 2 while the clock stands at 1, so even 7500 RPM gives no upshift.
  rig.car.upLockEndTime = 2;
  EXPECT_EQ(autoUpshift(rig.type, rig.car, 7500, 200, kGearboxDt), 0) << "inside an up-lock";
  rig.car.upLockEndTime = -1;
  rig.car.status |= kStatusPlayerShifted;
  EXPECT_EQ(autoUpshift(rig.type, rig.car, 3000, 200, kGearboxDt), 0);
  EXPECT_FALSE(rig.car.status & kStatusPlayerShifted) << "an unwanted shift gives the gearbox back";
  rig.car.gear = 3;
  rig.car.gearRatio = rig.params.gearRatios[3];
  EXPECT_EQ(autoDownshift(rig.car, 2000, 200, kGearboxDt), 1);
  EXPECT_EQ(rig.car.targetGear, 1) << "the walk goes down to first at 2000 RPM";
}

// A chassis with four wheel links whose loads the test sets.
class SlipScene : public crvn::test::GroundScene {
public:
  SlipScene() : GroundScene(false, 4, 64) {
    PhysicsNode* chassis = addNode(PhysicsWorld::instance().CreateType(1000, kShapeBox, 1, 0.2f, 2, nullptr),
                                   {0, 1, 0}, nullptr);
    params.torque.points = {{0, 200}, {8000, 200}, {8001, 0}};
    params.idleSpeed = kIdle;
    car.params = &params;
    car.wheelCount = 4;
    car.wheels = std::make_unique<WheelState[]>(4);
    for (int i = 0; i < 4; ++i) {
      // A new link carries no tyre load, so a wheel counts as in the air until a test sets one.
      car.wheels[i].suspension = std::make_unique<WheelPhysics>(nullptr, chassis, Vec3{}, 0.6f);
      car.wheels[i].radius = 0.3f;
    }
    type.mass = 1000;
  }
  ~SlipScene() {
    // Counts the four wheels allocated and not wheelCount, which a test lowers to 2. This runs
    // before the wheels are freed and the base scene goes.
    for (int i = 0; i < 4; ++i) car.wheels[i].suspension->detach();
  }
  ::car type;
  CarParams params;
  CarInstance car;
};

// The mean takes the size of the slip, weighted by driveFactor, over driven wheels that carry
// load. With none it is 999, high enough to block an upshift.
TEST(AutomaticGearbox, MeanDriveSlip) {
  SlipScene scene;
  CarInstance& c = scene.car;
  c.wheels[2].driveFactor = 1;
  c.wheels[3].driveFactor = 3;
  c.wheels[2].slip.slipRatio = 0.2f;
  c.wheels[3].slip.slipRatio = -0.6f;
  EXPECT_EQ(meanDriveSlip(c), 999) << "every driven wheel in the air";
  c.gear = 1;
  c.gearRatio = scene.params.gearRatios[1];
  c.ignition = 1;
  c.driveshaftSpin = 1000;  // far past the limit: only the slip holds the upshift
  autoGearboxC(scene.type, c, kGearboxDt, 0);
  EXPECT_EQ(c.shiftEndTime, -1) << "the slip blocks the upshift";
  c.wheels[0].suspension->tyreLoad = 100;  // not driven
  c.wheels[2].suspension->tyreLoad = 100;
  c.wheels[3].suspension->tyreLoad = 100;
  // Weights 1 and 3 give (0.2 + 1.8) / 4 = 0.5; wheel 0 has load but no drive and stays out. Once
  // wheel 3 lifts, its weight goes too and 0.2 is left.
  EXPECT_FLOAT_EQ(meanDriveSlip(c), (0.2f + 3 * 0.6f) / 4);
  c.wheels[3].suspension->tyreLoad = 0;
  EXPECT_FLOAT_EQ(meanDriveSlip(c), 0.2f);
  autoGearboxC(scene.type, c, kGearboxDt, 0);
  EXPECT_EQ(c.targetGear, 2) << "on the ground the limit shifts up";
}

TEST(AutomaticGearbox, BestGearForSpeed) {
  SlipScene scene;
  CarInstance& c = scene.car;
  EXPECT_EQ(bestGearForSpeed(scene.type, c, 20, 1, kGearboxDt), -1) << "no driven wheel";
  c.wheels[2].driveFactor = c.wheels[3].driveFactor = 1;
  EXPECT_EQ(bestGearForSpeed(scene.type, c, 5, 1, kGearboxDt), 1);
  EXPECT_EQ(bestGearForSpeed(scene.type, c, 40, 1, kGearboxDt), 3) << "1 and 2 are past the limit";
  // Hides wheels 2 and 3, so wheel 0, given a drive factor next, is the one driven wheel left.
  c.wheelCount = 2;
  c.wheels[0].driveFactor = 1;
  EXPECT_EQ(bestGearForSpeed(scene.type, c, 5, 1, kGearboxDt), 1) << "two wheels: the force radius of wheel 1";
  scene.params.gearCount = 0;
  EXPECT_EQ(bestGearForSpeed(scene.type, c, 5, 1, kGearboxDt), -1) << "no gears";
}

}  // namespace
