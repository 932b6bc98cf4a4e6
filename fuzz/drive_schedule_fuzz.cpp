// Drive schedules as cardrive --schedule reads them.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/cardrive/drive_schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cardrive::Schedule schedule;
  std::string error;
  if (!cardrive::readSchedule(reinterpret_cast<const char*>(data), size, schedule, error) && error.empty())
    __builtin_trap();  // a refusal always says why
  return 0;
}
