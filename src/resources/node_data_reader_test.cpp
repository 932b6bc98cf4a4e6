/*
 * Feeds hand-built blocks to the reader and compares what comes out. transcript turns a whole run
 * into one text, so a single comparison covers the kind, order and content of the items, while a
 * MessageCapture holds the warnings. The later tests step a reader by hand to try the value
 * accessors, and call floatToInt directly.
 */
#include "resources/node_data_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "testsupport/test_support.h"

namespace res {
namespace {

using crvn::test::MessageCapture;

// The size is given apart from the payload, so that a test can claim more bytes than follow. It is
// written low byte first: 7 becomes 07 00 00 00.
std::string chunk(const char* tag, const std::string& payload, uint32_t size) {
  std::string out(tag, 4);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((size >> shift) & 0xFF);
  return out + payload;
}

std::string chunk(const char* tag, const std::string& payload) {
  return chunk(tag, payload, static_cast<uint32_t>(payload.size()));
}

// What the reader hands out, one item per line: "line <text>" or "chunk <tag> <payload>".
std::string transcript(const std::string& data, uint32_t tail) {
  NodeDataReader reader(0x00010002, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
                        tail, {"ISCX", "SRCF"});
  // Must list the tags in the order given to the reader, since chunk() returns an index into that
  // order.
  static const char* const kTags[] = {"ISCX", "SRCF"};
  std::string out;
  while (reader.next()) {
    if (reader.chunk() < 0)
      out += std::string("line ") + reader.line() + "\n";
    else
      out += std::string("chunk ") + kTags[reader.chunk()] + " " +
             std::string(reinterpret_cast<const char*>(reader.payload()), reader.payloadSize()) + "\n";
  }
  return out;
}

TEST(NodeDataReaderTest, LinesAndChunksInOrder) {
  // The zero bytes need their explicit length, as a plain literal would end at the first one.
  std::string data = "flags 3\r\n" + chunk("ISCX", "ab") + std::string("\0\0", 2) + "slot 2\n" + chunk("SRCF", "") +
                     "last\n" + "tail";
  EXPECT_EQ(transcript(data, 0), "line flags 3\nchunk ISCX ab\nline slot 2\nchunk SRCF \nline last\nline tail\n");
  // The last four bytes never begin a line or a chunk.
  EXPECT_EQ(transcript(data, 4), "line flags 3\nchunk ISCX ab\nline slot 2\nchunk SRCF \nline last\n");
}

TEST(NodeDataReaderTest, DamagedDataKeepsWhatWasReadBefore) {
  struct Case {
    std::string data;
    uint32_t tail;
    std::string items;
    std::string warning;
  };
  const std::string warning = "Node 00010002: chunk ISCX runs past the end of its data";
  // In the first case 6 bytes follow the header but 7 are claimed; in the third only 5 bytes are
  // left, too few for a header. The long line has 11 + 289 = 300 characters and keeps 255, so 244
  // of the x's remain. "abc" is not read with a tail of 4, but with a tail of 2 it is read whole:
  // the tail decides where an item may start, not where it ends.
  const Case cases[] = {
      {"a 1\n" + chunk("ISCX", "xy", 7) + "b 2\n", 0, "line a 1\n", warning},
      {"a 1\n" + chunk("ISCX", "xyzw", 0xFFFFFFFF) + "b 2\n", 0, "line a 1\n", warning},
      {"a 1\nISCX\1", 0, "line a 1\n", warning},
      {"sourcefile " + std::string(289, 'x') + "\nslot 2\n", 0,
       "line sourcefile " + std::string(244, 'x') + "\nline slot 2\n", ""},
      {"abc", 4, "", ""},
      {"abc", 2, "line abc\n", ""},
      {"flags 3", 0, "line flags 3\n", ""},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so that an earlier warning can't satisfy or spoil a later
    // check.
    MessageCapture capture;
    EXPECT_EQ(transcript(c.data, c.tail), c.items) << c.data;
    if (c.warning.empty()) {
      EXPECT_TRUE(capture.messages.empty()) << c.data;
    } else {
      EXPECT_TRUE(capture.has(c.warning)) << c.data;
    }
  }
}

TEST(NodeDataReaderTest, KeysValuesAndTheRestOfALine) {
  std::string data = "FLAGS 0x10\nradius 2.5\n  sourcefile a.scx\nsourcefile \t  b c\nslot\n";
  NodeDataReader reader(1, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), 0);
  int32_t number = 7;
  float value = 0;
  ASSERT_TRUE(reader.next());
  EXPECT_TRUE(reader.keyIs("flags"));
  EXPECT_TRUE(reader.intValue(&number));
  // The integer scan accepts the hexadecimal form, so 0x10 gives 16.
  EXPECT_EQ(number, 16);
  ASSERT_TRUE(reader.next());
  EXPECT_TRUE(reader.floatValue(&value));
  EXPECT_EQ(value, 2.5f);
  ASSERT_TRUE(reader.next());
  EXPECT_TRUE(reader.keyIs("sourcefile"));
  // Ten characters cover the two blanks and "sourcefi", which leaves "le" in front of the name.
  EXPECT_STREQ(reader.restAfter(10), "le a.scx");  // the key itself is taken to begin the line
  ASSERT_TRUE(reader.next());
  EXPECT_STREQ(reader.restAfter(10), "b c");
  ASSERT_TRUE(reader.next());
  EXPECT_FALSE(reader.intValue(&number));
  // Still the value from the first line, as a key without a number leaves the field alone.
  EXPECT_EQ(number, 16);
  EXPECT_FALSE(reader.next());
}

TEST(NodeDataReaderTest, FloatsBecomeIntegersWithinRange) {
  EXPECT_EQ(floatToInt(2.9f), 2);
  EXPECT_EQ(floatToInt(-2.9f), -2);
  EXPECT_EQ(floatToInt(std::nanf("")), 0);
  // 3e9 lies above 2147483647, so it is held at that end; infinity goes the same way.
  EXPECT_EQ(floatToInt(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(floatToInt(-3e9f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(floatToInt(std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace res
