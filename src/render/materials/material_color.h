#pragma once
#include <cstdint>

// Colour channels as bytes: value x 255 truncated toward zero and held to 0..255
// (NaN gives 0), so that values above 1 never spill into the next channel. Colour
// packing and the techniques' texture factors go through it.
inline uint8_t ColorByte(float v) {
  if (!(v > 0.0f)) return 0;
  float scaled = v * 255.0f;
  return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

// ARGB, alpha in the top byte.
inline uint32_t PackColor(float r, float g, float b, float a) {
  return uint32_t{ColorByte(a)} << 24 | uint32_t{ColorByte(r)} << 16 |
         uint32_t{ColorByte(g)} << 8 | ColorByte(b);
}

// Red, green, blue, alpha.
inline void UnpackColor(uint32_t argb, float out[4]) {
  constexpr float kByte = 0.003921569f;
  out[0] = static_cast<float>((argb >> 16) & 0xFF) * kByte;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) * kByte;
  out[2] = static_cast<float>(argb & 0xFF) * kByte;
  out[3] = static_cast<float>(argb >> 24) * kByte;
}
