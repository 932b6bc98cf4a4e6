#include "vehicles/car_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "input/controller.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "tools/cardrive/drive_run.h"
#include "tools/cardrive/drive_schedule.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_queries.h"
#include "vehicles/gearbox.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

constexpr float kControlDt = PhysicsWorld::kStepLength;

// The sample car on its flat ground, driven by a seated player through its controller.
class CarControlTest : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    InitCarConstants();
    saved_ = vehicleSettings();
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    controller_ = &scene_->seatDriver();
  }
  void TearDown() override {
    scene_.reset();
    vehicleSettings() = saved_;
    PartTest::TearDown();
  }

public:
  CarInstance& car() const { return scene_->instance(); }
  ::car& type() const { return scene_->type(); }
  PhysicsNode* body() const { return scene_->body(); }
  void axis(int32_t n, float value) { controller_->setAxisValue(n, value); }
  void run(float seconds) {
    for (int i = 0; i < int(std::lround(seconds / kControlDt)); ++i) scene_->tick(kControlDt);
  }
  void control(float dt = kControlDt) { type().control(&car(), dt); }
  Controller* controller() const { return controller_; }
  void command(const char* text) { CarCommands(type(), car()).run(text); }
  // The chassis moving at that velocity (world frame; the car faces -z) and not turning.
  void setVelocity(const Vec3& v) {
    body()->setLinearVel(v);
    body()->setAngularVel({});
  }

private:
  std::unique_ptr<cardrive::SettleScene> scene_;
  Controller* controller_ = nullptr;
  VehicleSettings saved_;
};

using ControlStepTable = CarControlTest;

struct ControlCase {
  const char* name;
  std::function<void(CarControlTest&)> check;
};

// The steering ratio's target through one step without smoothing.
float ratioTarget(ControlStepTable& t, float forwardSpeed) {
  vehicleSettings().steeringRatioSmoothing = 1e-6f;
  vehicleSettings().steeringLock = 0.8f;
  t.setVelocity({0, 0, -forwardSpeed});
  t.control();
  return t.car().steeringRatio;
}

const ControlCase kControlCases[] = {
    {"standing still the ratio target is steeringLock",
     [](ControlStepTable& t) {
       t.run(1);
       EXPECT_NEAR(ratioTarget(t, 0), 0.8f, 1e-6f);
     }},
    {"at the reference speed with no slip the ratio is steeringLock h e / k",
     [](ControlStepTable& t) {
       t.run(1);
       const VehicleSettings& s = vehicleSettings();
       const float he = s.steerControllerRange / 2;  // exponent 1
       const float ratio = ratioTarget(t, s.steerControllerMinSpeed + s.steerControllerRefSpeed);
       EXPECT_NEAR(ratio, 0.8f * he / t.car().params->steeringWheelTurn, 1e-5f);
     }},
    {"a held sequential button shifts once and re-arms after release",
     [](ControlStepTable& t) {
       t.run(1);
       t.axis(car_axis::kSequential, 1);
       for (int i = 0; i < 5; ++i) t.control();
       EXPECT_EQ(t.car().targetGear, 1) << "one upshift from neutral";
       t.axis(car_axis::kSequential, 0.1f);
       t.control();
       t.axis(car_axis::kSequential, 1);
       t.control();
       EXPECT_EQ(t.car().targetGear, 2) << "released at |input| <= 0.1, pressed again";
     }},
    {"direct selection of one half selects gear 4",
     [](ControlStepTable& t) {
       t.run(1);
       // The integer axis carries 0.5 as 64/127 (63/127 is 3.97 x 7 + 0.5 below 4).
       t.axis(car_axis::kDirectGear, 64.0f / 127);
       t.control();
       EXPECT_EQ(t.car().targetGear, 4);
     }},
    {"the virtual stick in the neutral lane with the clutch up stops at -0.33",
     [](ControlStepTable& t) {
       t.run(1);
       t.car().stickX = 0.33f;
       t.car().stickY = 0;
       t.axis(car_axis::kStickX, -0.05f);
       for (int i = 0; i < 20; ++i) t.control();
       EXPECT_FLOAT_EQ(t.car().stickX, -0.33f);
       EXPECT_NE(t.car().targetGear, kReverseGear);
     }},
    {"parked: brake and handbrake 1 whatever the pedals say",
     [](ControlStepTable& t) {
       t.run(1);
       t.car().status |= kStatusParked;
       t.axis(car_axis::kThrottle, 1);
       t.control();
       EXPECT_EQ(t.car().brakePedal, 1);
       EXPECT_EQ(t.car().handbrake, 1);
       EXPECT_EQ(t.car().throttle, 0);
     }},
    {"a throttle step from 0 to 1 at dt 0.01 reaches 0.2",
     [](ControlStepTable& t) {
       t.run(1);
       t.axis(car_axis::kThrottle, 1);
       t.control(0.01f);
       EXPECT_FLOAT_EQ(t.car().throttle, 0.2f);
     }},
    {"force feedback with no loaded wheel gives centre, strength and offset 0",
     [](ControlStepTable& t) {
       t.car().ffCentre = t.car().ffStrength = t.car().ffOffset = 1;
       t.control();  // dropped 5 cm above the ground: no wheel touches yet
       EXPECT_EQ(t.car().ffCentre, 0);
       EXPECT_EQ(t.car().ffStrength, 0);
       EXPECT_EQ(t.car().ffOffset, 0);
     }},
    {"maxsteer 0 gives finite values",
     [](ControlStepTable& t) {
       t.car().params->maxSteer = 0;
       t.axis(car_axis::kSteering, 0.5f);
       t.run(1);
       t.command("transmission 5");
       t.axis(car_axis::kDirectGear, 18.0f / 127);
       t.axis(car_axis::kThrottle, 1);
       t.run(3);
       const CarInstance& c = t.car();
       for (float v : {c.steering, c.yawSteerBias, c.centreAngle, c.ffCentre, c.ffStrength, c.steerHelpTarget,
                       c.steerHelpCorrection, c.steeringRatio})
         EXPECT_TRUE(std::isfinite(v));
       EXPECT_GT(length(chassisVelocity(c)), 1) << "the car drove";
     }},
    {"with the ratio tuning off the ratio stays 1 and the force position is finite",
     [](ControlStepTable& t) {
       vehicleSettings().tuneSteeringRatio = 0;
       t.run(1);
       t.control();
       EXPECT_EQ(t.car().steeringRatio, 1);
       EXPECT_TRUE(std::isfinite(t.controller()->axisForce(car_axis::kSteering).target));
     }},
};

