/*
 * Draws layered materials with the fixed-function pipeline in one or two passes. The constructor
 * adds the parameters, reduces them to a combination key and looks up a record shared by all
 * materials with that key; a new record gets its layout by trying set-ups on the device.
 * GetTechnique picks the full or the reduced record, SetMode answers for the mode, and BeginPass
 * then runs tables of small steps for the record's type and layout. Each later pass first undoes
 * the one before it, so passes must run in order and finish with the ending call. Palette-skinned
 * modes bypass the tables and use vertex shaders.
 */
#include "render/materials/generic_material.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shader_library.h"
#include "render/materials/fixed_function.h"
#include "render/materials/material_color.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/technique_common.h"

namespace {

using G = GenericMaterialShader;

using technique_common::kAlphaTestedCreation;
using technique_common::kBaseVdf;
using technique_common::kCreationBit;
using technique_common::kDepthShadowMode;
using technique_common::kOfferedBlendBits;
using technique_common::ParamRow;

// Read at two moments: CombinationTypeOf uses it at construction to choose one texture or two, and
// the alpha rule tests it again while a pass is being set up.
constexpr uint32_t kRuntimeSecondTexture = 0x20;
// The cube-map bit of TextureCaps. Without it a reflection is left out, unless the type id forces
// one.
constexpr uint32_t kCubeMapCaps = 0x800;
// Stands in for a mode outside 1..8; it selects BLENDTEXTUREALPHA, the layer blended by its own
// alpha.
constexpr int32_t kDefaultLayer2Mode = 5;

// The parameters in the order the constructor adds them.
constexpr ParamRow kGenericParams[G::kParamCount] = {
    {0x6000007, {}}, {0x7000000, {}}, {0x6000000, {}}, {0x6000009, {}},
    {0x0000000, {1, 1, 1, 1}}, {0x0000002, {}}, {0x5000002, {5}}, {0x1000004, {}},
    {0x1000001, {}}, {0x0000001, {}}, {0x1000000, {16}}, {0x1000006, {1}},
    {0x4000000, {}},
};

// Program-wide, as the records are.
CombinationRecord* gRecords = nullptr;

// One step of a pass set-up. `when` limits it to materials with that feature.
enum class Op : uint8_t {
  Render,        // render state a = b
  Stage,         // stage s: state a = b
  Bind,          // stage s: texture parameter a
  Unbind,
  SrcOne,        // source blend ONE
  SrcRestore,    // the device's source blend
  Layer,         // second layer: LayerOverColour (type 2), LayerOverVertexColour (7)
  LayerColour,   // LayerOverColour
  LayerTexture2, // LayerTexture2
  AlphaRule,     // b: 1 drawing, 0 ending
  FactorAlpha,   // TEXTUREFACTOR = int(f x 255) << 24, layout 0 only
  Factor,        // TEXTUREFACTOR = b
  HalfReflectionFactor,
  TexGen,        // BeginReflectionTexGen (s)
  EndTexGen,
  AddPass,
  EndAddPass,
  MultiplyPass,  // 2x with a lightmap
  EndMultiplyPass,
  LightmapCoordinates,  // stage 0 TCI = the lightmap's slot
};
// Conditions are tested against the key when the step runs, so one table serves materials with and
// without the feature.
enum class When : uint8_t { Always, Specular, Reflection, NoReflection, Lightmap, NoLightmap, ThreeStageBlend,
                            NotThreeStageBlend };
// The meaning of a and b depends on op. The stage is relative: run() adds its offset, which lets
// the reflection rows, written for stage 0, land on whichever stage is free.
struct Step {
  Op op;
  uint8_t stage;
  When when;
  uint32_t a, b;
};

namespace gx = host::gfx;
constexpr uint32_t OP = gx::D3DTSS_COLOROP, A1 = gx::D3DTSS_COLORARG1, A2 = gx::D3DTSS_COLORARG2,
                   AOP = gx::D3DTSS_ALPHAOP, TCI = gx::D3DTSS_TEXCOORDINDEX, AA2 = gx::D3DTSS_ALPHAARG2;
constexpr uint32_t DMS = gx::D3DRS_DIFFUSEMATERIALSOURCE, SPEC = gx::D3DRS_SPECULARENABLE;
constexpr uint32_t TEX0 = G::Texture0, TEX9 = G::Texture9, LM = G::Lightmap, ENV = G::Environment;

// These builders keep the tables readable as rows, and being constexpr they let the tables be
// built at compile time.
constexpr Step S(uint8_t s, uint32_t state, uint32_t v, When w = When::Always) { return {Op::Stage, s, w, state, v}; }
constexpr Step R(uint32_t state, uint32_t v, When w = When::Always) { return {Op::Render, 0, w, state, v}; }
constexpr Step Do(Op op, uint8_t s = 0, uint32_t a = 0, uint32_t b = 0, When w = When::Always) { return {op, s, w, a, b}; }
constexpr Step Bind(uint8_t s, uint32_t p, When w = When::Always) { return {Op::Bind, s, w, p, 0}; }
constexpr Step Unbind(uint8_t s, uint32_t p, When w = When::Always) { return {Op::Unbind, s, w, p, 0}; }

using gx::D3DMCS_COLOR1, gx::D3DMCS_MATERIAL, gx::D3DRS_SRCBLEND, gx::D3DRS_TEXTUREFACTOR;
using gx::D3DTA_ALPHAREPLICATE, gx::D3DTA_COMPLEMENT, gx::D3DTA_CURRENT, gx::D3DTA_DIFFUSE, gx::D3DTA_TEXTURE,
    gx::D3DTA_TFACTOR;
using gx::D3DTOP_ADD, gx::D3DTOP_ADDSMOOTH, gx::D3DTOP_BLENDDIFFUSEALPHA, gx::D3DTOP_BLENDFACTORALPHA,
    gx::D3DTOP_BLENDTEXTUREALPHA, gx::D3DTOP_DISABLE, gx::D3DTOP_MODULATE, gx::D3DTOP_MODULATE2X,
    gx::D3DTOP_MULTIPLYADD, gx::D3DTOP_SELECTARG1, gx::D3DTOP_SELECTARG2, gx::D3DTOP_SUBTRACT;
constexpr Step kSrcOne = Do(Op::SrcOne), kSrcRestore = Do(Op::SrcRestore);
constexpr Step kRuleOn = Do(Op::AlphaRule, 0, 0, 1), kRuleOff = Do(Op::AlphaRule, 0, 0, 0);

// Layout 0, by type group and lightmap: pass 0, pass -1, and the next stage n.
struct TypeRows {
  // The end rows must put back what pass0 changed: stage 0 returns to MODULATE of TEXTURE and
  // CURRENT, later stages to DISABLE. The next pass or material starts from that resting state and
  // sets only what differs. The value next is the first stage the type leaves free, where the
  // reflection goes.
  std::span<const Step> pass0, end;
  uint8_t next;
};

// No texture: stage 0 passes argument 2 through, which rests on CURRENT and at stage 0 means the
// lit diffuse. The source blend is ONE because common() has already multiplied that colour by its
// alpha.
constexpr Step k0Draw[] = {kSrcOne, S(0, OP, D3DTOP_SELECTARG2), S(0, AOP, D3DTOP_SELECTARG2)};
constexpr Step k0End[] = {kSrcRestore, S(0, OP, D3DTOP_MODULATE), S(0, AOP, D3DTOP_MODULATE)};
// Texture times light, doubled, so a diffuse of 0.5 shows the texture unchanged.
constexpr Step k1Draw[] = {Bind(0, TEX0), S(0, OP, D3DTOP_MODULATE2X)};
constexpr Step k1End[] = {Unbind(0, TEX0), S(0, OP, D3DTOP_MODULATE)};
// Stage 0 is taken up by mixing the layer with the material colour, so the light moves to stage 1
// as its argument 1. That is why the reflection starts at stage 2 although there is one texture.
constexpr Step k2Draw[] = {Bind(0, TEX9), Do(Op::LayerColour), S(1, OP, D3DTOP_MODULATE2X), S(1, A1, D3DTA_DIFFUSE)};
// layerOverColour changes different arguments for different modes. Both stage 0 arguments and the
// diffuse source are reset here whichever mode ran, so the undo does not need to know the mode.
constexpr Step k2End[] = {Unbind(0, TEX9), S(0, TCI, 0), R(DMS, D3DMCS_MATERIAL), S(0, A1, D3DTA_TEXTURE),
                          S(0, A2, D3DTA_CURRENT), S(0, OP, D3DTOP_MODULATE), S(1, OP, D3DTOP_DISABLE),
                          S(1, A1, D3DTA_TEXTURE)};
// Stage 0 gives the base, stage 1 combines the second texture with it, and stage 2 multiplies by
// the light and doubles.
constexpr Step k3Draw[] = {Bind(0, TEX0), Bind(1, TEX9), Do(Op::LayerTexture2), kRuleOn,
                           S(2, OP, D3DTOP_MODULATE2X), S(2, A1, D3DTA_DIFFUSE)};
constexpr Step k3End[] = {Unbind(0, TEX0), Unbind(1, TEX9), S(0, TCI, 0), S(1, TCI, 1), R(DMS, D3DMCS_MATERIAL),
                          S(0, OP, D3DTOP_MODULATE), S(1, OP, D3DTOP_DISABLE), S(2, OP, D3DTOP_DISABLE),
                          S(2, A1, D3DTA_TEXTURE), kRuleOff};
// As type 0, but the diffuse comes from the vertex colour instead of the material.
constexpr Step k6Draw[] = {R(DMS, D3DMCS_COLOR1), kSrcOne, S(0, OP, D3DTOP_SELECTARG2), S(0, AOP, D3DTOP_SELECTARG2)};
constexpr Step k6End[] = {R(DMS, D3DMCS_MATERIAL), kSrcRestore, S(0, OP, D3DTOP_MODULATE), S(0, AOP, D3DTOP_MODULATE)};

// The lightmap replaces the vertex light, so the colour has to come from the texture factor that
// common() filled with the material's packed colour.
constexpr Step k0LmDraw[] = {kSrcOne, Bind(0, LM), S(0, OP, D3DTOP_MODULATE2X), S(0, A2, D3DTA_TFACTOR),
                             S(0, AOP, D3DTOP_SELECTARG2)};
constexpr Step k0LmEnd[] = {kSrcRestore, Unbind(0, LM), S(0, OP, D3DTOP_MODULATE), S(0, A2, D3DTA_CURRENT),
                            S(0, AOP, D3DTOP_MODULATE)};
// With a lightmap the diffuse light is not used in the colour: stage 0 passes the texture on and
// stage 1 multiplies it by the lightmap, doubled. A lightmap value of 0.5 is therefore neutral.
constexpr Step k1LmDraw[] = {Bind(0, TEX0), Bind(1, LM), S(0, OP, D3DTOP_SELECTARG1), S(1, OP, D3DTOP_MODULATE2X),
                             Do(Op::FactorAlpha)};
constexpr Step k1LmEnd[] = {Unbind(0, TEX0), Unbind(1, LM), S(0, OP, D3DTOP_MODULATE), S(1, OP, D3DTOP_DISABLE)};
// Op::Layer rather than LayerColour, because type 7 exists only with a lightmap and mixes its
// layer with the vertex colour.
constexpr Step k2LmDraw[] = {Bind(0, TEX9), Bind(1, LM), Do(Op::Layer), S(1, OP, D3DTOP_MODULATE2X)};
constexpr Step k2LmEnd[] = {Unbind(0, TEX9), Unbind(1, LM), R(DMS, D3DMCS_MATERIAL), S(0, A1, D3DTA_TEXTURE),
                            S(0, A2, D3DTA_CURRENT), S(0, OP, D3DTOP_MODULATE), S(1, OP, D3DTOP_DISABLE)};
constexpr Step k3LmDraw[] = {Bind(0, TEX0), Bind(1, TEX9), Bind(2, LM), S(0, OP, D3DTOP_SELECTARG1),
                             Do(Op::LayerTexture2), S(2, OP, D3DTOP_MODULATE2X), kRuleOn};
// Three textures occupy stages 0 to 2, which puts the reflection on stage 3; a device with fewer
// than four simultaneous textures is sent to another layout by chooseLayout.
constexpr Step k3LmEnd[] = {Unbind(0, TEX0), Unbind(1, TEX9), Unbind(2, LM), R(DMS, D3DMCS_MATERIAL),
                            S(0, OP, D3DTOP_MODULATE), S(1, OP, D3DTOP_DISABLE), S(2, OP, D3DTOP_DISABLE), kRuleOff};
// Vertex colour times lightmap, doubled: argument 2 stays on CURRENT, unlike type 0, which reads
// the texture factor.
constexpr Step k6LmDraw[] = {R(DMS, D3DMCS_COLOR1), kSrcOne, Bind(0, LM), S(0, OP, D3DTOP_MODULATE2X),
                             S(0, AOP, D3DTOP_SELECTARG2)};
constexpr Step k6LmEnd[] = {R(DMS, D3DMCS_MATERIAL), kSrcRestore, Unbind(0, LM), S(0, OP, D3DTOP_MODULATE),
                            S(0, AOP, D3DTOP_MODULATE)};

// Type groups 0, 1, 2 (types 2 and 7), 3, 6; without and with a lightmap.
constexpr TypeRows kLayout0[5][2] = {
    {{k0Draw, k0End, 1}, {k0LmDraw, k0LmEnd, 1}}, {{k1Draw, k1End, 1}, {k1LmDraw, k1LmEnd, 2}},
    {{k2Draw, k2End, 2}, {k2LmDraw, k2LmEnd, 2}}, {{k3Draw, k3End, 3}, {k3LmDraw, k3LmEnd, 3}},
    {{k6Draw, k6End, 1}, {k6LmDraw, k6LmEnd, 1}},
};

// Layout 0 around the type's rows (stage n given at run time).
constexpr Step kL0Draw[] = {S(0, AA2, D3DTA_CURRENT), R(SPEC, 1, When::Specular)};
// Stage 0's alpha argument 2 rests on TFACTOR, where layouts 1 and 2 find the material's alpha.
// Layout 0 takes alpha from the diffuse instead, so the resting value must come back here or the
// other layouts would lose their opacity.
constexpr Step kL0End[] = {S(0, AA2, D3DTA_TFACTOR), R(SPEC, 0, When::Specular)};
// Adds a third of the cube map to the colour so far: the factor's alpha is 0x55, and 85 / 255 =
// 1/3. MULTIPLYADD computes argument 0 + argument 1 x argument 2, and argument 0 is CURRENT by
// Direct3D's default.
constexpr Step kL0ReflectionDraw[] = {Bind(0, ENV), Do(Op::TexGen), Do(Op::Factor, 0, 0, 0x55000000),
                                      S(0, OP, D3DTOP_MULTIPLYADD), S(0, A2, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE)};
// The reflection sits on the last stage in use, so its operation goes back to DISABLE and not to
// MODULATE.
constexpr Step kL0ReflectionEnd[] = {Unbind(0, ENV), Do(Op::EndTexGen), S(0, OP, D3DTOP_DISABLE),
                                     S(0, A2, D3DTA_CURRENT)};

// Layout 1's pass 1 after the type's restore, and its end.
constexpr Step kL1Add[] = {
    Do(Op::AddPass), R(SPEC, 1, When::Specular), Bind(0, ENV, When::Reflection), Do(Op::TexGen, 0, 0, 0, When::Reflection),
    Do(Op::HalfReflectionFactor, 0, 0, 0, When::Reflection),
    S(0, A2, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, When::Reflection), Do(Op::Factor, 0, 0, 0, When::NoReflection),
    S(0, OP, D3DTOP_SELECTARG2, When::NoReflection), S(0, A2, D3DTA_TFACTOR, When::NoReflection)};
// Pass 1 added either the scaled cube map or, without a reflection, a black factor so that just
// the specular light reached the frame. The second case alone changed the stage operation, and
// alone restores it; both changed argument 2, so that restore has no condition.
constexpr Step kL1End[] = {Do(Op::EndAddPass), R(SPEC, 0, When::Specular), Unbind(0, ENV, When::Reflection),
                           Do(Op::EndTexGen, 0, 0, 0, When::Reflection), S(0, OP, D3DTOP_MODULATE, When::NoReflection),
                           S(0, A2, D3DTA_CURRENT)};

// Layout 2: the base pass (never the lightmap), its undoing, then the lighting.
constexpr Step k2_0Draw[] = {kSrcOne, S(0, OP, D3DTOP_SELECTARG2), S(0, A2, D3DTA_TFACTOR), S(0, AOP, D3DTOP_SELECTARG2)};
// The base pass drew the plain material colour from the texture factor without light, because the
// second pass multiplies the light in; this brings the arguments back to rest first.
constexpr Step k2_0Undo[] = {kSrcRestore, S(0, OP, D3DTOP_MODULATE), S(0, A2, D3DTA_CURRENT), S(0, AOP, D3DTOP_MODULATE)};
// The texture goes to the frame unlit and undoubled; the light follows in the multiply pass.
constexpr Step k2_1Draw[] = {Bind(0, TEX0), S(0, OP, D3DTOP_SELECTARG1)};
constexpr Step k2_1Undo[] = {S(0, OP, D3DTOP_MODULATE), Unbind(0, TEX0)};
// The layer shares stage 0 with the colour and nothing follows it, so one stage is enough here
// where layout 0 needs two.
constexpr Step k2_2Draw[] = {Bind(0, TEX9), Do(Op::Layer)};
constexpr Step k2_2Undo[] = {Unbind(0, TEX9), S(0, TCI, 0), R(DMS, D3DMCS_MATERIAL), S(0, A1, D3DTA_TEXTURE),
                             S(0, A2, D3DTA_CURRENT), S(0, OP, D3DTOP_MODULATE)};
constexpr When kTS = When::ThreeStageBlend, kNotTS = When::NotThreeStageBlend;
// With the three-stage blend, two simple stages replace BLENDDIFFUSEALPHA: stage 0 gives base x (1
// - a), stage 1 adds layer x a, where a is the vertex colour's alpha. For a = 0.25 the result is
// 0.75 base + 0.25 layer. Otherwise layerTexture2 sets up the two stages.
constexpr Step k2_3Draw[] = {Bind(0, TEX0), Bind(1, TEX9), R(DMS, D3DMCS_COLOR1, kTS), S(0, OP, D3DTOP_MODULATE, kTS),
                             S(0, A2, D3DTA_DIFFUSE | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE, kTS),
                             S(1, OP, D3DTOP_MULTIPLYADD, kTS), S(1, A2, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, kTS),
                             Do(Op::LayerTexture2, 0, 0, 0, kNotTS), kRuleOn};
// Covers both ways of drawing: the kTS rows reset arguments that the other way leaves alone, and
// the unconditional rows reset what both touch.
constexpr Step k2_3Undo[] = {Unbind(0, TEX0), Unbind(1, TEX9), S(0, TCI, 0), S(1, TCI, 1), R(DMS, D3DMCS_MATERIAL),
                             S(0, A2, D3DTA_CURRENT, kTS), S(1, OP, D3DTOP_DISABLE, kTS), S(1, A2, D3DTA_CURRENT, kTS),
                             S(0, OP, D3DTOP_MODULATE), S(1, OP, D3DTOP_DISABLE), kRuleOff};
// Colour and alpha come from the texture factor here; the switch to vertex colour is undone by the
// last row of the undo table.
constexpr Step k2_6Draw[] = {R(DMS, D3DMCS_COLOR1), kSrcOne, S(0, OP, D3DTOP_SELECTARG2), S(0, A2, D3DTA_TFACTOR),
                             S(0, AOP, D3DTOP_SELECTARG2)};
constexpr Step k2_6Undo[] = {kSrcRestore, S(0, OP, D3DTOP_MODULATE), S(0, A2, D3DTA_CURRENT), S(0, AOP, D3DTOP_MODULATE),
                             R(DMS, D3DMCS_MATERIAL)};
struct BaseRows {
  std::span<const Step> draw, undo;
};
// Indexed by typeGroup, as kLayout0 is, but with no lightmap column: in this layout the lightmap
// waits for pass 1.
constexpr BaseRows kLayout2[5] = {{k2_0Draw, k2_0Undo}, {k2_1Draw, k2_1Undo}, {k2_2Draw, k2_2Undo},
                                  {k2_3Draw, k2_3Undo}, {k2_6Draw, k2_6Undo}};
constexpr Step kL2Draw[] = {R(SPEC, 1, When::Specular)};
// Specular goes off first, since it belongs to the base pass and would otherwise be added to the
// factor that scales the frame. The frame is then multiplied by the lightmap, doubled, or without
// one by the diffuse light, which argument 2 supplies through CURRENT.
constexpr Step kL2Light[] = {R(SPEC, 0, When::Specular), Do(Op::MultiplyPass),
                             S(0, OP, D3DTOP_SELECTARG1, When::Lightmap), Do(Op::LightmapCoordinates, 0, 0, 0, When::Lightmap),
                             Bind(0, LM, When::Lightmap), S(0, OP, D3DTOP_SELECTARG2, When::NoLightmap)};
constexpr Step kL2End[] = {S(0, OP, D3DTOP_MODULATE), S(0, TCI, 0), Do(Op::EndMultiplyPass), Unbind(0, LM, When::Lightmap)};

// Turns a type into a row number of kLayout0 and kLayout2. Types 2 and 7 share a row; Op::Layer
// tells them apart while the row runs. An unlisted type is drawn as type 0.
int typeGroup(int32_t type) {
  switch (type) {
    case 1: return 1;
    case 2:
    case 7: return 2;
    case 3: return 3;
    case 6: return 4;
    default: return 0;
  }
}

// The second layer's colour operation by mode 1..8.
uint32_t layerOp(int32_t m, float k) {
  // Entry 0 is a filler so that modes index directly. The constructor has already replaced modes
  // outside 1..8, which keeps the index within the table.
  constexpr uint32_t ops[9] = {0, D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_ADD, D3DTOP_ADDSMOOTH,
                               D3DTOP_BLENDTEXTUREALPHA, D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDFACTORALPHA,
                               D3DTOP_BLENDDIFFUSEALPHA};
  // Mode 3 adds for a factor above zero and subtracts otherwise; zero itself, and a NaN, count as
  // subtract.
  return m == 3 && !(k > 0) ? static_cast<uint32_t>(D3DTOP_SUBTRACT) : ops[m];
}

}  // namespace

