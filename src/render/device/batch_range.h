#pragma once
#include <cstddef>
#include <cstdint>

// The open locked range of an immediate-mode batch. C3DLow::ReserveVertices takes
// vertices from it inline, as it is called for every few vertices a batch draws;
// C3DLow opens and closes the ranges.
struct BatchRange {
  uint8_t* write = nullptr;
  uint8_t* end = nullptr;
  uint8_t* start = nullptr;
  uint32_t stride = 0;
  int32_t expected = 0;
  int32_t refill = 0;
  // Test builds fill reserved vertices with a marker, so that a caller writing
  // vertices of the wrong size leaves some of them holding it.
  bool markReserved = false;

  bool fits(int32_t n) const { return write && size_t(end - write) >= size_t(n) * stride; }
  // n vertices of a range that fits them; the expected count runs down to the refill.
  uint8_t* take(int32_t n) {
    uint8_t* p = write;
    size_t bytes = size_t(n) * stride;
    if (markReserved) mark(p, bytes);
    write += bytes;
    expected -= n;
    if (expected <= 0) expected = refill;
    return p;
  }
  static void mark(uint8_t* at, size_t bytes);
};
