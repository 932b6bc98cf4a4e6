/*
 * Checks the particle strength formulas at their corner values, their limits and one overflowing
 * input.
 */
#include "vehicles/car_lod.h"

#include <gtest/gtest.h>

#include "game/ground_materials.h"

namespace {

void setCorners(SkidParticleSlot& block) {
  block.minA = 2, block.spanA = 4;
  block.minB = 0.1f, block.spanB = 0.2f;
  block.c00 = 0.1f, block.c01 = 0.2f, block.c10 = 0.3f, block.c11 = 0.4f;
}

TEST(CarLod, EffectIntensityReachesEachCornerAndSquaresTheSpeedShare) {
  SkidParticleSlot block;
  setCorners(block);
  // Speed 4 is half way through the span from 2 to 6; squared this is 0.25, so 0.75 * 0.1 + 0.25 *
  // 0.3 = 0.15. At speed 6 and slip 0.2 the slip share is 0.5, half way between 0.3 and 0.4.
  struct Case {
    float speed, slip, expected;
  } cases[] = {{0, 0, 0.1f}, {0, 1, 0.2f}, {10, 0, 0.3f}, {10, 1, 0.4f}, {4, 0, 0.15f}, {6, 0.2f, 0.35f}};
  for (const Case& c : cases)
    EXPECT_NEAR(car_lod::effectIntensity(block, c.speed, c.slip), c.expected, 1e-6f) << c.speed << " " << c.slip;
}

TEST(CarLod, AZeroSpanIsAStep) {
  SkidParticleSlot block;
  setCorners(block);
  block.spanA = 0;
  block.spanB = 0;
  EXPECT_FLOAT_EQ(car_lod::effectIntensity(block, 1.9f, 0.05f), 0.1f);
  // An input equal to the start already counts as past the step.
  EXPECT_FLOAT_EQ(car_lod::effectIntensity(block, 2, 0.1f), 0.4f);
}

TEST(CarLod, SprayIntensityIsOneAtTenMetresASecondAndAQuarterAtFive) {
  EXPECT_FLOAT_EQ(car_lod::sprayIntensity(10), 1.0f);
  EXPECT_FLOAT_EQ(car_lod::sprayIntensity(5), 0.25f);
  EXPECT_FLOAT_EQ(car_lod::sprayIntensity(30), 1.0f);
}

TEST(CarLod, TheScrapeRateSaturatesAt200) {
  EXPECT_FLOAT_EQ(car_lod::scrapeRate(1, 100), 1.0f);
  EXPECT_FLOAT_EQ(car_lod::scrapeRate(10, 1e6f), 200.0f);
  // The product overflows to infinity, and zero times infinity is NaN, which has to end as 0.
  EXPECT_FLOAT_EQ(car_lod::scrapeRate(0, 1e30f * 1e30f), 0.0f);
}

}  // namespace
