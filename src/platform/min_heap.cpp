/*
 * Keeps a binary min-heap in one array, with the children of i at 2i + 1 and 2i + 2. Both push and
 * pop move a hole along a path and write the displaced entry once at its end.
 */
#include "platform/min_heap.h"

#include <algorithm>

void MinHeap::push(HeapEntry e) {
  if (count_ == capacity_) {
    auto grown = std::make_unique<HeapEntry[]>(size_t(capacity_) + kGrowth);
    std::copy_n(entries_.get(), count_, grown.get());
    entries_ = std::move(grown);
    capacity_ += kGrowth;
  }
  int32_t i = count_++;
  // Only strictly greater keys move down, so equal keys keep their order of arrival.
  while (i > 0) {
    const int32_t p = (i - 1) / 2;
    if (!(entries_[p].key > e.key)) break;
    entries_[i] = entries_[p];
    i = p;
  }
  entries_[i] = e;
}

bool MinHeap::pop() {
  if (count_ == 0) return false;
  if (--count_ == 0) return true;
  const HeapEntry last = entries_[count_];
  int32_t i = 0;
  for (int32_t c = 1; c < count_; c = 2 * i + 1) {
    // The bound check covers a parent with a single child; on a tie the left child moves up.
    if (c + 1 < count_ && entries_[c].key > entries_[c + 1].key) ++c;
    if (!(last.key > entries_[c].key)) break;
    entries_[i] = entries_[c];
    i = c;
  }
  entries_[i] = last;
  return true;
}
