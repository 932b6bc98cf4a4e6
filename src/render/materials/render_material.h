#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "render/materials/material_param.h"
#include "render/materials/texture_anim.h"

class MaterialShader;
struct TextureUseRecord;

// One drawable surface description: a type id, typed parameters, alpha reference,
// creation flags, an optional serialized copy and texture animation, and a chain of
// techniques best first. Made by C3DLow::CreateMaterial, CreateMaterialFromData or
// Clone; delete it to destroy it (Destroy runs first).
//
// Parameters keep their positions: techniques hold indices into them. Lookups that
// "match" ignore key bits 16..23; those that give one result take an exact key
// before a matching one.
class RenderMaterial {
public:
  // Runtime flags.
  static constexpr uint32_t kHasFlagValue = 0x1;
  static constexpr uint32_t kAlphaTestedFromData = 0x20;
  // Creation flags.
  static constexpr uint32_t kKeepSerialized = 0x1;
  static constexpr uint32_t kHasDrivers = 0x800000;
  static constexpr uint32_t kTwoSided = 0x2000000;
  static constexpr uint32_t kColorLocked = 0x4000000;
  static constexpr uint32_t kAlphaTested = 0x20000000;
  static constexpr uint32_t kFlagValueSet = 0x40000000;
  static constexpr int32_t kDefaultAlphaRef = 56;
  static constexpr int32_t kMostBones = 40;
  // Keys the framework itself reads.
  static constexpr uint32_t kAlphaRefKey = 0x5000000;
  static constexpr uint32_t kLayer2ModeKey = 0x5000002;
  static constexpr uint32_t kFlagValueKey = 0x5000008;
  static constexpr uint32_t kOldLightmapKey = 0x6000004;
  static constexpr uint32_t kLightmapKey = 0x6000007;
  // Layer 1, and the key a two-layer technique moves it to; animations of layer 1
  // follow it there.
  static constexpr uint32_t kLayer1Key = 0x6000000;
  static constexpr uint32_t kRekeyedLayer1Key = 0x600000c;

  RenderMaterial() = default;
  ~RenderMaterial() { Destroy(); }
  RenderMaterial(const RenderMaterial&) = delete;
  RenderMaterial& operator=(const RenderMaterial&) = delete;

  // Find-or-add with the exact key: an existing value stays; the answer is the
  // parameter's position.
  int32_t AddColor(uint32_t index, float r, float g, float b, float a);
  int32_t AddFloat(uint32_t key, float x);
  int32_t AddVec2(uint32_t key, float x, float y);
  int32_t AddVec3(uint32_t key, float x, float y, float z);
  int32_t AddVec4(uint32_t key, float x, float y, float z, float w);
  int32_t AddInt(uint32_t key, int32_t n);
  int32_t AddTexture(uint32_t key);
  // A raw parameter that selects no texture-table entry (w1 and w3 -1, w2 0).
  int32_t AddParam(uint32_t key);

  // Exact key; the position set, or the parameter count when absent.
  int32_t SetTexture(uint32_t key, BaseTexture* texture);
  BaseTexture* FindTexture(uint32_t key) const;
  // Words 2..5; the outputs stay untouched when absent.
  void GetVector(uint32_t key, float& x, float& y, float& z, float& w) const;
  void GetFloat(uint32_t key, float& x) const;
  // Every matching parameter of kinds 0..5 takes the value in the layout of its own
  // kind and keeps its own key (a colour keeps its packed word and floats).
  void SetInt(uint32_t key, int32_t n);
  void SetFloat(uint32_t key, float x);
  void SetVec3(uint32_t key, float x, float y, float z);
  void SetVector(uint32_t key, float x, float y, float z, float w);
  // With key 0 and creation flag 0x800000 the drivers are evaluated first; then,
  // unless colour-locked, every parameter matching key becomes (a, b, c, d).
  void ApplyDrivers(uint32_t key, float a, float b, float c, float d);

  void GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) const;
  int32_t GetMaxBones() const;
  void GetSerialized(const uint8_t*& data, int32_t& size) const;
  // The serialized copy names textures by technique slot and without animation.
  void BindTextureSlots();
  // Runtime textures from the owner's table: plain ones for texture parameters,
  // cubes for cube-texture parameters.
  void ResolveTextures(BaseTexture* const* textures, int32_t n);
  void SetAnimation(std::unique_ptr<TextureAnimBlock> block);
  int32_t GetAnimFrameCount() const;
  // -1 resets every animated texture to the identity transform.
  void SetTextureAnimFrame(int32_t frame);
  void GetTextureAnimTransform(int32_t frame, int32_t slot, float& uOffset, float& vOffset,
                               float& uScale, float& vScale) const;
  RenderMaterial* Clone() const;
  void Destroy();
  // Frees the technique chain (each through its destructor).
  void DestroyTechniques();

  int32_t paramCount() const { return static_cast<int32_t>(params.size()); }
  // The first parameter with exactly this key, else the first that matches; -1.
  int32_t FindParam(uint32_t key) const;
  int32_t FindExact(uint32_t key) const;

  uint32_t flags = 0;
  int32_t alphaRef = 0;
  uint32_t createFlags = 0;
  int32_t flagValue = 0;
  std::vector<MaterialParam> params;
  MaterialShader* techniques = nullptr;
  MaterialShader* currentTechnique = nullptr;
  uint32_t typeId = 0;
  // The material library generation the technique chain was built for; near the
  // chain, in the cache line BeginMaterial reads.
  uint32_t generation = 0;
  std::vector<uint8_t> serialized;
  std::unique_ptr<TextureAnimBlock> textureAnim;

private:
  int32_t findOrAdd(const MaterialParam& param);
  void setMatching(uint32_t key, const float* values, int count);
};

// Writes up to four components into a parameter in the layout of its kind (0..5;
// others are left alone): colours repack, ints take component 0 truncated toward
// zero. Components where `driven` has no bit keep their value.
void WriteParamComponents(MaterialParam& param, const float values[4], uint32_t driven);