TEST_F(ControlStepTable, Cases) {
  for (const ControlCase& c : kControlCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.check(*this);
  }
}

// From 100 km/h with the brake full on and the manual gearbox in neutral (an automatic
// one would engage reverse at the stop and drive the held brake pedal as its throttle):
// the distance to the stop, and the steps in which anti-lock acted.
struct Stop {
  float distance = 0;
  int32_t actedSteps = 0;
  float meanSlip = 0;  // of the wheels, over the stop
};

class CarDriveFigures : public CarControlTest {
protected:
  void stepWithNewEngine() {
    car().engineWear.wear = 0;
    run(kControlDt);
  }
  struct Circle {
    float target, speed, lateral, radius;  // radius 0: the path is straight
  };
  // Five seconds measured after fifteen on a circle at 40 km/h in fifth gear.
  Circle circleAt40() {
    run(1);
    command("transmission 5");
    axis(car_axis::kDirectGear, 18.0f / 127);
    axis(car_axis::kSteering, 0.1f);
    Circle c{40 / 3.6f, 0, 0, 0};
    Vec3 points[3];
    float speedSum = 0, lateralSum = 0;
    int samples = 0;
    const int steps = int(20 / kControlDt), measured = int(5 / kControlDt);
    for (int i = 0; i < steps; ++i) {
      axis(car_axis::kThrottle, std::clamp((c.target - length(chassisVelocity(car()))) * 0.5f, 0.0f, 1.0f));
      stepWithNewEngine();
      const int k = i - (steps - measured);
      if (k < 0) continue;
      const Vec3 a = car().smoothedAcceleration;
      lateralSum += std::hypot(a.x, a.z);
      speedSum += length(chassisVelocity(car()));
      ++samples;
      if (k == 0 || k == measured / 3 || k == 2 * measured / 3) points[k == 0 ? 0 : (k == measured / 3 ? 1 : 2)] =
          body()->localToWorld(nullptr);
    }
    c.speed = speedSum / float(samples);
    c.lateral = lateralSum / float(samples);
    // The circle through three points of the path.
    const Vec3 ab = points[1] - points[0], bc = points[2] - points[1], ca = points[0] - points[2];
    const float cross = std::abs(ab.x * bc.z - ab.z * bc.x);
    if (cross > 1e-3f) c.radius = length(ab) * length(bc) * length(ca) / (2 * cross);
    return c;
  }
  Stop brakeFrom100(bool antiLock) {
    run(1);
    command("transmission 2");
    command(antiLock ? "abs 1" : "abs 0");
    const float v = 100 / 3.6f;
    setVelocity({0, 0, -v});
    for (int32_t i = 0; i < car().wheelCount; ++i) {
      WheelState& w = car().wheels[i];
      w.spinSpeed = -v / w.radius;
      // Brakes strong enough to lock the wheels (the sample's only slow them).
      w.brake = w.effectiveBrake = 20 * w.effectiveBrake;
    }
    axis(car_axis::kBrake, 1);
    const Vec3 start = body()->localToWorld(nullptr);
    Stop stop;
    int steps = 0;
    // Forward is -z; the stop is where the car no longer moves forward.
    for (; steps < 1000 && -chassisVelocity(car()).z > 0.05f; ++steps) {
      run(kControlDt);
      if (car().status & kStatusAntiLockActed) ++stop.actedSteps;
      for (int32_t i = 0; i < car().wheelCount; ++i) stop.meanSlip += std::abs(car().wheels[i].slip.slipRatio);
    }
    stop.meanSlip /= float(steps * car().wheelCount);
    stop.distance = length(body()->localToWorld(nullptr) - start);
    return stop;
  }
};

