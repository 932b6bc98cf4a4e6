/*
 * Runs a family of material techniques from one table of descriptors, through a single interpreter
 * class whose behaviour comes from the function pointers of its row. Creation either hands the
 * material to the factory or adds the row's parameters and records where each one landed, so that
 * pass routines reach them by row position. Shaders and load status live per class in the material
 * library and are shared by the techniques of that class. A class has to be loaded before its
 * materials are created, or the fallback rule cannot see that its load failed.
 */
#include "render/materials/special_shader.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "host/gfx/device.h"
#include "host/gfxu/fragment_linker.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_passes.h"
#include "render/scene/gfx_engine.h"

namespace special {
namespace {

using C = TechniqueClass;
using namespace host::gfx;

// Bits 1 to 5. Vertex flags of 0x46 offer 0x06; bit 6 is dropped.
constexpr int32_t kOfferedBits = 0x3E;
constexpr uint32_t kFallbackFlags = 0x08000000 | 0x10000000;
constexpr uint32_t kAlphaTestedCreation = 0x20000000;
constexpr uint32_t kFilterPreset2 = 0x4;
constexpr int32_t kTangentBit = 0x40000;

// Row order is a contract: the constructor stores where row i landed in index[i], and slots and
// pass routines ask for parameters by that i. Moving a row means moving its position constant too.
constexpr ParamRow kGlowParams[] = {
    {0x6000000, {}}, {0x600000b, {}}, {0x0000002, {}}, {0x0000000, {1, 1, 1, 1}}, {0x1000007, {1}},
    {0x2100000, {}}, {0x1100000, {1}}, {0x5100000, {1}}, {0x5100001, {}}};
// Fourteen rows, exactly what index has room for; one more needs a larger kMostParams.
constexpr ParamRow kWaterParams[] = {
    {0x0000000, {1, 1, 1, 1}}, {0x0000001, {1, 1, 1, 1}}, {0x1000000, {16}}, {0x6000000, {}}, {0x6000009, {}},
    {0x6000002, {}},           {0x2100000, {}},           {0x2100001, {}},   {0x4100000, {}}, {0x4100001, {}},
    {0x4100002, {}},           {0x4100003, {}},           {0x0100000, {1, 1, 1, 1}},          {0x2100002, {}}};
constexpr ParamRow kBodyParams[] = {
    {0x6100000, {}}, {0x6100001, {}}, {0x6000003, {}}, {0x7000000, {}}, {0x6000000, {}}, {0x0000000, {1, 1, 1, 1}},
    {0x0000002, {}}, {0x5000002, {5}}, {0x1000004, {}}, {0x1000001, {}}, {0x0000001, {}}, {0x1000000, {16}},
    {0x1000008, {1}}};
// Positions differ from the body's list: key 0x0000000 is at 2 here and at 5 there, so CarPass,
// which serves both lists, cannot share one position between them.
constexpr ParamRow kRimParams[] = {{0x7000000, {}}, {0x6000000, {}},  {0x0000000, {1, 1, 1, 1}}, {0x0000002, {}},
                                   {0x1000001, {}}, {0x0000001, {}}, {0x1000000, {16}},         {0x1000008, {1}}};
constexpr ParamRow kVertexColourParams[] = {{0x6000000, {}}, {0x5100000, {}}};
constexpr ParamRow kSpriteParams[] = {{0x6000000, {}}, {0x0000002, {}}, {0x3000001, {1, 0, 0}}, {0x3000000, {0, 1, 0}}};
// Starts with the same two rows as the sprite list, so SpriteTexture names the same position for
// the triangle and both sprites.
constexpr ParamRow kTriangleParams[] = {{0x6000000, {}}, {0x0000002, {}}};
constexpr ParamRow kTextureOnly[] = {{0x6000000, {}}};
constexpr ParamRow kWrapperParams[] = {
    {0x0000000, {1, 1, 1, 1}}, {0x0000002, {}}, {0x6000000, {}}, {0x1100000, {1}}, {0x1100001, {1}}};
constexpr ParamRow kBlobParams[] = {
    {0x0000000, {1, 1, 1, 1}}, {0x0000001, {1, 1, 1, 1}}, {0x1000000, {16}}, {0x0000002, {}}};
constexpr ParamRow kProjectedParams[] = {
    {0x4000002, {1, 0, 0, 0}}, {0x4000003, {0, 1, 0, 0}}, {0x4000004, {0, 0, 1, 0}}, {0x4000005, {0, 0, 0, 1}},
    {0x6000004, {}}};
constexpr ParamRow kTreeParams[] = {
    {0x6000000, {}}, {0x6000007, {}}, {0x0000002, {}}, {0x0000000, {1, 1, 1, 1}}, {0x1100000, {8}},
    {0x1100001, {1}}, {0x5100001, {}}, {0x5100000, {}}};
constexpr ParamRow kProjectorParams[] = {
    {0x600000d, {}},      {0x600000e, {}},           {0x4000006, {1, 0, 0, 0}}, {0x4000007, {0, 1, 0, 0}},
    {0x4000008, {0, 0, 1, 0}}, {0x4000009, {0, 0, 0, 1}}, {0x1000009, {0.5f}},     {0x100000a, {100}},
    {0x0000000, {1, 1, 1, 1}}, {0x5000009, {}}};

// Paired with a slot count of 0 in the table, so these zeros are not read as position 0.
constexpr std::array<int8_t, 3> kNoSlots{};
constexpr std::array<int8_t, 3> slots(int8_t a, int8_t b = 0, int8_t c = 0) { return {a, b, c}; }

// The family's members, in the order of their loaders.
const ClassDesc kClasses[] = {
    {C::TexAnimGlowShader, kGlowParams, 0x1C1, Offered::No, slots(GlowBase, GlowTexture), 2, GlowSetMode, GlowPass,
     GlowLoad, ReleaseSet, GlowMaxBones},
    {C::TexVCShader, kVertexColourParams, 0x81, Offered::No, slots(VcTexture), 1, VertexColourSetMode, VertexColourPass,
     VertexColourLoad, ReleaseSet, nullptr},
    {C::WaterShader, kWaterParams, 0xC1, Offered::No, slots(WaterSurface, WaterSecond), 2, WaterSetMode, WaterPass,
     WaterLoad, ReleaseSet, nullptr},
    {C::IntoShadowTextureShader, kBlobParams, 0x41, Offered::No, kNoSlots, 0, TwoPassesEveryMode, BlobPass, BlobLoad,
     BlobUnload, nullptr},
    {C::IntoShadowTexturePalSkinnedShader, kTextureOnly, 0xC1, Offered::No, kNoSlots, 0, OnePassEveryMode, CasterPass,
     CasterLoad, ReleaseSet, nullptr},
    {C::IntoDepthShadowTextureShader, kTextureOnly, 0xC1, Offered::No, kNoSlots, 0, OnePassEveryMode, DepthCasterPass,
     DepthCasterLoad, ReleaseSet, nullptr},
    {C::ChassisShader, kBodyParams, 0x600C1, Offered::Joins, slots(BodyDiffuse, BodyLayer2, BodyLayer3), 3,
     CarSetMode, CarPass, ChassisLoad, ReleaseSet, nullptr},
    {C::BreakableGlassShader, kBodyParams, 0x600C1, Offered::Joins, slots(BodyDiffuse, BodyLayer2, BodyLayer3), 3,
     CarSetMode, CarPass, BreakableGlassLoad, ReleaseSet, nullptr},
    {C::TreeShader, kTreeParams, 0x1C1, Offered::No, slots(TreeLeaf, TreeLightmap), 2, TreeSetMode, TreePass, TreeLoad,
     ReleaseSet, TreeMaxBones},
    {C::FoamShader, kTextureOnly, 0x81, Offered::No, slots(0), 1, FoamSetMode, FoamPass, FoamLoad, ReleaseSet, nullptr},
    {C::RimShader, kRimParams, 0x600C1, Offered::Joins, slots(RimDiffuse), 1, CarSetMode, CarPass, RimLoad,
     ReleaseSet, nullptr},
    {C::SpriteShader, kSpriteParams, 0x100081, Offered::No, slots(-1, SpriteTexture), 2, SpriteSetMode, SpritePass,
     SpriteLoad, ReleaseSet, nullptr},
    {C::SpriteRotateShader, kSpriteParams, 0x281, Offered::No, slots(-1, SpriteTexture), 2, SpriteSetMode, SpritePass,
     SpriteRotateLoad, ReleaseSet, nullptr},
    {C::TriangleShader, kTriangleParams, 0x100481, Offered::No, slots(-1, -1, SpriteTexture), 3, SpriteSetMode,
     SpritePass, TriangleLoad, ReleaseSet, nullptr},
    {C::ProjectedShadowShader, kProjectedParams, 0x1, Offered::No, kNoSlots, 0, ProjectedShadowSetMode,
     ProjectedShadowPass, ProjectedShadowLoad, ReleaseSet, nullptr},
    {C::WrappedMaterialShader, kWrapperParams, 0x601C1, Offered::Replaces, slots(WrapTexture), 1, WrapperSetMode,
     WrapperPass, nullptr, nullptr, nullptr},
    {C::DepthShadowProjectionShader, kProjectorParams, 0x1, Offered::No, kNoSlots, 0, ProjectorSetMode, ProjectorPass,
     nullptr, nullptr, nullptr},
};

// When a constructor hands the material back to the factory.
struct Fallback {
  TechniqueClass cls;
  bool onFlags, onUnusable;
  uint32_t typeId;
};
// A class without a row is constructed whatever its flags or status. The rim ignores the creation
// flags, while the animated glow ignores a failed load.
constexpr Fallback kFallbacks[] = {
    {C::TexAnimGlowShader, true, false, 0}, {C::ChassisShader, true, true, 57}, {C::BreakableGlassShader, true, true, 57},
    {C::TreeShader, true, true, 0},         {C::RimShader, false, true, 0},
};

const Fallback* fallbackOf(TechniqueClass c) {
  for (const Fallback& f : kFallbacks) {
    if (f.cls == c) return &f;
  }
  return nullptr;
}

// Each copy's next is overwritten with a copied successor, so the new chain shares no node with
// the source.
MaterialShader* cloneChain(const MaterialShader* t) {
  if (!t) return nullptr;
  MaterialShader* copy = t->Clone();
  copy->next = cloneChain(t->next);
  return copy;
}

// Steps to the successor before deleting the node, since next cannot be read afterwards. The
// caller's own pointer is not cleared.
void deleteChain(MaterialShader* t) {
  while (t) delete std::exchange(t, t->next);
}

}  // namespace

// Create dereferences the result without a test, so it may be given only classes that have a row.
const ClassDesc* Describe(TechniqueClass c) {
  for (const ClassDesc& d : kClasses) {
    if (d.cls == c) return &d;
  }
  return nullptr;
}

PassContext::PassContext(SpecialShader& technique)
    : t(technique), low(C3DLow::instance()), d(low.local().device), c(low.shaderConstants()),
      library(low.materialLibrary()) {}

int32_t PassContext::level() const { return library->shaderLevel(); }

// Links variant i into set.variants[i], so a caller may pass at most kMostVariants. If the file
// yields no linker, the status becomes -1, which is what Create's fallback rule looks for, and no
// variant is touched.
void LinkVariants(SetContext& s, const char* file, std::span<const Variant> variants) {
  s.state.status = 0;
  s.set.linker = GatherShaderFragments(file);
  if (!s.set.linker) {
    s.state.status = -1;
    return;
  }
  for (size_t i = 0; i < variants.size(); ++i) {
    const Variant& v = variants[i];
    const host::gfxu::Fragment* vertex[std::size(v.vertex)];
    int count = 0;
    for (const char* name : v.vertex) {
      // Null names are skipped and the handles packed: "a", null, "b" gives two handles at 0 and
      // 1.
      if (name) vertex[count++] = s.set.linker->GetFragmentHandleByName(name);
    }
    const host::gfxu::Fragment* pixel[std::size(v.pixel)];
    int pixelCount = 0;
    for (const char* name : v.pixel) {
      if (name) pixel[pixelCount++] = s.set.linker->GetFragmentHandleByName(name);
    }
    ShaderPair& pair = s.set.variants[i];
    // Without pixel fragments a null is passed, because the local array then holds no initialised
    // entry.
    CreateShaderPS20(&pair, s.set.linker, vertex, count, pixelCount ? pixel : nullptr, pixelCount);
  }
}

// Pointers are nulled as they are released, so a second call finds no stale ones. The falloff
// texture is not handled here; the blob's row names BlobUnload instead.
void ReleaseSet(SetContext& s) {
  for (ShaderPair& pair : s.set.variants) {
    ReleaseVertexShader(std::exchange(pair.vertexShader, nullptr));
    ReleasePixelShader(std::exchange(pair.pixelShader, nullptr));
  }
  ReleaseFragmentLinker(std::exchange(s.set.linker, nullptr));
  for (host::gfx::PixelShader*& p : s.set.pixelShaders) ReleasePixelShader(std::exchange(p, nullptr));
  // These belong to the class state, which FreeShaderSet does not reset, so without the exchange
  // they would dangle there.
  for (host::gfx::VertexShader*& v : s.state.vertexShaders) ReleaseVertexShader(std::exchange(v, nullptr));
}

// Folds every out-of-range register into kNoSampler, leaving callers one value to test before they
// bind a texture.
uint32_t SamplerOf(const ShaderPair& pair, int logical) {
  uint32_t reg = pair.samplerMap[logical];
  return reg < C3DLow::kStageCount ? reg : ShaderPair::kNoSampler;
}

// Mode 10 draws one hemisphere and any other mode the opposite one. The sign of z and the cull
// mode have to change together, because mirroring the axis reverses the winding.
void SetParaboloid(PassContext& p, int32_t mode) {
  p.c->SetVS(0, 0, 0, mode == 10 ? -1.0f : 1.0f, 0.0001f);
  p.c->SetVS(1, 0, 0, 1, 10);
  p.d->SetRenderState(D3DRS_CULLMODE, mode == 10 ? D3DCULL_CW : D3DCULL_CCW);
}

double AnimationTime() { return GfxEngine::instance().frameTime(); }

// The pass number is handed on unchanged, including the -1 that ends a pass. An alpha-tested
// material answers 0 before the library is asked.
int32_t DelegateProjection(SpecialShader& t, int32_t pass) {
  if (t.owner->createFlags & kAlphaTestedCreation) return 0;
  MaterialLibrary* library = t.library();
  return library ? library->BeginDepthShadowPass(pass) : 0;
}

// Stores the mode for the pass routine to branch on. The class status is not consulted, so the
// count is the same at every shader level.
int32_t OnePassEveryMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  return 1;
}

