#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::gfxu {

// Little-endian appends to a file being written.
inline void put8(std::vector<std::byte>& out, uint32_t v) { out.push_back(static_cast<std::byte>(v)); }
inline void put16(std::vector<std::byte>& out, uint32_t v) {
  put8(out, v);
  put8(out, v >> 8);
}
inline void put32(std::vector<std::byte>& out, uint32_t v) {
  put16(out, v);
  put16(out, v >> 16);
}

}  // namespace host::gfxu