// Chooses the texture arrangement from the low 24 bits of the type id; an id not listed gives type
// 0. Both output flags are written on each call, so the caller need not preset them.
int32_t CombinationTypeOf(uint32_t typeId, uint32_t runtimeFlags, bool hasLightmap, bool& forcedReflection,
                          bool& colourDropped) {
  uint32_t id = typeId & 0xFFFFFF;
  forcedReflection = id == 78;
  colourDropped = false;
  switch (id) {
    case 0: case 24: case 28: case 57: case 58: case 78: case 79: case 98: return 1;
    case 85: case 86: return 6;
    default: break;
  }
  if ((id >= 59 && id <= 63) || (id >= 69 && id <= 73)) return 2;
  // Id 64 gives type 3, two textures, with the flag clear, and type 1 with it set.
  if ((id >= 64 && id <= 68) || id == 74 || id == 75) return runtimeFlags & kRuntimeSecondTexture ? 1 : 3;
  if (id >= 87 && id <= 96) {
    // These ids mix the layer with the vertex colour when there is a lightmap. Without one they
    // become type 2, and the flag tells the constructor to blacken the material colour.
    colourDropped = !hasLightmap;
    return hasLightmap ? 7 : 2;
  }
  return 0;
}

CombinationRecord* G::combinations() { return gRecords; }

