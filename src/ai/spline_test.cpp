/*
 * Checks the spline's distance lookups, curve fitting, interpolation, projection, copying and
 * geometric changes against values that can be worked out by hand. Straight lines along x make
 * distance equal to x, and a ring of radius 50 tests the same calls on curves. Several tests
 * depend on the segment cache, either setting it directly or carrying it from one lookup to the
 * next, so the order of calls within a test can matter.
 */
#include "ai/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/test_lines.h"
#include "testsupport/test_support.h"

namespace {

using ai_test::circle;
using ai_test::kNaN;
using ai_test::straight;
using ai_test::straightsAlongX;

TEST(SplineTest, DistancesWrapOntoTheLine) {
  cSpline line = straightsAlongX({0, 25, 50, 75, 100});
  struct Case {
    float d;
    int segment;
    float local;
  };
  // The cases share one line and so its cache. 250 wraps to 50, and segment 2 is expected because
  // the case before left segment 3 cached; run after the 37.5 case, the cached segment 1 would
  // claim 50 as its own end.
  const Case cases[] = {{-1, 3, 24}, {250, 2, 0}, {100, 3, 25}, {-100, 3, 25}, {37.5f, 1, 12.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    float d = c.d;
    EXPECT_EQ(line.findSegment(d), c.segment);
    EXPECT_FLOAT_EQ(d, c.local);
  }
  // Any distance, even not a number, lands on some segment.
  for (float d : {1e30f, -1e30f, kNaN}) {
    // Not-a-number fails both the cache check and the search comparisons, which leads to segment
    // 0.
    int i = line.findSegment(d);
    EXPECT_TRUE(i >= 0 && i < 4);
  }
}

// 75 is both the end of segment 2 and the start of segment 3. The search prefers the later one,
// while a cached segment 2 accepts its own end and answers local 25.
TEST(SplineTest, ABoundaryBelongsToTheLaterSegmentUnlessTheCacheEndsThere) {
  cSpline line = straightsAlongX({0, 25, 50, 75, 100});
  float d = 75;
  line.cachedSegment = 0;
  EXPECT_EQ(line.findSegment(d), 3);
  EXPECT_EQ(d, 0.0f);
  EXPECT_EQ(line.cachedSegment, 3);
  d = 75;
  line.cachedSegment = 2;
  EXPECT_EQ(line.findSegment(d), 2);
  EXPECT_EQ(d, 25.0f);
  EXPECT_EQ(line.cachedSegment, 2);
}

TEST(SplineTest, SetFitsTheTangentsToTheArc) {
  cSplineSegment s;
  s.init();
  ASSERT_TRUE(s.set({0, 0, 0}, {100, 0, 0}, {1, 0, 0}, {1, 0, 0}, true));
  EXPECT_NEAR(s.length, 100.0f, 100.0f * 1e-4f);
  EXPECT_EQ(s.type, -1);

  cSpline ring = circle(50, 16);
  // The fitted curves come out slightly shorter than the true circumference of 314.16.
  EXPECT_NEAR(ring.totalLength, 314.14f, 0.01f);
  float worst = 0;
  // Walks the ring in quarter steps and keeps the largest departure from the radius, so a bulge
  // between segment ends would show.
  for (float d = 0; d < ring.totalLength; d += 0.25f) worst = std::max(worst, std::fabs(length(ring.getPos(d, 0)) - 50.0f));
  EXPECT_LT(worst, 0.01f);
}

TEST(SplineTest, SetReportsAFitThatCannotConverge) {
  const Vec3 zero{0, 0, 0}, nan{kNaN, 0, 0};
  cSplineSegment s;
  s.init();
  // The missing chord is replaced by 1, the first round measures 0, and the next divides 0 by 0,
  // so no round converges.
  EXPECT_FALSE(s.set(zero, zero, zero, zero, false));
  EXPECT_FALSE(s.set({0, 0, 0}, {10, 0, 0}, nan, {1, 0, 0}, false));
}

TEST(SplineTest, WidthsRakesAndPositionsInterpolateOverTheSegment) {
  cSplineSegment s = straight({0, 0, 0}, {100, 0, 0});
  s.widthA0 = 2;
  s.widthA1 = 4;
  s.widthB0 = s.widthB1 = 3;
  s.limitA0 = 1;
  s.limitB1 = 5;
  s.rake0 = 0;
  s.rake1 = 0.2f;
  cSpline line;
  line.appendSegment(s);
  EXPECT_FLOAT_EQ(line.getSideWidthA(50), 3);
  EXPECT_FLOAT_EQ(line.getMinWidth(50), 3);  // equal widths: that width
  // A quarter of the way along, width A is 2.5 and B is 3, so the smaller side is now A.
  EXPECT_FLOAT_EQ(line.getMinWidth(25), 2.5f);
  EXPECT_FLOAT_EQ(line.getLimitWidthA(50), 0.5f);
  EXPECT_FLOAT_EQ(line.getLimitWidthB(50), 2.5f);
  // 100 is the exact end of the line and is not wrapped to 0, where the rake would read 0.
  EXPECT_FLOAT_EQ(line.getRake(100), 0.2f);
  // Side B is +z for a line along +x; a banked lateral offset drops L sin(rake).
  Vec3 p = line.getPos(100, 2);
  EXPECT_NEAR(p.x, 100, 1e-4f);
  EXPECT_NEAR(p.z, 2, 1e-5f);
  EXPECT_NEAR(p.y, -2 * std::sin(0.2f), 1e-5f);
  Vec3 side = line.getSide(10), dir = line.getDir(10), bend = line.getBend(10);
  EXPECT_NEAR(side.z, 1, 1e-6f);
  EXPECT_NEAR(dir.x, 1, 1e-6f);
  // On a straight with tangents as long as the chord, the terms of the second derivative cancel.
  EXPECT_NEAR(length(bend), 0, 1e-5f);
}

TEST(SplineTest, ProjectionsOfACircleAreAbeamOfTheirPoint) {
  cSpline ring = circle(50, 16);
  for (float angle = 0.01f; angle < ai_test::kTwoPi; angle += 0.05f) {
    for (float radius : {44.0f, 50.0f, 53.0f}) {
      SCOPED_TRACE(testing::Message() << angle << " " << radius);
      const Vec3 pos{radius * std::cos(angle), 0.5f, radius * std::sin(angle)};
      float dist, lateral;
      ASSERT_TRUE(ring.projectNearest(pos, dist, lateral));
      // Side B points to the centre.
      EXPECT_NEAR(lateral, 50 - radius, 0.05f);
      EXPECT_NEAR(dist, angle * ring.totalLength / ai_test::kTwoPi, 0.1f);
      // findSegment overwrites its argument with the local distance, so a copy keeps dist for the
      // comparison below.
      float local = dist;
      const cSplineSegment& s = ring.segments[size_t(ring.findSegment(local))];
      // The damped steps converged: their bound was not what ended them.
      EXPECT_LT(std::fabs(dot(s.getTangent(local), pos - s.getPoint(local))), 0.05f);
      float scoredDist, scoredLateral;
      // project ranks by widths and height while projectNearest looks at |lateral| alone; on the
      // ring both have to reach the same point.
      ASSERT_TRUE(ring.project(pos, scoredDist, scoredLateral));
      EXPECT_NEAR(scoredDist, dist, 0.01f);
      EXPECT_NEAR(scoredLateral, lateral, 0.01f);
    }
  }
}

TEST(SplineTest, ProjectionOfOneSegmentWithCoincidentEndsIsItsMiddle) {
  cSplineSegment s = straight({0, 0, 0}, {0, 0, 0});
  // Set by hand because evaluation divides by length. With both end products 0 the search starts
  // in the middle, at 1.
  s.length = 2;
  float d = -1, lateral = -1;
  ASSERT_TRUE(s.projectLocal({0, 0, 0}, d, lateral));
  EXPECT_FLOAT_EQ(d, 1);
  EXPECT_FLOAT_EQ(lateral, 0);
}

TEST(SplineTest, ProjectRanksTheHeightBandAndSideBranches) {
  // A bridge: the upper segment holds a position 3.5 above the lower one.
  cSpline bridge;
  bridge.appendSegment(straight({0, 0, 0}, {100, 0, 0}));
  bridge.appendSegment(straight({0, 3, 2}, {100, 3, 2}));
  float dist, lateral;
  // Against the lower segment the height excess is |0 + 1 - 3.5| - 2 = 0.5, so it ranks 2. The
  // upper one gives |3 + 1 - 3.5| - 2 = -1.5 and ranks 0. Its local 50 follows 100 of the lower
  // segment, hence 150.
  ASSERT_TRUE(bridge.project({50, 3.5f, 0}, dist, lateral));
  EXPECT_NEAR(dist, 150, 0.01f);
  EXPECT_NEAR(lateral, -2, 0.01f);

  cSplineSegment branch = straight({0, 0, 0}, {100, 0, 0});
  branch.flags = kSplineSideBranch;
  cSpline fork;
  fork.appendSegment(branch);
  fork.appendSegment(straight({100, 0, 2}, {0, 0, 2}));
  // The position lies exactly on the branch, but the branch ranks 1 and the segment 2 to the side
  // ranks 0. That segment runs towards -x, so its side vector is -z and the offset is +2.
  ASSERT_TRUE(fork.project({50, 0, 0}, dist, lateral));
  EXPECT_NEAR(dist, 150, 0.01f);
  EXPECT_NEAR(lateral, 2, 0.01f);

  // Beside the widths of the segment holding it, pos is nearer the start of another.
  cSpline beside;
  beside.appendSegment(straight({0, 0, 0}, {100, 0, 0}));
  beside.appendSegment(straight({50.5f, 0, 10}, {80, 0, 10}));
  // No segment holds the position within its widths, so the full pass decides. The second segment
  // starts only 0.5 further along x, while the first is 10 away sideways; the result is its start
  // plus the end margin of 0.001.
  ASSERT_TRUE(beside.project({50, 0, 10}, dist, lateral));
  EXPECT_NEAR(dist, 100.001f, 1e-4f);
  EXPECT_NEAR(lateral, 0, 1e-5f);

  cSpline empty;
  dist = lateral = 7;
  EXPECT_FALSE(empty.project({0, 0, 0}, dist, lateral));
  EXPECT_FALSE(empty.projectNearest({0, 0, 0}, dist, lateral));
  // The value set before the calls survives, since an empty line offers no candidate to write.
  EXPECT_EQ(dist, 7);
}

// No slab holds these positions, so projectNearest fails and project falls back to the clamped
// ends, 0.001 inside the line. The lateral offset is still measured square to the end tangent.
TEST(SplineTest, APositionBeyondTheEndsProjectsOntoTheNearerEnd) {
  cSpline line = straightsAlongX({0, 100});
  float dist, lateral;
  EXPECT_FALSE(line.projectNearest({-10, 0, 3}, dist, lateral));
  ASSERT_TRUE(line.project({-10, 0, 3}, dist, lateral));
  EXPECT_NEAR(dist, 0.001f, 1e-6f);
  EXPECT_NEAR(lateral, 3, 1e-5f);
  ASSERT_TRUE(line.project({130, 0, -1}, dist, lateral));
  EXPECT_NEAR(dist, 99.999f, 1e-3f);
  EXPECT_NEAR(lateral, -1, 1e-5f);
}

TEST(SplineTest, TypeDistributionCountsTypesInsideTheTable) {
  cSpline line;
  // -1 and 40 fall outside the 32 entries. The shares are taken over the remaining 30 units,
  // giving 20/30 and 10/30 rather than fifths.
  const int32_t types[] = {-1, 0, 0, 5, 40};
  for (int i = 0; i < 5; ++i) {
    cSplineSegment s = straight({float(i) * 10, 0, 0}, {float(i + 1) * 10, 0, 0});
    s.type = types[i];
    line.appendSegment(s);
  }
  float out[32];
  EXPECT_EQ(line.getTypeDistribution(out, 32), 2);
  EXPECT_FLOAT_EQ(out[0], 2.0f / 3);
  EXPECT_FLOAT_EQ(out[5], 1.0f / 3);
  EXPECT_EQ(out[1], 0.0f);
  cSpline empty;
  // A stale value shows that the table is cleared even when the line has no segments.
  out[3] = 9;
  EXPECT_EQ(empty.getTypeDistribution(out, 32), 0);
  EXPECT_EQ(out[3], 0.0f);
}

TEST(SplineTest, AppendPartCopiesAStretchForwardOrReversed) {
  cSpline src = straightsAlongX({0, 25, 50, 75, 100});
  for (cSplineSegment& s : src.segments) {
    s.widthA0 = 1;
    s.widthA1 = 2;
    s.widthB0 = 3;
    s.widthB1 = 4;
    s.limitA0 = s.limitB0 = 5;
    s.rake0 = 0.1f;
    s.rake1 = 0.2f;
    s.flags = 0x41;
    s.type = 7;
  }
  cSpline reversed;
  // The order 90 to 10 alone causes the reversal. The pieces are 15, 25, 25 and 15 long, which
  // puts the third one's start at 40.
  reversed.appendPart(src, false, 90, 10);
  ASSERT_EQ(reversed.segmentCount(), 4);
  EXPECT_NEAR(reversed.totalLength, 80, 1e-3f);
  const cSplineSegment& first = reversed.segments[0];
  EXPECT_NEAR(first.p0.x, 90, 1e-4f);
  EXPECT_NEAR(reversed.segments[3].p1.x, 10, 1e-4f);
  EXPECT_LT(first.t0.x, 0);
  // This piece covers just part of its source segment, yet takes the widths of that segment's
  // ends, swapped but not interpolated at the cut.
  EXPECT_EQ(first.widthA0, 4);
  EXPECT_EQ(first.widthA1, 3);
  EXPECT_EQ(first.widthB0, 2);
  EXPECT_EQ(first.widthB1, 1);
  EXPECT_FLOAT_EQ(first.rake0, -0.2f);
  EXPECT_FLOAT_EQ(first.rake1, -0.1f);
  EXPECT_EQ(first.flags, 0x41u);
  EXPECT_EQ(first.type, 7);
  EXPECT_EQ(first.limitA0, 0);  // the copies' limit widths stay 0
  EXPECT_NEAR(reversed.segments[2].start, 40, 1e-3f);

  cSpline inside;
  // Both cuts fall in one source segment, so a single piece comes out.
  inside.appendPart(src, false, 30, 40);
  ASSERT_EQ(inside.segmentCount(), 1);
  EXPECT_NEAR(inside.totalLength, 10, 1e-3f);
  EXPECT_EQ(inside.segments[0].widthB1, 4);

  cSpline whole;
  // Negative bounds stand for the two ends of the source.
  whole.appendPart(src, false, -1, -1);
  EXPECT_EQ(whole.segmentCount(), 4);
  EXPECT_NEAR(whole.totalLength, 100, 1e-3f);
  whole.appendPart(cSpline(), false, 0, 10);
  EXPECT_EQ(whole.segmentCount(), 4);
  // Source and target are the same line; the range of indices is fixed before the line grows, so
  // the four originals are copied once.
  whole.appendPart(whole, false, 0, 100);
  EXPECT_EQ(whole.segmentCount(), 8);
}

TEST(SplineTest, ScaleTransformAndTranslateMoveTheGeometry) {
  cSpline ring = circle(50, 16, true, 0.1f);
  const float total = ring.totalLength;
  const Vec3 before = ring.getPos(100, 1);

  cSpline scaled = ring;
  scaled.scale(2);
  EXPECT_FLOAT_EQ(scaled.totalLength, 2 * total);
  EXPECT_FLOAT_EQ(scaled.segments[3].start, 2 * ring.segments[3].start);
  // Widths and rakes are not scaled, so they read the same at the doubled distance.
  EXPECT_EQ(scaled.getSideWidthB(200), 6);
  EXPECT_FLOAT_EQ(scaled.getRake(200), 0.1f);
  const Vec3 after = scaled.getPos(200, 0);
  EXPECT_NEAR(after.x, 2 * ring.getPos(100, 0).x, 1e-3f);

  cSpline turned = ring;
  Mat34 m = Mat34::identity();
  m.fromAxisAngle(0, 1, 0, 0.7f);
  turned.transform(m);
  // transform leaves the stored lengths alone, so summing them again has to give the old total.
  EXPECT_FLOAT_EQ(turned.getLength(true), total);
  const Vec3 rotated = turned.getPos(100, 0), plain = ring.getPos(100, 0);
  // Turning about the origin keeps a point's distance from it, and the next check makes sure that
  // the point did move.
  EXPECT_NEAR(length(rotated), length(plain), 1e-3f);
  EXPECT_GT(length(rotated - plain), 1);

  cSpline moved = ring;
  moved.translate(1, 2, 3);
  const Vec3 shifted = moved.getPos(100, 1);
  EXPECT_NEAR(shifted.y, before.y + 2, 1e-4f);

  // The capture has to exist before the calls. Four rejected factors must give one warning each
  // and leave both distances and points as they were.
  crvn::test::MessageCapture capture;
  for (float bad : {0.0f, -2.0f, kNaN, std::numeric_limits<float>::infinity()}) {
    cSpline same = ring;
    same.scale(bad);
    EXPECT_EQ(same.totalLength, total);
    EXPECT_EQ(same.segments[5].p1.x, ring.segments[5].p1.x);
  }
  ASSERT_EQ(capture.messages.size(), 4u);
  EXPECT_EQ(capture.messages[0].text, "cSpline::scale : factor 0.0 ignored");
}

// clear drops segments and buffers, but the two summary figures of the plan outlive it.
TEST(SplineTest, ClearEmptiesTheLineButKeepsThePlanFigures) {
  cSpline line = straightsAlongX({0, 10});
  line.clearSpeedBuffers(4);
  line.lapTime = 3;
  line.minProfileSpeed = 2;
  line.clear();
  EXPECT_EQ(line.segmentCount(), 0);
  EXPECT_EQ(line.getLength(true), 0);
  EXPECT_EQ(line.cornerLimitCount(), 0);
  EXPECT_EQ(line.lapTime, 3);
  EXPECT_EQ(line.minProfileSpeed, 2);
}

}  // namespace
