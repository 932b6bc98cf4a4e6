/*
 * Tests how AvoidanceMap turns a wanted look away from obstacles. A round starts with begin(),
 * which sets origin, look and clearance and empties the map; addObstacle() then files circles as
 * entries and joins them into clusters, and chooseDirection() answers the vector to steer along.
 * The cases fix which turn is chosen, which obstacles are dropped, how clusters grow and chain
 * their members, and that repeated rounds allocate nothing.
 */
#include "ai/bot/avoidance_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testsupport/allocation_counter.h"

namespace {

class Avoidance : public ::testing::Test {
protected:
  // Looking from the origin along +x, 10 m, with 1 m of clearance.
  void SetUp() override { map.begin(0, 0, 10, 0, 1, 0); }
  float turnOf(const Vec3& w) const { return std::atan2(w.z, w.x); }

  AvoidanceMap map;
};

TEST_F(Avoidance, WithoutObstaclesTheLookStays) {
  const Vec3 w = map.chooseDirection();
  EXPECT_FLOAT_EQ(w.x, 10);
  EXPECT_FLOAT_EQ(w.z, 0);
  EXPECT_FALSE(map.turned());
  // With the clearance this circle counts as 2.1 m, so from z = 4 it ends 1.9 m short of the look
  // along z = 0.
  map.addObstacle(5, 4, 1);
  map.chooseDirection();
  EXPECT_FALSE(map.turned()) << "an obstacle beside the look";
}

TEST_F(Avoidance, TheSmallerTurnToAnIntervalEdgeWinsThePositiveOnATie) {
  // Radius 1 with 1 m of clearance counts as 2.1 m, so from 5 m away the edges lie asin(0.42),
  // about 0.433 rad, to either side.
  const float s = std::asin(2.1f / 5);
  struct Case {
    float z;
    float turn;
  };
  // An obstacle a little to the positive side is passed on the negative one.
  const float b = std::atan2(0.5f, 5.0f), sb = std::asin(2.1f / std::sqrt(25.25f));
  // For z = 0.5 the bearing is 0.10 and the half-width 0.43, which puts the edges at -0.33 and
  // 0.53; the negative turn is the smaller.
  for (const Case& c : {Case{0, s}, Case{0.5f, b - sb}, Case{-0.5f, sb - b}}) {
    map.begin(0, 0, 10, 0, 1, 0);
    map.addObstacle(5, c.z, 1);
    ASSERT_EQ(map.clusterCount(), 1);
    const Vec3 w = map.chooseDirection();
    EXPECT_NEAR(turnOf(w), c.turn, 1e-5f) << c.z;
    EXPECT_NEAR(std::hypot(w.x, w.z), 10, 1e-4f);
    EXPECT_TRUE(map.turned());
  }
}

TEST_F(Avoidance, AnOriginInsideTheCircleShrinksItTo95PercentOfTheDistance) {
  map.addObstacle(1, 0, 5);
  ASSERT_EQ(map.entryCount(), 1);
  EXPECT_FLOAT_EQ(map.entry(0).inflatedRadius, 0.95f);
}

TEST_F(Avoidance, DroppedObstacles) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, z, r;
  };
  // Not finite, beyond the look's range, at the origin itself.
  for (const Case& c : {Case{kNaN, 0, 1}, Case{5, kNaN, 1}, Case{5, 0, kNaN}, Case{kInf, 0, 1}, Case{5, 0, kInf},
                        Case{30, 0, 1}, Case{0, 0, 1}}) {
    map.begin(0, 0, 10, 0, 1, 0);
    map.addObstacle(c.x, c.z, c.r);
    EXPECT_EQ(map.entryCount(), 0) << c.x << "," << c.z << "," << c.r;
    const Vec3 w = map.chooseDirection();
    EXPECT_FLOAT_EQ(w.x, 10);
  }
}

