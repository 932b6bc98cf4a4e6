/*
 * Checks the order in which messages leave the queue and when the source is asked for more.
 */
#include "host/os/message_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace host::os {
namespace {

std::vector<uint32_t> takeAll() {
  std::vector<uint32_t> ids;
  Message m;
  while (takeMessage(m)) ids.push_back(m.id);
  return ids;
}

int gSourceCalls = 0;

TEST(MessageQueueTest, NextMessageGoesAheadOfTheWaitingOnes) {
  postMessage({0, 1, 0, 0});
  postMessage({0, 2, 0, 0});
  postNextMessage({0, 3, 0, 0});
  EXPECT_EQ(takeAll(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST(MessageQueueTest, SourceIsAskedOnlyWhenTheQueueIsEmpty) {
  gSourceCalls = 0;
  setMessageSource([] {
    // Posts on the first call alone; the second finds nothing, which makes takeMessage answer
    // false and ends takeAll.
    if (++gSourceCalls == 1) postMessage({0, 7, 0, 0});
  });
  postMessage({0, 5, 0, 0});
  EXPECT_EQ(takeAll(), (std::vector<uint32_t>{5, 7}));
  EXPECT_EQ(gSourceCalls, 2) << "once after 5, once finding nothing";
  // The source is shared by the whole process and would otherwise stay installed for later tests.
  setMessageSource(nullptr);
  EXPECT_TRUE(takeAll().empty());
  EXPECT_EQ(gSourceCalls, 2);
}

}  // namespace
}  // namespace host::os
