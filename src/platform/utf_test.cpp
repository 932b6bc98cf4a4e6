/*
 * Checks both conversions and the owning class with tables of inputs and exact results. Two
 * helpers run a conversion into a buffer filled with '#' and longer than allowed, so that a write
 * past the limit shows up as a changed filler.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string toUtf8(const std::u16string& wide, int size) {
  // The eight spare bytes keep the string larger than the size passed on, so out[size] exists even
  // for size 0.
  std::string out(size_t(size) + 8, '#');
  int n = WideToUtf8(out.data(), wide.c_str(), size);
  EXPECT_LE(n, size);
  // Nothing was written, not even a terminator, so this must differ from an empty text and must
  // return before n - 1 is used.
  if (n == 0) return "<none>";
  EXPECT_EQ(out[size_t(n) - 1], 0) << "terminated";
  EXPECT_EQ(out[size_t(size)], '#') << "nothing past the size";
  return out.substr(0, size_t(n) - 1);
}

std::u16string toWide(const std::string& utf8) {
  // Each byte yields at most one unit (four bytes make two), so the extra last unit must keep its
  // filler.
  std::vector<char16_t> out(utf8.size() + 1, u'#');
  int n = Utf8ToWide(out.data(), utf8.data(), int(utf8.size()));
  EXPECT_EQ(out[utf8.size()], u'#');
  return std::u16string(out.data(), size_t(n));
}

TEST(UtfTest, WideToUtf8) {
  struct Case {
    const char* what;
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {"one, two and three bytes", u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone low surrogate", u"a\xDC00" u"b", "a\xED\xB0\x80" "b"},
      {"high surrogate before a letter", u"\xD800x", "\xED\xA0\x80x"},
      {"high surrogate at the end", u"ab\xD83D", "ab"},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    // The counting run must match the written text plus its terminator, also where a trailing high
    // surrogate is dropped.
    EXPECT_EQ(WideToUtf8(nullptr, c.wide.c_str(), 0), int(c.utf8.size()) + 1) << c.what;
    EXPECT_EQ(toUtf8(c.wide, 64), c.utf8) << c.what;
  }
  // 1 + 2 + 3 bytes and the terminator.
  EXPECT_EQ(WideToUtf8(nullptr, u"A\u00E9\u20AC", 0), 7);
}

TEST(UtfTest, WideToUtf8StopsBeforeACharacterThatDoesNotFit) {
  const std::u16string wide = u"a\u20ACb";  // 1 + 3 + 1 bytes
  EXPECT_EQ(toUtf8(wide, 7), "a\xE2\x82\xAC" "b");
  EXPECT_EQ(toUtf8(wide, 6), "a\xE2\x82\xAC" "b");
  // After four bytes, 'b' would need the fifth, which the terminator takes.
  EXPECT_EQ(toUtf8(wide, 5), "a\xE2\x82\xAC");
  // 1 + 3 reaches the size of 4, so the three-byte character is left out whole rather than cut.
  EXPECT_EQ(toUtf8(wide, 4), "a");
  EXPECT_EQ(toUtf8(wide, 1), "");
  EXPECT_EQ(toUtf8(wide, 0), "<none>");
}

TEST(UtfTest, Utf8ToWide) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"four bytes make a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"mixed", "A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
      {"zero byte converts", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"overlong two bytes", "x\xC0\x80", u"x"},
      {"overlong three bytes", "x\xE0\x9F\xBF", u"x"},
      {"overlong four bytes", "x\xF0\x8F\xBF\xBF", u"x"},
      {"surrogate form", "x\xED\xA0\x80y", u"x"},
      {"above U+10FFFF", "x\xF4\x90\x80\x80", u"x"},
      {"lead byte F5", "x\xF5\x80\x80\x80", u"x"},
      {"lone continuation byte", "x\x80y", u"x"},
      {"missing continuation", "x\xC3y", u"x"},
      {"sequence past the end", "x\xE2\x82", u"x"},
  };
  for (const Case& c : cases) EXPECT_EQ(toWide(c.utf8), c.wide) << c.what;
}

TEST(UtfTest, Utf8TextKeepsOneExactCopy) {
  Utf8Text holder(u"caf\u00E9");
  EXPECT_STREQ(holder.text(), "caf\xC3\xA9");
  EXPECT_STREQ(holder.WideToUtf8Alloc(u"\u20AC"), "\xE2\x82\xAC");  // the earlier text is freed
  EXPECT_EQ(holder.WideToUtf8Alloc(nullptr), nullptr);
  EXPECT_EQ(holder.text(), nullptr);
}

}  // namespace
