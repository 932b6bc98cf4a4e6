#pragma once
// The counters of allocation_counter.h, for the further source files of a test binary
// whose one file includes that header.
#include <atomic>

namespace crvn::test {
inline std::atomic<bool> gCounting{false};
inline std::atomic<long> gAllocations{0};
}  // namespace crvn::test
