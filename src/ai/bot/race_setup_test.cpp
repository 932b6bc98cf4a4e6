#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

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
      one.ratio = *laps.begin() / lap;
      ++i;
    }
    bot_->variants = &v;
    bot_->spline = v[0].spline.get();
    bot_->variantRatio = 1;
  }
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
  variantsWithLaps({0, 95, 0, 85, 80});
  bot_->catchUpDemand = 1;
  for (int tick = 0; tick < 500; ++tick) bot_->adjustVariant(0.02f);
  EXPECT_TRUE(bot_->variantScale >= 0.5f && bot_->variantScale <= 1) << bot_->variantScale;
}

TEST_F(VariantSwitch, NothingBeforeALineIsLoaded) {
  variantsWithLaps({100, 95, 90, 85, 80});
  bot_->variantRatio = -1;
  bot_->catchUpDemand = 1;
  bot_->adjustVariant(1);
  EXPECT_EQ(present(), 0);
}

}  // namespace
}  // namespace bot::test
