#pragma once
#include <cstdint>

#include "script/pools.h"

namespace script {

class JavaMachine;

inline constexpr const char* kMemBuffer = "java.util.MemBuffer";

// What a java.util.MemBuffer keeps in its native box: a heap block that knows its
// capacity, so that the script's "size" field is never taken on trust.
class MemBlock {
public:
  // Null when the heap refuses the size (or it is not above 0).
  static MemBlock* allocate(int32_t capacity);
  // Takes over a malloc block of that many bytes.
  MemBlock(void* data, int32_t capacity) : data_(static_cast<uint8_t*>(data)), capacity_(capacity) {}
  ~MemBlock();
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;

  uint8_t* data() const { return data_; }
  int32_t capacity() const { return capacity_; }
  // The bytes of "size" that the block holds: none for a size of 0 or less.
  int32_t usable(int32_t size) const { return size <= 0 ? 0 : size < capacity_ ? size : capacity_; }

private:
  uint8_t* data_;
  int32_t capacity_;
};

// The block of a MemBuffer object; null for null or an object without one.
MemBlock* memBlockOf(JavaMachine& machine, Ref buffer);

}  // namespace script
