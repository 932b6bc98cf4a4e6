#pragma once
#include <bit>
#include <cstdint>

class BaseTexture;

// One typed parameter of a material: a key (kind << 24 | index) and eight value
// words. What the device's texture binding reads of it lives here; the materials
// add the rest. The runtime texture of a texture parameter (kind 6) and the cube of
// a cube-texture parameter (kind 7) are host pointers and so are kept beside the
// 32-bit words, not in them.
struct MaterialParam {
  static constexpr uint32_t kTexture = 6;
  static constexpr uint32_t kCubeTexture = 7;
  // Texture flag bits: wrap U, wrap V, the filter choice (bits 2-3) and a UV
  // transform that is not the identity.
  static constexpr uint32_t kWrapU = 0x1;
  static constexpr uint32_t kWrapV = 0x2;
  static constexpr uint32_t kFilterBits = 0xC;
  static constexpr uint32_t kUvTransform = 0x10;

  uint32_t key = 0;
  // w1..w8; of a texture: w2 flags, w3 table index, w4 slot, w5/w6 UV scale, w7/w8
  // UV offset.
  uint32_t words[8] = {};
  BaseTexture* texture = nullptr;

  uint32_t kind() const { return key >> 24; }
  uint32_t flags() const { return words[1]; }
  float scaleU() const { return std::bit_cast<float>(words[4]); }
  float scaleV() const { return std::bit_cast<float>(words[5]); }
  float offsetU() const { return std::bit_cast<float>(words[6]); }
  float offsetV() const { return std::bit_cast<float>(words[7]); }

  // A texture parameter with the defaults: flags 3 (wrap both), scale 1, offset 0.
  static MaterialParam textureParam(uint32_t index, BaseTexture* texture) {
    MaterialParam p;
    p.key = kTexture << 24 | index;
    p.words[1] = kWrapU | kWrapV;
    p.words[2] = 0xFFFFFFFFu;
    p.words[4] = p.words[5] = std::bit_cast<uint32_t>(1.0f);
    p.texture = texture;
    return p;
  }
};
