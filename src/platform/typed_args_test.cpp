/*
 * Pins the byte layout of the tagged list, then reads lists back with matching, mismatched and
 * skipped targets. The last test feeds cut and damaged lists to the static get, which has to stop
 * inside the given size and answer the values that were whole.
 */
#include "platform/typed_args.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const TypedArgs& args) { return Bytes(args.buffer(), args.buffer() + args.size()); }

TEST(TypedArgsTest, Layout) {
  TypedArgs args;
  args.build("ifs", 7, 1.5, "ab");
  // 1.5 as a float is 0x3FC00000, low byte first; "ab" is padded to 4 bytes and the last 0 is the
  // end tag.
  EXPECT_EQ(bytesOf(args), (Bytes{1, 7, 0, 0, 0, 2, 0, 0, 0xC0, 0x3F, 4, 4, 0, 0, 0, 'a', 'b', 0, 0, 0}));
  args.build("d-bw s", 0.5, 300, -2, "abcd");  // '-' and ' ' take no value
  EXPECT_EQ(bytesOf(args), (Bytes{3, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 5, 44, 6, 0xFE, 0xFF,  //
                                  4, 8, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0, 0}));
  args.free();
  EXPECT_EQ(args.size(), 0u);
  EXPECT_EQ(args.buffer(), nullptr);
}

TEST(TypedArgsTest, GetReadsInOrderAndStopsAtTheFirstMismatch) {
  TypedArgs args;
  args.build("ifs", 7, 1.5, "ab");
  int32_t i = 0, j = 0;
  // The second i meets the tag of the float, so reading stops and j keeps its 0.
  EXPECT_EQ(args.get("ii", &i, &j), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(j, 0);

  float f = 0;
  char text[8] = "zzzzzzz";
  EXPECT_EQ(args.get("ifs", nullptr, &f, text), 3);
  EXPECT_EQ(f, 1.5f);
  EXPECT_STREQ(text, "ab");
  char small[2];
  EXPECT_EQ(args.get("ifs", nullptr, nullptr, small), 3);
  EXPECT_STREQ(small, "a");
  // The fourth letter finds the end tag, so f is not written again.
  EXPECT_EQ(args.get("ifsf", &i, &f, text, &f), 3);  // the end tag

  TypedArgs twelve;
  twelve.build("ffffffffffff", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.25f);
  float state[16] = {};
  double extra = -1;
  // Sixteen letters meet twelve values: the read ends at the end tag and the later targets stay as
  // they were.
  EXPECT_EQ(twelve.get("fffffffffffffffd", &state[0], &state[1], &state[2], &state[3], &state[4], &state[5],
                       &state[6], &state[7], &state[8], &state[9], &state[10], &state[11], &state[12],
                       &state[13], &state[14], &extra),
            12);
  EXPECT_EQ(state[11], 12.25f);
  EXPECT_EQ(extra, -1);

  TypedArgs bytes;
  bytes.build("bw", 200, 40000);
  uint8_t b = 0;
  uint16_t w = 0;
  EXPECT_EQ(bytes.get("bw", &b, &w), 2);
  EXPECT_EQ(b, 200);
  EXPECT_EQ(w, 40000);
}

TEST(TypedArgsTest, ListsFromOutsideStayWithinTheirSize) {
  crvn::test::MessageCapture capture;
  TypedArgs args;
  args.build("ids", 7, 2.5, "hello");
  const Bytes whole = bytesOf(args);
  int32_t i = 0;
  double d = 0;
  char text[16];
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // Each cut copy lies in a buffer of exactly its size, so a read past it is seen.
    std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
    int read = TypedArgs::get(part.data(), part.size(), "ids", &i, &d, text);
    // The integer fills bytes 0 to 4, the double 5 to 13 and the text 14 to 26, so a value counts
    // once the cut reaches its end: 5, 14 and 27.
    EXPECT_EQ(read, cut < 5 ? 0 : cut < 14 ? 1 : cut < 27 ? 2 : 3) << "cut " << cut;
  }
  EXPECT_FALSE(capture.messages.empty());

  Bytes broken = whole;
  // Byte 16 is the second byte of the length, which turns 8 into 0x4008, or 16392.
  broken[16] = 0x40;  // a text length far past the end
  EXPECT_EQ(TypedArgs::get(broken.data(), broken.size(), "ids", &i, &d, text), 2);
  // The four text bytes hold no zero; the end tag behind them must not pass for the terminator.
  Bytes unterminated{4, 4, 0, 0, 0, 'a', 'b', 'c', 'd', 0};
  EXPECT_EQ(TypedArgs::get(unterminated.data(), unterminated.size(), "s", text), 0);
  EXPECT_EQ(TypedArgs().get("i", &i), 0);
}

}  // namespace
