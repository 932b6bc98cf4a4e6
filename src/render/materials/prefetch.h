#pragma once
#include <cstddef>

// Asks for the cache lines of [first, first + bytes) at once, so that the misses of
// data a draw is about to read overlap instead of following one another.
inline void PrefetchBytes(const void* first, size_t bytes) {
  constexpr size_t kLine = 64;
  const auto* at = static_cast<const char*>(first);
  for (size_t offset = 0; offset < bytes; offset += kLine) __builtin_prefetch(at + offset);
}
