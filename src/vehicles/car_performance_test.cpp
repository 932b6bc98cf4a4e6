/*
 * Checks the car performance estimates in two ways. Hand-built cars with constant forces go
 * through the braking, acceleration and top speed runs, whose results are compared with
 * closed-form motion, and four bare wheels go through the tyre grip estimate. A sample car settled
 * on flat ground goes through estimateCarPerformance, and the block it fills is checked for
 * plausible figures, against chassisInfoElements and against what a script receives from
 * getInfoBlock. Those blocks carry their speed scale before the estimate runs, since the estimate
 * expects it there.
 */
#include "vehicles/car_performance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ai/car_performance_model.h"
#include "script/accessors.h"
#include "physics/ode_ext.h"
#include "physics/physics_node.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_definition.h"
#include "vehicles/car_drive.h"
#include "vehicles/chassis_info_block.h"
#include "vehicles/car_type.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {
namespace {

using Block = CarPerformanceModel;

// The default tyre without rolling resistance.
TyreTable rollingFree() {
  TyreTable t;
  std::copy(kDefaultTyre, kDefaultTyre + kTyreCoefficients, t.c);
  // Entry 13 is the one estimateTyreGrip reports as rolling, so TyreGripPerTable can expect
  // exactly 0 for it.
  t[13] = t[17] = 0;
  return t;
}

// A 1200 kg car without drag, downforce, rolling or bearing friction, its weight on
// both axles equally; the block's speed scale is 350 km/h.
struct KinematicCar {
  StraightLineCar car;
  // Entries not set below stay 0, which takes drag and the like out of the runs until a test adds
  // them.
  float block[Block::kInfoCount] = {};
  KinematicCar() {
    car.mass = 1200;
    // Half the weight is 5886 N per axle, and the downforce coefficient of 0 keeps that load the
    // same at every speed.
    car.front = {rollingFree(), 1200 * 9.81f * 0.5f, 0};
    car.rear = car.front;
    block[Block::kTopSpeed] = 97.22222f;
    // The runs multiply the drag coefficient by this scale, so a coefficient of 0.25 gives a drag
    // of 0.5 v².
    block[Block::kDragScale] = 2;
    block[Block::kFrontDriveShare] = 1;
  }
  // The same force in all 100 speed samples makes the acceleration constant, so it can be worked
  // out by hand.
  void drive(float force) { std::fill(block + Block::kDriveForce, block + Block::kDriveForce + 100, force); }
};

TEST(CarPerformance, BrakingAgainstKinematics) {
  KinematicCar k;
  k.block[Block::kFrontBrakeForce] = k.block[Block::kRearBrakeForce] = 4500;
  // The closed form holds only while the brakes, not the tyres, set the force. The speed is just
  // above the 27.78 m/s at which the run starts.
  ASSERT_GT(k.car.front.limit(27.8f) + k.car.rear.limit(27.8f), 9000) << "under the tyre limit";
  float time = 0, distance = 0;
  brakingRun(k.block, k.car, time, distance);
  // Two axles of 4500 N on 1200 kg give 7.5 m/s², and 27.777779 m/s is 100 km/h.
  const float a = 9000 / 1200.0f, v = 27.777779f;
  EXPECT_NEAR(time, v / a, 0.01f);             // 3.7037 s
  EXPECT_NEAR(distance, v * v / (2 * a), 0.1f);  // 51.440 m
}

TEST(CarPerformance, BrakingThatCannotStopReportsNothing) {
  struct Case {
    const char* name;
    // At 50 N per axle the car slows by only 0.083 m/s² and would need about 333 s, far beyond the
    // two simulated minutes allowed.
    float capacity;
    bool grip;
  } cases[] = {{"capacity of 100 or less", 50, true}, {"no tyre force", 4500, false}};
  for (const Case& c : cases) {
    KinematicCar k;
    k.block[Block::kFrontBrakeForce] = k.block[Block::kRearBrakeForce] = c.capacity;
    if (!c.grip) k.car.front.table = k.car.rear.table = TyreTable{};
    // Starting from -1 proves that brakingRun itself writes the zeros.
    float time = -1, distance = -1;
    brakingRun(k.block, k.car, time, distance);
    EXPECT_EQ(time, 0) << c.name;
    EXPECT_EQ(distance, 0) << c.name;
  }
}

TEST(CarPerformance, AccelerationAgainstKinematics) {
  KinematicCar k;
  k.drive(6000);
  // The run starts at 0.1 m/s and not at rest, so that speed is taken off the distance to 100
  // km/h.
  const float expected = (27.777779f - 0.1f) / 5;  // 5.5356 s at 5 m/s²
  EXPECT_NEAR(accelerationTime(k.block, k.car), expected, 0.005f + 0.01f);
}

TEST(CarPerformance, RunsThatEndBelowOneHundred) {
  struct Case {
    const char* name;
    // Each case ends the run for its own reason. With the drag scale of 2, a coefficient of 5
    // balances 3000 N at sqrt(3000 / 10) = 17.3 m/s, and a scale of 20 m/s puts the sampled speeds
    // below the 27.8 m/s target.
    float drive, drag, scale;
  } cases[] = {
      {"too weak to accelerate", 10, 0, 97.22222f},
      {"drag stops it at 17 m/s", 3000, 5, 97.22222f},
      {"samples end below 100 km/h", 6000, 0, 20},
      {"no speed scale", 6000, 0, 0},
  };
  for (const Case& c : cases) {
    KinematicCar k;
    k.drive(c.drive);
    k.block[Block::kDragCoef] = c.drag;
    k.block[Block::kTopSpeed] = c.scale;
    EXPECT_EQ(accelerationTime(k.block, k.car), 0) << c.name;
  }
}

TEST(CarPerformance, TopSpeedWhereDriveMeetsDrag) {
  KinematicCar k;
  k.drive(3000);
  k.block[Block::kDragCoef] = 0.25f;  // k = 0.5 N s²/m²
  // topSpeed answers one of the sample speeds, so it can miss the exact 77.46 m/s by up to one
  // step of about 0.97 m/s.
  const float sample = 0.01f * k.block[Block::kTopSpeed];
  EXPECT_NEAR(topSpeed(k.block, k.car), std::sqrt(3000 / 0.5f), sample);
  // Without a speed scale no sample has a usable speed, and the answer must be -1 rather than 0.
  k.block[Block::kTopSpeed] = 0;
  EXPECT_EQ(topSpeed(k.block, k.car), -1);
}

// A car record with four wheels whose tyre tables are the default's.
struct FourWheels {
  CarInstance car;
  FourWheels() {
    car.wheels = std::make_unique<WheelState[]>(4);
    // The count must match the array allocated above, because the estimate averages over the
    // wheels.
    car.wheelCount = 4;
    for (int32_t i = 0; i < 4; ++i)
      std::fill(std::begin(car.wheels[i].tyreTables), std::end(car.wheels[i].tyreTables), rollingFree());
  }
};

TEST(CarPerformance, TyreGripPerTable) {
  FourWheels f;
  // Table 5 changes on all four wheels, so its mean is exactly 1.2. Changing one wheel alone would
  // give a blend with the default.
  for (int32_t i = 0; i < 4; ++i) f.car.wheels[i].tyreTables[5][2] = 1.2f;
  float grip[32], friction[32], rolling[32];
  estimateTyreGrip(f.car, 1200, grip, friction, rolling);
  EXPECT_GT(grip[0], 0.5f);
  for (int32_t t = 0; t < 32; ++t) {
    if (t == 5) continue;
    // Exact equality is fair here, since the other tables hold identical inputs and go through the
    // same arithmetic.
    EXPECT_EQ(grip[t], grip[0]) << t;
    EXPECT_EQ(friction[t], kDefaultTyre[2]) << t;
    EXPECT_EQ(rolling[t], 0) << t;
  }
  EXPECT_LT(grip[5], grip[0]);
  EXPECT_EQ(friction[5], 1.2f);

  // The marker value shows whether the estimate writes to the grip array when it is given a mass
  // of 0.
  float untouched[32];
  std::fill(std::begin(untouched), std::end(untouched), -7.0f);
  estimateTyreGrip(f.car, 0, untouched, friction, rolling);  // an infinite mass
  EXPECT_EQ(untouched[0], -7);
}

// The sample car settled on its flat ground.
class SampleCarPerformance : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    InitCarConstants();
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    // Half a second of simulation lets the car come to rest on its wheels before anything is
    // measured.
    scene_->settle(0.5f);
  }
  void TearDown() override {
    // The scene was built on the fixture's engine, so it has to go before the base class tears
    // that down.
    scene_.reset();
    PartTest::TearDown();
  }
  std::unique_ptr<cardrive::SettleScene> scene_;
};

