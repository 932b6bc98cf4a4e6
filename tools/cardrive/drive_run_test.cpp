#include "tools/cardrive/drive_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/cardrive/drive_schedule.h"
#include "tools/cardrive/settle_scene.h"

namespace cardrive {
namespace {

constexpr float kKmh = 1 / 3.6f;

class DriveSummaryTest : public ::testing::Test {
protected:
  void SetUp() override { startCarWorld(engine_); }
  void TearDown() override {
    PhysicsWorld::Shutdown();
    engine_.shutdown();
    RLCloseFiles();
  }
  static Schedule schedule(const std::string& text) {
    Schedule s;
    std::string error;
    EXPECT_TRUE(readSchedule(text.data(), text.size(), s, error)) << error;
    return s;
  }
  // Settle 2 s, then full throttle in mode C from gear 1 until `end`.
  static Schedule throttleUntil(float end) {
    return schedule("0 phase settle\n2 phase throttle\n+0 transmission 5\n+0 axis 51 0.143\n+0 axis 28 1\n" +
                    std::to_string(end) + " end\n");
  }
  DriveSummary drive(const Schedule& s) {
    SettleScene scene(engine_, kCar);
    return driveSchedule(scene, s, nullptr, nullptr);
  }
  DriveSummary topSpeed() {
    SettleScene scene(engine_, kCar);
    return driveToTopSpeed(scene);
  }

  static constexpr const char* kCar = CRVN_SAMPLE_DIR "/cars/coupe.cfg";
  res::ResourceEngine engine_;
};

// The springs carry the simulated body, the wheels' shapes with it, not the .cfg's mass
// alone: the drive's ratio is the one --settle finds.
TEST_F(DriveSummaryTest, LoadsAreOverTheSimulatedBodysWeight) {
  SettleReport rest;
  {
    SettleScene scene(engine_, kCar);
    rest = scene.settle(5);
  }
  const DriveSummary s = drive(schedule(kDefaultSchedule));
  EXPECT_EQ(s.mass, rest.mass);
  EXPECT_NEAR(s.loadRatio, 1, 0.002);
  EXPECT_NEAR(s.loadRatio, rest.loadRatio, 0.002);
}

// A throttle phase too short for the car to level off says so, and its highest speed is
// its last; one long enough finds the top speed that the top-speed drive finds.
TEST_F(DriveSummaryTest, TheThrottlePhaseTellsWhetherItsSpeedLevelledOff) {
  const DriveSummary top = topSpeed();
  ASSERT_TRUE(top.levelled);
  EXPECT_LT(top.leftFloorTime, 0);
  const struct {
    float end;
    bool levelled;
  } cases[] = {{20, false}, {100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const DriveSummary s = drive(throttleUntil(c.end));
    EXPECT_EQ(s.levelled, c.levelled);
    if (c.levelled) {
      EXPECT_NEAR(s.throttleSpeed, top.throttleSpeed, 0.2f * kKmh);
      EXPECT_LT(s.throttleSpeedTime, c.end - 2 - kLevelTime);
    } else {
      EXPECT_NEAR(s.throttleSpeedTime, c.end - 2, 0.05f) << "still gaining at the phase's end";
      EXPECT_LT(s.throttleSpeed, top.throttleSpeed - 10 * kKmh);
    }
  }
}

// A throttle run longer than the floor ends at its edge, with the car still on it and
// the figures a driving car's.
TEST_F(DriveSummaryTest, TheRunEndsAtTheFloorsEdge) {
  const DriveSummary top = topSpeed();
  SettleScene scene(engine_, kCar);
  const float end = 400;
  const DriveSummary s = driveSchedule(scene, throttleUntil(end), nullptr, nullptr);
  ASSERT_GT(s.leftFloorTime, 0);
  EXPECT_LT(s.leftFloorTime, end);
  EXPECT_TRUE(s.finite);
  const float reach = std::max(std::fabs(s.leftFloorX), std::fabs(s.leftFloorZ));
  EXPECT_LE(reach, SettleScene::kFloorHalfSize);
  EXPECT_GT(reach, SettleScene::kFloorHalfSize - 20);
  PhysicsNode& body = *scene.body();
  body.syncFromBody();
  EXPECT_NEAR(body.position.y, 0.36f, 0.05f) << "the car stands on the floor";
  EXPECT_LT(s.throttleSpeed, top.throttleSpeed + 0.5f * kKmh) << "no falling car's speed";
}

}  // namespace
}  // namespace cardrive