int32_t TwoPassesEveryMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  return 2;
}

}  // namespace special

using special::ClassDesc;

// The fallback is decided before construction, so a refused class adds none of its parameters. A
// chassis created with flag 0x08000000 comes back as the factory's type 57; without a library only
// the flags can cause this.
MaterialShader* SpecialShader::Create(TechniqueClass c, RenderMaterial& material) {
  MaterialLibrary* library = C3DLow::instance().materialLibrary();
  if (const special::Fallback* f = special::fallbackOf(c)) {
    bool flagged = f->onFlags && (material.createFlags & special::kFallbackFlags);
    bool unusable = f->onUnusable && library && library->classState(c).status == -1;
    if (flagged || unusable) return MaterialFactory(material, f->typeId);
  }
  auto* t = new SpecialShader(*special::Describe(c), material);
  // At any level but 2 a tree carries a type 0 technique behind it as the next in its chain.
  if (c == TechniqueClass::TreeShader && library && library->shaderLevel() != 2) t->next = MaterialFactory(material, 0);
  return t;
}

// The row values are defaults: a parameter the material already holds keeps its own value. Attach
// comes first because param() goes through the material's parameters.
SpecialShader::SpecialShader(const ClassDesc& d, RenderMaterial& m) : desc(d) {
  MaterialShader::Attach(&m);
  for (size_t i = 0; i < d.params.size(); ++i) {
    const special::ParamRow& p = d.params[i];
    const float* v = p.values;
    int32_t& at = index[i];
    switch (ParamKindOf(p.key)) {
      case MaterialParam::kColor: at = m.AddColor(p.key, v[0], v[1], v[2], v[3]); break;
      case MaterialParam::kFloat: at = m.AddFloat(p.key, v[0]); break;
      case MaterialParam::kVec2: at = m.AddVec2(p.key, v[0], v[1]); break;
      case MaterialParam::kVec3: at = m.AddVec3(p.key, v[0], v[1], v[2]); break;
      case MaterialParam::kVec4: at = m.AddVec4(p.key, v[0], v[1], v[2], v[3]); break;
      case MaterialParam::kInt: at = m.AddInt(p.key, static_cast<int32_t>(v[0])); break;
      case MaterialParam::kCubeTexture: at = m.AddParam(p.key); break;
      // Any kind without a case of its own is added as a texture.
      default: at = m.AddTexture(p.key); break;
    }
  }
  // Has to follow the loop, since param() needs index filled. The cleaned values are written back
  // into the material, so a duration of 0 is stored as 0.01 and a count of -3 as 1.
  if (d.cls == TechniqueClass::TexAnimGlowShader) {
    param(special::GlowTexture).words[1] |= MaterialParam::kUvTransform;
    MaterialParam& duration = param(special::GlowDuration);
    duration.setWordF(1, special::GlowFrameDuration(duration.wordF(1)));
    MaterialParam& count = param(special::GlowCount);
    count.words[0] = static_cast<uint32_t>(special::GlowFrameCount(static_cast<int32_t>(count.words[0])));
  }
  if (d.cls == TechniqueClass::TreeShader) {
    for (int i : {special::TreeLeaf, special::TreeLightmap}) {
      uint32_t& flags = param(i).words[1];
      flags = (flags & ~MaterialParam::kFilterBits) | special::kFilterPreset2;
    }
  }
  // Assigns the whole word, dropping any flags the material had.
  if (d.cls == TechniqueClass::IntoShadowTextureShader) m.flags = 1;
  if (d.cls == TechniqueClass::WrappedMaterialShader) inner = MaterialFactory(m, 56);
}