// Shaders keep plain pointers to these records, so none may be used after this. The head moves on
// before the unique_ptr deletes the old record at the end of the loop body.
void G::ClearCombinationsForTest() {
  while (gRecords) {
    std::unique_ptr<CombinationRecord> r(gRecords);
    gRecords = r->next;
  }
}

// Returns the record for the key and then weakens the caller's key for the next lookup: reflection
// goes first, specular only when there is no reflection. A key with both yields a full record,
// then one with specular alone. With neither, the second call finds the same record again.
CombinationRecord* G::FindOrCreate(CombinationKey& key) {
  CombinationRecord* r = gRecords;
  while (r && !(r->key == key)) r = r->next;
  if (!r) {
    // Layout -1 marks a record whose layout is still to be chosen. The record stores the key as it
    // was before the weakening below.
    r = new CombinationRecord{key, -1, gRecords};
    gRecords = r;
  }
  if (key.hasReflection) key.hasReflection = 0;
  else key.hasSpecular = 0;
  return r;
}

// Returns null until LoadShaderSet has marked the family active, and again after FreeShaderSet.
MaterialShader* G::Create(RenderMaterial& material) {
  MaterialLibrary* library = C3DLow::instance().materialLibrary();
  if (!library || !library->genericFamilyActive) {
    DebugPrint("Error: Complex material cannot be instantiated");
    return nullptr;
  }
  return new GenericMaterialShader(material);
}

