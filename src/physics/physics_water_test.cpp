/*
 * Checks SetWater, AddWaterLimit and WaterDepth on a world that was never initialised, since the
 * water is plain state in the world object. The fixture sets an upward surface through the origin
 * before each test, and the tests then replace parts of it and read back either the fields or the
 * depth.
 */
#include <gtest/gtest.h>

#include "physics/physics_world.h"

namespace {

void expectExactVec(const Vec3& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

// Water with its surface through the origin, facing up.
class WaterTest : public ::testing::Test {
protected:
  void SetUp() override {
    const Vec3 up{0, 1, 0}, origin{};
    world.SetWater(300, 550, &up, &origin, nullptr);
  }
  PhysicsWorld world;
};

TEST_F(WaterTest, DepthBelowTheSurfaceWithinTheLimitPlanes) {
  ASSERT_EQ(world.AddWaterLimit({10, 0, 0}, {-1, 0, 0}), 0);
  struct Case {
    Vec3 p;
    float margin, depth;
  };
  // With normal (0, 1, 0) and the point at the origin, the depth is -p.y plus the margin. For the
  // last row that gives 2 + 1.5 = 3.5, and the limit gives -1 + 1.5 = 0.5, which is still
  // positive, so the surface's depth is answered.
  const Case cases[] = {
      {{0, -2, 0}, 0, 2},      // below the surface
      {{0, 3, 0}, 0.5f, -2.5f},  // above it: dry
      {{11, -2, 0}, 0, -1},    // past the limit plane
      {{9, -2, 0}, 0, 2},      // inside the limit: the surface's depth
      {{11, -2, 0}, 1.5f, 3.5f},  // the margin widens the volume too
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(world.WaterDepth(c.p, c.margin), c.depth) << c.p.x << " " << c.p.y;
}

TEST_F(WaterTest, SetWaterDropsTheLimitsAndKeepsWhatIsNotGiven) {
  const Vec3 flow{1, 0, 0};
  world.SetWater(1, 2, nullptr, nullptr, &flow);
  EXPECT_EQ(world.AddWaterLimit({1, 0, 0}, {0, 2, 0}), 0);
  EXPECT_EQ(world.AddWaterLimit({2, 0, 0}, {1, 0, 0}), 1);
  expectExactVec(world.waterLimits[0].normal, 0, 2, 0);  // not normalised
  world.SetWater(3, 4, nullptr, nullptr, nullptr);
  EXPECT_TRUE(world.waterLimits.empty());
  EXPECT_EQ(world.AddWaterLimit({1, 0, 0}, {0, 1, 0}), 0);
  EXPECT_EQ(world.waterFirst, 3);
  EXPECT_EQ(world.waterSecond, 4);
  expectExactVec(world.waterNormal, 0, 1, 0);
  expectExactVec(world.waterPoint, 0, 0, 0);
  expectExactVec(world.waterFlow, 1, 0, 0);
}

TEST_F(WaterTest, NormalsAreMadeUnitLengthUnlessTheyHaveNone) {
  const Vec3 slanted{0, 3, 4};
  world.SetWater(1, 1, &slanted, nullptr, nullptr);
  EXPECT_FLOAT_EQ(world.waterNormal.y, 0.6f);
  EXPECT_FLOAT_EQ(world.waterNormal.z, 0.8f);
  const Vec3 none{};
  world.SetWater(1, 1, &none, nullptr, nullptr);
  expectExactVec(world.waterNormal, 0, 0, 0);
  // SetWater dropped the limits and a zero normal makes the dot product 0, so the margin alone
  // comes back at any point.
  for (const Vec3& p : {Vec3{0, -5, 0}, Vec3{3, 8, -1}}) EXPECT_EQ(world.WaterDepth(p, 0.3f), 0.3f);
}

}  // namespace
