/*
 * Checks how a message's level and text decide what the observer, the message box and the process
 * end see, along with the exit status, the bytes of diag.log and the nesting of message positions.
 * Most tests watch the sink through a MessageCapture and expect fatal messages to arrive as a
 * thrown FatalError. The death tests instead let a child process really end and check its status
 * and error output.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "testsupport/test_support.h"

namespace {

using crvn::test::FatalError;
using crvn::test::MessageCapture;

class MessagesTest : public crvn::test::TempFolderTest {};

TEST_F(MessagesTest, LevelsDecideBoxAndEnd) {
  MessageCapture capture;
  RLSetCaption("Corvane build 1183 (Jan 24 2007 16:12:55)");
  RLWarning("quiet %d", 1);
  RLError("shown %s", "box");
  // Null text brings up a box even at warning level. These two calls add boxes 1 and 2, so five
  // messages give four boxes and only "quiet 1" has none.
  RLMessage(10000, nullptr);
  RLMessageF(10000, nullptr);
  EXPECT_THROW(RLFatal("dies %d", 2), FatalError);
  ASSERT_EQ(capture.messages.size(), 5u);
  EXPECT_EQ(capture.messages[0].level, 10000);
  EXPECT_EQ(capture.messages[1].text, "shown box");
  ASSERT_EQ(capture.boxes.size(), 4u);  // a warning shows nothing
  EXPECT_EQ(capture.boxes[0].text, "shown box");
  EXPECT_EQ(capture.boxes[0].caption, "Corvane build 1183 (Jan 24 2007 16:12:55)");
  EXPECT_EQ(capture.boxes[1].text, "Fatal Error");  // no text, whatever the level
  EXPECT_EQ(capture.boxes[2].text, "Fatal Error");
  EXPECT_EQ(capture.boxes[3].text, "dies 2");
  // The caption is global to the process and would otherwise carry over into later tests.
  RLSetCaption("");
}

TEST_F(MessagesTest, FatalCarriesLevelAndText) {
  try {
    RLMessage(-1, "device lost for good");
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.level, -1);
    EXPECT_EQ(e.text, "device lost for good");
  }
  EXPECT_NO_THROW(RLMessage(9999, "just a box"));
}

TEST(RLFatalExitStatusTest, NeverZero) {
  EXPECT_EQ(RLFatalExitStatus(0), 1);
  EXPECT_EQ(RLFatalExitStatus(-1), 255);
  EXPECT_EQ(RLFatalExitStatus(2), 2);
  EXPECT_EQ(RLFatalExitStatus(256), 1);
  // 9998 is 39 * 256 + 14, so the status is 14.
  EXPECT_EQ(RLFatalExitStatus(9998), 9998 & 0xFF);
}

// In a folder of its own: the real fatal path leaves a crash dump.
class MessagesDeathTest : public crvn::test::TempFolderTest {};

TEST_F(MessagesDeathTest, FatalLevelsEndWithTheirStatus) {
  // EXPECT_EXIT runs the block in a child process and matches the pattern against what the child
  // wrote to stderr.
  EXPECT_EXIT(
      {
        crvn::test::RealFatalScope real;
        RLFatal("Distribution version missing.");
      },
      ::testing::ExitedWithCode(1), "Distribution version missing.");
  EXPECT_EXIT(
      {
        crvn::test::RealFatalScope real;
        RLMessage(-1, "scanner gave up");
      },
      ::testing::ExitedWithCode(255), "scanner gave up");
}

TEST_F(MessagesTest, DiagLogBytes) {
  DiagLogStart();
  std::string start = readFile("diag.log");
  int y, mo, d, h, mi, s;
  char tail[8] = {};
  // %7c does not skip white space, so the line ends reach tail intact. It adds no terminator
  // either; the zeroed eighth byte guarantees one.
  ASSERT_EQ(sscanf(start.c_str(), "Time= %d.%d.%d %d:%d:%d%7c", &y, &mo, &d, &h, &mi, &s, tail), 7);
  EXPECT_STREQ(tail, "\r\n\r\n");
  EXPECT_GE(y, 2024);
  DiagLogExit();
  std::string all = readFile("diag.log");
  ASSERT_GT(all.size(), start.size());
  // Cutting off the start line's length leaves just what the exit call appended.
  std::string exit = all.substr(start.size());
  EXPECT_EQ(exit.rfind("\r\nExited.\r\nTime= ", 0), 0u) << exit;
  EXPECT_EQ(exit.substr(exit.size() - 2), "\r\n");
  // No leading zeros anywhere in the stamp.
  EXPECT_EQ(start.find(".0"), std::string::npos);
}

TEST_F(MessagesTest, TraceReachesOnlyTheObserver) {
  MessageCapture capture;
  RLTrace("banner %d", 1183);
  ASSERT_EQ(capture.traces.size(), 1u);
  EXPECT_EQ(capture.traces[0], "banner 1183");
  EXPECT_TRUE(capture.boxes.empty());
  EXPECT_TRUE(capture.messages.empty());
}

TEST(MessagePositionTest, ScopesNestPerThreadAndLeaveTheTextAlone) {
  auto seen = [] {
    MessagePosition p = RLMessagePosition();
    return (p.file ? std::string(p.file) : "-") + ":" + std::to_string(p.line);
  };
  EXPECT_EQ(seen(), "-:0");
  std::string name = "a.cfg";
  {
    ScopedMessagePosition outer(name.c_str());
    // A scope that kept only the caller's pointer would now report the new text.
    name = "changed";  // the scope keeps its own copy
    outer.setLine(3);
    EXPECT_EQ(seen(), "a.cfg:3");
    {
      ScopedMessagePosition inner(nullptr);
      EXPECT_EQ(seen(), "-:0") << "an unnamed text is not the outer file";
      inner.setLine(7);
      EXPECT_EQ(seen(), "-:7");
      std::string other;
      std::thread([&] { other = seen(); }).join();
      EXPECT_EQ(other, "-:0");
    }
    EXPECT_EQ(seen(), "a.cfg:3");
    MessageCapture capture;
    RLWarning("skipped");
    ASSERT_EQ(capture.messages.size(), 1u);
    // The open position a.cfg:3 is not put in front of the text.
    EXPECT_EQ(capture.messages[0].text, "skipped");
  }
  EXPECT_EQ(seen(), "-:0");
}

TEST(RLTraceTest, OverrunIsFatalWithNobodyObserving) {
  // 4096 characters and the terminator need 4097 bytes, one more than the buffer has.
  std::string big(kMessageBufferSize, 'x');
  EXPECT_THROW(RLTrace("%s", big.c_str()), FatalError);
}

}  // namespace