// The order matters: parameters are added first so that index[] is filled, the key is derived from
// their values, and the layouts are chosen last, because trying one runs real passes on the
// material. The key is not derived again later, so a parameter changed afterwards does not change
// the combination.
G::GenericMaterialShader(RenderMaterial& m) {
  for (int i = 0; i < kParamCount; ++i) {
    const ParamRow& p = kGenericParams[i];
    switch (ParamKindOf(p.key)) {
      case MaterialParam::kColor: index[i] = m.AddColor(p.key, p.value[0], p.value[1], p.value[2], p.value[3]); break;
      case MaterialParam::kFloat: index[i] = m.AddFloat(p.key, p.value[0]); break;
      case MaterialParam::kInt: index[i] = m.AddInt(p.key, static_cast<int32_t>(p.value[0])); break;
      case MaterialParam::kVec4: index[i] = m.AddVec4(p.key, 0, 0, 0, 0); break;
      default: index[i] = m.AddTexture(p.key); break;
    }
  }
  auto at = [&](Param p) -> MaterialParam& { return m.params[static_cast<size_t>(index[p])]; };
  const MaterialParam& mask = at(MaskSettings);
  // The material counts as masked when the factor differs from 1 or a component of the mask
  // settings is nonzero. Masking rules out the reflection and, with a lightmap, the specular light
  // too.
  bool masked = at(MaskFactor).wordF(1) != 1.0f;
  for (int i = 1; i <= 4; ++i) masked = masked || mask.wordF(i) != 0.0f;
  C3DLow& low = C3DLow::instance();
  CombinationKey key;
  bool cubes = low.local().caps.TextureCaps & kCubeMapCaps;
  key.layer2Mode = static_cast<int32_t>(at(Layer2Mode).words[0]);
  // Needs both a positive power and a nonzero packed colour; otherwise the specular state would be
  // switched on for nothing.
  key.hasSpecular = at(SpecularPower).wordF(1) > 0 && (at(SpecularColour).words[0] != 0);
  key.hasReflection = cubes && at(Reflection).wordF(1) > 0 && !masked;
  key.hasLightmap = at(Lightmap).tableIndex() != -1;
  key.creationBit = (m.createFlags & kCreationBit) != 0;
  if (key.hasLightmap && masked) key.hasSpecular = 0;
  bool forced = false, dropped = false;
  key.type = CombinationTypeOf(m.typeId, m.flags, key.hasLightmap, forced, dropped);
  // Comes after the capability and mask tests, so it overrides both.
  if (forced) key.hasReflection = 1;
  if (dropped) {
    // Writes black into the material's own parameter and keeps its alpha, so later passes see the
    // changed colour.
    const float c[4] = {0, 0, 0, at(Colour0).wordF(5)};
    WriteParamComponents(at(Colour0), c, 0xF);
  }
  // Must happen before any pass runs, since layerOp uses the mode as an array index, and before
  // the lookup, so that the corrected mode is what the record stores.
  if (key.layer2Mode < 1 || key.layer2Mode > 8) {
    char line[96];
    std::snprintf(line, sizeof line, "GenericMaterialShader: layer-2 mode %d read as %d\n", key.layer2Mode,
                  kDefaultLayer2Mode);
    DebugPrint(line);
    key.layer2Mode = kDefaultLayer2Mode;
  }
  // Validation runs the passes, which read the material.
  Attach(&m);
  // FindOrCreate weakens this copy from one entry to the next: entries[0] has the full features,
  // entries[1] one feature fewer if there was one to drop.
  CombinationKey k = key;
  for (CombinationRecord*& entry : entries) {
    entry = FindOrCreate(k);
    // BeginPass reads current, so it must point to this record before chooseLayout tries its
    // passes.
    current = entry;
    // A record found in the list already has its layout, so the trial on the device happens once
    // for a combination and not for each material.
    if (entry->layout < 0) chooseLayout(*entry);
  }
  current = entries[0];
}

