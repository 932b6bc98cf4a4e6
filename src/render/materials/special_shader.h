#pragma once
#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <span>

#include "render/device/shader_library.h"
#include "render/materials/material_factory.h"
#include "render/materials/material_shader.h"

class MaterialLibrary;
class SpecialShader;
class Texture;
struct TechniqueClassState;

// What one special class keeps for a shader level besides its status and vertex
// shaders: the fragments and linked variants, its assembled pixel shaders, the
// falloff texture of the blob and the path of the projected shadow.
struct SpecialShaderSet {
  static constexpr int kMostVariants = 12;
  // Variants that were never linked sample nothing.
  SpecialShaderSet() {
    for (ShaderPair& pair : variants) std::fill(std::begin(pair.samplerMap), std::end(pair.samplerMap), ShaderPair::kNoSampler);
  }
  host::gfxu::FragmentLinker* linker = nullptr;
  ShaderPair variants[kMostVariants] = {};
  host::gfx::PixelShader* pixelShaders[2] = {};
  Texture* falloff = nullptr;
  int32_t path = 1;
};

namespace special {

// A parameter the constructor adds: the key's kind says which adder and how the
// values are read (ints take values[0]).
struct ParamRow {
  uint32_t key;
  float values[4];
};

// The loaders see the class's shared state.
struct SetContext {
  MaterialLibrary& library;
  TechniqueClassState& state;
  SpecialShaderSet& set;
};

enum class Offered { No, Replaces, Joins };

// One class of the family as data. Slots name parameter positions; -1 is a slot
// that holds no texture and adds no bit.
struct ClassDesc {
  TechniqueClass cls;
  std::span<const ParamRow> params;
  // The texture-use word: vdf, or with the offered flags & 0x3E replacing it (when
  // non-zero) or joining it.
  int32_t vdf;
  Offered offered;
  std::array<int8_t, 3> slots;
  int8_t slotCount;
  int32_t (*setMode)(SpecialShader&, int32_t mode);
  int32_t (*beginPass)(SpecialShader&, int32_t pass);
  void (*load)(SetContext&);
  void (*unload)(SetContext&);
  int32_t (*maxBones)(const MaterialLibrary&);
};

// Every special class has one; null for any other class.
const ClassDesc* Describe(TechniqueClass c);

}  // namespace special

// The technique of the special type ids: one interpreter over its class's
// descriptor, whose routines set the passes up.
class SpecialShader final : public MaterialShader {
public:
  static constexpr int kMostParams = 14;
  // The class's technique, or the factory's for another id when its fallback rule
  // says so.
  static MaterialShader* Create(TechniqueClass c, RenderMaterial& material);
  static void LoadShaderSet(MaterialLibrary& library, TechniqueClass c);
  static void FreeShaderSet(MaterialLibrary& library, TechniqueClass c);

  ~SpecialShader() override;
  int32_t SetMode(int32_t mode) override;
  int32_t BeginPass(int32_t pass) override;
  int32_t GetMaxBones() override;
  MaterialShader* Clone() const override;
  void GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) override;
  void Attach(RenderMaterial* material) override;

  MaterialParam& param(int i) const { return params[static_cast<size_t>(index[i])]; }
  MaterialLibrary* library() const;
  TechniqueClassState& state() const;
  SpecialShaderSet& set() const;

  const special::ClassDesc& desc;
  int32_t mode = 0;
  int32_t index[kMostParams] = {};
  // The wrapper's own technique for the surface without an inset view; owned.
  MaterialShader* inner = nullptr;

private:
  SpecialShader(const special::ClassDesc& d, RenderMaterial& material);
  SpecialShader(const SpecialShader& other);
};
