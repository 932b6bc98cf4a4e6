/*
 * Runs each driver assist on a sample car that has settled on the ground, after setting just the
 * pedal, slip, load or motion values the case needs. The cases sit in a table of named functions
 * that one test walks through. Every case gets a newly built scene, but the vehicle settings are
 * shared, so a case that changes them puts them back at its end.
 */
#include "vehicles/driver_assists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_control.h"
#include "vehicles/car_type.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace vehicles::test {
namespace {

// The sample car settled on its ground; the cases set the wheel and pedal values the
// assists read and call them directly.
class DriverAssists : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    InitCarConstants();
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    scene_->settle(1);
  }
  // The scene is built on the base fixture's engine, so it has to go before the base tears down.
  void TearDown() override {
    scene_.reset();
    PartTest::TearDown();
  }

public:
  // These helpers are public because the cases are plain functions outside the class and reach the
  // car only through them.
  CarInstance& car() const { return scene_->instance(); }
  ::car& type() const { return scene_->type(); }
  void command(const char* text) { CarCommands(type(), car()).run(text); }
  void slip(float ratio) {
    for (int32_t i = 0; i < car().wheelCount; ++i) car().wheels[i].slip.slipRatio = ratio;
  }
  // Turning and angular acceleration are zeroed as well, so the yaw error comes from the slide and
  // the steering alone.
  void move(const Vec3& v) {
    scene_->body()->setLinearVel(v);
    scene_->body()->setAngularVel({});
    car().angularAcceleration = {};
  }

private:
  std::unique_ptr<cardrive::SettleScene> scene_;
};

// The function takes the fixture as an argument, which lets a static table hold cases for a car
// that is built later.
struct AssistCase {
  const char* name;
  std::function<void(DriverAssists&)> check;
};

