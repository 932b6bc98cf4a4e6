#pragma once
#include <bit>
#include <cstdint>

class BaseTexture;

// Parameter keys: kind << 24 | index. Lookups that match a key ignore bits 16..23.
constexpr uint32_t MaterialParamKey(uint32_t kind, uint32_t index) { return kind << 24 | index; }
constexpr uint32_t MaskedParamKey(uint32_t key) { return key & 0xFF00FFFFu; }
constexpr uint32_t ParamKindOf(uint32_t key) { return key >> 24; }

// One typed parameter of a material: a key (kind << 24 | index) and eight value
// words. What the device's texture binding reads of it lives here; the materials
// add the rest. The runtime texture of a texture parameter (kind 6) and the cube of
// a cube-texture parameter (kind 7) are host pointers and so are kept beside the
// 32-bit words, not in them.
struct MaterialParam {
  static constexpr uint32_t kColor = 0;
  static constexpr uint32_t kFloat = 1;
  static constexpr uint32_t kVec2 = 2;
  static constexpr uint32_t kVec3 = 3;
  static constexpr uint32_t kVec4 = 4;
  static constexpr uint32_t kInt = 5;
  static constexpr uint32_t kTexture = 6;
  static constexpr uint32_t kCubeTexture = 7;
  static constexpr uint32_t kName = 8;
  static constexpr uint32_t kDriver = 9;
  // Texture flag bits: wrap U, wrap V, the filter choice (bits 2-3) and a UV
  // transform that is not the identity.
  static constexpr uint32_t kWrapU = 0x1;
  static constexpr uint32_t kWrapV = 0x2;
  static constexpr uint32_t kFilterBits = 0xC;
  static constexpr uint32_t kUvTransform = 0x10;

  uint32_t key = 0;
  // w1..w8; of a texture: w2 flags, w3 table index, w4 slot, w5/w6 UV scale, w7/w8
  // UV offset. Of a cube texture: w1 table index.
  uint32_t words[8] = {};
  BaseTexture* texture = nullptr;

  uint32_t kind() const { return key >> 24; }
  bool matches(uint32_t other) const { return MaskedParamKey(key) == MaskedParamKey(other); }
  // Word i (1..8) as a float, or set as one.
  float wordF(int i) const { return std::bit_cast<float>(words[i - 1]); }
  void setWordF(int i, float v) { words[i - 1] = std::bit_cast<uint32_t>(v); }
  uint32_t flags() const { return words[1]; }
  int32_t tableIndex() const { return static_cast<int32_t>(words[kind() == kCubeTexture ? 0 : 2]); }
  float scaleU() const { return wordF(5); }
  float scaleV() const { return wordF(6); }
  float offsetU() const { return wordF(7); }
  float offsetV() const { return wordF(8); }
  bool hasIdentityTransform() const {
    return scaleU() == 1.0f && scaleV() == 1.0f && offsetU() == 0.0f && offsetV() == 0.0f;
  }
  // Scale and offset; flag 0x10 follows whether they are the identity.
  void setTransform(float su, float sv, float ou, float ov) {
    setWordF(5, su);
    setWordF(6, sv);
    setWordF(7, ou);
    setWordF(8, ov);
    words[1] = hasIdentityTransform() ? words[1] & ~kUvTransform : words[1] | kUvTransform;
  }

  // A texture parameter with the defaults: flags 3 (wrap both), no table entry, slot
  // 0, scale 1, offset 0.
  static MaterialParam textureParamWithKey(uint32_t key, BaseTexture* texture) {
    MaterialParam p;
    p.key = key;
    p.words[1] = kWrapU | kWrapV;
    p.words[2] = 0xFFFFFFFFu;
    p.words[4] = p.words[5] = std::bit_cast<uint32_t>(1.0f);
    p.texture = texture;
    return p;
  }
  static MaterialParam textureParam(uint32_t index, BaseTexture* texture) {
    return textureParamWithKey(kTexture << 24 | index, texture);
  }
};
