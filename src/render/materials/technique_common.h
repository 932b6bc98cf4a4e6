#pragma once
// Values and helpers more than one technique family reads the same way.
#include <cstdint>

namespace technique_common {

// Create-flag bits.
constexpr uint32_t kCreationBit = 0x40000000;
constexpr uint32_t kAlphaTestedCreation = 0x20000000;

// The depth-shadow render mode.
constexpr int32_t kDepthShadowMode = 9;
// C3DLow's material mode of two-matrix skinning.
constexpr int32_t kSkinnedTwoMatrices = 1;

// Texture-use words: the base format (position, normal and diffuse colour), the
// blend bits a caller may offer and the tangent frame.
constexpr int32_t kBaseVdf = 0xC1;
constexpr int32_t kOfferedBlendBits = 0x3E;
constexpr int32_t kTangentBits = 0x20000 | 0x40000;

// Layer modes run 1..8; others read as the default.
constexpr int32_t kDefaultLayerMode = 5;
inline bool ValidLayerMode(int32_t m) { return m >= 1 && m <= 8; }

// A parameter a constructor adds, in table order.
struct ParamRow {
  uint32_t key;
  float value[4];
};

}  // namespace technique_common