const AssistCase kAssistCases[] = {
    {"anti-lock with absRate 1 leaves a mean slip of 0.2 alone",
     [](DriverAssists& t) {
       t.command("abs 1");
       t.car().brakePedal = 0.8f;
       t.slip(0.2f);
       antiLockBrakes(t.car());
       EXPECT_FLOAT_EQ(t.car().brakePedal, 0.8f);
       EXPECT_FALSE(t.car().status & kStatusAntiLockActed);
     }},
    {"anti-lock releases the brake fully at 0.6 with no change since the last step",
     [](DriverAssists& t) {
       t.command("abs 1");
       t.car().brakePedal = 0.8f;
       // The last error equals the new one, 0.6 - 0.2 = 0.4, so the rate term vanishes and the
       // factor is 1 - 0.4 / 0.4 = 0.
       t.car().antiLockError = 0.4f;
       // The negative sign checks that a locking wheel counts by the size of its slip.
       t.slip(-0.6f);
       antiLockBrakes(t.car());
       EXPECT_EQ(t.car().brakePedal, 0);
       EXPECT_TRUE(t.car().status & kStatusAntiLockActed);
     }},
    {"traction control lifts the clutch by the same factor as the throttle",
     [](DriverAssists& t) {
       t.command("asr 1");
       t.car().throttle = 1;
       t.car().clutchPedal = 0.2f;
       t.slip(0.25f);  // e 0.05, rising 0.15: factor 0.5
       tractionControl(t.car());
       EXPECT_FLOAT_EQ(t.car().throttle, 0.5f);
       EXPECT_FLOAT_EQ(1 - t.car().clutchPedal, (1 - 0.2f) * 0.5f);
       EXPECT_TRUE(t.car().status & kStatusTractionActed);
     }},
    {"the brake distribution leaves a wheel with low >= high untouched",
     [](DriverAssists& t) {
       t.car().brakePedal = 1;
       WheelState& same = t.car().wheels[0];
       WheelState& light = t.car().wheels[1];
       same.effectiveBrake = light.effectiveBrake = 0.7f;
       const float load = light.suspension->tyreLoad;
       // The first wheel gets its bounds the wrong way round and must be skipped. The second has
       // its load in the middle of a band 200 wide, so its share is 100 * 0.5 / 200 + 0.5 = 0.75.
       const float low[2] = {load + 100, load - 100}, high[2] = {load - 100, load + 100};
       for (int i = 0; i < 2; ++i) {
         WheelState& w = i == 0 ? same : light;
         w.brakeDistribution[0] = low[i];
         w.brakeDistribution[1] = high[i];
         w.brakeDistribution[2] = 0.5f;
       }
       brakeDistribution(t.car());
       EXPECT_EQ(same.effectiveBrake, 0.7f);
       EXPECT_FLOAT_EQ(light.effectiveBrake, light.brake * 0.75f) << "halfway up the band";
     }},
    {"stability control below 5 m/s divides the yaw error by 6 - v",
     [](DriverAssists& t) {
       t.command("esp 1");
       // The narrow band lets the small error at this low speed get through.
       vehicleSettings().espYawAllowed = 0.01f;
       t.car().steering = 0;
       const Vec3 v{-1, 0, -2};  // sliding to the left, the car faces -z
       t.move(v);
       stabilityControl(t.car());
       const float speed = length(v);
       // The speed is about 2.24, so the slide angle 0.464 is divided by 3.76 to 0.123, and taking
       // off the band leaves about 0.113.
       const float error = std::atan2(1.0f, 2.0f) / (6 - speed) - 0.01f;
       const float ux = v.x / speed, uz = v.z / speed;
       for (int32_t i = 0; i < t.car().wheelCount; ++i) {
         const WheelState& w = t.car().wheels[i];
         const float expected = std::clamp(-(w.mount.z * ux - w.mount.x * uz) * 2 * error, 0.0f, 1.0f);
         EXPECT_NEAR(w.brakeModulation, expected, 2e-3f) << "wheel " << i;
       }
       // The settings outlive the scene, so without this the later cases would run with the narrow
       // band.
       vehicleSettings().espYawAllowed = 0.1f;
     }},
    {"stability control above 5 m/s with every driven wheel in the air cuts the throttle",
     [](DriverAssists& t) {
       t.command("esp 1");
       t.car().throttle = 1;
       t.move({0, 0, -10});
       // The wheels keep their suspension and lose only their load, so they still count as driven
       // but add no grip.
       for (int32_t i = 2; i < 4; ++i) t.car().wheels[i].suspension->tyreLoad = 0;
       stabilityControl(t.car());
       EXPECT_EQ(t.car().throttle, 0);
     }},
    {"stability control at a standstill leaves the brakes alone",
     [](DriverAssists& t) {
       t.command("esp 1");
       // A very narrow band makes sure that it is the missing direction of travel, and not a small
       // error, that keeps the brakes off.
       vehicleSettings().espYawAllowed = 0.0001f;
       t.move({});
       t.car().steering = 1;
       stabilityControl(t.car());
       for (int32_t i = 0; i < t.car().wheelCount; ++i) EXPECT_EQ(t.car().wheels[i].brakeModulation, 0) << i;
       vehicleSettings().espYawAllowed = 0.1f;
     }},
    {"the automatic clutch never lifts a held pedal above its target",
     [](DriverAssists& t) {
       CarInstance& c = t.car();
       c.ignition = 1;
       c.gear = 1;
       c.gearRatio = c.params->gearRatios[1];
       // The speeds run from very low to very high, so the target is tested at both ends as well
       // as between them, each time against a free, a half pressed and a fully pressed pedal.
       for (float engine : {10.0f, 100.0f, 300.0f, 700.0f}) {
         for (float held : {0.0f, 0.5f, 1.0f}) {
           c.engineSpeed = engine;
           c.clutchPedal = c.autoClutchMemory = held;
           autoClutch(t.type(), c, 0.02f);
           EXPECT_GE(c.clutchPedal, held) << engine << " " << held;
         }
       }
     }},
    {"a full release of the automatic clutch takes about 0.3 s",
     [](DriverAssists& t) {
       CarInstance& c = t.car();
       c.ignition = 1;
       c.gear = 1;
       c.gearRatio = c.params->gearRatios[1];
       c.engineSpeed = 700;  // above the end speed: the target is the driver's pedal
       c.autoClutchMemory = 1;
       int steps = 0;
       // Each step leaves 1 - 0.02 * 3.333 = 0.933 of the memory, which falls below 1/e after 15
       // steps, or 0.3 s.
       for (; steps < 100 && c.autoClutchMemory > 1 / std::exp(1.0f); ++steps) {
         // The assist writes its result into the pedal, so the driver's free pedal must be set
         // again; otherwise the result would become the next target and the release would stop.
         c.clutchPedal = 0;
         autoClutch(t.type(), c, 0.02f);
       }
       EXPECT_NEAR(float(steps) * 0.02f, 0.3f, 0.02f) << "the release's time constant";
     }},
};

TEST_F(DriverAssists, Cases) {
  for (const AssistCase& c : kAssistCases) {
    SCOPED_TRACE(c.name);
    // The framework has already set the fixture up once and will tear it down once more at the
    // end, so tearing down first keeps the calls in pairs.
    TearDown();
    SetUp();
    c.check(*this);
  }
}

}  // namespace
}  // namespace vehicles::test
