/*
 * Checks the 8-bit and 16-bit string functions on short literals, with attention to full buffers
 * and missing texts. Search results are compared as pointers into the searched text. Functions
 * that write in place get a char array, since a literal must not be changed.
 */
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RLStringsTest, BoundedCopyAndAppend) {
  char target[6];
  // The fill makes it visible whether a call wrote anything.
  memset(target, 'x', sizeof target);
  RLStrCopyN(target, nullptr, 6);
  EXPECT_EQ(target[0], 'x');  // untouched, not even terminated
  RLStrCopyN(target, "abcdefgh", 6);
  EXPECT_STREQ(target, "abcde");
  RLStrCopyN(target, "ab", 6);
  // Two of the 6 bytes are used, so "cde" and the terminator fit; the next append finds no room.
  RLStrCatN(target, "cdefg", 6);
  EXPECT_STREQ(target, "abcde");
  RLStrCatN(target, "z", 6);
  EXPECT_STREQ(target, "abcde");
}

TEST(RLStringsTest, Compare) {
  EXPECT_EQ(RLStrCmp("ABC", "abd", true), -1);
  EXPECT_EQ(RLStrCmp("ABC", "abc", true), 0);
  EXPECT_EQ(RLStrCmp("ABC", "abc", false), -1);
  EXPECT_EQ(RLStrCmp(nullptr, nullptr, false), 0);
  EXPECT_NE(RLStrCmp("a", nullptr, false), 0);
  EXPECT_NE(RLStrCmp(nullptr, "a", false), 0);
  EXPECT_EQ(RLStrCmp("\xC3", "a", false), -1);  // bytes from 128 order before ASCII
  EXPECT_EQ(RLStrCmp("ab", "abc", false), -1);
}

TEST(RLStringsTest, SearchAndCase) {
  const char* t = "a/b/c";
  EXPECT_EQ(RLStrChr(t, '/'), t + 1);
  EXPECT_EQ(RLStrChr(t, 0), t + 5);
  EXPECT_EQ(RLStrRChr(t, '/'), t + 3);
  EXPECT_EQ(RLStrChr(t, 'z'), nullptr);
  EXPECT_EQ(RLStrStr(t, ""), t);
  EXPECT_EQ(RLStrStr(t, "b/"), t + 2);
  char lower[] = "MiXeD\xC9";
  EXPECT_STREQ(RLStrLower(lower), "mixed\xC9");
  const char16_t* w = u"x.y.z";
  EXPECT_EQ(RLWStrRChr(w, u'.'), w + 3);
  EXPECT_EQ(RLWStrRChr(w, u'q'), nullptr);
}

TEST(RLStringsTest, Tokens) {
  char text[] = "  one, two,,three ";
  char* cursor = nullptr;
  EXPECT_STREQ(RLStrTok(text, " ,", &cursor), "one");
  EXPECT_STREQ(RLStrTok(nullptr, " ,", &cursor), "two");
  // The two commas count as one gap.
  EXPECT_STREQ(RLStrTok(nullptr, " ,", &cursor), "three");
  EXPECT_EQ(RLStrTok(nullptr, " ,", &cursor), nullptr);
}

TEST(RLStringsTest, ReadLines) {
  const char* src = "a\r\nb";
  char line[8];
  // "\r" and "\n" each end a line, so "a\r\nb" reads as "a", an empty line and "b".
  int used = RLReadLineTrim(line, src, 4);
  EXPECT_EQ(used, 2);
  EXPECT_STREQ(line, "a");
  used += RLReadLineTrim(line, src + used, 4 - used);
  EXPECT_EQ(used, 3);
  EXPECT_STREQ(line, "");
  // One byte is left and length runs out before a stopping byte, so the answer is 1, not 2.
  EXPECT_EQ(RLReadLineTrim(line, src + used, 4 - used), 1);
  EXPECT_STREQ(line, "b");

  EXPECT_EQ(RLReadLine(line, "xy\nz", 4), 3);
  EXPECT_STREQ(line, "xy\n");
  EXPECT_EQ(RLReadLine(nullptr, "xyz", 2), 2);
  EXPECT_EQ(RLReadLine(line, "q", 5), 1);
}

}  // namespace
