/*
 * Sends text commands to bots and checks what each one leaves behind. A table covers the commands
 * whose effect stays inside the bot: each row gets a new bot, prepares it, sends one text and
 * looks at fields, state and axes. The remaining tests look outside the bot, at the traffic
 * budget, the list of controlled objects, the texts a car received, the warnings and the fatal
 * messages. Most of them compare with a value read or prepared beforehand, so that a command which
 * does nothing cannot pass by luck.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ai/bot/bot_test_fixture.h"
#include "game/memory_texts.h"

namespace bot::test {
namespace {

using crvn::test::fatalText;
using crvn::test::MessageCapture;

TEST_F(BotTest, CommandsSetTheirFieldsAndState) {
  // `before` puts the bot into a condition that differs from the expected one, and `check` runs
  // after the command. Smooth is set to 7 beforehand, for example, to tell "AI_level 1", which
  // keeps it, from "AI_level 1 1 3", which writes 1275.
  struct Case {
    const char* text;
    std::function<void(Bot&)> before;
    std::function<void(const Bot&)> check;
  };
  auto none = [](Bot&) {};
  // Several rows come in groups that differ only in their arguments, to pin down defaults and
  // limits: AI_BeginRace gives 1 for 3, 1 for no number and 0.25 for 0.25. Rows that expect no
  // change start from kBotRaceLine, so that an overlong word beginning like AI_stop would be
  // noticed if it stopped the bot.
  const Case cases[] = {
      {"ai_STOP", [](Bot& b) { b.state = kBotRaceLine; b.axis[29] = 0; },
       [](const Bot& b) { EXPECT_EQ(b.state, kBotStopped); EXPECT_EQ(b.axis[29], 127.0f); }},
      {"AI_BeginRace 3", none, [](const Bot& b) { EXPECT_EQ(b.beginRace, 1.0f); }},
      {"AI_BeginRace", none, [](const Bot& b) { EXPECT_EQ(b.beginRace, 1.0f); }},
      {"AI_BeginRace 0.25", none, [](const Bot& b) { EXPECT_EQ(b.beginRace, 0.25f); }},
      {"AI_level 1 1 3", [](Bot& b) { b.smooth = 7; },
       [](const Bot& b) { EXPECT_EQ(b.level, 0.5f); EXPECT_EQ(b.smooth, 1275.0f); }},
      {"AI_level 1", [](Bot& b) { b.smooth = 7; },
       [](const Bot& b) { EXPECT_EQ(b.level, 0.5f); EXPECT_EQ(b.smooth, 7.0f); EXPECT_EQ(b.levelSpeedShare, 1.0f); }},
      {"AI_level 0.5 0.8 0 2", none,
       [](const Bot& b) {
         // The third argument scales the level: a first argument of 1 gives 0.5 with 3 and 0.375
         // with 2, while here 0.5 with 0 gives 0.125.
         EXPECT_EQ(b.level, 0.125f);
         EXPECT_EQ(b.smooth, 318.75f);
         EXPECT_EQ(b.levelSpeedShare, 0.8f);
         EXPECT_EQ(b.levelOption, 2.0f);
       }},
      {"AI_level 1 1 2", none, [](const Bot& b) { EXPECT_EQ(b.level, 0.375f); EXPECT_EQ(b.smooth, 510.0f); }},
      {"AI_horn 0x10", none, [](const Bot& b) { EXPECT_EQ(b.axis[54], 127.0f); }},
      {"AI_horn 0", [](Bot& b) { b.axis[54] = 127; }, [](const Bot& b) { EXPECT_EQ(b.axis[54], 0.0f); }},
      {"AI_horn", [](Bot& b) { b.axis[54] = 127; }, [](const Bot& b) { EXPECT_EQ(b.axis[54], 127.0f); }},
      {"AI_CP_missed 1,2,3", none, [](const Bot& b) { EXPECT_FALSE(b.checkpointMissed); }},
      {"AI_CP_missed 1,2,3 4,5,6", none,
       [](const Bot& b) {
         // Only the second triple is stored, and the flag needs both: the row above, with one
         // triple, leaves it false.
         EXPECT_TRUE(b.checkpointMissed);
         EXPECT_EQ(b.missedCheckpoint.x, 4.0f);
         EXPECT_EQ(b.missedCheckpoint.z, 6.0f);
       }},
      {"AI_params2 2 0.1 0.2 0.3 0.4 0.5 0.6", none,
       [](const Bot& b) {
         // The first number is the scale, followed by amplitude and rate pairs for steering,
         // throttle and brake. A scale of -1 gives 1, yet the numbers after it are still read.
         EXPECT_EQ(b.variantScale, 2.0f);
         EXPECT_EQ(b.steerNoise.amplitude, 0.1f);
         EXPECT_EQ(b.steerNoise.rate, 0.2f);
         EXPECT_EQ(b.throttleNoise.amplitude, 0.3f);
         EXPECT_EQ(b.throttleNoise.rate, 0.4f);
         EXPECT_EQ(b.brakeNoise.amplitude, 0.5f);
         EXPECT_EQ(b.brakeNoise.rate, 0.6f);
       }},
      {"AI_params2 3", none, [](const Bot& b) { EXPECT_EQ(b.variantScale, 3.0f); }},
      {"AI_params2", none, [](const Bot& b) { EXPECT_EQ(b.variantScale, 1.0f); }},
      {"AI_params2 -1 0.5", none,
       [](const Bot& b) { EXPECT_EQ(b.variantScale, 1.0f); EXPECT_EQ(b.steerNoise.amplitude, 0.5f); }},
      {"AI_params 2 3", none,
       [](const Bot& b) {
         // The first number lands in two fields, so both have to be checked.
         EXPECT_EQ(b.paramA, 2.0f);
         EXPECT_EQ(b.paramACopy, 2.0f);
         EXPECT_EQ(b.paramBCopy, 3.0f);
       }},
      {"AI_SetCatchUp 1 2", none,
       [](const Bot& b) { EXPECT_EQ(b.catchUp[1], 2.0f); EXPECT_EQ(b.catchUp[2], 100000.0f); }},
      {"AI_SetShortCut 1 2 3 4 5 6", none, [](const Bot& b) { EXPECT_EQ(b.shortCut[5], 6.0f); }},
      {"AI_SetCatchUpSpline 9", none, [](const Bot& b) { EXPECT_EQ(b.catchUpLine[0], 9.0f); }},
      {"AI_maxspeed 30", none, [](const Bot& b) { EXPECT_EQ(b.maxSpeed, 30.0f); }},
      {"AI_smooth", none, [](const Bot& b) { EXPECT_EQ(b.smooth, 1275.0f); }},
      {"AI_HitAndSwap 0.5", none, [](const Bot& b) { EXPECT_EQ(b.hitAndSwap, 0.5f); }},
      {"AI_NightRace 0.9", [](Bot& b) { b.level = 0.9f; }, [](const Bot& b) { EXPECT_EQ(b.level, 0.5f); }},
      {"AI_GoToTarget 1,2,3 4,5,6", none,
       [](const Bot& b) {
         EXPECT_EQ(b.state, kBotGoToTarget);
         // Each point is stored as x and z without its height: 1,2,3 fills the first two places
         // with 1 and 3, and 4,5,6 puts its 6 in the fourth.
         EXPECT_EQ(b.goToTarget[0], 1.0f);
         EXPECT_EQ(b.goToTarget[1], 3.0f);
         EXPECT_EQ(b.goToTarget[3], 6.0f);
       }},
      {"AI_follow 1,2,3", none,
       [](const Bot& b) { EXPECT_EQ(b.state, kBotFollow); EXPECT_EQ(b.followOffset.y, 2.0f); }},
      {"AI_GoToTrafficSlow", none, [](const Bot& b) { EXPECT_EQ(b.state, kBotTrafficSlow); }},
      {"AI_race 0,0,0 0", [](Bot& b) { b.beginRace = 1; b.axis[28] = 5; },
       [](const Bot& b) {
         EXPECT_EQ(b.state, kBotRace);
         EXPECT_TRUE(b.launchPhase);
         // The row starts with 1 here, and BotType::hit ignores contacts while this field is 0 or
         // more, so the -1 is also what lets hits count during the race.
         EXPECT_EQ(b.beginRace, -1.0f) << "reset first";
         EXPECT_EQ(b.axis[28], 0.0f);
       }},
      {"AI_suspend", none, [](const Bot& b) { EXPECT_EQ(b.state, kBotSuspended); }},
      {"AI_Unknown 1 2", [](Bot& b) { b.state = kBotRaceLine; }, [](const Bot& b) { EXPECT_EQ(b.state, kBotRaceLine); }},
      {"AI_stopAndAVeryLongWordBeyondTheWidthOfWords", [](Bot& b) { b.state = kBotRaceLine; },
       [](const Bot& b) { EXPECT_EQ(b.state, kBotRaceLine); }},
      {"", none, [](const Bot& b) { EXPECT_EQ(b.state, kBotStopped); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new bot for each row keeps leftovers, such as a horn axis at 127, out of the next one.
    // Since bot_ is pointed at it, preparation and check work on the same object.
    GameInstanceNode* node = addObject(botType_);
    bot_ = instanceOf<Bot>(node);
    c.before(*bot_);
    command(c.text);
    c.check(*bot_);
  }
}

TEST_F(BotTest, TrafficTakesOneUnitOfTheBudgetUntilTheNextReset) {
  // Read first, because the test relies only on the difference and not on the size of the budget.
  const int32_t before = trafficBudget();
  command("AI_GoToTraffic");
  EXPECT_EQ(bot_->state, kBotTraffic);
  EXPECT_EQ(trafficBudget(), before - 1);
  // Leaving kBotTraffic gives the unit back, and the slow variant takes none of its own, so the
  // budget returns to its starting value.
  command("AI_GoToTrafficSlow");
  EXPECT_EQ(trafficBudget(), before);
}

TEST_F(BotTest, ControlTwiceAndControlZeroChangeNothing) {
  GameInstanceNode* c = drivenCar();
  command("control " + dec(c));
  command("control 0");
  // The whole list is compared, so a second entry for the same car would fail as well as a missing
  // one.
  EXPECT_EQ(controlled(), std::vector<res::ResourceNode*>{c});
  command("controllable " + dec(c));
  EXPECT_TRUE(cars_->to(c).empty()) << "an object under control is not activated again";
}

TEST_F(BotTest, RaceSendsTheDrivenCarTheGearboxMode) {
  GameInstanceNode* c = drivenCar();
  // The number after the triple identifies the car, which becomes the race target and is sent its
  // gearbox text.
  command("AI_race 1,2,3 " + dec(c));
  EXPECT_EQ(cars_->to(c), std::vector<std::string>{"transmission 0"});
  EXPECT_EQ(bot_->raceTarget.target(), c);
}

TEST_F(BotTest, TheOpenEndsOfTheCommandsWarnAndDoNothing) {
  for (const char* text : {"AI_ActivateSpline", "AI_ActivateSpline 0", "AI_ActivateSpline -1", "AI_horn",
                           "AI_ResetOpponents 257", "AI_ResetOpponents -1"}) {
    // A new capture for each text keeps the count at one per command instead of adding up over the
    // loop.
    MessageCapture capture;
    command(text);
    EXPECT_EQ(capture.messages.size(), 1u) << text;
  }
}

TEST_F(BotTest, TheLoadingWordsEndTheProcessWhereTheirTextIsMissing) {
  // A version of 1.0 is refused with its own message, while an absent file, a 300-character name
  // and a useless handle share the other one.
  EXPECT_EQ(fatalText([&] { command("AI_spline 1.0 x.spl 2"); }), "Not supported spline file format.");
  EXPECT_EQ(fatalText([&] { command("AI_RaceSpline missing.spl"); }), "AI Spline not exists!");
  EXPECT_EQ(fatalText([&] { command("AI_RaceSpline " + std::string(300, 'a')); }), "AI Spline not exists!");
  EXPECT_EQ(fatalText([&] { command("AI_RaceSplineMem 12345 10"); }), "AI Spline not exists!");
  EXPECT_EQ(fatalText([&] { command("AI_RaceSplineMem 0 10"); }), "AI Spline not exists!");
  // The handle is valid this time, so it is the length of 0 alone that makes the command fail.
  const uint32_t handle = putMemoryText("line");
  EXPECT_EQ(fatalText([&] { command("AI_RaceSplineMem " + std::to_string(handle) + " 0"); }), "AI Spline not exists!");
  dropMemoryText(handle);
}

TEST_F(BotTest, ARacingLineInMemoryIsTakenAndCutToItsBuffer) {
  const uint32_t handle = putMemoryText("0 1 2");
  MessageCapture capture;
  // The stored text has five characters and the command claims 99, so the length must be reduced
  // to what the buffer holds.
  command("AI_RaceSplineMem " + std::to_string(handle) + " 99");
  EXPECT_TRUE(std::any_of(capture.messages.begin(), capture.messages.end(),
                          [](const auto& m) { return m.text.find("is cut to it") != std::string::npos; }))
      << "the length is cut with a warning";
  std::string left;
  // A handle can be taken once. The command has used it up, which is why nothing is dropped here.
  EXPECT_FALSE(takeMemoryText(handle, left)) << "the bot took the text";
}

}  // namespace
}  // namespace bot::test

namespace bot::test {
namespace {

TEST_F(BotTest, ControllableActivatesTheCarWhichBecomesControlled) {
  GameInstanceNode* c = car();
  command("controllable " + dec(c));
  EXPECT_EQ(controlled(), std::vector<res::ResourceNode*>{c});
  // Counterpart of the test with drivenCar(): a car not yet under control does get the activation,
  // which reaches it as two texts.
  EXPECT_EQ(cars_->to(c).size(), 2u);
}

}  // namespace
}  // namespace bot::test
