#pragma once
// A replacement of the global operator new that counts the allocations made on any
// thread while counting is on, for the tests that show a path allocates nothing. It
// defines the replacement: include it in one source file of a test binary.
#include <cstdlib>
#include <new>

#include "testsupport/allocation_count.h"

void* operator new(std::size_t size) {
  if (crvn::test::gCounting) ++crvn::test::gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The nothrow form too: the sanitizer's own would not pair with the delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (crvn::test::gCounting) ++crvn::test::gAllocations;
  return std::malloc(size ? size : 1);
}
// The replacement pair is malloc and free; g++ cannot see that they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
