/*
 * Checks that Net_QEData and Net_QEGameEvent return what they were built with, and that reads
 * consume the appended bytes in order or not at all.
 */
#include "net/net_qe_data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(NetQEData, CapacityKindAndBoundedReads) {
  Net_QEData plain(2, nullptr);
  EXPECT_EQ(plain.capacity(), 4u);
  EXPECT_EQ(plain.kind(), 2);
  EXPECT_EQ(plain.recipients(), nullptr);
  Net_QEGameEvent event(2, std::make_unique<Net_PeerMask>(Net_PeerMask{0x5}));
  EXPECT_EQ(event.capacity(), 4u);
  EXPECT_EQ(event.kind(), 5);
  EXPECT_EQ(event.recipients()->peers, 0x5u);
  EXPECT_EQ(Net_QEData(64, nullptr).capacity(), 64u);

  // Nine bytes take in the terminating zero, so the first read leaves a complete C string. The 12
  // bytes in total exceed the capacity of 4.
  event.append("create 1", 9);
  event.append("xyz", 3);
  EXPECT_EQ(event.length(), 12u);
  char text[9];
  EXPECT_EQ(event.read(text, 9), 1);
  EXPECT_STREQ(text, "create 1");
  EXPECT_EQ(event.remaining(), 3u);
  char rest[8] = {};
  EXPECT_EQ(event.read(rest, 4), 0) << "more than remains: nothing is read";
  EXPECT_EQ(event.remaining(), 3u);
  EXPECT_EQ(event.read(rest, 3), 1);
  EXPECT_EQ(std::memcmp(rest, "xyz", 3), 0);
  EXPECT_EQ(event.remaining(), 0u);
}

}  // namespace
