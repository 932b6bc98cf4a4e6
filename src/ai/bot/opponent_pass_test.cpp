/*
 * Checks how a bot judges the cars around it: laps gained on them, the catch-up demand that comes
 * from the player, and how opponents are added, projected, looked at and reset. The fixture puts
 * the bot on a straight line and adds opponents at chosen places; a test then runs the pass
 * directly or through a drive tick and reads the result from the bot, the opponent or the other
 * car's driver. Projections are cached by simulation time and line id, so tests move the shared
 * physics clock on for a new tick, and TearDown sets it back to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_test_fixture.h"
#include "ai/test_lines.h"

namespace bot::test {
namespace {

constexpr float kPassTick = 0.02f;

// A bot at 500 m on a 1 km straight along x (distance = x, travel towards -x).
class Opponents : public BotTest {
protected:
  void SetUp() override {
    BotTest::SetUp();
    for (float x = 0; x < 1000; x += 250) line_.appendSegment(ai_test::straight({x, 0, 0}, {x + 250, 0, 0}));
    // The pass compares this id with the one stored beside a cached projection, so the hand-made
    // line needs an id of its own.
    line_.lineId = cSpline::newLineId();
    line_.buildSpeedProfile(ai_test::GripTable{}.grip, ai_test::carModel(), 1.0f);
    own_ = drivenCar();
    // The bot borrows the line: line_ is a fixture member and outlives TearDown, so the pointer
    // holds for the whole test.
    bot_->spline = &line_;
    car_.forward = car_.velocityDir = {-1, 0, 0};
    car_.position = {500, 0, 0};
    car_.dt = kPassTick;
    nextMessageTime() = -1;
  }
  void TearDown() override {
    PhysicsWorld::instance().time = 0;
    BotTest::TearDown();
  }
  // A bot past its start, racing its line in gear, so that a drive tick runs the pass.
  void racingOnTheLine() {
    bot_->setup = ai_test::carModel();
    bot_->state = kBotRaceLine;
    bot_->driveMode = 4;
    bot_->engineState = 1;
    bot_->beginRace = -1;
    car_.gear = 1;
    car_.wheelbase = 2.5f;
  }
  // An opponent car at x on the line, lateral z; the last place of the room is the player's.
  Opponent& opponentAt(float x, float z, const float values[3], int room = 1) {
    // A change of room empties the list and ends references from earlier calls, so a test keeps to
    // one room size while it still holds an opponent.
    if (bot_->opponentRoom != room) command("AI_ResetOpponents " + std::to_string(room));
    GameInstanceNode* c = car();
    cars_->positions[c] = {x, 0, z};
    addOpponent(*bot_, c->id(), values);
    // With a full room the new car is refused, and this is then the opponent that was already
    // last.
    return *bot_->opponents.back();
  }
  float pass(float& N, float& L, float d = 500, float lat = 0) { return bot_->opponentPass(car_, d, lat, 1, N, L); }

  cSpline line_;
  GameInstanceNode* own_ = nullptr;
  BotCarState car_;
};

TEST_F(Opponents, LapTrackingOnA1000MetreLine) {
  Opponent o;
  struct Step {
    float from, to;
    int32_t flag, delta;
  };
  // A gap growing past 290 to 310 raises the flag without counting a lap; 390 to 410 lowers it and
  // counts one. Both steps use the same opponent, so the second starts with the flag the first one
  // left.
  for (const Step& s : {Step{290, 310, 1, 0}, Step{390, 410, 0, 1}}) {
    o.lastGap = s.from;
    bot_->trackLap(o, s.to);
    EXPECT_EQ(o.lapFlag, s.flag) << s.from << " -> " << s.to;
    EXPECT_EQ(o.lapDelta, s.delta) << s.from << " -> " << s.to;
    EXPECT_EQ(o.lastGap, s.to);
  }
  // The other direction: a gap shrinking from 610 to 590 raises the flag and takes a lap off at
  // once.
  Opponent back;
  back.lastGap = 610;
  bot_->trackLap(back, 590);
  EXPECT_EQ(back.lapFlag, 1);
  EXPECT_EQ(back.lapDelta, -1);
}

TEST_F(Opponents, ThePlayer60MetresBehindGivesHalfTheCatchUpDemand) {
  const float values[3] = {0, 1, 0};
  // The demand grows from 0 at 10 m to the full 0.8 at 110 m. The player at 560 is 60 m behind, as
  // travel is towards -x, so (60 - 10) / (110 - 10) = 0.5 and 0.5 * 0.8 = 0.4.
  bot_->catchUp[0] = 10;
  bot_->catchUp[1] = 110;
  bot_->catchUp[4] = 0.8f;
  Opponent& player = opponentAt(560, 0, values);
  ASSERT_TRUE(player.playerFlag);
  float N = 30, L = 0;
  pass(N, L);
  EXPECT_FLOAT_EQ(bot_->catchUpDemand, 0.4f);
  EXPECT_FALSE(bot_->humanAhead);
}

TEST_F(Opponents, TheLastFreePlaceMakesThePlayerAndAFullRoomRefuses) {
  const float values[3] = {1, 1, 0};
  opponentAt(400, 0, values, 2);
  opponentAt(450, 0, values, 2);
  // A third car for a room of two: it is refused and the list stays as it was.
  opponentAt(480, 0, values, 2);
  ASSERT_EQ(bot_->opponents.size(), 2u);
  EXPECT_FALSE(bot_->opponents[0]->playerFlag);
  EXPECT_TRUE(bot_->opponents[1]->playerFlag);
  addOpponent(*bot_, 999999, values);
  EXPECT_EQ(bot_->opponents.size(), 2u);
}

TEST_F(Opponents, WithHitAndSwapButNoLineAnOpponentGetsNoVariants) {
  const float values[3] = {0, 1, 0};
  bot_->spline = nullptr;
  bot_->hitAndSwap = 1;
  // buildOpponentSetup returns before it makes variants when the bot has no line, so the pointer
  // stays null even with hitAndSwap set.
  Opponent& o = opponentAt(450, 0, values, 2);
  EXPECT_EQ(o.variants, nullptr);
  // Its own car as opponent: the bot measures again and still has no line.
  addOpponent(*bot_, own_->id(), values);
  ASSERT_EQ(bot_->opponents.size(), 2u);
  EXPECT_EQ(bot_->spline, nullptr);
}

TEST_F(Opponents, ExtremeValuesAndPlacesNeverGiveANonFiniteAim) {
  constexpr float kHuge = 1e30f;
  struct Case {
    float x, z, p1, p2, p3;
  };
  // param2 -0.5 and -2 make the old divisors 0; an opponent on the bot, at the line's
  // open start, far off the line.
  for (const Case& c : {Case{490, 0, 0, -0.5f, 0}, Case{490, 0, 0, -2, 0}, Case{500, 0, 1, 1, 0},
                        Case{0, 0, 0, 1, 0}, Case{1000, 0, -1, 1, 0}, Case{490, 1e6f, 0, 1, 0},
                        Case{490, 0, kHuge, kHuge, kHuge}, Case{510, 0, -kHuge, -kHuge, 1e-30f},
                        Case{kHuge, kHuge, 1, 1, 1}}) {
    const float values[3] = {c.p1, c.p2, c.p3};
    opponentAt(c.x, c.z, values, 2);
    // This car takes the last place and so is the player. At 1e30 the added 3 m is lost in float
    // rounding, which puts both cars on one point.
    opponentAt(c.x + 3, c.z, values, 2);
    for (float speed : {0.0f, 30.0f}) {
      car_.speed = speed;
      float N = 30, L = 0.5f;
      const float O = pass(N, L);
      EXPECT_TRUE(std::isfinite(N) && std::isfinite(L) && std::isfinite(O))
          << c.x << "," << c.z << " " << c.p1 << "," << c.p2 << "," << c.p3 << " speed " << speed;
      for (const auto& o : bot_->opponents) EXPECT_TRUE(std::isfinite(o->avoidWeight));
    }
    // Room 0 differs from the 2 that opponentAt asks for, so the next case starts with an empty
    // list and its own values.
    resetOpponents(*bot_, 0);
  }
}

TEST_F(Opponents, OnlyTheCarOfABotOrThePlayerIsExamined) {
  const float values[3] = {0, 1, 0};
  GameInstanceNode* human = object();
  // Room for three but two cars added: neither takes the player's place, so the owner of the car
  // alone decides whether it is examined.
  Opponent& stranger = opponentAt(450, 0, values, 3);
  cars_->owners[stranger.car.target()].setNode(human);
  GameInstanceNode* driver = addObject(botType_);
  Opponent& bot = opponentAt(470, 0, values, 3);
  cars_->owners[bot.car.target()].setNode(driver);
  float N = 30, L = 0;
  pass(N, L);
  EXPECT_EQ(stranger.lastGap, 0) << "a human who is not the player is skipped";
  // Cars ahead have a positive gap: 500 - 470 = 30.
  EXPECT_FLOAT_EQ(bot.lastGap, 30);
  Bot& other = *instanceOf<Bot>(driver);
  EXPECT_EQ(other.projLine, line_.lineId);
  EXPECT_FLOAT_EQ(other.projDist, 470);
  // Destroyed: the handle empties, the car is skipped without reading the record.
  res::ResRef gone;
  // The reference `other` points into this driver and must not be used once it is destroyed.
  gone.setNode(driver);
  GameRef::destroy(gone);
  GameWorld::instance().flushDeletions();
  EXPECT_EQ(carDriver(bot.car), nullptr);
  // Cleared by hand, so that a skipped car can be told from one measured again, which would show
  // 30.
  bot.lastGap = 0;
  PhysicsWorld::instance().time += kPassTick;
  pass(N, L);
  EXPECT_EQ(bot.lastGap, 0);
}

TEST_F(Opponents, AProjectionMadeOnAnotherLineIsMadeAgain) {
  const float values[3] = {0, 1, 0};
  GameInstanceNode* driver = addObject(botType_);
  Opponent& o = opponentAt(470, 0, values, 2);
  cars_->owners[o.car.target()].setNode(driver);
  Bot& other = *instanceOf<Bot>(driver);
  // The time matches the present tick, so the foreign line id alone makes the cached block stale.
  // The false distance 123 would show up if it were used all the same.
  other.projTime = PhysicsWorld::instance().simulationTime();
  other.projLine = line_.lineId + 1000;
  other.projDist = 123;
  float N = 30, L = 0;
  pass(N, L);
  EXPECT_EQ(other.projLine, line_.lineId);
  EXPECT_FLOAT_EQ(other.projDist, 470);
  // On the same line and time the cached block is read as it stands.
  other.projDist = 471;
  pass(N, L);
  // 500 - 471 = 29 proves the cached value was used; a new projection would give 30.
  EXPECT_FLOAT_EQ(o.lastGap, 29);
}

// A launching car looks at no opponent: no catch-up from the player, nothing avoided.
TEST_F(Opponents, TheLaunchRunsNoPass) {
  const float values[3] = {0, 1, 0};
  bot_->catchUp[0] = 10;
  bot_->catchUp[1] = 110;
  bot_->catchUp[4] = 0.8f;
  racingOnTheLine();
  Opponent& player = opponentAt(560, 0, values);
  // Starts at 1 so that the clearing during the launch can be seen.
  player.avoidWeight = 1;
  bot_->launchPhase = true;
  bot_->driveTick(car_);
  EXPECT_EQ(bot_->catchUpDemand, 0);
  EXPECT_EQ(player.avoidWeight, 0);
  bot_->launchPhase = false;
  PhysicsWorld::instance().time += kPassTick;
  bot_->driveTick(car_);
  EXPECT_NEAR(bot_->catchUpDemand, 0.4f, 1e-4f) << "the pass runs once the launch is over";
}

// The look axis survives the controller's clearing of the axes: towards a car 8 m
// ahead and 3 m aside, atan(3 / 8) of 1.57 rad to the side; none during the launch.
TEST_F(Opponents, TheDriverLooksAtTheCarAhead) {
  const float values[3] = {0, 1, 0};
  racingOnTheLine();
  opponentAt(492, 3, values);
  for (bool launch : {true, false}) {
    bot_->launchPhase = launch;
    bot_->lookTimer = 10;
    PhysicsWorld::instance().time += kPassTick;
    bot_->driveTick(car_);
    // atan(3 / 8) is about 0.359 rad, which gives an axis value of about 45.6.
    EXPECT_NEAR(bot_->axis[bot_axis::kLook], launch ? 0.0f : std::atan(3.0f / 8) * 127, 0.01f) << launch;
  }
}

TEST_F(Opponents, ThePlayerStandingAheadIsComplainedAboutAtMostOncePerSecond) {
  const float values[3] = {0, 1, 0};
  GameInstanceNode* listener = reportListener();
  opponentAt(495, 0, values);
  car_.speed = 10;
  for (int i = 0; i < 100; ++i) {
    float N = 30, L = 0;
    pass(N, L);
    PhysicsWorld::instance().time += kPassTick;
  }
  int complaints = 0;
  for (const auto& e : objects_->texts)
    if (e.target == listener && e.text == "ai_message_WhatAreYouDoingHere") ++complaints;
  // The passes run from time 0 to 1.98 in steps of 0.02 s. The first complains at once, the next
  // complaint comes about a second later, and a third would need time 2.
  EXPECT_EQ(complaints, 2);
}

TEST_F(Opponents, ResetKeepsTheBotsOwnLineAndClearsOnlyTakenOverVariants) {
  bot_->primaryVariants = std::make_unique<RaceVariants>();
  bot_->variants = bot_->primaryVariants.get();
  const float values[3] = {0, 1, 0};
  Opponent& o = opponentAt(450, 0, values, 2);
  o.variants = std::make_unique<RaceVariants>();
  // The opponent's variants are freed with it, but the bot races on its primary set, so its
  // pointers must stay. The reference `o` is dead from here on.
  resetOpponents(*bot_, 2);
  EXPECT_EQ(bot_->variants, bot_->primaryVariants.get());
  EXPECT_EQ(bot_->spline, &line_);
  Opponent& taken = opponentAt(450, 0, values, 2);
  taken.variants = std::make_unique<RaceVariants>();
  (*taken.variants)[0].spline = std::make_unique<cSpline>();
  // The same state as after buildRaceSetup takes over an opponent's set: the bot holds plain
  // pointers into memory the opponent owns. Resetting frees that memory, so both pointers must
  // become null.
  bot_->variants = taken.variants.get();
  bot_->spline = (*taken.variants)[0].spline.get();
  resetOpponents(*bot_, 0);
  EXPECT_EQ(bot_->variants, nullptr);
  EXPECT_EQ(bot_->spline, nullptr);
}

}  // namespace
}  // namespace bot::test
