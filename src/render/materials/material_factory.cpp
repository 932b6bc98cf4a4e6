/*
 * Turns a material's type id into a technique class and builds that technique for the material.
 * Special ids are matched first, then the generic and complex switches, and what is left goes
 * through the layered table, with LayeredColShader for ids it does not name. MaterialFactory reads
 * the switches from the live device's library, adds the preset parameters of the matching layered
 * row and passes the class to BuildTechnique, which picks the family's creator. The tables are
 * compile-time constants, so a lookup changes no state here.
 */
#include "render/materials/material_factory.h"

#include <array>

#include "render/device/c3dlow.h"
#include "render/materials/complex_material.h"
#include "render/materials/generic_material.h"
#include "render/materials/layered_shader.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/special_shader.h"

namespace {

using C = TechniqueClass;

// Indexed by the enum's value, so the order must match TechniqueClass exactly. A name too many
// fails to compile, but one too few leaves a null pointer at the end.
constexpr const char* kClassNames[kTechniqueClassCount] = {
    "WaterShader", "IntoShadowTextureShader", "TexAnimGlowShader", "TexVCShader", "ChassisShader",
    "TreeShader", "WrappedMaterialShader", "FoamShader", "SpriteShader", "SpriteRotateShader",
    "TriangleShader", "RimShader", "BreakableGlassShader", "IntoDepthShadowTextureShader",
    "IntoShadowTexturePalSkinnedShader", "DepthShadowProjectionShader", "ProjectedShadowShader",
    "GenericMaterialShader", "ComplexMaterialShader", "LayeredColShader", "ColSpecReflShader",
    "LayeredTexShader", "TexSpecReflShader", "TexMaskedSpecReflShader", "TexBumpShader",
    "TexBumpSpecShader", "ColTexShader", "ColTexSpecReflShader", "ColTexMaskedShader",
    "ColTexBumpShader", "ColTexBumpSpecShader", "Tex2Shader", "Tex2SpecReflShader",
    "Tex2MaskedSpecReflShader", "Tex2BumpShader", "Tex2BumpSpecShader", "ColTex2Shader",
    "ColTex2SpecReflShader", "ColTex2MaskedShader", "ColTex2BumpShader", "ColTex2BumpSpecShader",
    "Tex3Shader"};

struct SpecialRow {
  uint32_t id;
  TechniqueClass cls;
};

// Compared with ids already cut to 24 bits, so an entry above 0xFFFFFF could never match.
constexpr SpecialRow kSpecialIds[] = {
    {52, C::WaterShader},
    {53, C::IntoShadowTextureShader},
    {76, C::TexAnimGlowShader},
    {77, C::TexVCShader},
    {78, C::ChassisShader},
    {79, C::TreeShader},
    {80, C::WrappedMaterialShader},
    {81, C::FoamShader},
    {82, C::SpriteShader},
    {83, C::SpriteRotateShader},
    {84, C::TriangleShader},
    {97, C::RimShader},
    {98, C::BreakableGlassShader},
    {0xFFFFF9, C::IntoDepthShadowTextureShader},
    {0xFFFFFA, C::IntoShadowTexturePalSkinnedShader},
    {0xFFFFFC, C::DepthShadowProjectionShader},
    {0xFFFFFF, C::ProjectedShadowShader},
};

// A preset parameter: the key's kind says how the values are read (ints take
// values[0]).
struct Preset {
  uint32_t key;
  float values[4];
};

// The mode travels as a float and is cast back in addPreset; small whole numbers such as 5, 7 and
// 8 come through exactly.
constexpr Preset mode(int m) { return {RenderMaterial::kLayer2ModeKey, {static_cast<float>(m)}}; }

struct LayeredRow {
  TechniqueClass cls;
  // Unused slots hold 0, which is itself a valid id (LayeredTexShader), so readers must stop at
  // idCount.
  std::array<uint8_t, 8> ids;
  uint8_t idCount;
  std::array<Preset, 3> presets;
  uint8_t presetCount;
};

constexpr LayeredRow row(TechniqueClass cls, std::initializer_list<uint8_t> ids,
                         std::initializer_list<Preset> presets = {}) {
  // Room for eight ids and three presets. A longer list would index past the arrays, which the
  // compiler rejects because the table is constexpr.
  LayeredRow r{cls, {}, static_cast<uint8_t>(ids.size()), {}, static_cast<uint8_t>(presets.size())};
  int i = 0;
  for (uint8_t id : ids) r.ids[static_cast<size_t>(i++)] = id;
  i = 0;
  for (const Preset& p : presets) r.presets[static_cast<size_t>(i++)] = p;
  return r;
}

// The level-1 ids; every id not named takes the default class.
constexpr LayeredRow kLayeredRows[] = {
    row(C::LayeredTexShader, {0}),
    row(C::Tex2Shader, {1, 25}, {mode(5)}),
    row(C::Tex2Shader, {2, 26}, {mode(8)}),
    row(C::ColTexShader, {3, 27}, {mode(5)}),
    row(C::TexSpecReflShader, {4, 8, 12, 16, 20, 32, 36, 57}),
    row(C::Tex2SpecReflShader, {5, 9, 13, 17, 29, 33, 37}, {mode(5)}),
    row(C::Tex2SpecReflShader, {6, 10, 14, 18, 22, 30, 34, 38}, {mode(8)}),
    row(C::ColTexSpecReflShader, {7, 11, 15, 19, 23, 31, 35, 39}, {mode(5)}),
    row(C::Tex2MaskedSpecReflShader, {21},
        {mode(5), {0x4000000, {0, 1, 0, 0}}, {0x1000006, {0}}}),
    row(C::TexBumpShader, {24}),
    row(C::TexBumpSpecShader, {28}),
    row(C::ColSpecReflShader, {49, 50, 51, 56, 86}),
    row(C::Tex2Shader, {55}, {mode(7), {0x1000004, {0.5f}}}),
    row(C::TexMaskedSpecReflShader, {58}),
    row(C::ColTexShader, {59, 87}),
    row(C::ColTexSpecReflShader, {60, 88}),
    row(C::ColTexMaskedShader, {61, 89}),
    row(C::ColTexBumpShader, {62, 90}),
    row(C::ColTexBumpSpecShader, {63, 91}),
    row(C::Tex2Shader, {64}),
    row(C::Tex2SpecReflShader, {65}),
    row(C::Tex2MaskedSpecReflShader, {66}),
    row(C::Tex2BumpShader, {67}),
    row(C::Tex2BumpSpecShader, {68}),
    row(C::ColTex2Shader, {69, 92}),
    row(C::ColTex2SpecReflShader, {70, 93}),
    row(C::ColTex2MaskedShader, {71, 94}),
    row(C::ColTex2BumpShader, {72, 95}),
    row(C::ColTex2BumpSpecShader, {73, 96}),
    row(C::Tex3Shader, {74, 75}),
};

// Marks an id without a row, so the table must stay below 255 rows for a row index never to equal
// it.
constexpr uint8_t kDefaultRow = 0xFF;
constexpr uint32_t kHighestNamedId = 98;

// Row of each id 0..98 (kDefaultRow for the default class).
constexpr std::array<uint8_t, kHighestNamedId + 1> kRowOfId = [] {
  // Inverts the table: id 26 stands in the third row, so rows[26] is 2. An id listed twice would
  // silently take the later row, and one above kHighestNamedId would stop the build.
  std::array<uint8_t, kHighestNamedId + 1> rows{};
  rows.fill(kDefaultRow);
  for (size_t r = 0; r < std::size(kLayeredRows); ++r) {
    for (int i = 0; i < kLayeredRows[r].idCount; ++i) rows[kLayeredRows[r].ids[static_cast<size_t>(i)]] = static_cast<uint8_t>(r);
  }
  return rows;
}();

const SpecialRow* specialRow(uint32_t id) {
  for (const SpecialRow& r : kSpecialIds) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const LayeredRow* layeredRow(uint32_t id) {
  // The range test must come first, as it guards the array index. Null means the default class
  // with no presets, both for gaps such as 40 and for ids past 98.
  if (id > kHighestNamedId || kRowOfId[id] == kDefaultRow) return nullptr;
  return &kLayeredRows[kRowOfId[id]];
}

void addPreset(RenderMaterial& m, const Preset& p) {
  const float* v = p.values;
  // The kind comes from the key alone, and a key of another kind adds nothing.
  switch (ParamKindOf(p.key)) {
    case MaterialParam::kFloat: m.AddFloat(p.key, v[0]); break;
    case MaterialParam::kVec4: m.AddVec4(p.key, v[0], v[1], v[2], v[3]); break;
    case MaterialParam::kInt: m.AddInt(p.key, static_cast<int32_t>(v[0])); break;
    default: break;
  }
}

}  // namespace

// No range check: c must be one of the enum's classes.
const char* TechniqueClassName(TechniqueClass c) { return kClassNames[static_cast<int>(c)]; }

bool IsLayeredClass(TechniqueClass c) { return c >= kFirstLayeredClass; }

TechniqueClass FactoryClassFor(uint32_t typeId, bool genericActive, bool complexActive) {
  // The top byte plays no part in the choice: 0x0100004C becomes 0x4C, or 76, and gives
  // TexAnimGlowShader whatever the switches say.
  uint32_t id = typeId & 0xFFFFFF;
  if (const SpecialRow* s = specialRow(id)) return s->cls;
  // Generic wins if both switches are on. Id 24 gives GenericMaterialShader or
  // ComplexMaterialShader under a switch, and TexBumpShader with neither.
  if (genericActive) return C::GenericMaterialShader;
  if (complexActive) return C::ComplexMaterialShader;
  const LayeredRow* r = layeredRow(id);
  return r ? r->cls : C::LayeredColShader;
}

MaterialShader* MaterialFactory(RenderMaterial& material, uint32_t typeId) {
  const MaterialLibrary* library = C3DLow::instance().materialLibrary();
  // Without a library both switches count as off, so ids that are not special take the layered
  // path.
  bool generic = library && library->genericFamilyActive;
  bool complex = library && library->complexFamilyActive;
  TechniqueClass cls = FactoryClassFor(typeId, generic, complex);
  // The class is tested before the row because an id can have a row and still go to another
  // family: with generic active, id 21 must not receive its three layered presets.
  if (IsLayeredClass(cls)) {
    if (const LayeredRow* r = layeredRow(typeId & 0xFFFFFF)) {
      for (int i = 0; i < r->presetCount; ++i) addPreset(material, r->presets[static_cast<size_t>(i)]);
    }
  }
  // Built last, so the presets are already in the material when the technique's Create receives
  // it.
  return BuildTechnique(cls, material);
}

MaterialShader* BuildTechnique(TechniqueClass c, RenderMaterial& material) {
  if (c == TechniqueClass::GenericMaterialShader) return GenericMaterialShader::Create(material);
  if (c == TechniqueClass::ComplexMaterialShader) return ComplexMaterialShader::Create(material);
  // The generic and complex classes sit just below the first layered one in the enum, so once they
  // are handled, whatever is not layered is special.
  if (IsLayeredClass(c)) return LayeredShader::Create(c, material);
  return SpecialShader::Create(c, material);
}
