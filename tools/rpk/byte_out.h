#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace rpk {

// Little-endian appends to pack and chunk bytes.
inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void putFloat(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putU32(out, bits);
}

}  // namespace rpk
