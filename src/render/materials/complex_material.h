#pragma once
#include <cstdint>

#include "render/device/shader_library.h"
#include "render/materials/complex_fragments.h"
#include "render/materials/material_shader.h"

class C3DLow;
class MaterialLibrary;

// The features of a complex material, compared word by word.
struct ComplexKey {
  int32_t type = 0;
  int32_t layer2Mode = 0;
  int32_t layer3Mode = 0;
  uint8_t hasLightmap = 0, masked = 0, hasBump = 0, tiled = 0, hasSpecular = 0, hasReflection = 0;
  uint8_t unused[2] = {};
  bool operator==(const ComplexKey&) const = default;
  // The next weaker key: bump goes first, else mask, reflection, specular and tiling.
  void Reduce();
};
static_assert(sizeof(ComplexKey) == 20);

// The linked shader pairs of one key, by (transform, shadow kind, reflection kind).
// The records of a library live until its complex set is unloaded.
struct ComplexCacheRecord {
  static constexpr int kTransforms = 8;
  static constexpr int kShadowKinds = 3;
  static constexpr int kReflectionKinds = 3;
  static constexpr int kPairs = kTransforms * kShadowKinds * kReflectionKinds;
  static constexpr int PairIndex(int t, int s, int r) { return t * 9 + s * 3 + r; }

  ComplexCacheRecord(const ComplexKey& k, ComplexCacheRecord* n);
  ComplexKey key;
  ShaderPair pairs[kPairs];
  ComplexCacheRecord* next;
};

// The layer type of a type id (low 24 bits): 0 colour, 1 one texture, 2 colour and
// texture, 3 two textures, 4 colour and two textures, 5 three textures, 6 vertex
// colour, 7 vertex colour and texture, 8 vertex colour and two textures.
// plainOnly: id 78, which has neither specular nor mask.
int32_t ComplexTypeOf(uint32_t typeId, bool& plainOnly);

// The technique of every ordinary type id at shader level 2: per pass one vertex and
// pixel shader pair, linked on first use from the fragments of "Complex.fx".
class ComplexMaterialShader final : public MaterialShader {
public:
  enum Param { Lightmap, ReflectionSlot, Environment, Texture0, Texture9, Texture10, BumpMap, Colour0, Colour2,
               Layer2Mode, Layer3Mode, Layer2Factor, Layer3Factor, Reflection, BumpStrength, SpecularColour,
               SpecularPower, MaskFactor, MaskSettings, ReflectionMix, TileTexture, TileMode, TileSize,
               PlanarSelect, kParamCount };
  // Logical samplers of a pair's sampler map.
  enum Sampler { SamplerTexture0, SamplerTexture9, SamplerTexture10, SamplerBump, SamplerLightmap, SamplerShadow,
                 SamplerSpecular, SamplerReflection, SamplerTileMap, SamplerTile, kLogicalSamplers };

  // Null, after "Error: Complex material cannot be instantiated", while the family
  // is not active.
  static MaterialShader* Create(RenderMaterial& material);
  // Switches the family on with pixel shader 2.0 and vertex shader 1.1, and gathers
  // the fragments.
  static void LoadShaderSet(MaterialLibrary& library);
  static void FreeShaderSet(MaterialLibrary& library);
  // The record of key in the library (made at the head when new); the key is then
  // reduced.
  static ComplexCacheRecord* FindOrCreate(MaterialLibrary& library, ComplexKey& key);

  int32_t SetMode(int32_t mode) override;
  int32_t BeginPass(int32_t pass) override;
  MaterialShader* GetTechnique(int32_t level) override;
  int32_t GetMaxBones() override;
  MaterialShader* Clone() const override;
  void GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) override;
  // Its own specular colour and reflection level: find-or-add made them the first
  // parameters with their keys.
  void GetSpecularParams(const MaterialParam*& colour, const MaterialParam*& level) const override;

  MaterialParam& param(Param p) const { return params[static_cast<size_t>(index[p])]; }

  int32_t mode = 0;
  int32_t index[kParamCount] = {};
  ComplexCacheRecord* current = nullptr;
  // The full key's record and the reduced key's.
  ComplexCacheRecord* records[2] = {};

private:
  explicit ComplexMaterialShader(RenderMaterial& material, MaterialLibrary& library);
  ComplexMaterialShader(const ComplexMaterialShader&) = default;
  ComplexKey computeKey(RenderMaterial& material);
  // The shadow and reflection kinds of a pass 0 with this transform in the current state.
  ComplexPassKinds passKinds(const C3DLow& low, int32_t transform) const;
  void link(ShaderPair& pair, const ComplexPassKinds& kinds, MaterialLibrary& library);
  struct Pass;
  // Of the last pass 0, which its end undoes.
  ComplexPassKinds kinds_;
};
