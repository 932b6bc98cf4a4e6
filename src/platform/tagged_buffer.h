#pragma once
#include <cstdint>
#include <memory>

// An owned block of bytes with a tag saying what kind of data it holds.
struct TaggedBuffer {
  std::unique_ptr<uint8_t[]> data;
  uint32_t tag = 0;

  void clear() {
    data.reset();
    tag = 0;
  }
};
