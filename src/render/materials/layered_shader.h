#pragma once
#include <cstdint>
#include <span>

#include "render/materials/material_factory.h"
#include "render/materials/material_shader.h"

class MaterialLibrary;

namespace layered {

// The parameters the family reads, each with its key and default.
enum class Role : uint8_t {
  Colour0, Colour1, Colour2, SpecPower, SpecLevel, BumpStrength, Factor2, Factor3, MaskFactor, Mask,
  Mode2, Mode3, Tile5, Tile6, Layer1, BumpMap, Reflection, Lightmap, Layer2, Layer3, Tile, Environment,
  Layer1Rekeyed,  // Tex2Shader: layer 1 found again and given the tile key
  kCount
};
constexpr int kRoleCount = static_cast<int>(Role::kCount);

// One component of a constant a pass sends.
enum class Src : uint8_t {
  Lit,      // add
  Word,     // word `word` of the parameter x mul + add
  Alpha,    // colour 0 alpha x opacity
  Premul,   // colour-0 word x surface alpha
  IsVariant,   // 1 when the type id is the class's variant id, else 0
  NotVariant,
};
struct Lane {
  Src src = Src::Lit;
  Role role = Role::Colour0;
  uint8_t word = 0;
  float mul = 1, add = 0;
};

enum class VsSlot : uint8_t { Normal, Lightmapped, Skinned, Slot, Palette, LightmappedAlt, kCount };
enum class PsSlot : uint8_t { None, Normal, Lightmapped, Slot, LightmappedAlt, kCount };
constexpr int kVsSlots = static_cast<int>(VsSlot::kCount) + 3;  // the palette slot takes four

enum class Op : uint8_t {
  SetVS,        // slot a (the palette slot plus the mode's weight count)
  SetPS,        // slot a, through the class's table for the layer modes
  NoVS,
  Const,        // bank a (0 vertex, 1 pixel), register reg, the four lanes
  Request,      // bank a, register reg, kind value
  TexTransform, // register reg, texture role
  Identity,     // registers reg..reg+3, texture role
  Bind,         // stage a, texture role
  Cube,         // stage a: the specular cube of the power
  NormCube,
  Scene,        // stage a: the view's reflection texture
  Reset,        // stage a, role
  Unbind,       // stage a: no texture
  Stage,        // stage a: state reg = value
  Render,       // render state reg = value
  TextureFactor,
  SrcRestore,   // the device's source blend
  SoftwareOff,  // software vertex processing off without vertex shaders 1.1
};
struct Step {
  Op op;
  uint8_t a = 0;
  uint16_t reg = 0;
  Role role = Role::Colour0;
  uint32_t value = 0;
  Lane lanes[4] = {};
};
// Render states, the vertex shader and its constants; the pixel shader, the textures
// and the pixel constants; the end step.
struct Pass {
  std::span<const Step> vertex, pixel, end;
  bool present() const { return !vertex.empty(); }
};
enum class PassKind : uint8_t { Normal, Lightmapped, LightmappedAlt, Skinned, Palette, Slot, kCount };

enum class Tables : uint8_t { None, TwoLayer, ThreeLayer };
enum class Tangent : uint8_t { No, Yes, WithLightmap };
enum class Bones : uint8_t { None, Palette, PaletteWithShaders11 };
enum class Variant : uint8_t { None, Tex2, ColTex2 };

// One class of the family as data.
struct ClassDesc {
  TechniqueClass cls;
  uint8_t variantId;  // the type id the selector lanes compare with
  uint32_t fallbackBits;
  TechniqueClass fallback, next;
  bool hasNext;
  std::span<const Role> params;
  uint16_t drawModes;   // bit per mode 0..11 that SetMode answers 1 (9 answers 4)
  std::span<const Role> textures;
  Tangent tangent;
  Bones bones;
  const char* macro;
  bool paletteMacroFirst;  // "COL", then "PALSKINNEDn"
  const char* vs[static_cast<int>(VsSlot::kCount)];
  const char* ps[static_cast<int>(PsSlot::kCount)];
  Tables tables;
  Variant variant;
  Pass passes[static_cast<int>(PassKind::kCount)];
};

// The draw modes of the two plain classes: any mode but 9, also outside 0..11.
constexpr uint16_t kEveryModeButNine = 0xFFF & ~(1u << 9);

const ClassDesc& Describe(TechniqueClass c);
uint32_t KeyOf(Role r);

}  // namespace layered

// The level-1 technique of every layered class: one interpreter over the class's
// descriptor.
class LayeredShader final : public MaterialShader {
public:
  // The class, or its fallback when the material's create flags ask for one, with its
  // chain.
  static MaterialShader* Create(TechniqueClass c, RenderMaterial& material);
  static void LoadShaderSet(MaterialLibrary& library, TechniqueClass c);
  static void FreeShaderSet(MaterialLibrary& library, TechniqueClass c);
  // The three-layer classes: the normal and lightmapped shaders of the pair, each
  // assembled when missing.
  static void EnsureCombination(MaterialLibrary& library, TechniqueClass c, int32_t m2, int32_t m3);

  int32_t SetMode(int32_t mode) override;
  int32_t BeginPass(int32_t pass) override;
  int32_t GetMaxBones() override;
  MaterialShader* Clone() const override;
  void GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) override;

  const layered::ClassDesc& desc;
  int32_t mode = 0;
  int32_t index[layered::kRoleCount];
  // A layer mode outside 1..8 was reported.
  bool modeReported = false;

private:
  LayeredShader(const layered::ClassDesc& d, RenderMaterial& material);
  LayeredShader(const LayeredShader&) = default;
  // The current value of a layer-mode parameter, 5 when outside 1..8.
  int32_t layerMode(layered::Role r);
  // The pass of the stored mode; null when it sets nothing up.
  const layered::Pass* passFor(MaterialLibrary& library) const;
  struct Run;
};
