#pragma once
#include <cstddef>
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

// Memory that the kernel may back with large pages, so that walks over many records
// spread across it miss the address cache less: `bytes` rounded up to whole large
// pages, aligned to one, uncommitted until touched. Null when there is none; given back
// with std::free.
constexpr size_t kLargePage = size_t{2} << 20;
void* allocLargePages(size_t bytes);

}  // namespace host::os
