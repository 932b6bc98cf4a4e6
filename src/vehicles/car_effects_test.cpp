/*
 * Checks the arithmetic of car_effects against values worked out by hand, without building a
 * scene: the cases feed plain numbers or a small CarParams to a function and compare the result.
 * The inputs sit mostly at the edges where a formula changes its course, such as saturation, the
 * end of a table, a zero divisor or a threshold. The contact helper gives the reference plane
 * cases a wheel that stands firmly, so that they alter only the fields they are about.
 */
#include "vehicles/car_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vehicles/vehicle_records.h"

namespace {

using car_effects::WheelContact;

TEST(CarEffects, FloatToIntegerSaturatesAndNanGivesZero) {
  // A plain C++ cast of NaN or of a value outside the integer's range is undefined, so these
  // results have to be made explicitly.
  EXPECT_EQ(car_effects::saturatingInt(std::nan("")), 0);
  EXPECT_EQ(car_effects::saturatingInt(1e20), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(car_effects::saturatingInt(-1e20), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(car_effects::channel(2.0f), 255u);
  EXPECT_EQ(car_effects::channel(-1.0f), 0u);
  EXPECT_EQ(car_effects::channel(std::nanf("")), 0u);
}

TEST(CarEffects, BoostCurveStepsLinearlyAndHoldsItsLastValue) {
  float curve[32];
  for (int i = 0; i < 32; ++i) curve[i] = float(i);
  // 3200 rpm over 32 steps is 100 rpm a step, so 150 lies halfway between values 1 and 2, while
  // 3150 is past step 31, which has no next value to blend with.
  EXPECT_FLOAT_EQ(car_effects::boostCurve(curve, 3200, 150), 1.5f);
  EXPECT_FLOAT_EQ(car_effects::boostCurve(curve, 3200, 3150), 31.0f);
  EXPECT_FLOAT_EQ(car_effects::boostCurve(curve, 3200, 1e6f), 31.0f);
  // A maximum RPM of 0 reads the last value instead of dividing by zero.
  EXPECT_FLOAT_EQ(car_effects::boostCurve(curve, 0, 1000), 31.0f);
}

TEST(CarEffects, ABackfireLevelAtOrBelowHalfGivesNoPositiveRate) {
  for (float level : {0.0f, 0.3f, 0.5f})
    for (float r : {0.0f, 0.5f, 0.999f}) EXPECT_LE(car_effects::backfireRate(level, r), 0.0f) << level;
  EXPECT_GT(car_effects::backfireRate(0.51f, 0.0f), 0.0f);
}

TEST(CarEffects, BackfireLevelNeedsATurboAndFollowsTheRevCut) {
  CarParams p;
  EXPECT_EQ(car_effects::backfireLevel(p, 0x10, 1, 3000, 80), 0.0f);
  p.turbo[35] = 1;
  p.turboBoost = 1;
  // With 0x10 set the level is 0.4 for a throttle of 0.8, although R = 5000 is above the knee of
  // 3000, where the level is otherwise 0.
  EXPECT_FLOAT_EQ(car_effects::backfireLevel(p, 0x10, 0.8f, 5000, 80), 0.4f);
  // Below the knee of size × boost × 3000: ((knee / R - 1, at most 1) + 1) / 2.
  EXPECT_FLOAT_EQ(car_effects::backfireLevel(p, 0, 0, 2000, 80), 0.75f);
  // 3000 / 1000 - 1 is 2, cut to 1, so the level tops out at (1 + 1) / 2.
  EXPECT_FLOAT_EQ(car_effects::backfireLevel(p, 0, 0, 1000, 80), 1.0f);
  EXPECT_EQ(car_effects::backfireLevel(p, 0, 0, 4000, 80), 0.0f);
}

TEST(CarEffects, FlameShapesAreZeroToThree) {
  EXPECT_EQ(car_effects::flameShape(0.0f), 0);
  EXPECT_EQ(car_effects::flameShape(0.2499f), 0);
  EXPECT_EQ(car_effects::flameShape(0.25f), 1);
  EXPECT_EQ(car_effects::flameShape(std::nextafter(1.0f, 0.0f)), 3);
}

TEST(CarEffects, WaterSplashLimitsTheDepthToHalfAMetre) {
  const float speed = 8;
  EXPECT_FLOAT_EQ(car_effects::waterSplash(0.6f, speed), 10 * 0.5f * (0.1f * speed) * (0.1f * speed));
  EXPECT_FLOAT_EQ(car_effects::waterSplash(0.2f, speed), 10 * 0.2f * 0.64f);
  EXPECT_EQ(car_effects::waterSplash(0, speed), 0.0f);
  EXPECT_EQ(car_effects::waterSplash(0.3f, 0), 0.0f);
}

// With the lengths 0.2 and 0.6 the cases below get u = 0.4, so the default distance of 0.2 is
// within it and the wheel counts with weight 1.
WheelContact contact(Vec3 point, Vec3 normal, float distance = 0.2f) {
  WheelContact w;
  w.point = point;
  w.normal = normal;
  w.distance = distance;
  w.probeLength = 1;
  w.minLength = 0.2f;
  w.maxLength = 0.6f;
  return w;
}

TEST(CarEffects, FourWheelsGiveTheNormalOfTheDiagonalsThreeTheMean) {
  // A ground tilted about x: the points lie on y = 0.1 z, the reported normals are flat.
  const Vec3 up{0, 1, 0};
  WheelContact four[4] = {contact({1, 0.1f, 1}, up), contact({-1, 0.1f, 1}, up), contact({1, -0.1f, -1}, up),
                          contact({-1, -0.1f, -1}, up)};
  const auto tilted = car_effects::referencePlane(four, 4);
  // The plane y = 0.1 z has the normal (0, 1, -0.1) / sqrt(1.01); fabs leaves open which way the
  // normal points.
  EXPECT_NEAR(std::fabs(tilted.normal.z), 0.0995f, 1e-3f);
  EXPECT_NEAR(std::fabs(tilted.normal.y), 0.995f, 1e-3f);
  EXPECT_FLOAT_EQ(tilted.weight, 1.0f);
  const auto mean = car_effects::referencePlane(four, 3);
  EXPECT_FLOAT_EQ(mean.normal.y, 1.0f);
  EXPECT_NEAR(mean.point.x, 1.0f / 3, 1e-6f);
}

TEST(CarEffects, ReferencePlaneWeightsLooseWheelsAndStopsAtOneBeyondItsProbe) {
  const Vec3 up{0, 1, 0};
  // o = 0.7 beyond u = 0.4 over a probe of 1: 1 - 0.3 / 0.6.
  WheelContact loose[2] = {contact({0, 0, 0}, up), contact({1, 0, 0}, up, 0.7f)};
  // The firm wheel gives 1 and the loose one 0.5, hence the mean of 0.75.
  EXPECT_FLOAT_EQ(car_effects::referencePlane(loose, 2).weight, 0.75f);
  WheelContact off[2] = {contact({0, 0, 0}, up, 1.5f), contact({1, 0, 0}, up)};
  EXPECT_EQ(car_effects::referencePlane(off, 2).weight, 0.0f);
  // A probe length equal to u counts with weight 1 rather than dividing by zero.
  WheelContact flat = contact({0, 0, 0}, up, 0.5f);
  flat.probeLength = 0.4f;
  flat.distance = 0.4f;
  EXPECT_FLOAT_EQ(car_effects::referencePlane(&flat, 1).weight, 1.0f);
}

TEST(CarEffects, BrakeGlowRunsRedThenGreenThenBlue) {
  const auto part = [](float heat, int shift) { return car_effects::brakeGlowColour(heat) >> shift & 0xFFu; };
  EXPECT_EQ(car_effects::brakeGlowColour(20), 0xFF000000u);
  EXPECT_GE(part(100, 16), 254u);
  EXPECT_EQ(part(100, 8), 0u);
  // Green climbs from 0 at 100 to full at 160, so 120 is a third of the way: 255 / 3 = 85.
  EXPECT_NEAR(double(part(120, 8)), 85, 1);
  EXPECT_GE(part(160, 8), 254u);
  EXPECT_EQ(part(160, 0), 0u);
  EXPECT_GE(part(1000, 0), 254u);
}

}  // namespace
