/*
 * Checks the choices a bot makes while racing: which speed variant adjustVariant picks for a
 * catch-up demand, which race line selectRaceLine picks for a line class, and what a swap of
 * opponent cars changes. Lap times, levels and line classes are written by hand, so no car is
 * measured and no speed plan is built. The bot refers to its variants by plain pointers, and the
 * tests tell the present choice by comparing them.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_test_fixture.h"

namespace bot::test {
namespace {

class VariantSwitch : public BotTest {
protected:
  // Variants by hand with these lap times, raced on variant 0.
  void variantsWithLaps(std::initializer_list<float> laps) {
    bot_->primaryVariants = std::make_unique<RaceVariants>();
    RaceVariants& v = *bot_->primaryVariants;
    int i = 0;
    for (float lap : laps) {
      RaceVariant& one = v[size_t(i)];
      one.spline = std::make_unique<cSpline>();
      one.spline->lapTime = lap;
      one.level = 0.5f + 0.25f * float(i);
      // The first lap time over this one, so faster variants lie above 1: 100 / 80 = 1.25.
      one.ratio = *laps.begin() / lap;
      ++i;
    }
    bot_->variants = &v;
    bot_->spline = v[0].spline.get();
    // adjustVariant does nothing while this is 0 or less.
    bot_->variantRatio = 1;
  }
  // Gives -1 when the bot's line is not part of its present set.
  int present() const {
    for (int i = 0; i < kRaceVariants; ++i)
      if ((*bot_->variants)[size_t(i)].spline.get() == bot_->spline) return i;
    return -1;
  }
};

TEST_F(VariantSwitch, WithoutDemandAndEqualRatiosTheBotStays) {
  variantsWithLaps({100, 100, 100, 100, 100});
  for (int tick = 0; tick < 500; ++tick) bot_->adjustVariant(0.02f);
  EXPECT_EQ(present(), 0);
  EXPECT_FLOAT_EQ(bot_->variantScale, 1);
}

TEST_F(VariantSwitch, DemandMovesUpOneVariantAtATime) {
  // Full demand aims at 1 + min(1.25 - 1, 0.2) = 1.2. Variant 3 reaches 100 / 85 = 1.18, so the
  // bot must go on to variant 4. The search looks no further than one neighbour, hence single
  // steps.
  variantsWithLaps({100, 95, 90, 85, 80});
  bot_->catchUpDemand = 1;
  int last = 0;
  for (int tick = 0; tick < 2000; ++tick) {
    bot_->adjustVariant(0.02f);
    ASSERT_GE(present(), last) << tick;
    ASSERT_LE(present(), last + 1) << tick;
    ASSERT_GE(bot_->variantScale, 0.5f);
    ASSERT_LE(bot_->variantScale, 1.0f);
    last = present();
  }
  EXPECT_EQ(last, 4);
  EXPECT_FLOAT_EQ(bot_->level, 1.5f);
}

TEST_F(VariantSwitch, UnmeasuredLapsGiveNoNotANumber) {
  // The first lap of 0 makes the ratios 0 or not a number. The target drops to 0, no variant is
  // changed, and the clamp holds the scale at 0.5 or more.
  variantsWithLaps({0, 95, 0, 85, 80});
  bot_->catchUpDemand = 1;
  for (int tick = 0; tick < 500; ++tick) bot_->adjustVariant(0.02f);
  EXPECT_TRUE(bot_->variantScale >= 0.5f && bot_->variantScale <= 1) << bot_->variantScale;
}

TEST_F(VariantSwitch, NothingBeforeALineIsLoaded) {
  variantsWithLaps({100, 95, 90, 85, 80});
  // The variants are in place, so it is this value alone that stops the change.
  bot_->variantRatio = -1;
  bot_->catchUpDemand = 1;
  bot_->adjustVariant(1);
  EXPECT_EQ(present(), 0);
}

// An entry of five copies of a straight along x of the line class, 6 m to each side.
RaceLineEntry entry(float from, float to, uint32_t lineClass) {
  RaceLineEntry e{from, to, {}, std::make_unique<RaceVariants>()};
  for (RaceVariant& v : *e.variants) {
    v.spline = std::make_unique<cSpline>();
    cSplineSegment s;
    s.init();
    s.p0 = {0, 0, 0};
    s.p1 = {100, 0, 0};
    s.t0 = s.t1 = s.p1 - s.p0;
    s.length = 100;
    s.widthA0 = s.widthA1 = s.widthB0 = s.widthB1 = 6;
    // The class sits in the top four bits, where selectRaceLine reads it.
    s.flags = lineClass << 28;
    v.spline->appendSegment(s);
  }
  return e;
}

class LineChoice : public BotTest {
protected:
  void entries(uint32_t firstClass, uint32_t secondClass) {
    bot_->raceLines.push_back(entry(-1, 0.5f, firstClass));
    bot_->raceLines.push_back(entry(0.5f, 1, secondClass));
    bot_->raceLineCount = 2;
    // selectRaceLine finds the present entry by this pointer and returns at once if no entry owns
    // it.
    bot_->variants = bot_->raceLines[0].variants.get();
    bot_->spline = (*bot_->variants)[0].spline.get();
  }
  BotCarState at(Vec3 p) {
    BotCarState car;
    car.position = p;
    return car;
  }
};

TEST_F(LineChoice, TheCatchUpWishChoosesTheEntryOnLineClass2) {
  entries(2, 2);
  bot_->catchUpLineDemand = 0.8f;
  bot_->selectRaceLine(at({50, 0, 1}));
  EXPECT_EQ(bot_->variants, bot_->raceLines[1].variants.get());
  EXPECT_EQ(bot_->projTime, -1) << "the projection cache is invalidated";
}

TEST_F(LineChoice, TheWishWithinThePresentWindowOrALineClassWithoutChoiceKeepsTheEntry) {
  for (auto [lineClass, demand] : {std::pair{2u, 0.2f}, std::pair{1u, 0.8f}, std::pair{7u, 0.8f}}) {
    SCOPED_TRACE(lineClass);
    // Frees the sets the bot still points to; entries() sets both pointers again before they are
    // used.
    bot_->raceLines.clear();
    entries(lineClass, lineClass);
    bot_->catchUpLineDemand = demand;
    bot_->selectRaceLine(at({50, 0, 1}));
    EXPECT_EQ(bot_->variants, bot_->raceLines[0].variants.get());
  }
}

TEST_F(LineChoice, ABranchPointRaisesTheSwitchState) {
  entries(3, 3);
  bot_->selectRaceLine(at({50, 0, 1}));
  // A further call would leave it at 1: the next step waits for state 2, which selectRaceLine does
  // not set itself.
  EXPECT_EQ(bot_->lineSwitchState, 1);
}

TEST_F(LineChoice, OffThePresentLineTheEntryUnderTheCarIsTaken) {
  entries(2, 5);
  // The second entry's line lies 20 m further on.
  for (RaceVariant& v : *bot_->raceLines[1].variants) v.spline->translate(0, 0, 20);
  bot_->lineSwitchState = 2;
  // The car is 19 - 6 = 13 m beyond the present line's side but within the second's, 1 - 6 = -5. A
  // class below 4 may change to one above 4, and the switch clears the state.
  bot_->selectRaceLine(at({50, 0, 19}));
  EXPECT_EQ(bot_->variants, bot_->raceLines[1].variants.get());
  EXPECT_EQ(bot_->lineSwitchState, 0);
}

TEST_F(BotTest, SwappedOpponentsExchangeCarsAndTheFirstIsBlocked) {
  GameInstanceNode *a = car(), *b = car(), *driver = addObject(botType_);
  Bot& other = *instanceOf<Bot>(driver);
  for (GameInstanceNode* c : {a, b}) {
    bot_->opponents.push_back(std::make_unique<Opponent>());
    bot_->opponents.back()->car.setNode(c);
  }
  // The first opponent's place gets car b, which the other bot drives.
  cars_->owners[b].setNode(driver);
  bot_->hitAndSwap = 5;
  command("AI_OpponentXChange " + dec(a) + " " + dec(b));
  EXPECT_EQ(bot_->opponents[0]->car.target(), b);
  EXPECT_EQ(bot_->opponents[1]->car.target(), a);
  EXPECT_FLOAT_EQ(other.swapBlockedUntil, PhysicsWorld::instance().simulationTime() + 5);
  EXPECT_EQ(sharedSwapTimes().swapBlockedUntil, -1) << "the player's times are untouched";
  // No opponent has id 999, so the swap returns before it touches either car.
  command("AI_OpponentXChange " + dec(a) + " 999");
  EXPECT_EQ(bot_->opponents[0]->car.target(), b) << "both must be opponents";
}

}  // namespace
}  // namespace bot::test