// Layout 0 does the work in one pass; layouts 1 and 2 split it into two, adding the reflection and
// specular or multiplying the light in a second pass.
void G::chooseLayout(CombinationRecord& r) {
  const CombinationKey& k = r.key;
  // Counts textures. Type 3 with a lightmap and a reflection needs 2 + 1 + 1 = 4; type 0 alone
  // needs none.
  int32_t stages = (k.type == 1 || k.type == 2 || k.type == 7 ? 1 : k.type == 3 ? 2 : 0) + k.hasLightmap + k.hasReflection;
  int32_t layout = 0;
  // One texture is taken to fit layout 0 untried; other counts, zero included, are tried on the
  // device.
  bool search = stages != 1;
  if (C3DLow::instance().local().caps.MaxSimultaneousTextures < 4) {
    if (stages == 4) layout = 2;
    // A lightmap without a reflection can move to the multiply pass of layout 2; with a
    // reflection, it is the reflection that moves out, to the add pass of layout 1.
    if (stages == 3) layout = k.hasLightmap && !k.hasReflection ? 2 : 1;
  }
  r.layout = layout;
  // Validate sees the layout through the record, so raising it changes what the next trial sets
  // up. Layout 2 is the last resort and is accepted without a trial.
  if (search) {
    while (r.layout < 2 && !Validate(*this, 0)) ++r.layout;
  }
}

