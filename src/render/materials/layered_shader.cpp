/*
 * Draws a family of layered materials with one technique class that interprets per-class
 * descriptor tables. Create picks a descriptor and builds the chain; the constructor adds the
 * class's parameters to the material and remembers their positions. At draw time SetMode stores
 * the mode, BeginPass resolves it to a pass, and Run carries out that pass's steps on the device.
 * The shaders those steps set live in the library's set for the class, which LoadShaderSet fills
 * and FreeShaderSet empties. Three-layer pixel shaders are assembled per mode pair when a material
 * is built.
 */
#include "render/materials/layered_shader.h"

#include <algorithm>
#include <cstdio>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shader_library.h"
#include "render/materials/material_color.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/technique_common.h"

namespace gx = host::gfx;

namespace {

using technique_common::kBaseVdf;
using technique_common::kDefaultLayerMode;
using technique_common::kDepthShadowMode;
using technique_common::kOfferedBlendBits;
using technique_common::kTangentBits;
using technique_common::ValidLayerMode;

// With this create flag SetMode still answers 4 for the depth-shadow mode, but BeginPass then
// returns 0 without setting anything up.
constexpr uint32_t kNoDepthShadow = 0x20000000;
// First of four consecutive vertex slots, 4 to 7, one per palette macro. LightmappedAlt has the
// enum value 5, inside that range, so the alternative shader has to be stored in the Lightmapped
// slot, as LoadShaderSet does.
constexpr int kPaletteSlot = static_cast<int>(layered::VsSlot::Palette);

// Indexed by the layer mode itself, 1 to 8, so entry 0 is a filler. Modes 6 and 8 share a macro
// but keep separate table entries.
constexpr const char* kLayer2Macros[9] = {nullptr, "LAYER2MODE_MULTIPLY", "LAYER2MODE_MULTIPLY2X", "LAYER2MODE_ADD",
                                          "LAYER2MODE_SCREEN", "LAYER2MODE_BLENDTA", "LAYER2MODE_BLENDVA",
                                          "LAYER2MODE_BLENDC", "LAYER2MODE_BLENDVA"};
constexpr const char* kLayer3Macros[9] = {nullptr, "LAYER3MODE_MULTIPLY", "LAYER3MODE_MULTIPLY2X", "LAYER3MODE_ADD",
                                          "LAYER3MODE_SCREEN", "LAYER3MODE_BLENDTA", "LAYER3MODE_BLENDVA",
                                          "LAYER3MODE_BLENDC", "LAYER3MODE_BLENDVA"};
constexpr const char* kPaletteMacros[4] = {"PALSKINNED1", "PALSKINNED2", "PALSKINNED3", "PALSKINNED4"};

// Adds one parameter with its default value and returns its position in the material's list, which
// the constructor keeps in index. The roles that reach the default branch are textures.
int32_t addParam(RenderMaterial& m, layered::Role r) {
  uint32_t key = layered::KeyOf(r);
  switch (r) {
    case layered::Role::Colour0: return m.AddColor(key, 1, 1, 1, 1);
    case layered::Role::Colour1:
    case layered::Role::Colour2: return m.AddColor(key, 0, 0, 0, 0);
    case layered::Role::SpecPower: return m.AddFloat(key, 16);
    case layered::Role::MaskFactor: return m.AddFloat(key, 1);
    case layered::Role::SpecLevel:
    case layered::Role::BumpStrength:
    case layered::Role::Factor2:
    case layered::Role::Factor3: return m.AddFloat(key, 0);
    case layered::Role::Mask: return m.AddVec4(key, 0, 0, 0, 0);
    case layered::Role::Mode2:
    case layered::Role::Mode3: return m.AddInt(key, kDefaultLayerMode);
    case layered::Role::Tile5: return m.AddInt(key, 0);
    case layered::Role::Tile6: return m.AddInt(key, 0x10001);
    case layered::Role::Environment: return m.AddParam(key);
    default: return m.AddTexture(key);
  }
}

// Tex2Shader and the classes whose chain builds it.
bool rekeysLayer1(const layered::ClassDesc& d) {
  // Looks one step down the chain, which is enough as long as Tex2Shader is the direct next of the
  // classes built on it.
  return d.cls == TechniqueClass::Tex2Shader || (d.hasNext && d.next == TechniqueClass::Tex2Shader);
}

}  // namespace

