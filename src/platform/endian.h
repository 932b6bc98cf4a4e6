/*
 * Converts numbers to and from little-endian bytes by shifting, so the host's own byte order never
 * enters. Floating-point values pass through an integer of the same width, and two block helpers
 * allow a count of zero.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Little-endian stores and loads, byte by byte so that they work at any address and
// on any host. Files, packs and packets are read and written only through these.

inline void WriteU16LE(void* target, uint16_t value) {
  auto* p = static_cast<uint8_t*>(target);
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

inline void WriteU32LE(void* target, uint32_t value) {
  auto* p = static_cast<uint8_t*>(target);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

inline void WriteU64LE(void* target, uint64_t value) {
  auto* p = static_cast<uint8_t*>(target);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

inline uint16_t ReadU16LE(const void* source) {
  auto* p = static_cast<const uint8_t*>(source);
  return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t ReadU32LE(const void* source) {
  auto* p = static_cast<const uint8_t*>(source);
  uint32_t value = 0;
  // Goes from the highest byte down: 44 33 22 11 builds 0x11, 0x1122, 0x112233, 0x11223344.
  for (int i = 3; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

inline uint64_t ReadU64LE(const void* source) {
  auto* p = static_cast<const uint8_t*>(source);
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

inline void WriteF32LE(void* target, float value) {
  uint32_t bits;
  // memcpy takes over the bit pattern; reading the float through an integer pointer would break
  // the aliasing rules.
  memcpy(&bits, &value, 4);
  WriteU32LE(target, bits);
}

inline float ReadF32LE(const void* source) {
  uint32_t bits = ReadU32LE(source);
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

inline void WriteF64LE(void* target, double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  WriteU64LE(target, bits);
}

inline double ReadF64LE(const void* source) {
  uint64_t bits = ReadU64LE(source);
  double value;
  memcpy(&value, &bits, 8);
  return value;
}

inline void RLZero(void* block, size_t count) {
  // memset and memcpy require valid pointers even for zero bytes, so with the check an empty block
  // may be null.
  if (count) memset(block, 0, count);
}

inline void RLCopyBytes(void* target, const void* source, size_t count) {
  if (count) memcpy(target, source, count);
}
