#pragma once
#include <cstdint>
#include <cstring>

namespace script {

// Locals and operand stacks: 32-bit cells, the first 16 inline.
class CellArray {
public:
  static constexpr uint32_t kInline = 16;
  CellArray() = default;
  CellArray(const CellArray&) = delete;
  CellArray& operator=(const CellArray&) = delete;
  ~CellArray() { release(); }

  uint32_t* items = inline_;
  uint32_t count = 0;
  uint32_t capacity = kInline;

  // Grows to exactly the capacity asked for; 16 or fewer returns to the inline cells.
  void reserve(uint32_t wanted);
  void push(uint32_t value) {
    if (count == capacity) reserve(capacity + count + 1);
    items[count++] = value;
  }
  uint32_t pop() {
    if (!count) return 0;
    uint32_t v = items[--count];
    items[count] = 0;
    return v;
  }
  uint32_t peek() const { return count ? items[count - 1] : 0; }
  // Where items points while no heap cells are held.
  uint32_t* inlineCells() { return inline_; }
  // Heap cells are always more than the inline ones.
  bool holdsHeapCells() const { return capacity != kInline; }
  // reset() of an array that holds no heap cells.
  void resetInline() {
    std::memset(inline_, 0, sizeof inline_);
    count = 0;
  }
  // Frees the heap cells, returns to the inline cells, all 0.
  void reset() {
    release();
    resetInline();
  }
  // The same without clearing the cells: for operand stacks, whose cells above the
  // count are never read.
  void clear() {
    release();
    count = 0;
  }

private:
  void release() {
    if (items == inline_) return;
    delete[] items;
    items = inline_;
    capacity = kInline;
  }
  uint32_t inline_[kInline] = {};
};

}  // namespace script
