// The shadow and projection materials: the blob, the casters into the shadow
// targets, the projected shadow and the texture projector.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <utility>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "host/gfxu/texture_calls.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shadow.h"
#include "render/device/texture.h"
#include "render/materials/material_color.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_passes.h"
#include "render/scene/gfx_engine.h"

namespace special {
namespace {

using namespace host::gfx;
namespace gu = host::gfxu;

constexpr int32_t kFalloffEdge = 64;
constexpr TextureKind kFalloffKind = 3;
// Alpha byte 8, about 0.031 of full, over white.
constexpr uint32_t kLevel2CasterFactor = 0x08FFFFFF;
constexpr uint32_t kCasterAlpha = 0x08000000;
// A small negative depth bias draws the projected surface slightly in front of the geometry it
// lies on.
constexpr float kProjectorBias = -0.0001f;
// Divisor floor: projectorBegin computes -1 / range, so the factor stays finite and never goes
// beyond -1000.
constexpr float kLeastRange = 0.001f;
// Radians, held inside 0 to pi, because the projection needs a finite, positive cotangent of half
// the angle.
constexpr float kLeastFov = 0.001f, kMostFov = 3.14f;
// Entry i builds vertex shader slot i, which paletteCasterPass picks with mode - 5. Keep the
// order.
constexpr const char* kPalSkinnedMacros[4] = {"PALSKINNED1", "PALSKINNED2", "PALSKINNED3", "PALSKINNED4"};

// The order is the transform index k that depthTransformOf returns. Moving an entry means changing
// that switch too.
constexpr const char* kDepthTransforms[6] = {"TransformNormalVS",      "TransformSkinned2VS",
                                             "TransformPalSkinned1VS", "TransformPalSkinned2VS",
                                             "TransformPalSkinned3VS", "TransformPalSkinned4VS"};
// Per transform k: the untextured set (2k), then the textured one (2k + 1).
constexpr std::array<Variant, 12> kDepthVariants = [] {
  std::array<Variant, 12> v{};
  for (size_t k = 0; k < 6; ++k) {
    v[2 * k] = {{kDepthTransforms[k]}, "MainPS"};
    v[2 * k + 1] = {{kDepthTransforms[k], "LayerVS"}, "MainUVPS"};
  }
  return v;
}();

// Turns clip space into texture space for row vectors, before the divide by w: u = 0.5x + 0.5w, v
// = -0.5y + 0.5w. With w = 1, the corner x = -1, y = 1 becomes u = 0, v = 0.
const Mat44 kScaleBias{{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};

// A cube texture counts as no texture: the result is null, and the callers then take their
// untextured route.
const ::Texture* textureOf(const MaterialParam& p) {
  return p.texture && !p.texture->cube ? static_cast<const ::Texture*>(p.texture) : nullptr;
}

Matrix deviceMatrix(const Mat44& m) {
  Matrix out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out.m[r][c] = m.m[r][c];
  }
  return out;
}

void setTextureTransform(Device& d, uint32_t stage, const Mat44& m) {
  Matrix dm = deviceMatrix(m);
  d.SetTransform(D3DTS_TEXTURE0 + stage, &dm);
}

void stage(Device& d, uint32_t s, uint32_t state, uint32_t value) { d.SetTextureStageState(s, state, value); }

// Rows of four vec4 parameters from position `first` on.
Mat44 rowsOf(SpecialShader& t, int first) {
  Mat44 m;
  for (int r = 0; r < 4; ++r) {
    const MaterialParam& p = t.param(first + r);
    for (int c = 0; c < 4; ++c) m.m[r][c] = p.wordF(c + 1);
  }
  return m;
}

// A view that cannot be inverted yields identity, so callers always get a usable matrix.
Mat44 inverseView(C3DLow& low) {
  Mat44 out;
  return gu::MatrixInverse(out, low.view) ? out : gu::MatrixIdentity();
}

// Without a shadow renderer this is four zeros, which makes every ramp coordinate derived from it
// 0. The array is static so the returned pointer outlives the call.
const float* heightVector(const C3DLow& low) {
  static constexpr float kNone[4] = {};
  return low.shadowRenderer ? low.shadowRenderer->heightVector : kNone;
}

// Level 2 uses a fixed white. Other levels take the engine's shadow colour, with its own top byte
// masked off and replaced by alpha 8.
uint32_t casterFactor(const PassContext& p) {
  if (p.level() == 2) return kLevel2CasterFactor;
  return (GfxEngine::instance().shadowColor & 0xFFFFFF) | kCasterAlpha;
}

// A value in lo..hi; NaN gives lo.
float held(float x, float lo, float hi) { return x >= lo ? std::min(x, hi) : lo; }

// The passes change culling and fog directly on the device, so the values held in the C3DLow
// object are still the ones to go back to.
void restoreCullAndFog(PassContext& p) {
  p.d->SetRenderState(D3DRS_CULLMODE, p.low.cullMode);
  p.low.SetFog(p.low.fog);
}

// Draws in two steps: pass 0 lays down depth only, and later passes add colour without writing
// depth. A negative pass resets the stage 0 states.
void blobPass(PassContext& p, int32_t pass) {
  Device& d = *p.d;
  if (pass < 0) {
    p.low.SetTexture(0, nullptr);
    SetAddress(d, 0, D3DTADDRESS_WRAP);
    stage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    stage(d, 0, D3DTSS_TEXCOORDINDEX, 0);
    return;
  }
  if (pass == 0) {
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d.SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    // Touched only if alpha testing was on, under the same condition that the colour pass uses to
    // switch it back on.
    if (p.low.alphaTestEnabled) d.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    return;
  }
  if (p.low.alphaTestEnabled) d.SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  p.low.SetTexture(0, p.t.set().falloff);
  SetAddress(d, 0, D3DTADDRESS_CLAMP);
  stage(d, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // The blob's colour is the texture factor alone; the falloff texture is not used for colour.
  stage(d, 0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  d.SetRenderState(D3DRS_TEXTUREFACTOR, p.t.param(BlobColour0).words[0]);
  // Coordinates are generated from view-space reflection, so the mesh needs no texture coordinates
  // of its own.
  stage(d, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_SPHEREMAP);
}

// Undoes casterPass, including the stage 1 states that are changed only on its cut-out route;
// resetting them is harmless if that route was not taken.
void casterEnd(PassContext& p) {
  Device& d = *p.d;
  d.SetRenderState(D3DRS_LIGHTING, 1);
  restoreCullAndFog(p);
  stage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  stage(d, 0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  if (p.level() == 2) {
    stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    stage(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    stage(d, 0, D3DTSS_COLORARG0, D3DTA_CURRENT);
  }
  stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  SetAddress(d, 0, D3DTADDRESS_WRAP);
  stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  stage(d, 0, D3DTSS_TEXCOORDINDEX, 0);
  // The cut-out route points stage 1 at coordinate set 0, so it has to return to its own set.
  stage(d, 1, D3DTSS_TEXCOORDINDEX, 1);
  stage(d, 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  stage(d, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  stage(d, 1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  stage(d, 1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  p.low.SetSamplerFilter(1, 0, 1);
}

// Fixed-function caster for modes 0 to 2. Colour is the constant factor, while alpha comes from a
// ramp looked up by height. A caster with a texture of its own continues into the cut-out setup at
// the end.
void casterPass(PassContext& p, int32_t pass) {
  if (pass < 0) return casterEnd(p);
  Device& d = *p.d;
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  d.SetRenderState(D3DRS_FOGENABLE, 0);
  d.SetRenderState(D3DRS_LIGHTING, 0);
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  p.low.SetTexture(0, p.library->alphaRamp);
  stage(d, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  stage(d, 0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_ADD);
  uint32_t factor = casterFactor(p);
  d.SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  d.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  SetAddress(d, 0, D3DTADDRESS_CLAMP);
  stage(d, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  const float* h = heightVector(p.low);
  // For a camera-space position (x, y, z, 1) the first coordinate becomes its dot product with h,
  // and the second stays y. With h = (0, 0.5, 0, 0.25) and y = 1, the ramp is read at 0.75.
  const Mat44 ramp{{{h[0], 0, 0, 0}, {h[1], 1, 0, 0}, {h[2], 0, 1, 0}, {h[3], 0, 0, 1}}};
  setTextureTransform(d, 0, ramp);
  stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  const ::Texture* own = textureOf(p.t.param(CasterTexture));
  p.low.SetTexture(1, own);
  PixelShader* cutOut = p.t.set().pixelShaders[0];
  // Both the caster's texture and the pixel shader are needed. CasterLoad leaves the shader slot
  // unfilled below pixel shader 1.1, and the caster is then drawn without a cut-out.
  if (!own || !cutOut) return;
  d.SetPixelShader(cutOut);
  float colour[4];
  UnpackColor(factor, colour);
  // A pixel shader of this generation cannot read the texture factor state, so the same colour is
  // handed over as constant 0.
  p.c->SetPS(0, colour[0], colour[1], colour[2], colour[3]);
  d.SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d.SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d.SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  stage(d, 1, D3DTSS_TEXCOORDINDEX, 0);
  stage(d, 1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  stage(d, 1, D3DTSS_ALPHAOP, D3DTOP_SUBTRACT);
  stage(d, 1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  // In stage terms, alpha is current minus (1 - texture alpha): an opaque texel takes nothing
  // away, while one at 0.25 takes 0.75.
  stage(d, 1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
}

// Palette-skinned caster for modes 5 to 8. The vertex shader receives the height vector, so no
// texture transform is set here, unlike in casterPass.
void paletteCasterPass(PassContext& p, int32_t pass) {
  Device& d = *p.d;
  bool software = !p.library->VSVersionAtLeast(1, 1);
  bool level2 = p.level() == 2;
  if (pass < 0) {
    // The shader is unbound before hardware vertex processing returns, since hardware below
    // version 1.1 cannot run it.
    d.SetVertexShader(nullptr);
    if (software) d.SetSoftwareVertexProcessing(0);
    restoreCullAndFog(p);
    if (level2) {
      stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      stage(d, 0, D3DTSS_COLORARG0, D3DTA_CURRENT);
      stage(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    p.low.SetTexture(0, nullptr);
    stage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    stage(d, 0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    stage(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    SetAddress(d, 0, D3DTADDRESS_WRAP);
    return;
  }
  // Has to come before the vertex shader is bound, for the same reason in reverse.
  if (software) d.SetSoftwareVertexProcessing(1);
  d.SetPixelShader(nullptr);
  // Mode 5 uses slot 0 and mode 8 slot 3. CasterPass admits no other modes here, which keeps the
  // index in range.
  d.SetVertexShader(p.t.state().vertexShaders[p.t.mode - 5]);
  p.c->Request(0, 14);
  p.c->SetVSVec(4, heightVector(p.low));
  p.c->Request(10, 6);
  d.SetRenderState(D3DRS_FOGENABLE, 0);
  p.low.SetTexture(0, p.library->alphaRamp);
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // At level 2 the colour is the stage's first argument instead of the texture factor.
  stage(d, 0, D3DTSS_COLOROP, level2 ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2);
  d.SetRenderState(D3DRS_TEXTUREFACTOR, casterFactor(p));
  stage(d, 0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_ADD);
  SetAddress(d, 0, D3DTADDRESS_CLAMP);
}

// Maps a mode to its row in kDepthTransforms: 0 and 2 share row 0, 1 gives row 1, and 5 to 8 give
// rows 2 to 5. Modes without a transform give -1, which makes DepthCasterPass draw nothing.
int32_t depthTransformOf(int32_t mode) {
  switch (mode) {
    case 0: case 2: return 0;
    case 1: return 1;
    case 5: case 6: case 7: case 8: return mode - 3;
    default: return -1;
  }
}

// Stage 1 reset shared by both projected shadow paths; each calls it last in its negative pass.
void projectedTail(Device& d) {
  SetAddress(d, 1, D3DTADDRESS_WRAP);
  stage(d, 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  stage(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  stage(d, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  stage(d, 1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  stage(d, 1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
}

// Stage 0 the shadow texture, stage 1 the alpha ramp, both clamped.
void projectedTextures(PassContext& p) {
  Device& d = *p.d;
  p.low.BindMaterialTexture(0, p.t.param(ProjectedTexture));
  p.low.SetTexture(1, p.library->alphaRamp);
  SetAddress(d, 0, D3DTADDRESS_CLAMP);
  p.low.SetSamplerFilter(0, 1, 0);
  stage(d, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetAddress(d, 1, D3DTADDRESS_CLAMP);
  p.low.SetSamplerFilter(1, 2, 0);
}

// Vertex shader path: the projection and height vector travel as shader constants, so no inverse
// view or texture transform is needed on the processor side.
void projectedPath1(PassContext& p, int32_t pass) {
  Device& d = *p.d;
  if (pass < 0) {
    p.low.SetFog(p.low.fog);
    d.SetVertexShader(nullptr);
    stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    stage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    SetAddress(d, 0, D3DTADDRESS_WRAP);
    return projectedTail(d);
  }
  d.SetRenderState(D3DRS_FOGCOLOR, 0);
  d.SetVertexShader(p.t.state().vertexShaders[0]);
  d.SetPixelShader(nullptr);
  p.c->Request(0, 1);
  p.c->Request(4, 23);
  p.c->Request(7, 13);
  p.c->Request(10, 10);
  Mat44 m;
  m.mul(rowsOf(p.t, ProjectedRow0), kScaleBias);
  // Each register gets a column, not a row, so one four-component dot product in the shader yields
  // one output coordinate. Registers 11 to 14 are filled.
  for (int col = 0; col < 4; ++col) p.c->SetVS(11 + col, m.m[0][col], m.m[1][col], m.m[2][col], m.m[3][col]);
  p.c->SetVSVec(15, heightVector(p.low));
  p.c->SetVS(16, 0, 0, 0, 1);
  p.c->Request(17, 29);
  projectedTextures(p);
  // The vertex shader writes finished coordinates, so the device is asked only for the divide by
  // the last one.
  stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
  stage(d, 1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  stage(d, 1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Shadow alpha minus ramp alpha: 0.5 with a ramp of 0.2 leaves 0.3, and a larger ramp value
  // leaves nothing.
  stage(d, 1, D3DTSS_ALPHAOP, D3DTOP_SUBTRACT);
  stage(d, 1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  stage(d, 1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
}

// Fixed-function path. The device generates camera-space positions, so the matrices must first
// undo the view before applying the shadow projection.
void projectedPath0(PassContext& p, int32_t pass) {
  Device& d = *p.d;
  if (pass < 0) {
    d.SetRenderState(D3DRS_LIGHTING, 1);
    p.low.SetFog(p.low.fog);
    stage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    stage(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    stage(d, 0, D3DTSS_TEXCOORDINDEX, 0);
    stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    SetAddress(d, 0, D3DTADDRESS_WRAP);
    d.SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    stage(d, 1, D3DTSS_TEXCOORDINDEX, 1);
    stage(d, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    return projectedTail(d);
  }
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  d.SetRenderState(D3DRS_LIGHTING, 0);
  d.SetRenderState(D3DRS_FOGCOLOR, 0);
  Mat44 inverse = inverseView(p.low), m;
  // The order is camera to world, world to shadow clip space, then clip to texture space. The
  // second mul reads its own target as the left operand.
  m.mul(inverse, rowsOf(p.t, ProjectedRow0)).mul(m, kScaleBias);
  // With three coordinates the projected divide uses the third one, so w is copied there. For u =
  // 2 and w = 4 the lookup is at 0.5. This must follow the scale and bias, which still needs w in
  // its own column.
  for (auto& row : m.m) row[2] = row[3];
  projectedTextures(p);
  setTextureTransform(d, 0, m);
  stage(d, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  // In this mode stage 1 gets no height ramp set up, and only the stage 0 projection applies.
  if (C3DLow::legacyThreeStage) return;
  const float* h = heightVector(p.low);
  Mat44 ramp = gu::MatrixIdentity();
  // Column 0 becomes the inverse view times h, so the first coordinate is h dotted with the world
  // position, although the device supplies camera-space input. The other columns stay identity.
  for (int j = 0; j < 4; ++j) {
    ramp.m[j][0] = 0;
    for (int i = 0; i < 4; ++i) ramp.m[j][0] += h[i] * inverse.m[j][i];
  }
  setTextureTransform(d, 1, ramp);
  stage(d, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  // The low bits keep the stage's coordinate set index, here 1, beside the generation mode.
  stage(d, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  stage(d, 1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  stage(d, 1, D3DTSS_ALPHAOP, D3DTOP_SUBTRACT);
  stage(d, 1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  stage(d, 1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
}

// Releases the two textures bound by projectorBegin and resets both stages. It also clears the
// depth bias, which is set earlier, in ProjectorSetMode.
void projectorEnd(PassContext& p) {
  Device& d = *p.d;
  SpecialShader& t = p.t;
  d.SetRenderState(D3DRS_LIGHTING, 1);
  p.low.SetFog(p.low.fog);
  p.low.UnbindMaterialTexture(0, t.param(ProjectorTexture));
  p.low.UnbindMaterialTexture(1, t.param(ProjectorRange));
  stage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  stage(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  stage(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  stage(d, 0, D3DTSS_TEXCOORDINDEX, 0);
  stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  SetAddress(d, 0, D3DTADDRESS_WRAP);
  stage(d, 1, D3DTSS_TEXCOORDINDEX, 1);
  stage(d, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  SetAddress(d, 1, D3DTADDRESS_WRAP);
  stage(d, 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  stage(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  stage(d, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d.SetRenderState(D3DRS_DEPTHBIAS, 0);
}

// Stage 0 projects the image and tints it; stage 1 multiplies in a lookup by distance from the
// projector. Both start from camera-space positions taken into projector space.
void projectorBegin(PassContext& p) {
  Device& d = *p.d;
  SpecialShader& t = p.t;
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  d.SetRenderState(D3DRS_LIGHTING, 0);
  p.low.BindMaterialTextureWithTransform(0, t.param(ProjectorTexture));
  p.low.BindMaterialTextureWithTransform(1, t.param(ProjectorRange));
  d.SetRenderState(D3DRS_FOGENABLE, 0);
  d.SetRenderState(D3DRS_FOGCOLOR, 0);
  Mat44 viewToProjector;
  viewToProjector.mul(inverseView(p.low), rowsOf(t, ProjectorRow0));
  float fov = held(t.param(ProjectorFov).wordF(1), kLeastFov, kMostFov);
  int32_t mirror = static_cast<int32_t>(t.param(ProjectorMirror).words[0]);
  // Bit 0 mirrors the image horizontally and bit 1 vertically; other bits are ignored.
  float mu = mirror & 1 ? -1.0f : 1.0f, mv = mirror & 2 ? -1.0f : 1.0f;
  // Gives u = mu * x + 0.5w and v = mv * y + 0.5w, and puts w third, where the projected divide
  // expects it. Clip z is dropped.
  const Mat44 f{{{mu, 0, 0, 0}, {0, mv, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 1, 1}}};
  Mat44 m;
  // The aspect of 2 halves x, so the image spans the full angle in u but half that extent in v. At
  // 90 degrees and depth 1, unmirrored, x = 1 lands on u = 1, while y = 0.5 already reaches v = 1.
  m.mul(viewToProjector, gu::MatrixPerspectiveFovRH(fov, 2.0f, 0.1f, 100000.0f)).mul(m, f);
  setTextureTransform(d, 0, m);
  stage(d, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  stage(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  SetAddress(d, 0, D3DTADDRESS_CLAMP);
  p.low.SetSamplerFilter(0, 1, 0);
  d.SetRenderState(D3DRS_TEXTUREFACTOR, t.param(ProjectorTint).words[0]);
  stage(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  stage(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  stage(d, 0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  // A zero, negative or NaN distance becomes kLeastRange; there is no upper limit.
  float range = held(t.param(ProjectorDistance).wordF(1), kLeastRange, INFINITY);
  // The projector looks down negative z, so u = -z / range and v = 0. With a range of 50, a point
  // at z = -25 reads the middle of the range texture; clamping holds the last texel beyond the
  // range.
  const Mat44 depth{{{0, 0, 0, 0}, {0, 0, 0, 0}, {-1 / range, 0, 0, 0}, {0, 0, 1, 1}}};
  m.mul(viewToProjector, depth);
  setTextureTransform(d, 1, m);
  stage(d, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  stage(d, 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  SetAddress(d, 1, D3DTADDRESS_CLAMP);
  d.SetSamplerState(1, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  stage(d, 1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  stage(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  stage(d, 1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  stage(d, 1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

}  // namespace

// Grows with the fourth power of the distance from the centre, so the middle stays flat and the
// rim rises sharply: 0.3 at the centre, 0.31875 halfway out (u = 0.75, v = 0.5), 0.6 at the rim.
float FalloffTexel(float u, float v) {
  float x = 2 * u - 1, y = 2 * v - 1;
  float r2 = x * x + y * y;
  // The clamp matters in the corners, where r2 is 2 and the raw value would be -3; they stay at
  // 0.6 like the rim.
  float c = std::clamp(1 - r2 * r2, 0.0f, 1.0f);
  return (2 - c) * 0.3f;
}

int32_t BlobPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (p.ready()) blobPass(p, pass);
  return 1;
}

// The set owns the texture until BlobUnload. It is stored before the null check, so a failed
// creation leaves null in the set.
void BlobLoad(SetContext& s) {
  ::Texture* falloff = C3DLow::instance().CreateTexture(kFalloffEdge, kFalloffEdge, 0, kFalloffKind);
  s.set.falloff = falloff;
  if (!falloff) return;
  falloff->Fill(
      [](float* colour, const float* uv, const float*, void*) { std::fill(colour, colour + 4, FalloffTexel(uv[0], uv[1])); },
      nullptr);
  // Rebuilds the smaller mip levels from the filled top level, if a device texture exists.
  if (host::gfx::Texture* device = falloff->device()) gu::FilterTexture(device, nullptr, gu::D3DX_DEFAULT, gu::D3DX_DEFAULT);
}

// The pointer is cleared as it is deleted, so a second unload does nothing.
void BlobUnload(SetContext& s) { delete std::exchange(s.set.falloff, nullptr); }

// Modes outside 0 to 2 and 5 to 8 set no state, but the result is still 1.
int32_t CasterPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready()) return 1;
  if (t.mode >= 0 && t.mode <= 2) casterPass(p, pass);
  else if (t.mode >= 5 && t.mode <= 8) paletteCasterPass(p, pass);
  return 1;
}

void CasterLoad(SetContext& s) {
  for (int i = 0; i < 4; ++i) {
    s.state.vertexShaders[i] = CreateVertexShaderByName("IntoShadowTexture_PalSkinned0.vsh", kPalSkinnedMacros[i], nullptr);
  }
  if (s.library.PSVersionAtLeast(1, 1)) {
    s.set.pixelShaders[0] = CreatePixelShaderByName("IntoShadowTexture_alpha.psh", nullptr, nullptr);
  }
}

// Uses shaders for all its transforms. The negative pass restores only culling and fog, leaving
// the bound shaders and texture to whatever is set next.
int32_t DepthCasterPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  int32_t k = depthTransformOf(t.mode);
  if (!p.ready() || k < 0) return 1;
  if (pass < 0) {
    restoreCullAndFog(p);
    return 1;
  }
  const ::Texture* own = textureOf(t.param(CasterTexture));
  // Even entries are untextured, odd ones textured, matching kDepthVariants: mode 6 gives k = 3,
  // so a textured caster uses entry 7.
  const ShaderPair& pair = t.set().variants[2 * k + (own ? 1 : 0)];
  p.d->SetVertexShader(pair.vertexShader);
  p.d->SetPixelShader(pair.pixelShader);
  p.c->Request(0, k == 0 ? 8 : 15);
  p.c->Request(10, 6);
  p.d->SetRenderState(D3DRS_FOGENABLE, 0);
  p.low.SetTexture(0, own);
  p.d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  return 1;
}

// Variants are linked only at shader level 2, from the same table whose order DepthCasterPass
// relies on.
void DepthCasterLoad(SetContext& s) {
  if (s.library.shaderLevel() == 2) LinkVariants(s, "IntoDepthShadowTexture.fx", kDepthVariants);
}

// The requested mode is neither stored nor used; the path chosen at load decides how the shadow is
// drawn.
int32_t ProjectedShadowSetMode(SpecialShader&, int32_t) { return 1; }

int32_t ProjectedShadowPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready()) return 1;
  int32_t path = t.set().path;
  if (path == 1) projectedPath1(p, pass);
  else if (path == 0) projectedPath0(p, pass);
  return 1;
}

// Path 0 is the default. Path 1 is set only after its vertex shader slot has been assigned, and
// only at shader level 1.
void ProjectedShadowLoad(SetContext& s) {
  s.set.path = 0;
  if (s.library.shaderLevel() != 1) return;
  s.state.vertexShaders[0] = CreateVertexShaderByName("ProjectedShadowTexture1.vsh", nullptr, nullptr);
  s.set.path = 1;
}

int32_t ProjectorSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  // The state takes an integer that holds the float's bits. Converting the value instead would
  // turn -0.0001 into 0. The bias stays on the device until the negative pass clears it.
  if (Device* d = C3DLow::instance().local().device) d->SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(kProjectorBias));
  return 2;
}

// The 0 from BeginFixedPass is dropped, and the result here is always 1.
int32_t ProjectorPass(SpecialShader& t, int32_t pass) {
  BeginFixedPass(t, pass);
  return 1;
}

// Every non-negative pass performs the same full setup; a negative one tears it down. The result
// is 0 in all cases, including when the context is not ready.
int32_t BeginFixedPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready()) return 0;
  if (pass < 0) projectorEnd(p);
  else projectorBegin(p);
  return 0;
}

}  // namespace special