// Positions are copied as they are, which relies on the cloned material keeping its parameter
// order. The inner chain is duplicated because each technique deletes its own; Attach then gives
// the copy its new owner.
SpecialShader::SpecialShader(const SpecialShader& other)
    : MaterialShader(other), desc(other.desc), mode(other.mode), inner(special::cloneChain(other.inner)) {
  std::copy(std::begin(other.index), std::end(other.index), index);
}

SpecialShader::~SpecialShader() { special::deleteChain(inner); }

MaterialLibrary* SpecialShader::library() const { return C3DLow::instance().materialLibrary(); }
// Needs a library, as set() does; callers that may run without one test library() first.
TechniqueClassState& SpecialShader::state() const { return library()->classState(desc.cls); }
SpecialShaderSet& SpecialShader::set() const { return library()->specialSet(desc.cls); }

int32_t SpecialShader::SetMode(int32_t m) { return desc.setMode(*this, m); }

int32_t SpecialShader::BeginPass(int32_t pass) { return desc.beginPass(*this, pass); }

int32_t SpecialShader::GetMaxBones() {
  const MaterialLibrary* l = library();
  return desc.maxBones && l ? desc.maxBones(*l) : 0;
}

MaterialShader* SpecialShader::Clone() const { return new SpecialShader(*this); }