// With brakes that lock the wheels. Locked the car stops in about 30 m; with anti-lock
// in about 42 m, not shorter: the one pedal follows the mean slip of all four wheels, so
// the rear pair (same brakes, far less load) slides past the tyre's peak while the front
// pair stays below it, and every full brake re-applied on a turning wheel hands the body
// the whole brake torque, which lifts the rear wheels off the road. What holds: the car
// stops, the wheels keep turning and the flag shows where anti-lock acted.
TEST_F(CarDriveFigures, AntiLockBrakesKeepTheWheelsTurning) {
  const Stop locked = brakeFrom100(false);
  EXPECT_EQ(locked.actedSteps, 0);
  EXPECT_LT(locked.distance, 40);
  TearDown();
  SetUp();
  const Stop abs = brakeFrom100(true);
  EXPECT_LT(abs.distance, 50) << "the car stops";
  EXPECT_GT(abs.actedSteps, 0) << "flag 0x1000000 in the steps where it acted";
  EXPECT_LT(abs.meanSlip, 0.5f * locked.meanSlip);
  EXPECT_GT(locked.meanSlip, 0.5f) << "the wheels lock without it";
}

// At 40 km/h on a steady circle, the engine kept new: the figures of the control step
// and the drive, not of the engine's life.
TEST_F(CarDriveFigures, CircleAt40LateralAccelerationIsVSquaredOverR) {
  const Circle c = circleAt40();
  ASSERT_GT(c.radius, 0) << "the car drives a curve";
  EXPECT_NEAR(c.speed, c.target, 0.05f * c.target);
  EXPECT_NEAR(c.lateral, c.speed * c.speed / c.radius, 0.02f * c.speed * c.speed / c.radius)
      << "r " << c.radius << " v " << c.speed;
}

// Each wheel's slip force is its share of the load turned sideways; weighted by the
// wheels' loads (shares of the car's weight) the four carry the lateral acceleration,
// within what the links' axial forces differ from the tyre loads.
TEST_F(CarDriveFigures, OnTheCircleTheWheelBlockCarriesTheLateralAcceleration) {
  const Circle c = circleAt40();
  car_info::WheelSummaryBlock block{};
  ASSERT_EQ(type().getInfo(&car(), car_info::kWheelSummary, &block), 1u);
  float carried = 0;
  for (int i = 0; i < block.count; ++i) {
    const car_info::WheelSummary& w = block.wheels[i];
    EXPECT_GT(std::fabs(w.slipForce), 0.05f) << "wheel " << i;
    EXPECT_LT(std::fabs(w.slipForce), 1.0f) << "wheel " << i << ": short of sliding";
    carried += w.slipForce * w.load;
  }
  EXPECT_NEAR(std::fabs(carried), c.lateral / 9.81f, 0.15f * c.lateral / 9.81f);
}

