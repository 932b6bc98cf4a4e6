/*
 * Checks the byte order and round trips at an odd address, then the block helpers, all inside one
 * small buffer whose regions are reused once checked.
 */
#include "platform/endian.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(EndianTest, StoresAndLoadsAtAnyAddress) {
  uint8_t buffer[16] = {};
  uint8_t* odd = buffer + 1;
  WriteU32LE(odd, 0x11223344u);
  EXPECT_EQ(Bytes(odd, odd + 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(ReadU32LE(odd), 0x11223344u);
  EXPECT_EQ(ReadU16LE(odd + 1), 0x2233u);

  WriteF32LE(odd + 4, -2.0f);
  // -2.0f is 0xC0000000, so its one nonzero byte comes last.
  EXPECT_EQ(Bytes(odd + 4, odd + 8), (Bytes{0, 0, 0, 0xC0}));
  EXPECT_EQ(ReadF32LE(odd + 4), -2.0f);

  WriteF64LE(odd + 5, 0.5);
  EXPECT_EQ(ReadU64LE(odd + 5), 0x3FE0000000000000ull);
  EXPECT_EQ(ReadF64LE(odd + 5), 0.5);

  RLCopyBytes(buffer + 10, odd, 4);
  EXPECT_EQ(ReadU32LE(buffer + 10), 0x11223344u);
  RLZero(buffer, sizeof buffer);
  EXPECT_EQ(Bytes(buffer, buffer + 16), Bytes(16, 0));
}

}  // namespace
