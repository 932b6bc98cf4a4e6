/*
 * Drives a bot through its per-tick logic with a scripted car and checks the axis values, states,
 * messages and line projections that come out. The fixture lays a straight line, gives the bot a
 * setup that can race on it, and places the car at x = 500. A test then changes a few fields of
 * the car or bot and calls tick, or calls one helper directly. The physics time is shared by the
 * whole process and decides when a projection is stale, so it has to advance between steps and go
 * back to zero afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_test_fixture.h"
#include "ai/test_lines.h"
#include "platform/channel.h"
#include "platform/math.h"
#include "testsupport/test_support.h"

namespace bot::test {
namespace {

using namespace bot_axis;
constexpr float kDt = 0.02f;

// A bot racing on a 1 km straight along x (travel towards -x), side widths 6, limit
// widths 4, with the plan of a hand-made car.
class DrivingLogic : public BotTest {
protected:
  // Four segments of 250 m make up the 1 km line. The line needs its own id because projections
  // are cached by time and id, and its speed profile must be built after the last segment is in.
  void SetUp() override {
    BotTest::SetUp();
    for (float x = 0; x < 1000; x += 250) {
      cSplineSegment s = ai_test::straight({x, 0, 0}, {x + 250, 0, 0});
      s.limitA0 = s.limitA1 = s.limitB0 = s.limitB1 = 4;
      line_.appendSegment(s);
    }
    line_.lineId = cSpline::newLineId();
    line_.buildSpeedProfile(ai_test::GripTable{}.grip, ai_test::carModel(), 1.0f);
    bot_->setup = ai_test::carModel();
    bot_->spline = &line_;
    bot_->state = kBotRaceLine;
    bot_->driveMode = 4;
    bot_->engineState = 1;
    car_.gear = 1;
    car_.dt = kDt;
    car_.forward = {-1, 0, 0};
    car_.velocityDir = {-1, 0, 0};
    car_.position = {500, 0, 0};
    car_.wheelbase = 2.5f;
    car_.noiseScale = 1;
  }
  // The physics world is a singleton, so the time that tick has added would otherwise leak into
  // the next test.
  void TearDown() override {
    PhysicsWorld::instance().time = 0;
    BotTest::TearDown();
  }
  // Ticks of the whole logic with the physics time running.
  void tick(int n = 1) {
    // The bot runs first and the clock moves after it. Without the step in time, the next
    // driveTick would be served the projection cached for this one.
    for (int i = 0; i < n; ++i) {
      bot_->driveTick(car_);
      PhysicsWorld::instance().time += kDt;
    }
  }
  int count(const std::vector<std::string>& texts, const std::string& text) {
    return int(std::count(texts.begin(), texts.end(), text));
  }

  cSpline line_;
  BotCarState car_;
};

// In the fourth case 1.5 x 2 = 3 would pass the cap, so 2.9 proves the limit. In the fifth,
// (1/2)^(1/4) is about 0.841, and 0.841 x 1.5 = 1.261 lies inside 1.2 to 1.32.
TEST_F(DrivingLogic, TheLateralAimFollowsTheLevel) {
  struct Case {
    float level, lateral, lo, hi;
  } cases[] = {
      {0.4f, 2.0f, 0, 0},          // from 0.4 up the line itself
      {0.9f, -3.0f, 0, 0},
      {0.0f, 0.0f, -kDt, kDt},     // on the line: only the jitter
      {0.0f, 2.0f, 2.9f, 2.9f},    // 1.5 x the offset, within the limit width less the margin
      {0.2f, 1.0f, 1.2f, 1.32f},   // (1/2)^(1/4) x 1.5 plus half the jitter
  };
  for (const Case& c : cases) {
    bot_->level = c.level;
    // The jitter is random, so the bounds are tried on twenty draws.
    for (int i = 0; i < 20; ++i) {
      const float L = bot_->lateralAim(c.lateral, 490, kDt);
      EXPECT_GE(L, c.lo) << c.level << " " << c.lateral;
      EXPECT_LE(L, c.hi) << c.level << " " << c.lateral;
    }
  }
}

// A weak driver's plan is on less grip; its factor wanders up to the plan on the whole
// grip and no further.
TEST_F(DrivingLogic, AGoodDriverTakesThePlanAndAWeakOneUpToThePlanOnTheWholeGrip) {
  bot_->level = 1.0f / 3;
  for (int i = 0; i < 2000; ++i) ASSERT_NEAR(bot_->speedFactor(kDt), 1.0f, 1e-4f);
  const struct {
    float level, most;
  } cases[] = {{0, 1.19523f}, {0.25f, 1.08465f}};
  for (const auto& c : cases) {
    bot_->level = c.level;
    float highest = 1;
    // The factor wanders in small steps, so it takes thousands of draws before the highest one can
    // be expected to touch the bound.
    for (int i = 0; i < 4000; ++i) {
      const float f = bot_->speedFactor(kDt);
      ASSERT_GE(f, 1.0f) << c.level;
      ASSERT_LE(f, c.most + 1e-5f) << c.level;
      highest = std::max(highest, f);
    }
    EXPECT_NEAR(highest, c.most, 1e-5f) << c.level << ": a weak driver's factor wanders up to the bound";
  }
  // The level is still 0.25 from the last case, so an exact 1 here comes from humanAhead and not
  // from the driver's skill.
  bot_->humanAhead = true;
  EXPECT_EQ(bot_->speedFactor(kDt), 1.0f);
}

// Full noise holds at 1.5 to either side and none is left at 4.5 and 5.5. An offset of 3.0, midway
// between 1.5 and 4.5, gives one half.
TEST_F(DrivingLogic, NoNoiseNearTheEdges) {
  struct Case {
    float z, scale;
  } cases[] = {{1.5f, 1}, {-1.5f, 1}, {4.5f, 0}, {-5.5f, 0}, {3.0f, 0.5f}};
  for (const Case& c : cases) {
    car_.position = {500, 0, c.z};
    bot_->raceOnLine(car_);
    EXPECT_NEAR(car_.noiseScale, c.scale, 1e-5f) << c.z;
    // A new time keeps the projection of the previous position from being reused for the next one.
    PhysicsWorld::instance().time += kDt;
  }
}

// The value 33 is a marker: if it survives the tick, the logic wrote none of these axes. With the
// flag set but no budget the bot stays in the slow state and brakes. With a budget of 1 it enters
// traffic and takes that unit, and reset gives it back.
TEST_F(DrivingLogic, TrafficStateEntersOnlyWithTheFlagAndABudget) {
  bot_->state = kBotTrafficSlow;
  std::fill(std::begin(bot_->axis), std::end(bot_->axis), 33.0f);
  tick();
  for (int a : {kSteering, kThrottle, kBrake, kClutch, kShift}) EXPECT_EQ(bot_->axis[a], 33.0f) << a;
  EXPECT_EQ(bot_->state, kBotTrafficSlow);

  bot_->createFlag = 1;
  // The budget is shared between bots, so its value is kept here and restored at the end.
  const int32_t budget = trafficBudget();
  trafficBudget() = 0;
  bot_->engineState = -1;
  tick();
  EXPECT_EQ(bot_->state, kBotTrafficSlow);
  EXPECT_EQ(bot_->axis[kBrake], 127.0f) << "held";
  trafficBudget() = 1;
  tick();
  EXPECT_EQ(bot_->state, kBotTraffic);
  EXPECT_EQ(trafficBudget(), 0);
  bot_->reset();
  EXPECT_EQ(trafficBudget(), 1);
  trafficBudget() = budget;
}

// One tick may move the axis by 318.75 x 0.02 = 6.375, so two ticks reach -12.75. Half a second
// after an opponent's hit the step shrinks to 51 / 0.5 x 0.02 = 2.04.
TEST_F(DrivingLogic, TheSteeringMovesWithinItsRateAndMoreSlowlyAfterAnOpponentsHit) {
  bot_->state = kBotGoToTarget;
  bot_->goToTarget[0] = 0;
  bot_->goToTarget[1] = -1000;  // far to the right of a car heading -x
  car_.speed = 10;
  bot_->smooth = 318.75f;
  // A right turn is a negative axis value.
  tick();
  EXPECT_FLOAT_EQ(bot_->axis[kSteering], -318.75f * kDt);
  tick();
  EXPECT_FLOAT_EQ(bot_->axis[kSteering], -2 * 318.75f * kDt);
  bot_->lastOpponentHitTime = PhysicsWorld::instance().time - 0.5f;
  const float before = bot_->axis[kSteering];
  tick();
  EXPECT_NEAR(bot_->axis[kSteering] - before, -51 / 0.5f * kDt, 1e-3f);
}

// The horn sounds for at least 1.2 s and less than 3 s, then pauses for good while the timer,
// moved to between 3 and 7, runs on to 8. A pause at 3 s with the timer at 3 leaves 5 s more,
// which is why the whole programme fits in 8.1 s.
TEST_F(DrivingLogic, TheHornProgramme) {
  bot_->state = kBotSuspended;
  bot_->hornTimer = 0;
  // A fixed seed makes the random length of the horn repeatable.
  RLSRand(7);
  float t = 0;
  bool silent = false;
  // A timer of -1 means no programme is running. The 20 s limit ends the loop even if the timer
  // never gets there.
  for (; bot_->hornTimer >= 0 && t < 20; t += kDt) {
    tick();
    const bool sounds = bot_->axis[kHorn] == 127;
    if (t + kDt < 1.2f - 1e-4f) {
      ASSERT_TRUE(sounds) << t;
    }
    if (silent) {
      ASSERT_FALSE(sounds) << "once paused the horn stays silent, " << t;
    }
    if (!sounds && !silent) {
      silent = true;
      EXPECT_GE(t, 1.2f - kDt);
      EXPECT_LT(t, 3.0f);
      EXPECT_GE(bot_->hornTimer, 3.0f);
      EXPECT_LE(bot_->hornTimer, 7.0f);
    }
  }
  EXPECT_TRUE(silent);
  EXPECT_EQ(bot_->hornTimer, -1.0f);
  EXPECT_LT(t, 8.1f) << "the programme ends once the timer passes 8";
}

// Travel is towards -x, so a point ahead has a smaller x: from 25000 the nearest allowed aim is
// 24990, and from 500 it is 490. The 50 km straight has no bend at which a search could stop, so
// it also checks that the search ends.
TEST_F(DrivingLogic, TheAimLiesAtLeastTenMetresAheadAndTheSearchEndsOnALongStraight) {
  cSpline longStraight;
  longStraight.appendSegment(ai_test::straight({0, 0, 0}, {50000, 0, 0}));
  bot_->spline = &longStraight;
  car_.position = {25000, 0, 0};
  for (float speed : {0.0f, 10.0f, 40.0f}) {
    car_.speed = speed;
    const float X = bot_->aimSearch(car_, 25000, 0, 0, 1, 30, 30);
    EXPECT_LE(X, 24990.0f) << speed;
    EXPECT_GE(X, 24990.0f - 50000) << "at most one line length ahead";
  }
  bot_->spline = &line_;
  car_.position = {500, 0, 0};
  car_.speed = 0;
  EXPECT_LE(bot_->aimSearch(car_, 500, 0, 0, 1, 30, 30), 490.0f);
}

// About 150 ticks on its side give a single report, not one per tick. The throttle starts at 100
// to show that the axes are really zeroed, and one upright tick clears the rolled time.
TEST_F(DrivingLogic, ALongRolledCarIsReportedOnce) {
  GameInstanceNode* listener = reportListener();
  car_.attitude.z = 1.5f;
  car_.speed = 2;
  bot_->axis[kThrottle] = 100;
  tick(int(3 / kDt));
  EXPECT_EQ(count(objects_->to(listener, 1024), "ai_info_rolled"), 1);
  for (int a : {kClutch, kThrottle, kBrake, kSecondBrake, kSteering, kBoost}) EXPECT_EQ(bot_->axis[a], 0.0f) << a;
  car_.attitude.z = 0;
  tick();
  EXPECT_EQ(bot_->rolledTime, 0.0f);
}

TEST_F(DrivingLogic, StandingWithThrottleForThreeSecondsStartsBackingOut) {
  drivenCar();
  bot_->driveMode = 4;
  car_.speed = 0;
  bot_->beginRace = -1;
  bot_->state = kBotGoToTarget;
  bot_->goToTarget[0] = -1000;
  int ticks = 0;
  // About 150 ticks are expected; the limit of 400 keeps a bot that never backs out from hanging
  // the test.
  while (bot_->sideHit == 0 && ticks < 400) {
    tick();
    ++ticks;
  }
  EXPECT_EQ(bot_->sideHit, kBackingFirst + 1);
  EXPECT_NEAR(float(ticks) * kDt, 3.0f, 0.1f);
  EXPECT_EQ(bot_->stampB, -1.0f);
}

// The two runs end just before and just after 10 s, at about 9.9 and 10.1 s. The report has the
// same text as for a rolled car, although this one stands upright.
TEST_F(DrivingLogic, NoProgressForTenSecondsRestartsTheLaunch) {
  GameInstanceNode* c = drivenCar();
  GameInstanceNode* listener = reportListener();
  bot_->driveMode = 4;
  bot_->beginRace = -1;
  car_.speed = 0;
  tick(int(9.9f / kDt));
  EXPECT_EQ(count(objects_->to(listener, 1024), "ai_info_rolled"), 0);
  tick(int(0.2f / kDt));
  EXPECT_EQ(count(objects_->to(listener, 1024), "ai_info_rolled"), 1);
  EXPECT_EQ(count(cars_->to(c), "transmission 0"), 1);
  EXPECT_TRUE(bot_->launchPhase);
}

TEST_F(DrivingLogic, AnUnknownDriveLayoutIsNamedOnTheDebugChannelAndDrivenAsLayoutFour) {
  // The capture has to exist before the channel is opened and the tick writes to it, or the text
  // would be missed.
  crvn::test::MessageCapture capture;
  RLDebugChannel().open("debug");
  GameInstanceNode* c = drivenCar();
  bot_->driveMode = 0;
  bot_->state = kBotStopped;
  tick();
  RLDebugChannel().close();
  EXPECT_EQ(bot_->driveMode, 4);
  ASSERT_EQ(capture.channelTexts.size(), 1u);
  EXPECT_EQ(capture.channelTexts[0].channel, "debug");
  EXPECT_EQ(capture.channelTexts[0].text, "Car wheel type: ???\r\n");
  const auto commands = cars_->to(c);
  EXPECT_EQ(count(commands, "asr 0"), 1);
  EXPECT_EQ(count(commands, "abs 0"), 1);
}

// With beginRace at 1 and the car in gear 0, throttle, shift and clutch are all full and the brake
// is free. Once beginRace is 0 and the gear is in, throttle and shift must both drop back to 0,
// which makes the shift a pulse.
TEST_F(DrivingLogic, AtTheGridTheEngineIsBlippedAndTheFirstGearPulsed) {
  GameInstanceNode* c = drivenCar();
  bot_->beginRace = 1.0f;
  car_.gear = 0;
  tick();
  EXPECT_EQ(bot_->axis[kThrottle], 127.0f);
  EXPECT_EQ(bot_->axis[kShift], 127.0f);
  EXPECT_EQ(bot_->axis[kClutch], 127.0f);
  EXPECT_EQ(bot_->axis[kBrake], 0.0f);
  EXPECT_EQ(count(cars_->to(c), "transmission 2"), 1);
  bot_->beginRace = 0;
  car_.gear = 1;
  tick();
  EXPECT_EQ(bot_->axis[kThrottle], 0.0f);
  EXPECT_EQ(bot_->axis[kShift], 0.0f);
}

TEST_F(DrivingLogic, WithoutAUsableLineOrCarModelTheCarIsHeld) {
  for (int which = 0; which < 2; ++which) {
    if (which == 0) bot_->spline = nullptr;
    if (which == 1) bot_->setup.mass() = 0;
    bot_->engineState = -1;
    tick();
    EXPECT_EQ(bot_->axis[kBrake], 127.0f) << which;
    EXPECT_EQ(bot_->axis[kSteering], 0.0f) << which;
  }
}

// A level of 0.5 is above 0.4, so the lateral aim is the line itself without jitter. The plan
// speed is read one tick ahead: 20 x 0.02 = 0.4 m further on, at 499.6.
TEST_F(DrivingLogic, OnTheLineTheCarAimsAlongItAtThePlanSpeed) {
  bot_->level = 0.5f;
  car_.speed = 20;
  car_.position = {500, 0, 0.5f};
  // No physics time equals -1, so the tick has to project the car afresh.
  bot_->projTime = -1;
  tick();
  EXPECT_NEAR(bot_->projDist, 500, 0.01f);
  EXPECT_EQ(bot_->projLine, line_.lineId);
  EXPECT_NEAR(drivingDebug().targetSpeed, line_.getProfileSpeed(500 - kDt * 20), 1e-3f);
  EXPECT_NEAR(bot_->goToTarget[3], -0.5f, 0.5f) << "aims back onto the line";
  EXPECT_LT(bot_->goToTarget[2], -9.0f) << "and ahead";
}

}  // namespace
}  // namespace bot::test

namespace bot::test {
namespace {

// The hit state waits while the car still rolls at 3 and turns into backing only at standstill.
// Backing then ends in kBackedOut, and one more tick returns sideHit to 0, ready for the next hit.
TEST_F(DrivingLogic, AFrontHitCarBacksOutOnceItStands) {
  drivenCar();
  bot_->state = kBotGoToTarget;
  bot_->goToTarget[0] = -1000;
  bot_->sideHit = kHitLeft;
  car_.speed = 3;
  tick();
  EXPECT_EQ(bot_->sideHit, kHitLeft) << "still moving";
  car_.speed = 0;
  car_.gear = 7;
  tick();
  EXPECT_EQ(bot_->sideHit, kBackingFirst);
  EXPECT_EQ(bot_->axis[kThrottle], 64.0f) << "reversing";
  int ticks = 0;
  while (bot_->sideHit == kBackingFirst && ticks++ < 200) tick();
  EXPECT_EQ(bot_->sideHit, kBackedOut);
  tick();
  EXPECT_EQ(bot_->sideHit, 0);
}

}  // namespace
}  // namespace bot::test

namespace bot::test {
namespace {

// The first projection at 500 is kept as long as both the time and the line id match, so asking
// for 400 still answers 500. A change of either one forces a new projection.
TEST_F(DrivingLogic, TheProjectionIsCachedPerPhysicsTimeAndLine) {
  ASSERT_TRUE(bot_->projectCar({500, 0, 1}));
  EXPECT_NEAR(bot_->projDist, 500, 0.01f);
  ASSERT_TRUE(bot_->projectCar({400, 0, 1}));
  EXPECT_NEAR(bot_->projDist, 500, 0.01f) << "the same tick on the same line";
  cSpline copy;
  copy.appendPart(line_, false, 0, -1);
  // Sharing the id is what makes the copy count as the same line; the address of the spline plays
  // no part.
  copy.lineId = line_.lineId;
  bot_->spline = &copy;
  ASSERT_TRUE(bot_->projectCar({400, 0, 1}));
  EXPECT_NEAR(bot_->projDist, 500, 0.01f) << "a copy shares the line's projections";
  copy.lineId = cSpline::newLineId();
  ASSERT_TRUE(bot_->projectCar({400, 0, 1}));
  EXPECT_NEAR(bot_->projDist, 400, 0.01f) << "another line";
  PhysicsWorld::instance().time += kDt;
  ASSERT_TRUE(bot_->projectCar({300, 0, 1}));
  EXPECT_NEAR(bot_->projDist, 300, 0.01f) << "the next tick";
}

}  // namespace
}  // namespace bot::test
