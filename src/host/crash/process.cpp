/*
 * Collects machine facts into gFacts while ordinary calls are still allowed, so that later readers
 * need only memory, a clock read and arithmetic. Until prepareProcess has run, gFacts holds its
 * defaults and local time comes out as UTC. calendarOf depends on no state and can be used at any
 * time.
 */
#include "host/crash/process.h"

#include <cpuid.h>
#include <unistd.h>

#include <ctime>

namespace host::crash {
namespace {

SystemFacts gFacts;

}  // namespace

void prepareProcess() {
  SystemFacts facts;
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  facts.processors = processors > 0 ? static_cast<uint32_t>(processors) : 1;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) facts.pageSize = static_cast<uint32_t>(page);
  time_t now = time(nullptr);
  tm local;
  if (localtime_r(&now, &local)) facts.utcOffset = local.tm_gmtoff;
  uname(&facts.system);
  unsigned a, b, c, d;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    // CPUID leaf 0 gives the vendor text in the order EBX, EDX, ECX; stored so, the twelve bytes
    // read straight through.
    facts.cpuVendor[0] = b;
    facts.cpuVendor[1] = d;
    facts.cpuVendor[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    facts.cpuVersion = a;
    facts.cpuFeatures = d;
  }
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) facts.cpuExtendedFeatures = c;
  gFacts = facts;
}

const SystemFacts& systemFacts() { return gFacts; }

void calendarOf(int64_t seconds, int fields[6]) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a step down: -1 gives day 0 and rest
  // -1, corrected to day -1 and 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to civil date, counting in 400-year eras from 0000-03-01.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t dayOfEra = z - era * 146097;
  // Takes the leap days out before dividing by 365. For 1970-01-01, z is 719468, era 4, dayOfEra
  // 135080 and yearOfEra 369; dayOfYear 306 then gives mp 10, so day 1, month 1 and year 369 +
  // 1600 + 1.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t mp = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  fields[0] = static_cast<int>(year);
  fields[1] = static_cast<int>(month);
  fields[2] = static_cast<int>(day);
  fields[3] = static_cast<int>(rest / 3600);
  fields[4] = static_cast<int>(rest / 60 % 60);
  fields[5] = static_cast<int>(rest % 60);
}

void localTimeNow(int fields[6]) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The offset is the start-up one, so a daylight-saving change since then does not show.
  calendarOf(static_cast<int64_t>(now.tv_sec) + gFacts.utcOffset, fields);
}

}  // namespace host::crash
