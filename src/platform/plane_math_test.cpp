/*
 * Checks the geometry helpers with small tables of inputs and expected results.
 */
#include "platform/plane_math.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaneMath, SignedAnglesClampsAndUnitVectors) {
  struct Angle {
    float ax, ay, bx, by, angle;
  };
  // A zero cross product takes the negative sign, so opposite vectors give -pi; dot products of
  // 1.0001 and -1.0001 lie outside the domain of acos and must be clamped.
  for (const Angle& c : {Angle{1, 0, 0, 1, 1.5707964f}, {1, 0, 0, -1, -1.5707964f}, {1, 0, 1, 0, 0},
                         {1, 0, -1, 0, -3.14159265f}, {1, 0, 1.0001f, 0, 0}, {1, 0, -1.0001f, 0, -3.14159265f}})
    EXPECT_NEAR(signedAngle2D(c.ax, c.ay, c.bx, c.by), c.angle, 1e-6f) << c.bx << "," << c.by;
  struct Clamp {
    float lo, hi, v, out;
  };
  for (const Clamp& c : {Clamp{0, 1, 2, 1}, {0, 1, -1, 0}, {0, 1, 0.5f, 0.5f}, {2, 1, 1.5f, 2}})
    EXPECT_EQ(clampf(c.lo, c.hi, c.v), c.out) << "lo above v wins, then hi";
  Vec3 out{9, 9, 9};
  // The length is 5, so the parts become 3/5 and 4/5.
  normalized({3, 0, 4}, out);
  EXPECT_FLOAT_EQ(out.x, 0.6f);
  EXPECT_FLOAT_EQ(out.z, 0.8f);
  normalized({0, 0, 0}, out);
  EXPECT_EQ(out.x + out.y + out.z, 0.0f) << "a zero vector is copied";
}

}  // namespace
