/*
 * Turns the host clock's raw counter into engine milliseconds and stopwatch seconds, as a
 * difference from a stored counter value scaled by the clock's frequency. Calendar time comes from
 * the system clock instead, and game time from an installed callback.
 */
#include "platform/timer.h"

#include <atomic>
#include <ctime>

#include "host/os/clock.h"

namespace {

// Zero until RLTimerInit runs; until then RLTimeMs counts from the counter's own origin.
std::atomic<int64_t> gTimeBase{0};
int64_t gStopwatches[kStopwatchCount];
std::atomic<RLGameTimeSource> gGameTimeSource{nullptr};

double ticksToMs(int64_t ticks, int64_t frequency) {
  return double(ticks) / double(frequency) * 1000.0;
}

}  // namespace

void RLTimerInit() { gTimeBase.store(host::os::currentClock().counter()); }

double RLTimeMs() {
  host::os::Clock& clock = host::os::currentClock();
  return ticksToMs(clock.counter() - gTimeBase.load(), clock.frequency());
}

void RLStopwatchStart(int i) {
  if (i >= 0 && i < kStopwatchCount) gStopwatches[i] = host::os::currentClock().counter();
}

double RLStopwatchSeconds(int i) {
  if (i < 0 || i >= kStopwatchCount) return 0.0;
  host::os::Clock& clock = host::os::currentClock();
  return ticksToMs(clock.counter() - gStopwatches[i], clock.frequency()) / 1000.0;
}

void RLSleep(double ms) {
  if (ms > 0) host::os::sleepMs(static_cast<int64_t>(ms));
}

double RLTime() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void RLLocalTime(int* year, int* month, int* day, int* hour, int* minute, int* second) {
  time_t now = time(nullptr);
  tm local;
  // The reentrant form fills the caller's tm, so threads share no static buffer.
  localtime_r(&now, &local);
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
  *hour = local.tm_hour;
  *minute = local.tm_min;
  *second = local.tm_sec;
}

void RLSetGameTimeSource(RLGameTimeSource source) { gGameTimeSource.store(source); }

int GameTimeMs() {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces the source.
  RLGameTimeSource source = gGameTimeSource.load();
  // In float, the field's own precision: one 0.02 s step reads as 20 ms, not 19.
  return source ? static_cast<int>(source() * 1000.0f) : 0;
}