// One pass set-up of the current record, run step by step.
struct G::Pass {
  G& t;
  C3DLow& low;
  gx::Device& d;
  const CombinationKey& k;
  int32_t layout;

  MaterialParam& param(uint32_t p) const { return t.params[t.index[p]]; }
  float opacity() const { return low.opacity; }
  // The material colour's alpha scaled by the current opacity.
  float f() const { return param(Colour0).wordF(5) * opacity(); }
  // The packed colour without its alpha byte, so that a caller can put another alpha on top.
  uint32_t colour() const { return param(Colour0).words[0] & 0xFFFFFF; }
  float layerFactor() const { return param(Layer2Factor).wordF(1); }
  bool threeStageBlend() const { return C3DLow::legacyThreeStage && (k.layer2Mode == 6 || k.layer2Mode == 8); }
  bool applies(When w) const {
    switch (w) {
      case When::Always: return true;
      case When::Specular: return k.hasSpecular;
      case When::Reflection: return k.hasReflection;
      case When::NoReflection: return !k.hasReflection;
      case When::Lightmap: return k.hasLightmap;
      case When::NoLightmap: return !k.hasLightmap;
      case When::ThreeStageBlend: return threeStageBlend();
      case When::NotThreeStageBlend: return !threeStageBlend();
    }
    return false;
  }
  void stage(uint32_t s, uint32_t state, uint32_t v) const { d.SetTextureStageState(s, state, v); }
  void factor(uint32_t v) const { d.SetRenderState(D3DRS_TEXTUREFACTOR, v); }
  // Mixes the layer texture on stage 0 with a colour: the vertex colour, read as CURRENT through
  // the diffuse source, or the material colour in the texture factor.
  void layerOverColour(bool vertex) const {
    int32_t m = k.layer2Mode;
    uint32_t op = layerOp(m, layerFactor());
    if (vertex) d.SetRenderState(DMS, D3DMCS_COLOR1);
    // BLENDFACTORALPHA weighs by the factor's alpha, so the layer factor takes that byte and the
    // colour below it has to be written again.
    if (m == 7) factor(uint32_t{ColorByte(layerFactor())} << 24 | colour());
    // Mode 3 may subtract, where order counts: the colour must be argument 1 and the texture
    // argument 2, giving colour - texture.
    if (m == 3) {
      stage(0, A1, vertex ? D3DTA_CURRENT : D3DTA_TFACTOR);
      stage(0, A2, D3DTA_TEXTURE);
    } else if (!vertex) {
      // These modes blend by the diffuse alpha, which has to be the vertex's and not the
      // material's. The vertex variant has made this switch already.
      if (m == 6 || m == 8) d.SetRenderState(DMS, D3DMCS_COLOR1);
      stage(0, A2, D3DTA_TFACTOR);
    }
    stage(0, OP, op);
  }
  // Combines the second texture on stage 1 with the base that stage 0 passes through. In mode 7
  // the factor carries just the blend weight, as no stage here reads its colour.
  void layerTexture2() const {
    int32_t m = k.layer2Mode;
    stage(0, OP, D3DTOP_SELECTARG1);
    if (m == 6 || m == 8) d.SetRenderState(DMS, D3DMCS_COLOR1);
    if (m == 7) factor(uint32_t{ColorByte(layerFactor())} << 24);
    stage(1, OP, layerOp(m, layerFactor()));
  }
  // Runs the steps in table order and skips those whose condition fails. The offset moves all
  // stages of the table together.
  void run(std::span<const Step> steps, uint32_t offset = 0) const {
    for (const Step& s : steps) {
      if (applies(s.when)) step(s, s.stage + offset);
    }
  }
  void step(const Step& s, uint32_t st) const {
    switch (s.op) {
      case Op::Render: d.SetRenderState(s.a, s.b); break;
      case Op::Stage: stage(st, s.a, s.b); break;
      case Op::Bind: low.BindMaterialTextureWithTransform(st, param(s.a)); break;
      case Op::Unbind: low.UnbindMaterialTexture(st, param(s.a)); break;
      case Op::SrcOne: d.SetRenderState(D3DRS_SRCBLEND, c3d::kBlendOne); break;
      // Returns to the blend C3DLow has recorded, not to a constant, so the material's own setting
      // survives the pass.
      case Op::SrcRestore: d.SetRenderState(D3DRS_SRCBLEND, low.srcBlend); break;
      case Op::Layer: layerOverColour(k.type == 7); break;
      case Op::LayerColour: layerOverColour(false); break;
      case Op::LayerTexture2: layerTexture2(); break;
      case Op::AlphaRule:
        // Acts only in the two modes that blend by vertex alpha: stage 0 then passes argument 1 as
        // alpha without multiplying, and the ending step brings MODULATE back.
        if ((t.owner->flags & kRuntimeSecondTexture) && (k.layer2Mode == 6 || k.layer2Mode == 8)) {
          stage(0, AOP, s.b ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
        }
        break;
      case Op::FactorAlpha:
        // In layout 0 common() put the reflection strength in this byte; the other layouts already
        // have the material's alpha there.
        if (layout == 0) factor(uint32_t{ColorByte(f())} << 24);
        break;
      case Op::Factor: factor(s.b); break;
      // A reflection of 0.8 at opacity 1 gives a weight of 0.4. Opacity is included because the
      // add pass blends ONE to ONE and would not fade by alpha.
      case Op::HalfReflectionFactor: factor(uint32_t{ColorByte(opacity() * param(Reflection).wordF(1) * 0.5f)} << 24); break;
      case Op::TexGen: FixedFunction::BeginReflectionTexGen(st); break;
      case Op::EndTexGen: FixedFunction::EndReflectionTexGen(st); break;
      case Op::AddPass: FixedFunction::BeginAddPass(false); break;
      case Op::EndAddPass: FixedFunction::EndAddPass(); break;
      case Op::MultiplyPass:
        if (k.hasLightmap) FixedFunction::BeginMultiply2xPass();
        else FixedFunction::BeginMultiplyPass();
        break;
      case Op::EndMultiplyPass: FixedFunction::EndMultiplyPass(); break;
      case Op::LightmapCoordinates: stage(0, TCI, lightmapSlot()); break;
    }
  }
  // The lightmap's texture-coordinate set: after the type's own textures.
  uint32_t lightmapSlot() const {
    // In layout 2 the lightmap is bound to stage 0, but its coordinates keep the number they have
    // when all textures are drawn together: 2 for type 3, 1 for the one-texture types, else 0.
    // This must agree with the slot order in GetTextureInfo.
    return k.type == 3 ? 2 : k.type == 1 || k.type == 2 || k.type == 7 ? 1 : 0;
  }
  // Material and texture factor at the start of pass 0.
  void common() const {
    const MaterialParam& c0 = param(Colour0);
    const MaterialParam& glow = param(Colour2);
    // Type 0 has no texture stage to apply doubling or alpha, so both go into the diffuse: red 0.4
    // with f = 0.5 becomes 2 x 0.5 x 0.4 = 0.4. The specular colour is scaled by opacity for the
    // same reason, as the source blend is ONE.
    if (k.type == 0) {
      const MaterialParam& sp = param(SpecularColour);
      float o = opacity(), ff = f();
      FixedFunction::SetFixedMaterialSpecular(glow, 2 * ff * c0.wordF(2), 2 * ff * c0.wordF(3), 2 * ff * c0.wordF(4), ff,
                                              sp.wordF(2) * o, sp.wordF(3) * o, sp.wordF(4) * o,
                                              param(SpecularPower).wordF(1));
    } else {
      // White diffuse leaves pure light for the texture stages to multiply by.
      FixedFunction::SetFixedMaterialSpecularParam(glow, 1, 1, 1, c0.wordF(5), param(SpecularColour),
                                                   param(SpecularPower).wordF(1));
    }
    // Layout 0 reads its alpha from the diffuse, so the factor's alpha is free for the reflection
    // strength; the other layouts read the material's alpha from it.
    float top = layout == 0 ? opacity() * param(Reflection).wordF(1) : f();
    factor(uint32_t{ColorByte(top)} << 24 | colour());
  }

  // Any pass other than 0 is the ending call. The type's rows run before the reflection rows,
  // which build on the colour of the stages before them.
  void layout0(int32_t pass, const TypeRows& rows) const {
    if (pass == 0) {
      common();
      run(rows.pass0);
      run(kL0Draw);
      if (k.hasReflection) run(kL0ReflectionDraw, rows.next);
      return;
    }
    run(rows.end);
    run(kL0End);
    if (k.hasReflection) run(kL0ReflectionEnd, rows.next);
  }
  // Pass 1 starts by undoing pass 0, and the ending call undoes pass 1 alone. Ending straight
  // after pass 0 would leave the type's textures and stage states behind.
  void layout1(int32_t pass, const TypeRows& rows) const {
    if (pass == 0) {
      common();
      run(rows.pass0);
    } else if (pass == 1) {
      run(rows.end);
      run(kL1Add);
    } else {
      run(kL1End);
    }
  }
  // Same order rule as layout 1: pass 1 undoes the base rows before it sets up the light, and the
  // ending call undoes just the light.
  void layout2(int32_t pass, const BaseRows& rows) const {
    if (pass == 0) {
      common();
      run(rows.draw);
      run(kL2Draw);
    } else if (pass == 1) {
      run(rows.undo);
      run(kL2Light);
    } else {
      run(kL2End);
    }
  }
};

// The answer depends on current, so GetTechnique must come first. For modes 0 to 4 it matches the
// drawing passes of the layout: one for layout 0, two for layouts 1 and 2.
int32_t G::SetMode(int32_t m) {
  mode = m;
  if (m >= 5 && m <= 8) return C3DLow::legacyThreeStage ? 0 : 1;
  if (m == kDepthShadowMode) return 4;
  if (m == 10 || m == 11) return 0;
  if (m >= 0 && m <= 4) return current->layout != 0 ? 2 : 1;
  return 0;
}

int32_t G::BeginPass(int32_t pass) {
  C3DLow& low = C3DLow::instance();
  gx::Device* d = low.local().device;
  if (mode == kDepthShadowMode) {
    if (owner->createFlags & kAlphaTestedCreation) return 0;
    MaterialLibrary* library = low.materialLibrary();
    return library ? library->BeginDepthShadowPass(pass) : 0;
  }
  // Modes 2 to 4 report 1 but leave the device untouched, as does a missing device.
  if (!d || (mode >= 2 && mode <= 4)) return 1;
  if (mode >= 5 && mode <= 8) {
    palettePass(pass);
    return 1;
  }
  const CombinationKey& k = current->key;
  Pass p{*this, low, *d, k, current->layout};
  int group = typeGroup(k.type);
  // The lightmap flag is used as the column number, so it has to be exactly 0 or 1.
  const TypeRows& rows = kLayout0[group][k.hasLightmap];
  switch (current->layout) {
    case 0: p.layout0(pass, rows); break;
    case 1: p.layout1(pass, rows); break;
    default: p.layout2(pass, kLayout2[group]); break;
  }
  return 1;
}

// Modes 5 to 8 draw with a vertex shader and the first texture alone; layers, lightmap and
// reflection are not set up here. A negative pass undoes the set-up.
void G::palettePass(int32_t pass) {
  C3DLow& low = C3DLow::instance();
  gx::Device& d = *low.local().device;
  MaterialLibrary* library = low.materialLibrary();
  // True when vertices are not already processed in software and the device lacks vertex shader
  // 1.1. The ending call works it out again, so the inputs must not change between the two calls.
  bool software = !low.softwareVertexProcessing && library && !library->VSVersionAtLeast(1, 1);
  const MaterialParam& texture = params[index[Texture0]];
  if (pass < 0) {
    d.SetVertexShader(nullptr);
    if (software) d.SetSoftwareVertexProcessing(0);
    low.ResetMaterialTextureAddress(0, texture);
    return;
  }
  if (software) d.SetSoftwareVertexProcessing(1);
  // Mode 5 uses entry 0 and mode 8 entry 3. A shader that failed to load leaves a null entry, and
  // the set-up goes on without setting one.
  gx::VertexShader* shader =
      library ? library->classState(TechniqueClass::GenericMaterialShader).vertexShaders[mode - 5] : nullptr;
  if (shader) d.SetVertexShader(shader);
  if (ShaderConstants* c = low.shaderConstants()) {
    c->Request(0, 14);
    c->SetVSFromParam(4, params[index[Colour0]]);
    c->SetVSFromParam(5, params[index[Colour2]]);
    c->Request(6, 10);
    c->Request(7, 20);
    c->SetVSTexTransform(13, texture);
    c->Request(30, 6);
  }
  // The alpha reaches the pixel stages through the texture factor, since stage 0's alpha argument
  // 2 rests on TFACTOR.
  d.SetRenderState(D3DRS_TEXTUREFACTOR, uint32_t{ColorByte(low.opacity * params[index[Colour0]].wordF(5))} << 24);
  low.BindMaterialTexture(0, texture);
}

// Any level above 0 gets the reduced record. The choice is stored in the shader itself and holds
// for SetMode, BeginPass and GetTextureInfo until the next call.
MaterialShader* G::GetTechnique(int32_t level) {
  current = entries[level > 0 ? 1 : 0];
  return this;
}

// The copy shares the records and keeps the parameter indices, so nothing is added or tried on the
// device again. The caller receives a new object.
MaterialShader* G::Clone() const { return new GenericMaterialShader(*this); }

// Lists the textures that need vertex coordinates, in the order of the stages they use: type 3
// with a lightmap gives slots 0, 1 and 2. The reflection is not listed because its coordinates are
// generated.
void G::GetTextureInfo(TextureUseRecord& r, int32_t vertexFlags) {
  r.vdf = (vertexFlags & kOfferedBlendBits) | kBaseVdf;
  int slot = 0;
  auto add = [&](Param p) { AddTextureUse(r, slot++, params[index[p]]); };
  switch (current->key.type) {
    case 1: add(Texture0); break;
    case 2:
    case 7: add(Texture9); break;
    case 3:
      add(Texture0);
      add(Texture9);
      break;
    default: break;
  }
  if (current->key.hasLightmap) add(Lightmap);
  r.slotCount = slot;
}

// Entry i belongs to mode 5 + i, the index palettePass uses. The family becomes active even if a
// shader could not be created.
void G::LoadShaderSet(MaterialLibrary& library) {
  static constexpr const char* kMacros[4] = {"PALSKINNED1", "PALSKINNED2", "PALSKINNED3", "PALSKINNED4"};
  TechniqueClassState& state = library.classState(TechniqueClass::GenericMaterialShader);
  for (int i = 0; i < 4; ++i) state.vertexShaders[i] = CreateVertexShaderByName("layered_PalSkinned.vsh", kMacros[i], "TEX");
  library.genericFamilyActive = true;
}

void G::FreeShaderSet(MaterialLibrary& library) {
  TechniqueClassState& state = library.classState(TechniqueClass::GenericMaterialShader);
  // By reference, so that the entry itself is cleared; a second call then finds nulls and releases
  // nothing twice.
  for (gx::VertexShader*& s : state.vertexShaders) {
    if (s) ReleaseVertexShader(s);
    s = nullptr;
  }
  library.genericFamilyActive = false;
}
