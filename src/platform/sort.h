#pragma once
#include <cstddef>
#include <cstdlib>

using RLCompare = int (*)(const void* a, const void* b);

// Sorts in place as the C runtime's qsort does (not stable).
inline void RLSort(void* array, size_t count, size_t elementSize, RLCompare compare) {
  if (array && count > 1) std::qsort(array, count, elementSize, compare);
}