// A fallback goes through Create again with the same flags, so it can fall back in turn; the
// descriptors must lead to a class whose bits are clear, or the recursion would not end. The next
// technique is also made through Create and is subject to the same flags. Returns the head of a
// newly allocated chain.
MaterialShader* LayeredShader::Create(TechniqueClass c, RenderMaterial& material) {
  const layered::ClassDesc& d = layered::Describe(c);
  if (material.createFlags & d.fallbackBits) return Create(d.fallback, material);
  auto* t = new LayeredShader(d, material);
  if (d.hasNext) t->next = Create(d.next, material);
  return t;
}

LayeredShader::LayeredShader(const layered::ClassDesc& d, RenderMaterial& m) : desc(d) {
  // A role the class does not list keeps -1, so a step or texture list must name only roles found
  // in the class's params.
  std::fill(std::begin(index), std::end(index), -1);
  for (layered::Role r : d.params) {
    if (r == layered::Role::Layer1Rekeyed) {
      // Renames the key in place, so the position stays the same and a technique higher in the
      // chain that stored it still reaches layer 1. Layer1 must come earlier in the class's list,
      // since its index is -1 until then.
      m.params[static_cast<size_t>(index[static_cast<int>(layered::Role::Layer1)])].key = layered::KeyOf(r);
      continue;
    }
    // A material read back with its layer 1 already under the tile key keeps it there.
    int32_t rekeyed = m.FindExact(layered::KeyOf(layered::Role::Layer1Rekeyed));
    // Without this branch addParam would be asked for a second, empty layer 1 beside the rekeyed
    // one. The class check matters because LayeredTexShader materials hold a separate parameter
    // under the tile key.
    if (r == layered::Role::Layer1 && rekeysLayer1(d) && rekeyed >= 0 &&
        m.FindExact(layered::KeyOf(layered::Role::Layer1)) < 0) {
      index[static_cast<int>(r)] = rekeyed;
      continue;
    }
    index[static_cast<int>(r)] = addParam(m, r);
  }
  params = MaterialParams(&m.params);
  owner = &m;
  // layerMode reads through params and index, so the pair can be looked up only after both are
  // filled. A mode changed after construction is not assembled here, and its table entry may still
  // be null at draw time.
  if (d.tables == layered::Tables::ThreeLayer) {
    if (MaterialLibrary* library = C3DLow::instance().materialLibrary()) {
      EnsureCombination(*library, d.cls, layerMode(layered::Role::Mode2), layerMode(layered::Role::Mode3));
    }
  }
}

// Reads the mode afresh on each call, so a change made to the material after construction takes
// effect. The fallback value keeps table positions in range: mode 12 is read as 5 and gives entry
// 4 of a two-layer table. The flag limits the debug line to one per technique, even when both of
// its modes are out of range.
int32_t LayeredShader::layerMode(layered::Role r) {
  auto m = static_cast<int32_t>(params[static_cast<size_t>(index[static_cast<int>(r)])].words[0]);
  if (ValidLayerMode(m)) return m;
  if (!modeReported) {
    modeReported = true;
    char line[96];
    std::snprintf(line, sizeof line, "%s: layer mode %d read as %d\n", TechniqueClassName(desc.cls), m,
                  kDefaultLayerMode);
    DebugPrint(line);
  }
  return kDefaultLayerMode;
}

