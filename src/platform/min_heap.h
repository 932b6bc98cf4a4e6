#pragma once
#include <cstdint>
#include <memory>

// One (id, key) pair of a MinHeap; the id is the caller's index.
struct HeapEntry {
  int32_t id = 0;
  float key = 0;
};

// A binary heap of (id, key) pairs with a smallest key at entries[0]. The array grows
// 1024 entries at a time and stays allocated when the heap is emptied, so steady use
// allocates nothing.
class MinHeap {
public:
  static constexpr int32_t kGrowth = 1024;

  void push(HeapEntry e);
  // Removes the root; the caller reads top() first. False, nothing changed, when empty.
  bool pop();
  void clear() { count_ = 0; }

  const HeapEntry& top() const { return entries_[0]; }
  const HeapEntry& operator[](int32_t i) const { return entries_[i]; }
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  bool empty() const { return count_ == 0; }
  const HeapEntry* data() const { return entries_.get(); }

private:
  std::unique_ptr<HeapEntry[]> entries_;
  int32_t count_ = 0, capacity_ = 0;
};
