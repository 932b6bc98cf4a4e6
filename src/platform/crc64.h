#pragma once
#include <cstddef>
#include <cstdint>

// A bitwise 64-bit CRC: the register starts with all bits set and takes the message
// bits most significant first, with no reflection and no final XOR. The polynomial
// and the filler word are this program's own: every instance that exchanges LAN
// announcements must use the same ones, since they recognise its datagrams.
class Crc64 {
public:
  static constexpr uint64_t kPolynomial = 0x42F0E1EBA9EA3693ull;
  static constexpr uint32_t kFiller = 0x4E565243u;  // fed little-endian

  void init() { register_ = ~0ull; }
  void update(const void* bytes, size_t count);
  // The register after fillerWords filler words; the running register is kept.
  uint64_t finish(int fillerWords) const;
  // finish folded to 32 bits: high half XOR low half.
  uint32_t finish32(int fillerWords) const;

private:
  uint64_t register_ = ~0ull;
};
