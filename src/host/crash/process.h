#pragma once
#include <sys/utsname.h>

#include <cstdint>

namespace host::crash {

// Facts about the process and the machine that the crash path reports but may not
// ask for after a fault (their calls are not async-signal-safe), taken at start-up.
struct SystemFacts {
  uint32_t processors = 0;
  uint32_t pageSize = 4096;
  // Local time minus UTC in seconds, as it was at start-up.
  int64_t utcOffset = 0;
  utsname system{};
  uint32_t cpuVendor[3] = {};
  uint32_t cpuVersion = 0;
  uint32_t cpuFeatures = 0;
  uint32_t cpuExtendedFeatures = 0;
};

// Takes the facts (again); call before any fault can come.
void prepareProcess();
const SystemFacts& systemFacts();

// Local year, month (1-12), day, hour, minute, second, async-signal-safe.
void localTimeNow(int fields[6]);
// The calendar fields of a count of seconds since 1970-01-01 (proleptic Gregorian).
void calendarOf(int64_t seconds, int fields[6]);

}  // namespace host::crash
