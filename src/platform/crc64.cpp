/*
 * Shifts message bits through a 64-bit register one at a time and reads results from a copy, so
 * that a caller can take a value midway and go on feeding.
 */
#include "platform/crc64.h"

#include "platform/endian.h"

void Crc64::update(const void* bytes, size_t count) {
  auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      // Read before the shift drops this bit, since it decides the XOR.
      const bool top = register_ >> 63;
      register_ = register_ << 1 | ((p[i] >> bit) & 1);
      if (top) register_ ^= kPolynomial;
    }
  }
}

uint64_t Crc64::finish(int fillerWords) const {
  Crc64 copy = *this;
  uint8_t filler[4];
  WriteU32LE(filler, kFiller);
  for (int i = 0; i < fillerWords; ++i) copy.update(filler, sizeof filler);
  return copy.register_;
}

uint32_t Crc64::finish32(int fillerWords) const {
  const uint64_t value = finish(fillerWords);
  return uint32_t(value >> 32) ^ uint32_t(value);
}
