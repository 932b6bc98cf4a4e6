/*
 * Pins down the text that the narrow formatter (RLFormat, RLFormatN, RLOutput) and the UTF-16 one
 * (RLWFormat, RLWFormatF) produce. Small helpers turn one call into a string, so a test is mostly
 * a list of formats and expected texts. The narrow formatter has rules of its own for text
 * padding, decimals and unknown letters, while the wide one gives printf's results for the
 * standard conversions tried here. They also differ when the buffer is short: the narrow one
 * raises a fatal error, the wide one cuts the text.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "testsupport/test_support.h"

namespace {

// Hidden from the compiler's printf checks, which would object to a missing text.
[[gnu::noinline]] const char* noText() { return nullptr; }

// Arguments go by value, so literals and arrays decay to plain pointers before they reach
// RLFormat.
template <typename... A>
std::string fmt(const char* format, A... args) {
  char buffer[kRLFormatSize];
  RLFormat(buffer, format, args...);
  return buffer;
}

TEST(RLOutputTest, IntegersAndHex) {
  // The sign counts towards the width: -0042 is five characters, with the zeros placed after the
  // sign.
  EXPECT_EQ(fmt("%05d", -42), "-0042");
  EXPECT_EQ(fmt("%5d", -42), "  -42");
  EXPECT_EQ(fmt("%d", 0), "0");
  EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
  EXPECT_EQ(fmt("%i|%3d", 7, 12345), "7|12345");
  EXPECT_EQ(fmt("%x", 255), "ff");
  EXPECT_EQ(fmt("%04X", 255), "00FF");
  EXPECT_EQ(fmt("%8x", 0xDEADBEEFu), "deadbeef");
  EXPECT_EQ(fmt("%ld %hd", 5, 6), "5 6");
}

TEST(RLOutputTest, TextCharAndPercent) {
  // Text is padded on the right, unlike the numbers above, which are padded on the left.
  EXPECT_EQ(fmt("%6s|", "ab"), "ab    |");
  EXPECT_EQ(fmt("%s", noText()), "");
  EXPECT_EQ(fmt("%3s|", noText()), "   |");
  EXPECT_EQ(fmt("[%c]", 'Q'), "[Q]");
  EXPECT_EQ(fmt("100%%"), "100%");
  // A precision cuts the text and ends the read: a four-letter tag without a terminator.
  const char tag[4] = {'P', 'H', 'Y', '2'};
  EXPECT_EQ(fmt("%.4s|%.2s|", tag, "abcd"), "PHY2|ab|");
}

TEST(RLOutputTest, UnknownConversionsAreEchoedAsText) {
  // The unknown letter itself vanishes and takes no argument; what follows is text.
  EXPECT_EQ(fmt("%-5d|%d", 3), "5d|3");
  // The q is dropped, b is copied as text, and 9 is still there for %d.
  EXPECT_EQ(fmt("a%qb%d", 9), "ab9");
  EXPECT_EQ(fmt("end%"), "end");
}

struct FloatCase {
  const char* format;
  double value;
  const char* expected;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.format << " of " << c.value; }

class RLPrintFloatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(RLPrintFloatTest, Formats) {
  const FloatCase& c = GetParam();
  EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format << " of " << c.value;
}

// A plain %f drops trailing zeros but keeps one decimal. A precision cuts digits, so 3.99 gives
// 3.9, and it stops at eight. The width covers the integer part alone: %6.1f of 3.25 is five
// spaces and 3, then .2, eight characters in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, RLPrintFloatTest,
    ::testing::Values(FloatCase{"%f", 2.5, "2.5"}, FloatCase{"%f", 2.0, "2.0"},
                      FloatCase{"%f", -0.125, "-0.125"}, FloatCase{"%.2f", 3.14159, "3.14"},
                      FloatCase{"%.0f", 2.9, "2"}, FloatCase{"%.1f", 3.99, "3.9"},
                      FloatCase{"%6.1f", 3.25, "     3.2"}, FloatCase{"%f", 3.0, "3.0"},
                      FloatCase{"%f", 0.1, "0.1"}, FloatCase{"%f", 3.25, "3.25"},
                      FloatCase{"%.12f", 1.5, "1.50000000"}, FloatCase{"%03f", 1.5, "001.5"},
                      FloatCase{"%f", 0.00000001, "0.00000001"},
                      // The cut fraction rounds up to a whole unit: carried, not "2.1".
                      FloatCase{"%f", 2.999999999, "3.0"}, FloatCase{"%.3f", 2.999999999, "3.000"},
                      FloatCase{"%f", -1.999999999, "-2.0"}, FloatCase{"%.0f", 2.999999999, "2"},
                      // The integer part clamps instead of overflowing.
                      FloatCase{"%.0f", 1e20, "2147483647"}, FloatCase{"%.0f", -1e20, "-2147483647"}));

TEST(RLOutputTest, MissingBufferOrFormatWritesNothing) {
  char buffer[8] = "keep";
  // Neither call reaches a conversion, so the empty argument list is not read.
  va_list none{};
  EXPECT_EQ(RLOutput(buffer, nullptr, none, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(RLOutput(nullptr, "x", none, 8), 0);
}

TEST(RLOutputTest, ExactFitAndOverrun) {
  char buffer[4];
  // The three letters and their terminator fill the four bytes exactly; 1234 would need five.
  RLFormatN(buffer, sizeof buffer, "%s", "abc");
  EXPECT_STREQ(buffer, "abc");
  try {
    RLFormatN(buffer, sizeof buffer, "%d", 1234);
    FAIL() << "overrun not reported";
  } catch (const crvn::test::FatalError& e) {
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(e.text, "Buffer overrun in RLOutput!");
  }
  EXPECT_THROW(RLFormatN(buffer, sizeof buffer, "abcd"), crvn::test::FatalError);
  EXPECT_THROW(RLFormatN(buffer, sizeof buffer, "%6s", "a"), crvn::test::FatalError);
}

// In a folder of its own: the real fatal path leaves a crash dump.
class RLOutputDeathTest : public crvn::test::TempFolderTest {};

// RealFatalScope sits inside the statement because that runs in the child process, where the real
// exit is wanted; 42 and its terminator need three bytes.
TEST_F(RLOutputDeathTest, OverrunEndsTheProcess) {
  EXPECT_EXIT(
      {
        crvn::test::RealFatalScope real;
        char buffer[2];
        RLFormatN(buffer, sizeof buffer, "%d", 42);
      },
      ::testing::ExitedWithCode(1), "Buffer overrun in RLOutput!");
}

std::u16string wfmt(const char16_t* format, ...) {
  char16_t buffer[256];
  va_list args;
  va_start(args, format);
  RLWFormat(buffer, 256, format, args);
  va_end(args);
  return buffer;
}

TEST(RLWFormatTest, StandardConversions) {
  EXPECT_EQ(wfmt(u"%d", -7), u"-7");
  EXPECT_EQ(wfmt(u"%.3f", 1.5), u"1.500");
  EXPECT_EQ(wfmt(u"%-4d|%04d|%+d", 5, 5, 5), u"5   |0005|+5");
  EXPECT_EQ(wfmt(u"%s and %5.2s|", u"wide", u"text"), u"wide and    te|");
  EXPECT_EQ(wfmt(u"%hs", "narrow"), u"narrow");
  EXPECT_EQ(wfmt(u"%c%%%x", u'\u00e9', 255), u"\u00e9%ff");
  EXPECT_EQ(wfmt(u"%*d", 3, 1), u"  1");
  EXPECT_EQ(wfmt(u"%g %e", 0.5, 1000.0), u"0.5 1.000000e+03");
}

// Widths and precisions past an int stop growing instead of wrapping round to small
// numbers: 2^32 + 5 is no width of five.
TEST(RLOutputTest, HugeWidthsAndPrecisionsDoNotWrap) {
  EXPECT_EQ(crvn::test::fatalText([] { fmt("%4294967301d", 7); }), "Buffer overrun in RLOutput!");
  EXPECT_EQ(crvn::test::fatalText([] { fmt("%99999999999d", 7); }), "Buffer overrun in RLOutput!");
  // Wrapped, 2^32 + 2 would give 3.25; the precision stops at eight decimals instead.
  EXPECT_EQ(fmt("%.4294967298f", 3.25), "3.25000000");
}

TEST(RLWFormatTest, HugeWidthsAreCutNotWrapped) {
  char16_t buffer[8];
  // The text is right-aligned and lies beyond the cut, so seven spaces and the terminator fill the
  // buffer.
  EXPECT_EQ(RLWFormatF(buffer, 8, u"%4294967301s", u"ab"), 7);
  EXPECT_EQ(std::u16string(buffer), u"       ");
  EXPECT_EQ(RLWFormatF(buffer, 8, u"%.4294967298s|", u"abcd"), 5);
  EXPECT_EQ(std::u16string(buffer), u"abcd|");
  // A negative * width means left alignment by its absolute value, which for INT_MIN does not fit
  // an int.
  EXPECT_EQ(RLWFormatF(buffer, 8, u"%*d", INT_MIN, 1), 7);
}

TEST(RLWFormatTest, UnknownConversionKeepsItsPercent) {
  EXPECT_EQ(wfmt(u"a%qb%d", 9), u"a%qb9");
  EXPECT_EQ(wfmt(u"100%"), u"100");
}

TEST(RLWFormatTest, TruncatesToTheBuffer) {
  char16_t buffer[4];
  // The answer counts the characters written without the terminator, not the six that were wanted.
  EXPECT_EQ(RLWFormatF(buffer, 4, u"%d", 123456), 3);
  EXPECT_EQ(std::u16string(buffer), u"123");
}

}  // namespace
