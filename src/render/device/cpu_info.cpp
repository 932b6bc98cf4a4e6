#include "render/device/cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "host/os/clock.h"

namespace {

std::optional<int32_t>& clockOverride() {
  static std::optional<int32_t> mhz;
  return mhz;
}

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kTimeStampCounter = 1u << 4;

// A host clock that stands still (a test's) would hold the wait for ever.
constexpr int64_t kGiveUpNs = 1'000'000'000;

// Time-stamp cycles spent polling the host clock until `ms` milliseconds have passed
// (0: one read, the overhead); -1 when the clock does not move.
int64_t cyclesOver(int64_t ms) {
  host::os::Clock& clock = host::os::currentClock();
  host::os::Clock& guard = host::os::monotonicClock();
  int64_t span = clock.frequency() / 1000 * ms;
  int64_t giveUp = guard.counter() + kGiveUpNs;
  uint64_t before = __rdtsc();
  int64_t start = clock.counter();
  while (ms > 0 && clock.counter() - start < span) {
    if (guard.counter() > giveUp) return -1;
  }
  return int64_t(__rdtsc() - before);
}

int32_t measuredClock() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d) || !__get_cpuid(1, &a, &b, &c, &d)) return -1;
  if (!(d & kTimeStampCounter)) return -1;
  int64_t wait = cyclesOver(CpuInfo::kWaitMs);
  int64_t overhead = cyclesOver(0);
  if (wait < 0) return -1;
  return int32_t((wait - overhead) / CpuInfo::kWaitMs / 1000);
}
#else
int32_t measuredClock() { return -1; }
#endif

}  // namespace

CpuInfo::CpuInfo() : clockMHz_(clockOverride() ? *clockOverride() : measuredClock()) {}

void CpuInfo::overrideClock(std::optional<int32_t> mhz) { clockOverride() = mhz; }
