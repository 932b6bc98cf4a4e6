/*
 * Calls the bot's low-level drive methods directly with a hand-made car state and checks the axes
 * and the texts that reach the car or the report listener. The fixture puts a car in gear with a
 * running engine, so prepareDrive lets the drive through unless a test changes that. Many tests
 * call a method several times, because shift pulses, the throttle rise and the sent cheat factors
 * depend on what the previous call left in the bot.
 */
#include "ai/bot/car_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "ai/bot/bot_test_fixture.h"
#include "platform/format.h"
#include "testsupport/test_support.h"

namespace bot::test {
namespace {

class Controller : public BotTest {
protected:
  void SetUp() override {
    BotTest::SetUp();
    car_ = drivenCar();
    // Taking control may already have sent texts, so the list is emptied and each test sees only
    // its own.
    cars_->texts.clear();
    bot_->engineState = 1;
    state_.gear = 1;
    state_.dt = 0.02f;
    state_.speed = 10;
    state_.forward = state_.velocityDir = {0, 0, -1};
    // An extreme wheelbase keeps the grip angle at its maximum of 0.75 rad at the speeds used, so
    // the grip limit does not cut the steering.
    state_.wheelbase = 1000;
  }
  std::vector<std::string> sent() const { return cars_->to(car_); }
  size_t sentCount(const std::string& prefix) const {
    const auto all = sent();
    // A text counts when the prefix stands at its very start.
    return size_t(std::count_if(all.begin(), all.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
  }

  GameInstanceNode* car_ = nullptr;
  BotCarState state_;
};

// The alternation comes from the axis value left by the previous call, so the order of the
// expected values matters. Once the gear fits, the call answers true and clears the request.
TEST_F(Controller, InNeutralTheDriveFirstPulsesTheGearUp) {
  state_.gear = 0;
  for (float expected : {127.0f, 0.0f, 127.0f}) {
    EXPECT_FALSE(bot_->prepareDrive(state_, 0, 5));
    EXPECT_EQ(bot_->axis[bot_axis::kShift], expected);
  }
  state_.gear = 2;
  for (float expected : {-127.0f, 0.0f}) {
    EXPECT_FALSE(bot_->prepareDrive(state_, 0, -1));
    EXPECT_EQ(bot_->axis[bot_axis::kShift], expected) << "reverse wanted in a forward gear";
  }
  EXPECT_TRUE(bot_->prepareDrive(state_, 0, 5));
  EXPECT_EQ(bot_->axis[bot_axis::kShift], 0.0f);
}

TEST_F(Controller, AStoppedEngineIsStartedAndReportedForRepair) {
  GameInstanceNode* listener = reportListener();
  bot_->engineState = -1;
  bot_->driveTowards(state_, 0.1f, 10);
  for (int a : {bot_axis::kThrottle, bot_axis::kBrake, bot_axis::kClutch}) EXPECT_EQ(bot_->axis[a], 127.0f) << a;
  EXPECT_EQ(objects_->to(listener, 1024), std::vector<std::string>{"ai_info_repair"});
  EXPECT_EQ(sentCount("ai_cheat"), 0u) << "no drive";
  // The listener's texts are not cleared in between, so a size of 1 means that the second drive
  // added none.
  state_.noRepairFlag = true;
  bot_->driveTowards(state_, 0.1f, 10);
  EXPECT_EQ(objects_->to(listener, 1024).size(), 1u) << "the logic may forbid the report";
}

// A turn away from an obstacle reaches the axis whole.
TEST_F(Controller, TheSteeringAxisLosesTheDeadBandAtSpeed) {
  struct Case {
    float speed, steer, axis;
    bool avoiding;
  };
  // Full scale is 127 / 0.75 = 169.33 per rad, so 0.02 gives 3.387 at 5 m/s. At 30 m/s the dead
  // band is 20 * 0.0005 = 0.01: 0.02 is halved, 0.005 vanishes, and avoiding leaves both whole.
  for (const Case& c : {Case{10, 0, 0, false}, {5, 0.02f, -3.386667f, false}, {30, 0.02f, -1.693333f, false},
                        {30, -0.02f, 1.693333f, false}, {30, 0.005f, 0, false}, {30, 0.005f, -0.846667f, true},
                        {30, -0.02f, 3.386667f, true}}) {
    state_.speed = c.speed;
    bot_->driveTowards(state_, c.steer, 10, c.avoiding);
    EXPECT_NEAR(bot_->axis[bot_axis::kSteering], c.axis, 1e-4f)
        << c.speed << " m/s, steer " << c.steer << (c.avoiding ? " avoiding" : "");
  }
}

TEST_F(Controller, TheThrottleRisesAtTheCarsRate) {
  bot_->throttleMemory = 0;
  // Each tick adds 127 * 0.02 / 0.25 = 10.16, and the clutch axis holds the remainder to 127.
  for (float expected : {10.16f, 20.32f}) {
    bot_->driveTowards(state_, 0, 30);
    EXPECT_NEAR(bot_->throttleMemory, expected, 1e-4f);
    EXPECT_NEAR(bot_->axis[bot_axis::kClutch], 127 - expected, 1e-4f);
  }
  bot_->aiInfo8 = 0;
  bot_->driveTowards(state_, 0, 30);
  EXPECT_EQ(bot_->throttleMemory, 127.0f) << "no rise time, no rate limit";
}

TEST_F(Controller, TheLateralLoadCutsTheThrottle) {
  struct Case {
    float aiInfo6, aiInfo7, slip, memory;
  };
  // With the whole share in front and a slip angle of 90 degrees, the lateral load equals the slip
  // force of wheel 0. A rise time of 0 lets the cut show in a single call.
  bot_->setup.frontDriveShare() = 1;
  bot_->aiInfo8 = 0;
  // At 10 m/s o is 1: the cut runs from aiInfo6 to aiInfo7 of lateral load.
  for (const Case& c : {Case{0.05f, 0.1f, 0, 127}, {0.05f, 0.1f, 0.075f, 63.5f}, {0.05f, 0.1f, 0.2f, 0},
                        {0.05f, 0.05f, 0.04f, 127}, {0.05f, 0.05f, 0.06f, 0}, {0.1f, 0.05f, 0.07f, 127}}) {
    bot_->aiInfo6 = c.aiInfo6;
    bot_->aiInfo7 = c.aiInfo7;
    state_.wheel[0].slipForce = c.slip;
    state_.wheel[0].slipAngle = 1.5707964f;
    state_.lateralFlag = true;
    bot_->driveTowards(state_, 0, 10);
    EXPECT_NEAR(bot_->throttleMemory, c.memory, 1e-3f) << c.aiInfo6 << ".." << c.aiInfo7 << " at " << c.slip;
  }
}

TEST_F(Controller, ACarWithoutAiInfoGetsTheDefaultAids) {
  // A value other than the default shows that the call really writes the field.
  bot_->aiInfo11 = 5;
  bot_->sendDriverAids();
  char esp[32], help[32];
  // The expected texts go through the same formatter, and 0.3f is widened from float as in the
  // code, so the digits agree.
  RLFormatN(esp, 32, "esp %f", 1.0);
  RLFormatN(help, 32, "steerhelp %f", double(0.3f));
  EXPECT_EQ(sent(), (std::vector<std::string>{esp, help}));
  EXPECT_EQ(bot_->aiInfo11, 1000.0f);
  EXPECT_EQ(bot_->aiInfo8, 0.25f);
}

TEST_F(Controller, TheStandingStartLaunchesAndHandsOver) {
  bot_->launchPhase = true;
  state_.gear = 0;
  state_.speed = 0;
  // A pressed brake would end the launch at once.
  bot_->axis[bot_axis::kBrake] = 0;
  bot_->launchControl(state_);
  EXPECT_EQ(sent(), std::vector<std::string>{"transmission 2"});
  EXPECT_EQ(bot_->axis[bot_axis::kShift], 127.0f);
  EXPECT_EQ(bot_->axis[bot_axis::kClutch], 80.0f);
  EXPECT_EQ(bot_->axis[bot_axis::kBoost], 127.0f);
  EXPECT_TRUE(bot_->launchPhase);
  state_.rpm = 6000;
  // Just above the 5 m/s that ends a launch in first gear; high revs alone would not end it.
  state_.speed = 6;
  bot_->launchControl(state_);
  EXPECT_EQ(sent().back(), "transmission 5");
  EXPECT_FALSE(bot_->launchPhase);
}

TEST_F(Controller, TheCheatFactorsAreSentWhenTheyChange) {
  bot_->driveTowards(state_, 0, 10);
  bot_->driveTowards(state_, 0, 10);
  EXPECT_EQ(sentCount("ai_cheat"), 1u);
  EXPECT_EQ(sent().back(), "ai_cheat 1.00000 1.00000 1.00000 1.00000 1.00000 0.00000 0.00000");
  bot_->level = 1;
  // Level 1 adds 0.1 to the last two factors, but only with load on the front wheels, so the
  // forces are needed for a change.
  state_.wheel[0].force = state_.wheel[1].force = 1;
  bot_->driveTowards(state_, 0, 10);
  EXPECT_EQ(sentCount("ai_cheat"), 2u);
}

TEST_F(Controller, TheReportComesOncePerSecondOfTheEngineClock) {
  crvn::test::ScopedTestClock clock;
  GameInstanceNode* listener = reportListener();
  // The reported second is shared by the whole process and may be left over from another test.
  // This call uses up the present second, and its texts are dropped unchecked.
  bot_->driveTowards(state_, 0, 10);
  objects_->texts.clear();
  bot_->driveTowards(state_, 0, 10);
  EXPECT_TRUE(objects_->to(listener, 1024).empty());
  clock.advanceMs(1000);
  bot_->driveTowards(state_, 0, 10);
  EXPECT_EQ(objects_->to(listener, 1024), std::vector<std::string>{"ai_info 0.000 0.000 0.000 0.000 / 0 / 1"});
}

TEST_F(Controller, AxesStayWithinTheirRanges) {
  struct Case {
    int axis;
    float value, written;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Infinity gives 0 rather than 127, as any value that is not finite does.
  for (const Case& c : {Case{bot_axis::kThrottle, nan, 0}, {bot_axis::kSecondBrake, -5, 0}, {bot_axis::kSteering, 500, 127},
                        {bot_axis::kShift, -300, -127}, {bot_axis::kLook, 180, 180}, {bot_axis::kBrake, INFINITY, 0}}) {
    bot_->setAxis(c.axis, c.value);
    EXPECT_EQ(bot_->axis[c.axis], c.written) << c.axis;
  }
}

TEST_F(Controller, BackingOutEndsAfterItsTime) {
  bot_->stampA = 0;
  state_.gear = 7;
  state_.speed = 2;
  bot_->sideHit = 4;
  // A steer of 0.9 stays above 0.5, so only the condition for a stuck car can end the backing: not
  // at time 0, but at 3 s and 0.5 m/s.
  bot_->reverseOut(state_, 0.9f);
  EXPECT_EQ(bot_->axis[bot_axis::kThrottle], 64.0f);
  EXPECT_EQ(bot_->axis[bot_axis::kSteering], 127.0f);
  EXPECT_EQ(bot_->sideHit, 4);
  PhysicsWorld::instance().time = 3;
  state_.speed = 0.5f;
  bot_->reverseOut(state_, 0.9f);
  EXPECT_EQ(bot_->sideHit, kBackedOut);
  EXPECT_EQ(bot_->axis[bot_axis::kBrake], 127.0f);
}

}  // namespace
}  // namespace bot::test
