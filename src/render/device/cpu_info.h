#pragma once
#include <cstdint>
#include <optional>

// The processor's clock, measured with its time-stamp counter against the host clock
// over a 50 ms busy wait when it is made. Without a time-stamp counter (or on another
// processor family) the clock is unknown.
class CpuInfo {
public:
  static constexpr int64_t kWaitMs = 50;

  CpuInfo();
  // MHz, or -1 when not known.
  int32_t clockMHz() const { return clockMHz_; }
  // Tests: every CpuInfo made while set reports this clock without measuring
  // (nullopt: measure again).
  static void overrideClock(std::optional<int32_t> mhz);

private:
  int32_t clockMHz_ = -1;
};
