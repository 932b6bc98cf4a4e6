/*
 * Checks the text channel and the debug record hand-off beneath it. Captured messages show what a
 * channel emits, while a live viewer object shows what reaches a receiver and what a sender gets
 * back: 0 when the record was placed, -1 when it was not.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host/os/debug_output.h"
#include "testsupport/test_support.h"

namespace {

using crvn::test::MessageCapture;

TEST(RLChannelTest, OpenPrintClose) {
  MessageCapture capture;
  RLChannel channel;
  EXPECT_FALSE(channel.isOpen());
  EXPECT_EQ(channel.open("ResourceEngine"), 0);
  EXPECT_EQ(channel.open("other"), -1);
  EXPECT_STREQ(channel.name(), "ResourceEngine");
  // A null text counts as success but records nothing, which is why two texts are expected below
  // for three calls.
  EXPECT_EQ(channel.print(nullptr), 0);
  EXPECT_EQ(channel.printInt(-5), 0);
  EXPECT_EQ(channel.printf("%s=%d", "nodes", 3), 0);
  ASSERT_EQ(capture.channelTexts.size(), 2u);
  EXPECT_EQ(capture.channelTexts[0].channel, "ResourceEngine");
  EXPECT_EQ(capture.channelTexts[0].text, "-5");
  EXPECT_EQ(capture.channelTexts[1].text, "nodes=3");
  channel.close();
  channel.close();
  EXPECT_FALSE(channel.isOpen());
}

TEST(RLChannelTest, PrintfOverrunIsFatal) {
  RLChannel channel;
  channel.open("debug");
  std::string big(1100, 'x');
  EXPECT_THROW(channel.printf("%s", big.c_str()), crvn::test::FatalError);
}

TEST(DbwinTest, NoViewerAnswersMinusOne) { EXPECT_EQ(DbwinSend("debug", "nobody listens"), -1); }

TEST(DbwinTest, ViewerReceivesTheRecordCut) {
  host::os::DebugViewer viewer;
  ASSERT_TRUE(viewer.ok());
  RLChannel channel;
  channel.open("debug");
  std::string text(2000, 'a');
  // Index 1022 is the last character of a cut to 1023, so the marker there shows where the text
  // ends.
  text[1022] = 'Z';
  // The lambda borrows the channel and the text by reference, so the join below must come before
  // either goes away.
  std::thread sender([&] { channel.print(text.c_str()); });
  host::os::DebugViewer::Record record;
  ASSERT_TRUE(viewer.receive(record, 2000));
  sender.join();
  EXPECT_EQ(record.processId, uint32_t(getpid()));
  EXPECT_EQ(record.channel, "debug");
  ASSERT_EQ(record.text.size(), 1023u);
  EXPECT_EQ(record.text.back(), 'Z');
  // The viewer freed the buffer: a second text goes through too.
  EXPECT_EQ(DbwinSend("net", "second"), 0);
  ASSERT_TRUE(viewer.receive(record, 2000));
  EXPECT_EQ(record.text, "second");
}

TEST(DbwinTest, ViewerThatStopsTakingRecordsBoundsTheWait) {
  host::os::DebugViewer viewer;
  ASSERT_TRUE(viewer.ok());
  EXPECT_EQ(DbwinSend("debug", "first"), 0);
  // The viewer never takes the first record: the sender gives up instead of waiting.
  EXPECT_EQ(DbwinSend("debug", "second"), -1);
}

}  // namespace