// Stores the mode even when the answer is 0. The answer is the number of passes: 4 for depth
// shadow, otherwise 1 or 0. With a drawModes of 0x1E1, mode 6 shifts to 7 and answers 1, while
// mode 2 shifts to 0x78 and answers 0.
int32_t LayeredShader::SetMode(int32_t m) {
  mode = m;
  if (m == kDepthShadowMode) return 4;
  if (desc.drawModes == layered::kEveryModeButNine) return 1;
  // Keeps the shift below from getting a negative or too large count. The classes with
  // kEveryModeButNine have already answered 1 for such modes.
  if (m < 0 || m > 11) return 0;
  return desc.drawModes >> m & 1;
}

// One begin or end step of a pass, run step by step.
struct LayeredShader::Run {
  // These are references into the technique, the device and the library, so a Run must not outlive
  // the BeginPass call that builds it.
  LayeredShader& t;
  C3DLow& low;
  gx::Device& d;
  MaterialLibrary& library;
  ShaderConstants& constants;
  LayeredShaderSet& set;

  const MaterialParam& param(layered::Role r) const {
    return t.params[static_cast<size_t>(t.index[static_cast<int>(r)])];
  }
  float alpha() const { return param(layered::Role::Colour0).wordF(5) * low.opacity; }
  // Compares only the low 24 bits of the type id; the top byte is ignored.
  bool isVariant() const { return (t.owner->typeId & 0xFFFFFF) == t.desc.variantId; }
  // Computes one component of a constant. A Word lane with mul -0.5 and add 1, for example, turns
  // a strength of 0.42 into 0.79.
  float lane(const layered::Lane& l) const {
    switch (l.src) {
      case layered::Src::Lit: return l.add;
      case layered::Src::Word: return param(l.role).wordF(l.word) * l.mul + l.add;
      case layered::Src::Alpha: return alpha();
      case layered::Src::Premul: return param(layered::Role::Colour0).wordF(l.word) * alpha();
      case layered::Src::IsVariant: return isVariant() ? 1.0f : 0.0f;
      case layered::Src::NotVariant: return isVariant() ? 0.0f : 1.0f;
    }
    return 0;
  }
  gx::PixelShader* pixelShader(layered::PsSlot s) const {
    if (s == layered::PsSlot::None) return nullptr;
    if (s == layered::PsSlot::Slot) return set.slot;
    gx::PixelShader* const* table = s == layered::PsSlot::Normal ? set.normal : set.lightmapped;
    switch (t.desc.tables) {
      case layered::Tables::None: return table[0];
      case layered::Tables::TwoLayer: return table[t.layerMode(layered::Role::Mode2) - 1];
      case layered::Tables::ThreeLayer:
        // Layer 2 picks the row of eight and layer 3 the column: modes 2 and 7 give 1 * 8 + 6 =
        // 14. EnsureCombination must use the same formula. A pair that was not assembled yields
        // null, and the pass then draws without a pixel shader.
        return table[(t.layerMode(layered::Role::Mode2) - 1) * 8 + t.layerMode(layered::Role::Mode3) - 1];
    }
    return nullptr;
  }
  void run(std::span<const layered::Step> steps) const {
    for (const layered::Step& s : steps) step(s);
  }
  void step(const layered::Step& s) const {
    switch (s.op) {
      case layered::Op::SetVS: {
        // Palette modes 5 to 8 map to slots 4 to 7, so mode 6 takes slot 5. This holds only for
        // steps of the Palette pass, which passFor picks for just these modes.
        int slot = s.a == kPaletteSlot ? kPaletteSlot + t.mode - 5 : s.a;
        d.SetVertexShader(set.vertex[slot]);
        break;
      }
      case layered::Op::SetPS: d.SetPixelShader(pixelShader(static_cast<layered::PsSlot>(s.a))); break;
      case layered::Op::NoVS: d.SetVertexShader(nullptr); break;
      case layered::Op::Const: {
        float v[4] = {lane(s.lanes[0]), lane(s.lanes[1]), lane(s.lanes[2]), lane(s.lanes[3])};
        if (s.a) constants.SetPSVec(s.reg, v);
        else constants.SetVSVec(s.reg, v);
        break;
      }
      case layered::Op::Request:
        if (s.a) constants.RequestPS(s.reg, static_cast<int32_t>(s.value));
        else constants.Request(s.reg, static_cast<int32_t>(s.value));
        break;
      case layered::Op::TexTransform: constants.SetVSTexTransform(s.reg, param(s.role)); break;
      case layered::Op::Identity: constants.SetVSIdentityTransforms(s.reg, &param(s.role)); break;
      case layered::Op::Bind: low.BindMaterialTexture(s.a, param(s.role)); break;
      case layered::Op::Cube:
        low.BindCubeTexture(s.a, library.GetSpecularCube(param(layered::Role::SpecPower).wordF(1)));
        break;
      case layered::Op::NormCube: low.BindCubeTexture(s.a, library.normalisationCube); break;
      case layered::Op::Scene: low.SetTexture(s.a, low.reflectionTexture); break;
      case layered::Op::Reset: low.ResetMaterialTextureAddress(s.a, param(s.role)); break;
      case layered::Op::Unbind: d.SetTexture(s.a, nullptr); break;
      case layered::Op::Stage: d.SetTextureStageState(s.a, s.reg, s.value); break;
      case layered::Op::Render: d.SetRenderState(s.reg, s.value); break;
      case layered::Op::TextureFactor:
        // Alpha goes into the top byte, widened to 32 bits before the shift. An alpha of 0.5
        // becomes 0x7F000000.
        d.SetRenderState(gx::D3DRS_TEXTUREFACTOR, uint32_t{ColorByte(alpha())} << 24);
        break;
      // Writes the blend that is current when the end step runs, not one saved at the start, so a
      // change made in between survives.
      case layered::Op::SrcRestore: d.SetRenderState(gx::D3DRS_SRCBLEND, low.srcBlend); break;
      case layered::Op::SoftwareOff:
        if (!library.VSVersionAtLeast(1, 1)) d.SetSoftwareVertexProcessing(0);
        break;
    }
  }
};