// For the wrapper, offered bits 0x6 replace 0x601C1 and its slot then adds 0x200, giving 0x206.
// For the chassis they join, so 0x600C1 becomes 0x600C7 before the slots add theirs.
void SpecialShader::GetTextureInfo(TextureUseRecord& r, int32_t vertexFlags) {
  int32_t offered = vertexFlags & special::kOfferedBits;
  r.vdf = desc.vdf;
  if (desc.offered == special::Offered::Replaces && offered) r.vdf = offered;
  if (desc.offered == special::Offered::Joins) r.vdf |= offered;
  // The assembled water paths read the tangent.
  if (desc.cls == TechniqueClass::WaterShader && library() && state().status > 0) r.vdf |= special::kTangentBit;
  // A tree without a lightmap resource names only its leaves.
  bool unlit = desc.cls == TechniqueClass::TreeShader && param(special::TreeLightmap).tableIndex() == -1;
  r.slotCount = unlit ? 1 : desc.slotCount;
  for (int i = 0; i < r.slotCount; ++i) {
    int8_t at = desc.slots[static_cast<size_t>(i)];
    // An empty slot still takes its index, so a sprite's texture stays in slot 1 and adds 0x400
    // instead of 0x200.
    if (at < 0) AddTextureUseNoneWithoutBit(r, i);
    else AddTextureUse(r, i, param(at));
  }
}

// The inner chain is not reachable through next, so it is attached here; otherwise a clone's inner
// techniques would keep pointing at the source material.
void SpecialShader::Attach(RenderMaterial* material) {
  MaterialShader::Attach(material);
  for (MaterialShader* t = inner; t; t = t->next) t->Attach(material);
}

// Status 0 is written before looking for a loader, so classes without one, such as the wrapper,
// count as usable.
void SpecialShader::LoadShaderSet(MaterialLibrary& library, TechniqueClass c) {
  TechniqueClassState& state = library.classState(c);
  const ClassDesc* d = special::Describe(c);
  state.status = 0;
  if (!d || !d->load) return;
  special::SetContext s{library, state, library.specialSet(c)};
  d->load(s);
}

// Unloading comes first because the assignment overwrites the pointers without releasing them. The
// fresh set has path 1 and sampler maps that sample nothing; the class status is left alone.
void SpecialShader::FreeShaderSet(MaterialLibrary& library, TechniqueClass c) {
  const ClassDesc* d = special::Describe(c);
  if (d && d->unload) {
    special::SetContext s{library, library.classState(c), library.specialSet(c)};
    d->unload(s);
  }
  library.specialSet(c) = {};
}
