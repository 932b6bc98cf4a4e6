/*
 * Checks that large-page blocks are aligned and can be written up to the rounded-up size.
 */
#include "host/os/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(LargePages, MemoryIsAlignedToALargePageAndWholePagesAreUsable) {
  // The sizes sit below, on and just above a page boundary, so they round to one, one and two
  // pages.
  for (size_t bytes : {size_t{1}, host::os::kLargePage, host::os::kLargePage + 1}) {
    auto* memory = static_cast<unsigned char*>(host::os::allocLargePages(bytes));
    ASSERT_NE(memory, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % host::os::kLargePage, 0u) << bytes;
    const size_t usable = (bytes + host::os::kLargePage - 1) / host::os::kLargePage * host::os::kLargePage;
    std::memset(memory, 0xA5, usable);
    EXPECT_EQ(memory[usable - 1], 0xA5) << bytes;
    std::free(memory);
  }
}

}  // namespace