TEST_F(Avoidance, TwoTouchingObstaclesMakeOneClusterCoveringBoth) {
  map.begin(0, 0, 10, 0, 0.5f, 0);
  map.addObstacle(5, 1, 0.5f);
  map.addObstacle(5, -1, 0.5f);
  ASSERT_EQ(map.clusterCount(), 1);
  const AvoidCluster& c = map.cluster(0);
  for (int i = 0; i < 2; ++i) {
    const AvoidObstacle& o = map.entry(i);
    const float s = std::asin(o.inflatedRadius / o.distance);
    float lo = o.bearing - s, hi = o.bearing + s;
    // Each interval crosses the look, so its lower end is negative; both ends move up a full turn
    // to be comparable with the cluster's angles.
    if (lo < 0) lo += 6.2831855f, hi += 6.2831855f;
    EXPECT_LE(c.fromAngle, lo + 1e-5f);
    EXPECT_GE(c.toAngle, hi - 1e-5f);
  }
  EXPECT_EQ(c.head >= 0 ? map.entry(c.head).nextInCluster >= 0 : false, true);
}

TEST_F(Avoidance, ABridgeJoinsClustersWithEveryMemberInOneChain) {
  map.begin(0, 0, 20, 0, 0.5f, 0);
  // Four apart, then one touching the first two and one touching the last two.
  for (float z : {-6.0f, -3.0f, 3.0f, 6.0f}) map.addObstacle(10, z, 0.4f);
  ASSERT_EQ(map.clusterCount(), 4);
  map.addObstacle(10, -4.5f, 0.6f);
  map.addObstacle(10, 4.5f, 0.6f);
  // With clearance this circle reaches at least 3 m either way, up to the centres at z = -3 and z
  // = 3, so the chain must hold 4 + 2 + 1 = 7 entries.
  map.addObstacle(10, 0, 2.5f);
  ASSERT_EQ(map.clusterCount(), 1);
  int members = 0;
  for (int32_t j = map.cluster(0).head; j >= 0; j = map.entry(j).nextInCluster) ++members;
  EXPECT_EQ(members, 7);
}

TEST_F(Avoidance, AbsorbMakesTheSmallestCircleHoldingBoth) {
  AvoidCluster c;
  c.cx = 0, c.cz = 0, c.cr = 1, c.maxRadius = 1;
  c.absorb(4, 0, 1);
  EXPECT_FLOAT_EQ(c.cx, 2);
  EXPECT_FLOAT_EQ(c.cr, 3);
  // The union runs from 1.5 - 3 = -1.5 to 2 + 3 = 5, hence centre 1.75 and radius 3.25.
  c.absorb(1.5f, 0, 3);
  EXPECT_FLOAT_EQ(c.cx, 1.75f);
  EXPECT_FLOAT_EQ(c.cr, 3.25f);
  // A circle inside changes only the largest member radius.
  c.absorb(1.75f, 0, 3.5f);
  EXPECT_FLOAT_EQ(c.cr, 3.5f);
  c.absorb(2, 0, 0.5f);
  EXPECT_FLOAT_EQ(c.cr, 3.5f);
  EXPECT_FLOAT_EQ(c.maxRadius, 3.5f);
}

TEST_F(Avoidance, SteadyUseAllocatesNothing) {
  auto tick = [this] {
    map.begin(0, 0, 30, 0, 1.1f, 0);
    for (int i = 0; i < 40; ++i) map.addObstacle(5 + float(i % 8) * 3, float(i / 8) * 2 - 4, 0.5f);
    map.chooseDirection();
  };
  tick();
  // The first tick may still grow the map's storage, so counting starts after it, and it stops
  // before the check.
  crvn::test::gAllocations = 0;
  crvn::test::gCounting = true;
  for (int i = 0; i < 100; ++i) tick();
  crvn::test::gCounting = false;
  EXPECT_EQ(crvn::test::gAllocations, 0);
}

}  // namespace
