#pragma once
#include <cstdint>

class MaterialShader;
class RenderMaterial;

// Every technique class the factory builds.
enum class TechniqueClass : uint8_t {
  // The special family, at every shader level.
  WaterShader,
  IntoShadowTextureShader,
  TexAnimGlowShader,
  TexVCShader,
  ChassisShader,
  TreeShader,
  WrappedMaterialShader,
  FoamShader,
  SpriteShader,
  SpriteRotateShader,
  TriangleShader,
  RimShader,
  BreakableGlassShader,
  IntoDepthShadowTextureShader,
  IntoShadowTexturePalSkinnedShader,
  DepthShadowProjectionShader,
  ProjectedShadowShader,
  // Shader levels 0 and 2.
  GenericMaterialShader,
  ComplexMaterialShader,
  // The layered family of level 1, in the order their sets load.
  LayeredColShader,
  ColSpecReflShader,
  LayeredTexShader,
  TexSpecReflShader,
  TexMaskedSpecReflShader,
  TexBumpShader,
  TexBumpSpecShader,
  ColTexShader,
  ColTexSpecReflShader,
  ColTexMaskedShader,
  ColTexBumpShader,
  ColTexBumpSpecShader,
  Tex2Shader,
  Tex2SpecReflShader,
  Tex2MaskedSpecReflShader,
  Tex2BumpShader,
  Tex2BumpSpecShader,
  ColTex2Shader,
  ColTex2SpecReflShader,
  ColTex2MaskedShader,
  ColTex2BumpShader,
  ColTex2BumpSpecShader,
  Tex3Shader,
};

constexpr int kTechniqueClassCount = static_cast<int>(TechniqueClass::Tex3Shader) + 1;
constexpr int kSpecialClassCount = static_cast<int>(TechniqueClass::GenericMaterialShader);
constexpr TechniqueClass kFirstLayeredClass = TechniqueClass::LayeredColShader;
constexpr int kLayeredClassCount = kTechniqueClassCount - static_cast<int>(kFirstLayeredClass);

const char* TechniqueClassName(TechniqueClass c);
bool IsLayeredClass(TechniqueClass c);
inline bool IsSpecialClass(TechniqueClass c) { return static_cast<int>(c) < kSpecialClassCount; }

// The class the factory picks for a type id (low 24 bits) with the family switches
// as given.
TechniqueClass FactoryClassFor(uint32_t typeId, bool genericActive, bool complexActive);

// The technique for typeId & 0xffffff at the live device's shader level: the class
// of the tables, after the row's preset parameters were added by find-or-add.
MaterialShader* MaterialFactory(RenderMaterial& material, uint32_t typeId);

// One technique of a class, its parameters added to the material. The special classes
// not built yet have a stand-in (render/materials/stand_in_shader.h).
MaterialShader* BuildTechnique(TechniqueClass c, RenderMaterial& material);
