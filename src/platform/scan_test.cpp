/*
 * Feeds short texts and formats to the scanners and checks the answer as well as the stored
 * values. Some variables are preset, so that a conversion that fails or is not reached shows by
 * leaving them as they were. The last test covers the wide scanner, whose rules differ from those
 * of RLScan.
 */
#include "platform/scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RLScanTest, CountsConversions) {
  int n = 0;
  char s[16] = "";
  EXPECT_EQ(RLScan("12 abc", "%d %15s", &n, s), 2);
  EXPECT_EQ(n, 12);
  EXPECT_STREQ(s, "abc");
}

TEST(RLScanTest, IntegerForms) {
  int v = 0;
  EXPECT_EQ(RLScan("0x1F", "%d", &v), 1);
  EXPECT_EQ(v, 31);
  EXPECT_EQ(RLScan("  -42", "%d", &v), 1);
  EXPECT_EQ(v, -42);
  EXPECT_EQ(RLScan("-7", "%u", &v), 1);
  EXPECT_EQ(v, 7);
  unsigned x = 5;
  // %x insists on "0x", so x keeps its 5.
  EXPECT_EQ(RLScan("ff", "%x", &x), 0);
  EXPECT_EQ(x, 5u);
  EXPECT_EQ(RLScan("0XfF", "%X", &x), 1);
  EXPECT_EQ(x, 255u);
  EXPECT_EQ(RLScan("abc", "%d", &v), 0);
}

TEST(RLScanTest, FloatForms) {
  float f = 0;
  EXPECT_EQ(RLScan("3.75x", "%f", &f), 1);
  EXPECT_FLOAT_EQ(f, 3.75f);
  // A digit must come before the point.
  EXPECT_EQ(RLScan(".5", "%f", &f), 0);
  EXPECT_EQ(RLScan("-2.5e3", "%f", &f), 1);
  EXPECT_FLOAT_EQ(f, -2.5f);  // no exponent
  EXPECT_EQ(RLScan("1.23456", "%.2f", &f), 1);
  EXPECT_FLOAT_EQ(f, 1.23f);  // further decimals are skipped
  int i = 0;
  // %.1f also uses up the decimals it ignores; otherwise %d would read 99.
  EXPECT_EQ(RLScan("1.999 7", "%.1f %d", &f, &i), 2);
  EXPECT_EQ(i, 7);
}

TEST(RLScanTest, SuppressionAndConsumedCount) {
  int v = 0;
  // A suppressed conversion counts, unlike in the standard scanf.
  EXPECT_EQ(RLScan("a=5", "a=%*d"), 1);
  EXPECT_EQ(RLScan("abc def", "%*s%#"), 3);
  // The "%#" works from any place in the format, even ahead of the conversions.
  EXPECT_EQ(RLScan("abc", "%#%*s"), 3);
  EXPECT_EQ(RLScan("12 34", "%d%#", &v), 2);
  EXPECT_EQ(RLScan("x", "%d%#", &v), 0);
}

TEST(RLScanTest, TextStopsAtWidthSpaceOrNextFormatCharacter) {
  char a[8], b[8];
  EXPECT_EQ(RLScan("front,rear", "%7s,%7s", a, b), 2);
  EXPECT_STREQ(a, "front");
  EXPECT_STREQ(b, "rear");
  // The width ends the first text after 3 characters and the second goes on from there.
  EXPECT_EQ(RLScan("abcdefgh", "%3s%7s", a, b), 2);
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "defgh");
  char c = 0;
  EXPECT_EQ(RLScan(" q", "%c", &c), 1);
  EXPECT_EQ(c, ' ');
}

TEST(RLScanTest, MismatchLeavesLaterPointersUntouched) {
  int a = 1, b = 2;
  // The literal comma fails against ";", so the second conversion is not reached.
  EXPECT_EQ(RLScan("5;6", "%d,%d", &a, &b), 1);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(RLScan(nullptr, "%d", &a), 0);
  EXPECT_EQ(RLScan("1", "", &a), 0);
  EXPECT_EQ(RLScan("1", nullptr, &a), 0);
  EXPECT_EQ(RLScan("9", "%k%d", &a), 1);  // unknown letter: nothing converted or counted
  EXPECT_EQ(a, 9);
}

// A width past an int stops growing instead of wrapping round: 2^32 + 2 is no width
// of two.
TEST(RLScanTest, HugeWidthsDoNotWrap) {
  char s[8] = "";
  EXPECT_EQ(RLScan("abcd", "%4294967298s", s), 1);
  EXPECT_STREQ(s, "abcd");
  float f = 0;
  EXPECT_EQ(RLScan("1.2345", "%.4294967298f", &f), 1);
  EXPECT_FLOAT_EQ(f, 1.2345f);
  int i = 0;
  EXPECT_EQ(RLWScan(u"1234", u"%4294967298d", &i), 1);
  EXPECT_EQ(i, 1234);
}

TEST(RLScanTest, IntAndFloatShortcuts) {
  EXPECT_EQ(RLScanInt("0x10"), 16);
  EXPECT_EQ(RLScanInt("junk"), 0);
  EXPECT_FLOAT_EQ(RLScanFloat("2.25"), 2.25f);
  EXPECT_FLOAT_EQ(RLScanFloat(""), 0.0f);
}

TEST(RLWScanTest, StandardConversions) {
  int i = 0;
  float f = 0;
  char16_t s[16];
  // The wide %f takes an exponent: 1.5e1 is 15.
  EXPECT_EQ(RLWScan(u" 42 1.5e1 word", u"%d %f %15ls", &i, &f, s), 3);
  EXPECT_EQ(i, 42);
  EXPECT_FLOAT_EQ(f, 15.0f);
  EXPECT_EQ(std::u16string(s), u"word");
  EXPECT_EQ(RLWScan(u"abc", u"%d", &i), 0);
  // A text that ends before the first conversion answers -1 here, where RLScan answers 0.
  EXPECT_EQ(RLWScan(u"", u"%d", &i), -1);
  EXPECT_EQ(RLWScan(u"0x1f", u"%x", &i), 1);
  EXPECT_EQ(i, 31);
}

}  // namespace
