// No query of a line allocates: the driving logic asks dozens per bot and tick.
#include <gtest/gtest.h>

#include "ai/spline.h"
#include "ai/test_lines.h"
#include "testsupport/allocation_counter.h"

namespace {

using crvn::test::gAllocations;
using crvn::test::gCounting;

// The plan is built before counting starts, because filling its buffers allocates.
TEST(SplineQueryTest, TenThousandQueriesAllocateNothing) {
  cSpline line = ai_test::circle(60, 24, true, 0.05f);
  ai_test::GripTable grip(1.0f);
  line.buildSpeedProfile(grip.grip, ai_test::carModel(), 1.0f);
  float sink = 0;
  gAllocations = 0;
  gCounting = true;
  for (int i = 0; i < 10000; ++i) {
    // Runs from -40 to about 567 m on a ring of some 377 m, so lookups before the start and past
    // the end are covered too.
    const float d = float(i % 997) * 0.61f - 40.0f;
    const Vec3 pos = line.getPos(d, float(i % 13) - 6.0f) + Vec3{0, 0.5f, 0};
    float dist = 0, lateral = 0;
    line.project(pos, dist, lateral);
    line.projectNearest(pos, dist, lateral);
    float local = d;
    // Summing the results keeps the calls from being dropped as unused.
    sink += float(line.findSegment(local)) + local + dist + lateral + line.getDir(d).x + line.getSide(d).z +
            line.getBend(d).x + line.getSideWidthA(d) + line.getSideWidthB(d) + line.getMinWidth(d) +
            line.getLimitWidthA(d) + line.getLimitWidthB(d) + line.getRake(d) + float(line.getFlags(d)) +
            line.getProfileSpeed(d) + line.getCornerLimit(d) + line.getTargetSpeed(d);
  }
  // Counting stops before the checks, whose own allocations must not be added.
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
