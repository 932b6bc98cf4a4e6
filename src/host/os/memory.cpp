#include "host/os/memory.h"

#include <sys/sysinfo.h>

namespace host::os {
namespace {

std::optional<PhysicalMemory>& override() {
  static std::optional<PhysicalMemory> memory;
  return memory;
}

}  // namespace

PhysicalMemory physicalMemory() {
  if (override()) return *override();
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return {};
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  return {uint64_t(info.totalram) * unit, (uint64_t(info.freeram) + uint64_t(info.bufferram)) * unit};
}

void overridePhysicalMemory(std::optional<PhysicalMemory> memory) { override() = memory; }

}  // namespace host::os
