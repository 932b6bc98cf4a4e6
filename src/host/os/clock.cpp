/*
 * Provides the replaceable engine clock, which falls back to the system's monotonic clock, and a
 * sleep that always uses real time.
 */
#include "host/os/clock.h"

#include <atomic>
#include <ctime>

namespace host::os {
namespace {

class MonotonicClock final : public Clock {
public:
  int64_t counter() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }
  int64_t frequency() override { return 1'000'000'000; }
};

std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& monotonicClock() {
  static MonotonicClock clock;
  return clock;
}

Clock& currentClock() {
  Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : monotonicClock();
}

void setClock(Clock* clock) { installed.store(clock, std::memory_order_release); }

void sleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  // When a signal interrupts the sleep, nanosleep stores the time left in ts, so the next round
  // waits only for the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace host::os
