#include "ai/spline_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ai/spline.h"

namespace {

int32_t size(const char* text) { return int32_t(std::strlen(text)); }

TEST(SplineTextTest, FieldsFillTheSegmentAndLimitsDefaultToTheWidths) {
  const char* text =
      "0 0 0 1 0 0 10 0 0 1 0 0 3 4 5 6 0.1 0.2 20000011 7 9\n"
      "10 0 0 1 0 0 20 0 0 1 0 0 2 2 2 2 0 0 0 1 8 8 8 8\n";
  cSpline line;
  ASSERT_TRUE(loadAISplineText(text, size(text), line));
  ASSERT_EQ(line.segmentCount(), 2);
  const cSplineSegment& s = line.segments[0];
  EXPECT_NEAR(s.length, 10, 0.01);
  EXPECT_FLOAT_EQ(s.widthA0, 3);
  EXPECT_FLOAT_EQ(s.widthB0, 4);
  EXPECT_FLOAT_EQ(s.widthA1, 5);
  EXPECT_FLOAT_EQ(s.widthB1, 6);
  EXPECT_FLOAT_EQ(s.rake1, 0.2f);
  EXPECT_EQ(s.flags, 0x20000011u);
  EXPECT_EQ(s.type, 7);
  EXPECT_FLOAT_EQ(s.limitA0, 9);
  EXPECT_FLOAT_EQ(s.limitB0, 4);
  EXPECT_FLOAT_EQ(s.limitB1, 6);
  EXPECT_FLOAT_EQ(line.segments[1].limitB1, 8);
  EXPECT_NEAR(line.getLength(false), 20, 0.02);
}

TEST(SplineTextTest, ShortLinesKeepTheInitialValuesOrAreSkipped) {
  const char* text = "1 2 3\n0 0 0 0 0 1 0 0 5 0 0 1\n";
  cSpline line;
  ASSERT_TRUE(loadAISplineText(text, size(text), line));
  ASSERT_EQ(line.segmentCount(), 1);
  EXPECT_EQ(line.segments[0].type, -1);
  EXPECT_FLOAT_EQ(line.segments[0].widthA0, 0);
}

TEST(SplineTextTest, TextWithoutSegmentsAppendsNothing) {
  cSpline line;
  for (const char* text : {"", "garbage\n", "nan nan nan nan nan nan nan nan nan nan nan nan\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(loadAISplineText(text, size(text), line));
  }
  EXPECT_FALSE(loadAISplineText(nullptr, 10, line));
  EXPECT_EQ(line.segmentCount(), 0);
}

// The length bounds the read: nothing past it is taken.
TEST(SplineTextTest, TheLengthEndsTheRead) {
  const char* text = "0 0 0 1 0 0 10 0 0 1 0 0\n10 0 0 1 0 0 20 0 0 1 0 0\n";
  cSpline line;
  ASSERT_TRUE(loadAISplineText(text, int32_t(std::strchr(text, '\n') - text + 1), line));
  EXPECT_EQ(line.segmentCount(), 1);
}

}  // namespace