// Returns null when the mode has no pass, which BeginPass treats as nothing to do. Mode 0 is the
// one that needs a choice: the lightmap's table index decides between normal and lightmapped, and
// the set's variant flag then decides which lightmapped pass fits the shaders that were loaded.
const layered::Pass* LayeredShader::passFor(MaterialLibrary& library) const {
  layered::PassKind kind;
  switch (mode) {
    case 0: {
      if (params[static_cast<size_t>(index[static_cast<int>(layered::Role::Lightmap)])].tableIndex() == -1) {
        kind = layered::PassKind::Normal;
        break;
      }
      if (desc.variant == layered::Variant::None) {
        kind = layered::PassKind::Lightmapped;
        break;
      }
      int32_t flag = library.layeredSet(desc.cls).variant;
      // LoadShaderSet leaves 2 for the Tex2 variant when the needed shader versions are missing;
      // the lightmapped draw then sets no state.
      if (flag != 0 && flag != 1) return nullptr;
      kind = flag == 1 ? layered::PassKind::Lightmapped : layered::PassKind::LightmappedAlt;
      break;
    }
    case 1: kind = layered::PassKind::Skinned; break;
    case 2: kind = layered::PassKind::Slot; break;
    case 5: case 6: case 7: case 8: kind = layered::PassKind::Palette; break;
    default: return nullptr;
  }
  const layered::Pass& p = desc.passes[static_cast<int>(kind)];
  return p.present() ? &p : nullptr;
}

// A negative pass runs the end steps, any other the vertex steps followed by the pixel steps. The
// result is 1 even if nothing was set up, so the draw goes on. Depth shadow is handed to the
// library with the pass number unchanged, the negative one included.
int32_t LayeredShader::BeginPass(int32_t pass) {
  C3DLow& low = C3DLow::instance();
  MaterialLibrary* library = low.materialLibrary();
  if (mode == kDepthShadowMode) {
    if (owner->createFlags & kNoDepthShadow) return 0;
    return library ? library->BeginDepthShadowPass(pass) : 0;
  }
  gx::Device* d = low.local().device;
  ShaderConstants* constants = low.shaderConstants();
  if (!library || !d || !constants) return 1;
  const layered::Pass* p = passFor(*library);
  if (!p) return 1;
  Run run{*this, low, *d, *library, *constants, library->layeredSet(desc.cls)};
  if (pass < 0) {
    run.run(p->end);
  } else {
    run.run(p->vertex);
    run.run(p->pixel);
  }
  return 1;
}

