/*
 * Posts messages, pumps them and compares what the translate and dispatch hooks recorded in gSeen.
 * The fixture empties the queue and gSeen before each test, since both outlive a single test.
 */
#include "platform/pump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <utility>
#include <vector>

#include "host/os/message_queue.h"

namespace {

using host::os::Message;

// What the hooks saw, in order: ('t' translated or 'd' dispatched, message id).
using Seen = std::vector<std::pair<char, uint32_t>>;
Seen gSeen;

class PumpTest : public ::testing::Test {
protected:
  void SetUp() override {
    // One pump stops at a quit message, so it takes repeated calls until 0 to empty the queue.
    while (RLPumpMessages() != 0) {
    }
    host::os::setMessageHooks([](const Message& m) { gSeen.emplace_back('t', m.id); },
                              [](const Message& m) { gSeen.emplace_back('d', m.id); });
    gSeen.clear();
  }
  void TearDown() override { host::os::setMessageHooks(nullptr, nullptr); }

  static void post(uint32_t id) {
    Message m;
    m.id = id;
    host::os::postMessage(m);
  }
};

TEST_F(PumpTest, QuitBehindTwoMessages) {
  post(0x100);
  post(0x102);
  host::os::postQuitMessage(0);
  post(0x200);
  EXPECT_EQ(RLPumpMessages(), 1);
  EXPECT_EQ(gSeen, (Seen{{'t', 0x100}, {'d', 0x100}, {'t', 0x102}, {'d', 0x102}}));
  gSeen.clear();
  EXPECT_EQ(RLPumpMessages(), 0);  // the message behind the quit stayed queued
  EXPECT_EQ(gSeen, (Seen{{'t', 0x200}, {'d', 0x200}}));
  EXPECT_EQ(RLPumpMessages(), 0);
}

TEST_F(PumpTest, TerminationSignalsBecomeTheQuitMessage) {
  for (int sig : {SIGINT, SIGTERM}) {
    post(0x100);
    // The pump in SetUp has already bound both signals, so raising one queues the quit message
    // instead of ending the process.
    raise(sig);
    EXPECT_EQ(RLPumpMessages(), 1) << sig;
    EXPECT_EQ(gSeen, (Seen{{'t', 0x100}, {'d', 0x100}}));  // queued behind what was already there
    gSeen.clear();
    EXPECT_EQ(RLPumpMessages(), 0);
  }
}

}  // namespace