// A body's whole dynamic state as the physics layer holds it.
struct BodyState {
  ode_ext::Vector position, linear, angular, force, torque;
  ode_ext::Quaternion rotation;
  bool enabled;
  // Reads the values once at construction, so an earlier state can be compared with a later one of
  // the same body.
  explicit BodyState(ode_ext::BodyRef b)
      : position(ode_ext::position(b)), linear(ode_ext::linearVel(b)), angular(ode_ext::angularVel(b)),
        force(ode_ext::force(b)), torque(ode_ext::torque(b)), rotation(ode_ext::quaternion(b)),
        enabled(ode_ext::isEnabled(b)) {}
  bool operator==(const BodyState& o) const {
    // No tolerance is allowed: a force left on the body or a tiny shift in position makes the
    // states differ.
    return position == o.position && linear == o.linear && angular == o.angular && force == o.force &&
           torque == o.torque && rotation == o.rotation && enabled == o.enabled;
  }
};

TEST_F(SampleCarPerformance, FiguresOfTheCoupeAndAnUntouchedChassis) {
  CarInstance& c = scene_->instance();
  PhysicsNode* chassis = chassisOf(c);
  ASSERT_TRUE(chassis);
  // Taken before the estimate, which receives the instance as non-const and must leave the chassis
  // body exactly as it found it.
  const BodyState before(chassis->body);
  float block[Block::kInfoCount] = {};
  block[Block::kTopSpeed] = 97.22222f;
  estimateCarPerformance(scene_->type(), c, block);
  EXPECT_TRUE(BodyState(chassis->body) == before);
  EXPECT_GT(block[Block::kMass], 100);
  EXPECT_NEAR(block[Block::kFrontShare] + block[Block::kRearShare], 1, 1e-6f);
  EXPECT_GT(block[Block::kFrontArm], 0);
  EXPECT_GT(block[Block::kRearArm], 0);
  EXPECT_GT(block[Block::kDragCoef], 0) << "the coupe has body drag";
  EXPECT_EQ(block[Block::kDragScale], 2);
  EXPECT_GT(block[Block::kRearBrakeForce], 100);
  EXPECT_EQ(block[Block::kFrontDriveShare] + block[Block::kRearDriveShare], 1);
  EXPECT_GT(block[Block::kDriveForce + 10], 0);
  EXPECT_GT(block[Block::kEstimatedTopSpeed], 10);
  EXPECT_GT(block[Block::kBrakingTime], 0);
  EXPECT_GT(block[Block::kGripCoef], 0);
}

}  // namespace
}  // namespace vehicles::test

