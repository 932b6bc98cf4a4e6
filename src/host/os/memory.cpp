/*
 * Reports physical memory, from the override while one is set and otherwise from sysinfo, and
 * allocates blocks aligned for large pages.
 */
#include "host/os/memory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <cstdlib>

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

void* allocLargePages(size_t bytes) {
  // The mask works because kLargePage is a power of two: 1 byte becomes one page, one page plus 1
  // byte becomes two.
  const size_t size = (bytes + kLargePage - 1) & ~(kLargePage - 1);
  void* memory = std::aligned_alloc(kLargePage, size);
  if (memory) madvise(memory, size, MADV_HUGEPAGE);
  return memory;
}

}  // namespace host::os
