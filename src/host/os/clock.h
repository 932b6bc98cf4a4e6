#pragma once
#include <cstdint>

namespace host::os {

// The engine clock's source. Tests install a TestClock so that timers and
// schedulers run deterministically.
class Clock {
public:
  virtual ~Clock() = default;
  // Counter ticks and their frequency (ticks per second).
  virtual int64_t counter() = 0;
  virtual int64_t frequency() = 0;
};

// The monotonic system clock, in nanoseconds.
Clock& monotonicClock();

// The clock in force; the monotonic clock unless a test installed another.
Clock& currentClock();
// Installs a clock (nullptr restores the monotonic clock). The clock must outlive its use.
void setClock(Clock* clock);

// A clock that moves only when told to, in microsecond ticks.
class TestClock final : public Clock {
public:
  int64_t counter() override { return ticks_; }
  int64_t frequency() override { return 1'000'000; }
  void advanceMs(double ms) { ticks_ += static_cast<int64_t>(ms * 1000.0); }
  void setMs(double ms) { ticks_ = static_cast<int64_t>(ms * 1000.0); }

private:
  int64_t ticks_ = 0;
};

void sleepMs(int64_t ms);

}  // namespace host::os