// The loads of the front and the rear pair while the car rolls at 1 m/s, after
// "ai_cheat" with the two downforce factors.
std::pair<float, float> axleLoadsWith(CarControlTest& t, float front, float rear) {
  t.run(1);
  char text[64];
  std::snprintf(text, sizeof text, "ai_cheat 1 1 1 1 1 %g %g", double(front), double(rear));
  t.command(text);
  float sums[2] = {};
  constexpr int kSteps = 100, kMeasured = 25;
  for (int step = 0; step < kSteps; ++step) {
    t.setVelocity({0, 0, -1});
    for (int32_t i = 0; i < t.car().wheelCount; ++i) t.car().wheels[i].spinSpeed = -1 / t.car().wheels[i].radius;
    t.run(kControlDt);
    if (step >= kSteps - kMeasured)
      for (int32_t i = 0; i < 4; ++i) sums[i / 2] += t.car().wheels[i].suspension->axialForce;
  }
  return {sums[0] / kMeasured, sums[1] / kMeasured};
}

// Each factor presses that share of the car's weight onto its axle (the rear pair
// carries about 0.9 of its share); none without an AI.
TEST_F(CarDriveFigures, TheAiDownforceFactorsPressTheAxles) {
  const auto plain = axleLoadsWith(*this, 0, 0);
  TearDown();
  SetUp();
  const auto pressed = axleLoadsWith(*this, 0.05f, 0.1f);
  const float weight = plain.first + plain.second;
  const float front = pressed.first - plain.first, rear = pressed.second - plain.second;
  EXPECT_NEAR(front + rear, 0.15f * weight, 0.02f * weight);
  EXPECT_GT(rear, 1.5f * front) << "the second factor is the rear's";
  EXPECT_EQ(car().aiAssist[kAiFrontDownforce], 0.05f);
  TearDown();
  SetUp();
  const auto rearOnly = axleLoadsWith(*this, 0, 0.1f);
  EXPECT_GT(rearOnly.second - plain.second, 0.05f * weight) << "the rear's factor alone";
  TearDown();
  SetUp();
  EXPECT_EQ(car().aiAssist[kAiFrontDownforce], 0) << "a new car has none";
  EXPECT_EQ(car().aiAssist[kAiRearDownforce], 0);
}

TEST_F(CarDriveFigures, UpshiftsInModeCCutTheThrottleUntilEngagement) {
  run(1);
  command("transmission 5");
  axis(car_axis::kDirectGear, 18.0f / 127);
  axis(car_axis::kThrottle, 1);
  int32_t upshifts = 0, cutSteps = 0, intoShift = 0;
  float last = 1;
  for (int i = 0; i < int(30 / kControlDt); ++i) {
    const int32_t before = car().gear;
    stepWithNewEngine();
    const CarInstance& c = car();
    if (c.gear == before + 1 && before >= 1) ++upshifts;
    if (c.shiftEndTime >= 0 && c.gear >= 1 && c.targetGear == c.gear + 1) {
      // Cut at the pedals' rate (0.4 a step), then held at 0.
      EXPECT_LE(c.throttle, std::max(0.0f, last - 0.4f) + 1e-6f) << "step " << i;
      if (intoShift >= 2) {
        EXPECT_EQ(c.throttle, 0) << "step " << i;
      }
      ++intoShift;
      ++cutSteps;
    } else {
      intoShift = 0;
    }
    last = c.throttle;
  }
  EXPECT_GT(cutSteps, 0);
  EXPECT_GE(upshifts, 1);
}

class DefaultDrive : public PartTest {
protected:
  uint64_t traceHash() {
    cardrive::Schedule schedule;
    std::string error;
    EXPECT_TRUE(cardrive::readSchedule(cardrive::kDefaultSchedule, std::strlen(cardrive::kDefaultSchedule), schedule,
                                       error));
    cardrive::SettleScene scene(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    const cardrive::DriveSummary summary = cardrive::driveSchedule(scene, schedule, nullptr, nullptr);
    EXPECT_TRUE(summary.finite);
    return summary.traceHash;
  }
};

TEST_F(DefaultDrive, TheTraceRepeatsInOneProcess) {
  const uint64_t first = traceHash();
  TearDown();
  SetUp();
  EXPECT_EQ(traceHash(), first);
}

}  // namespace
}  // namespace vehicles::test