int32_t LayeredShader::GetMaxBones() {
  if (desc.bones == layered::Bones::None) return 0;
  C3DLow& low = C3DLow::instance();
  MaterialLibrary* library = low.materialLibrary();
  if (desc.bones == layered::Bones::PaletteWithShaders11 &&
      !(library && library->VSVersionAtLeast(1, 1) && library->PSVersionAtLeast(1, 1))) {
    return 0;
  }
  // Registers above 192 are not counted, so a device with 256 gives the same result as one with
  // 192.
  auto registers = static_cast<int32_t>(std::min<uint32_t>(low.local().caps.MaxVertexShaderConst, 192));
  // 22 registers are set aside and each bone takes 6: 192 gives 170 / 6 = 28, and 100 gives 13.
  // The value was cast to signed so that fewer than 22 registers go negative and are raised to 0
  // instead of wrapping.
  return std::max((registers - 22) / 6, 0);
}

// The copy shares the descriptor and carries over the mode, the indices and modeReported, so the
// clone of a technique that has already reported a bad mode stays quiet.
MaterialShader* LayeredShader::Clone() const { return new LayeredShader(*this); }

void LayeredShader::GetTextureInfo(TextureUseRecord& r, int32_t vertexFlags) {
  const MaterialParam& lightmap = params[static_cast<size_t>(index[static_cast<int>(layered::Role::Lightmap)])];
  bool hasLightmap = lightmap.tableIndex() != -1;
  bool tangent =
      desc.tangent == layered::Tangent::Yes || (desc.tangent == layered::Tangent::WithLightmap && hasLightmap);
  // Assigned before the loop because AddTextureUse adds the bits of its slot to the same field.
  r.vdf = (vertexFlags & kOfferedBlendBits) | kBaseVdf | (tangent ? kTangentBits : 0);
  int slot = 0;
  for (layered::Role role : desc.textures) {
    // Skipped without taking a slot number, so the textures after a missing lightmap move up and
    // slotCount stays dense.
    if (role == layered::Role::Lightmap && !hasLightmap) continue;
    AddTextureUse(r, slot++, params[static_cast<size_t>(index[static_cast<int>(role)])]);
  }
  r.slotCount = slot;
}