namespace vehicles::test {
namespace {

TEST_F(SampleCarPerformance, InfoBlockElementsOfTheCoupe) {
  CarInstance& c = scene_->instance();
  float block[Block::kInfoCount] = {};
  block[Block::kTopSpeed] = 97.22222f;
  estimateCarPerformance(scene_->type(), c, block);
  float elements[kChassisInfoElements];
  // Wheels 0 and 2 stand for the front and rear axles. Their radii turn the brake forces into
  // torques.
  chassisInfoElements(block, c.wheels[0].radius, c.wheels[2].radius, elements);
  // Element -> position in the block record (position p is block index p - 1).
  const struct {
    int32_t element, position;
    float scale;
  } kMap[] = {{0, 1, 1},   {1, 8, 1},   {2, 19, 1},  {3, 21, 1},  {4, 17, 1},
              {5, 4, 1},   {6, 5, 1},   {7, 10, 1},  {8, 11, 1},  {9, 15, 1},
              {10, 12, c.wheels[0].radius}, {11, 13, c.wheels[2].radius},
              {12, 24, 1}, {13, 20, 1}, {14, 22, 1}, {15, 25, 1}, {16, 26, 1}, {17, 27, 1}, {18, 28, 1}};
  // Makes the build fail when an element is added without a row in the map.
  static_assert(std::size(kMap) == kChassisInfoElements);
  // Element 10, for example, must equal block index 11 times the radius of wheel 0.
  for (const auto& m : kMap) EXPECT_EQ(elements[m.element], block[m.position - 1] * m.scale) << m.element;
  EXPECT_GT(elements[10], 0) << "the front brake torque";
}

}  // namespace
}  // namespace vehicles::test

namespace vehicles::test {
namespace {

// The script's view of the coupe through a Chassis class of the test's own.
TEST_F(SampleCarPerformance, GetInfoBlockThroughAScriptCall) {
  writeFile("java/game/parts/Chassis.java",
            "package java.game.parts;\nimport java.util.resource.GameRef;\n"
            "public class Chassis extends GameRef { public native float[] getInfoBlock(); }\n");
  // Answering -1 for an array that is not 19 long makes a wrong length fail the comparisons below.
  writeFile("t/Info.java",
            "package t;\nimport java.game.parts.Chassis;\npublic class Info {\n"
            "  public static Chassis c;\n"
            "  public static float at(int i) { float[] b = c.getInfoBlock(); if (b.length != 19) return -1; return b[i]; }\n"
            "}\n");
  startMachine();
  vm->registerNative("java.game.parts.Chassis", "getInfoBlock", "()[F", getInfoBlock);
  CarInstance& car = scene_->instance();
  const script::Ref chassis = vm->findClass("java.game.parts.Chassis")->newInstance();
  auto* handle = new res::ResRef;
  // The native finds its car through this handle, so it must point at the same node as the
  // instance estimated below.
  handle->setNode(car.object.target());
  vm->setNative(chassis, script::kNativeResRef, handle);
  script::vm_find_set_static_instance_field(vm->findClass("t.Info"), "c", chassis);
  float block[Block::kInfoCount] = {};
  block[Block::kTopSpeed] = 97.22222f;
  estimateCarPerformance(scene_->type(), car, block);
  // The script call returns the float as raw bits, so they are converted back before the
  // comparison.
  const uint32_t mass = game::test::runStatic(*vm, "t.Info", "at", "(I)F", {0});
  EXPECT_EQ(script::vmBitsFloat(mass), block[Block::kMass]);
  // Element 10 is the front brake force times the wheel radius, which shows that the script gets
  // the converted elements and not the raw block.
  const uint32_t brake = game::test::runStatic(*vm, "t.Info", "at", "(I)F", {10});
  EXPECT_EQ(script::vmBitsFloat(brake), block[Block::kFrontBrakeForce] * car.wheels[0].radius);
}

}  // namespace
}  // namespace vehicles::test
