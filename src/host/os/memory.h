#pragma once
#include <cstdint>
#include <optional>

namespace host::os {

// The machine's physical memory in bytes, as the kernel reports it.
struct PhysicalMemory {
  uint64_t total = 0;
  uint64_t available = 0;
};

// Zeros when the kernel does not answer.
PhysicalMemory physicalMemory();
// Tests: the memory every later call reports while set (nullopt: the kernel's again).
void overridePhysicalMemory(std::optional<PhysicalMemory> memory);

}  // namespace host::os