void LayeredShader::LoadShaderSet(MaterialLibrary& library, TechniqueClass c) {
  const layered::ClassDesc& d = layered::Describe(c);
  LayeredShaderSet& set = library.layeredSet(c);
  // Clears the handles without releasing them, so a set that is already loaded must go through
  // FreeShaderSet first.
  set = {};
  set.variant = d.variant == layered::Variant::Tex2 ? 2 : 0;
  bool lightmapped = true;
  if (d.variant != layered::Variant::None) {
    bool vs11 = library.VSVersionAtLeast(1, 1);
    // Variant classes use the first lightmapped files from pixel shader 1.4 and the alternative
    // ones from 1.1. Below that the lightmapped shaders are left null.
    if (vs11 && library.PSVersionAtLeast(1, 4)) set.variant = 1;
    else if (vs11 && library.PSVersionAtLeast(1, 1)) set.variant = 0;
    else lightmapped = false;
  }
  bool alt = d.variant != layered::Variant::None && set.variant == 0;
  auto vsName = [&](layered::VsSlot s) { return d.vs[static_cast<int>(s)]; };
  auto psName = [&](layered::PsSlot s) { return d.ps[static_cast<int>(s)]; };
  auto makeVS = [&](layered::VsSlot s, const char* name) {
    if (name) set.vertex[static_cast<int>(s)] = CreateVertexShaderByName(name, d.macro, nullptr);
  };
  auto fillTable = [&](gx::PixelShader** table, const char* name) {
    if (!name) return;
    if (d.tables == layered::Tables::None) {
      table[0] = CreatePixelShaderByName(name, d.macro, nullptr);
    } else if (d.tables == layered::Tables::TwoLayer) {
      // Three-layer tables match neither branch and stay null until EnsureCombination fills the
      // pairs in use. The two-layer shaders get the mode macro alone, without the class macro.
      for (int m = 1; m <= 8; ++m) table[m - 1] = CreatePixelShaderByName(name, kLayer2Macros[m], nullptr);
    }
  };
  makeVS(layered::VsSlot::Normal, vsName(layered::VsSlot::Normal));
  fillTable(set.normal, psName(layered::PsSlot::Normal));
  if (lightmapped) {
    // The alternative files go into the ordinary lightmapped slots, so the passes need no extra
    // slot for them.
    makeVS(layered::VsSlot::Lightmapped, vsName(alt ? layered::VsSlot::LightmappedAlt : layered::VsSlot::Lightmapped));
    fillTable(set.lightmapped, psName(alt ? layered::PsSlot::LightmappedAlt : layered::PsSlot::Lightmapped));
  }
  makeVS(layered::VsSlot::Skinned, vsName(layered::VsSlot::Skinned));
  makeVS(layered::VsSlot::Slot, vsName(layered::VsSlot::Slot));
  if (const char* name = psName(layered::PsSlot::Slot)) set.slot = CreatePixelShaderByName(name, d.macro, nullptr);
  if (const char* name = vsName(layered::VsSlot::Palette)) {
    for (int i = 0; i < 4; ++i) {
      // A true paletteMacroFirst passes the class macro first and the palette macro second.
      set.vertex[kPaletteSlot + i] = d.paletteMacroFirst ? CreateVertexShaderByName(name, d.macro, kPaletteMacros[i])
                                                         : CreateVertexShaderByName(name, kPaletteMacros[i], d.macro);
    }
  }
}

void LayeredShader::FreeShaderSet(MaterialLibrary& library, TechniqueClass c) {
  LayeredShaderSet& set = library.layeredSet(c);
  for (gx::VertexShader* v : set.vertex) {
    if (v) ReleaseVertexShader(v);
  }
  for (gx::PixelShader* p : set.normal) {
    if (p) ReleasePixelShader(p);
  }
  for (gx::PixelShader* p : set.lightmapped) {
    if (p) ReleasePixelShader(p);
  }
  if (set.slot) ReleasePixelShader(set.slot);
  // Emptying the set makes a second call harmless and lets LoadShaderSet run again.
  set = {};
}

void LayeredShader::EnsureCombination(MaterialLibrary& library, TechniqueClass c, int32_t m2, int32_t m3) {
  const layered::ClassDesc& d = layered::Describe(c);
  if (d.tables != layered::Tables::ThreeLayer || !ValidLayerMode(m2) || !ValidLayerMode(m3)) return;
  LayeredShaderSet& set = library.layeredSet(c);
  int entry = (m2 - 1) * 8 + m3 - 1;
  // Null marks a missing entry, so a pair is created once and shared by later materials, while a
  // creation that failed is tried again at the next request.
  if (!set.normal[entry]) {
    set.normal[entry] =
        CreatePixelShaderByName(d.ps[static_cast<int>(layered::PsSlot::Normal)], kLayer2Macros[m2], kLayer3Macros[m3]);
  }
  bool alt = d.variant != layered::Variant::None && set.variant == 0;
  if (!set.lightmapped[entry]) {
    const char* name = d.ps[static_cast<int>(alt ? layered::PsSlot::LightmappedAlt : layered::PsSlot::Lightmapped)];
    set.lightmapped[entry] = CreatePixelShaderByName(name, kLayer2Macros[m2], kLayer3Macros[m3]);
  }
}
