/*
 * Checks the engine clock and stopwatches under a test clock, and sleeping and calendar time
 * against the real system. The game time source is global, so its test removes the one it
 * installs.
 */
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
  // Moves the time base up to now, dropping the 266.5 ms gathered so far.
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
  // time() drops the fraction and is read separately, hence the tolerance.
  EXPECT_NEAR(RLTime(), double(time(nullptr)), 2.0);
  int y, mo, d, h, mi, s;
  RLLocalTime(&y, &mo, &d, &h, &mi, &s);
  EXPECT_GE(y, 2024);
  EXPECT_GE(mo, 1);
  EXPECT_LE(mo, 12);
  EXPECT_LE(s, 60);
}

}  // namespace

namespace {

// A global because the source is a plain function pointer, which a capturing lambda cannot become.
float gPhysicsTime = 0;

TEST(GameTimeTest, PhysicsSecondsTruncatedToMilliseconds) {
  EXPECT_EQ(GameTimeMs(), 0);  // no source yet
  RLSetGameTimeSource([] { return gPhysicsTime; });
  // Truncation goes toward zero: 1.2345 s is 1234.5 ms and reads 1234, while -1.5 ms reads -1.
  const struct {
    float seconds;
    int ms;
  } cases[] = {{0.0f, 0}, {0.02f, 20}, {1.2345f, 1234}, {0.0009f, 0}, {-0.0015f, -1}, {3600.5f, 3600500}};
  for (const auto& c : cases) {
    gPhysicsTime = c.seconds;
    EXPECT_EQ(GameTimeMs(), c.ms) << c.seconds;
  }
  RLSetGameTimeSource(nullptr);
  EXPECT_EQ(GameTimeMs(), 0);
}

}  // namespace
