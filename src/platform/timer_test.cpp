#include "platform/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "testsupport/test_support.h"

namespace {

TEST(TimerTest, TestClockDrivesEngineTime) {
  crvn::test::ScopedTestClock clock;
  EXPECT_DOUBLE_EQ(RLTimeMs(), 0.0);
  clock.advanceMs(16.5);
  EXPECT_DOUBLE_EQ(RLTimeMs(), 16.5);
  RLStopwatchStart(7);
  clock.advanceMs(250);
  EXPECT_DOUBLE_EQ(RLStopwatchSeconds(7), 0.25);
  EXPECT_DOUBLE_EQ(RLStopwatchSeconds(16), 0.0);
  RLTimerInit();
  EXPECT_DOUBLE_EQ(RLTimeMs(), 0.0);
}

TEST(TimerTest, SleepTruncatesAndIgnoresNegative) {
  auto elapsedMs = [](double ms) {
    auto start = std::chrono::steady_clock::now();
    RLSleep(ms);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  EXPECT_LT(elapsedMs(-50), 5.0);
  EXPECT_GE(elapsedMs(2.9), 2.0);
}

TEST(TimerTest, CalendarAgreesWithTheSystem) {
  EXPECT_NEAR(RLTime(), double(time(nullptr)), 2.0);
  int y, mo, d, h, mi, s;
  RLLocalTime(&y, &mo, &d, &h, &mi, &s);
  EXPECT_GE(y, 2024);
  EXPECT_GE(mo, 1);
  EXPECT_LE(mo, 12);
  EXPECT_LE(s, 60);
}

}  // namespace
