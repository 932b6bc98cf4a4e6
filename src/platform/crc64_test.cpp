/*
 * Pins exact checksum values and checks that taking a result leaves the running value alone, so
 * that a message fed in pieces equals the same message fed whole.
 */
#include "platform/crc64.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint64_t crcOf(const char* text, int fillerWords) {
  Crc64 crc;
  crc.init();
  crc.update(text, strlen(text));
  return crc.finish(fillerWords);
}

// Pinned once from this implementation: a change here breaks LAN discovery with
// every other instance.
TEST(Crc64Test, KnownValues) {
  // No bits are fed, so the start value comes back.
  EXPECT_EQ(crcOf("", 0), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(crcOf("", 64), 0x73CE4F9F155A3FB2ull);
  EXPECT_EQ(crcOf("123456789", 0), 0x2BD7259D2BEDFC29ull);
  EXPECT_EQ(crcOf("123456789", 64), 0x417288C92A3C530Cull);
  // Without init the member initialiser gives the same start. The fold of the value above:
  // 0x417288C9 ^ 0x2A3C530C = 0x6B4EDBC5.
  Crc64 crc;
  crc.update("123456789", 9);
  EXPECT_EQ(crc.finish32(64), 0x6B4EDBC5u);
}

TEST(Crc64Test, FinishKeepsTheRunningRegister) {
  Crc64 split;
  split.init();
  split.update("12345", 5);
  const uint64_t first = split.finish(64);
  EXPECT_EQ(split.finish(64), first);
  split.update("6789", 4);
  EXPECT_EQ(split.finish(64), crcOf("123456789", 64));
  const uint64_t value = split.finish(3);
  EXPECT_EQ(split.finish32(3), uint32_t(value >> 32) ^ uint32_t(value));
  EXPECT_NE(crcOf("123456788", 64), crcOf("123456789", 64));
}

}  // namespace
