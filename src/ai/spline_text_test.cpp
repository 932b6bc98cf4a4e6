/*
 * Feeds small texts to loadAISplineText and checks the segments it appends, its answer and its
 * warnings. The usual geometry is a 10 m straight along x, twelve numbers, to which readOne adds
 * the optional fields under test. Warnings are caught by a MessageCapture or by an observer that
 * the test installs itself, which can also note the message position.
 */
#include "ai/spline_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/spline.h"
#include "platform/messages.h"
#include "testsupport/test_support.h"

namespace {

// Stops at the first zero byte, so tests whose text holds one pass the string's own size instead.
int32_t size(const char* text) { return int32_t(std::strlen(text)); }

TEST(SplineTextTest, FieldsFillTheSegmentAndLimitsDefaultToTheWidths) {
  // The first line has 21 fields, so only limitA0 comes from the text and the other limits repeat
  // the widths; the second has all 24.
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

constexpr const char* kGood = "0 0 0 1 0 0 10 0 0 1 0 0\n";

// One line after the twelve geometry numbers of a good segment.
cSplineSegment readOne(const std::string& tail) {
  const std::string text = "0 0 0 1 0 0 10 0 0 1 0 0 " + tail + "\n";
  cSpline line;
  EXPECT_TRUE(loadAISplineText(text.data(), int32_t(text.size()), line));
  // If the load failed there is no segments[0] to read, so a default segment comes back and the
  // test goes on after the failed EXPECT.
  return line.segmentCount() == 1 ? line.segments[0] : cSplineSegment{};
}

TEST(SplineTextTest, FieldsFollowTheStandardRulesWithoutTheLocale) {
  const cSplineSegment a = readOne("+1.5e1 -2.5E-1 3. .5 0 0 7fFFffFF 30");
  EXPECT_FLOAT_EQ(a.widthA0, 15);
  EXPECT_FLOAT_EQ(a.widthB0, -0.25f);
  EXPECT_FLOAT_EQ(a.widthA1, 3);
  EXPECT_FLOAT_EQ(a.widthB1, 0.5f);
  EXPECT_EQ(a.flags, 0x7fffffffu);
  EXPECT_EQ(a.type, 30);
  // A type out of range is replaced alone; the flags read just before it stay: 0x20000000 >> 28 is
  // 2.
  EXPECT_EQ(readOne("3.5 0 0 0 0 0 20000000 99").flags >> 28, 2u) << "the line class";
  EXPECT_EQ(readOne("3.5 0 0 0 0 0 0 99").type, -1);
  EXPECT_EQ(readOne("3.5 0 0 0 0 0 0 -2").type, -1);
  EXPECT_FLOAT_EQ(readOne("3.5").limitA0, 3.5f);
  const cSplineSegment twelve = readOne("");
  EXPECT_EQ(twelve.type, -1);
  EXPECT_FLOAT_EQ(twelve.rake0, 0);
  EXPECT_FLOAT_EQ(twelve.limitB1, 0);
}

TEST(SplineTextTest, MalformedAndDegenerateLinesAreSkipped) {
  // In turn: no direction, not a number, 1e39 above the largest float, a vertical direction, ends
  // 1 mm apart, flags of 2^32, a type of 2^31, and an infinite thirteenth field. The last refuses
  // a line of good geometry, where a plain word in that place would just end the fields.
  for (const char* text : {"0 0 0 0 0 0 0 0 0 0 0 0\n", "0 nan 0 1 0 0 10 0 0 1 0 0\n", "0 0 0 1 0 0 1e39 0 0 1 0 0\n",
                           "0 0 0 0 1 0 10 0 0 1 0 0\n", "0 0 0 1 0 0 0.001 0 0 1 0 0\n",
                           "0 0 0 1 0 0 10 0 0 1 0 0 1 1 1 1 0 0 100000000 0\n",
                           "0 0 0 1 0 0 10 0 0 1 0 0 1 1 1 1 0 0 0 2147483648\n",
                           "0 0 0 1 0 0 10 0 0 1 0 0 inf\n"}) {
    SCOPED_TRACE(text);
    cSpline line;
    EXPECT_FALSE(loadAISplineText(text, size(text), line));
  }
}

TEST(SplineTextTest, BadLinesAreCountedInOneWarningAndTheLastLineNeedsNoNewline) {
  // The words and the 2000 characters make the two skipped lines; the empty stretch before the
  // zero byte is blank and not counted.
  std::string text = std::string(kGood) + kGood + kGood + "some words here\n" + std::string(2000, '1') + "\n";
  text += '\0';
  text += "0 0 0 1 0 0 10 0 0 1 0 0";
  crvn::test::MessageCapture capture;
  cSpline line;
  ASSERT_TRUE(loadAISplineText(text.data(), int32_t(text.size()), line));
  EXPECT_EQ(line.segmentCount(), 4);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_NE(capture.messages[0].text.find(" 2 "), std::string::npos) << capture.messages[0].text;
}

TEST(SplineTextTest, TheWarningNamesTheFirstSkippedLinesAtTheFilesPosition) {
  struct Case {
    std::string text;
    const char* warning;
  };
  std::string many;
  for (int i = 0; i < 12; ++i) many += "x\n";
  const Case cases[] = {
      {std::string(kGood) + "\n \nbad\n", "Racing line: 1 lines skipped (line 4)"},
      // A zero byte ends a line of the reader, not of the file's lines.
      {std::string("bad") + '\0' + kGood + "bad\n", "Racing line: 2 lines skipped (lines 1, 2)"},
      {std::string(kGood) + many, "Racing line: 12 lines skipped (lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::vector<std::string> files;
    // The position is read inside the callback, while the loader's own scoped position is in
    // force.
    MessageObserver before = RLSetMessageObserver([&files](int, const std::string& text) {
      files.push_back(std::string(RLMessagePosition().file ? RLMessagePosition().file : "-") + ": " + text);
    });
    cSpline line;
    EXPECT_TRUE(loadAISplineText(k.text.data(), int32_t(k.text.size()), line, "ring.txt"));
    // The observer refers to this round's local files, so it must go before they do.
    RLSetMessageObserver(before);
    EXPECT_EQ(files, std::vector<std::string>{std::string("ring.txt: ") + k.warning});
  }
}

TEST(SplineTextTest, ALineOfMoreThanAHundredKilometresIsRefused) {
  // Each segment is 60 km and would fit alone; the sum of 120 km is refused, and the first is not
  // kept either.
  const char* text = "0 0 0 1 0 0 60000 0 0 1 0 0\n60000 0 0 1 0 0 120000 0 0 1 0 0\n";
  cSpline line;
  EXPECT_FALSE(loadAISplineText(text, size(text), line));
  EXPECT_EQ(line.segmentCount(), 0);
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
  // The newline is at offset 24, so 25 bytes are passed: the first line with its end.
  ASSERT_TRUE(loadAISplineText(text, int32_t(std::strchr(text, '\n') - text + 1), line));
  EXPECT_EQ(line.segmentCount(), 1);
}

}  // namespace

namespace {

TEST(SplineTextTest, EachLoadGivesTheLineANewIdAndAFailedLoadKeepsIt) {
  const char* text = "0 0 0 1 0 0 10 0 0 1 0 0\n";
  cSpline a, b;
  ASSERT_TRUE(loadAISplineText(text, size(text), a));
  ASSERT_TRUE(loadAISplineText(text, size(text), b));
  EXPECT_NE(a.lineId, 0u);
  EXPECT_NE(a.lineId, b.lineId) << "the same text read twice is two lines";
  const uint32_t id = a.lineId;
  EXPECT_FALSE(loadAISplineText("words\n", 6, a));
  EXPECT_EQ(a.lineId, id);
}

}  // namespace
