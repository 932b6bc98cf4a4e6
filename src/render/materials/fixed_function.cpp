/*
 * Drives the fixed-function pipeline: it sends material colours to the device, sets up reflection
 * texture coordinates, and switches blending for extra multiply and add passes. The pass functions
 * write to the device but leave the fields of C3DLow alone, and the matching End call restores the
 * device from those fields. Each Begin therefore needs its End before the next pass opens, which
 * gOpen checks in debug builds. Without a device the calls change nothing but gOpen.
 */
#include "render/materials/fixed_function.h"

#include <bit>
#include <cassert>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/material_param.h"

namespace {

enum class OpenPass { None, Multiply, Add };
OpenPass gOpen = OpenPass::None;

gfx::ColorValue colourOf(float r, float g, float b, float a) { return {r, g, b, a}; }
// Words 2 to 4 hold r, g and b; the alpha in word 5 is left out and sent as 0.
gfx::ColorValue rgbOf(const MaterialParam& p, float scale) {
  return {p.wordF(2) * scale, p.wordF(3) * scale, p.wordF(4) * scale, 0};
}

// Replaces the whole device material, so a caller passing {} for specular or emissive clears what
// an earlier material set. Ambient follows diffuse.
void send(const gfx::ColorValue& diffuse, const gfx::ColorValue& specular, const gfx::ColorValue& emissive,
          float power) {
  gfx::Device* d = C3DLow::instance().local().device;
  if (!d) return;
  gfx::Material m;
  m.Diffuse = m.Ambient = diffuse;
  m.Specular = specular;
  m.Emissive = emissive;
  m.Power = power;
  d->SetMaterial(&m);
}

void blend(gfx::Device& d, uint32_t src, uint32_t dest) {
  d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  d.SetRenderState(gfx::D3DRS_SRCBLEND, src);
  d.SetRenderState(gfx::D3DRS_DESTBLEND, dest);
  d.SetRenderState(gfx::D3DRS_BLENDOP, c3d::kBlendOpAdd);
}

// blend() bypasses C3DLow, so its fields still describe the state from before the pass.
void restoreBlend(const C3DLow& low, gfx::Device& d) {
  d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, static_cast<uint32_t>(low.alphaBlendEnabled));
  d.SetRenderState(gfx::D3DRS_SRCBLEND, low.srcBlend);
  d.SetRenderState(gfx::D3DRS_DESTBLEND, low.destBlend);
  d.SetRenderState(gfx::D3DRS_BLENDOP, low.blendOp);
}

// Runs before the device check in both Begin functions, as the reset does in the End functions, so
// the pairing holds without a device too.
void open(OpenPass pass) {
  assert(gOpen == OpenPass::None && "pass blending does not nest");
  gOpen = pass;
}

void beginMultiply(uint32_t src) {
  open(OpenPass::Multiply);
  C3DLow& low = C3DLow::instance();
  gfx::Device* d = low.local().device;
  if (!d) return;
  if (low.fog.enable) d->SetRenderState(gfx::D3DRS_FOGCOLOR, low.fogShaderColour);
  // The frame is multiplied by the source colour, and src adds a second term. With zero the result
  // is source x frame; with the destination colour it is twice that: 0.5 over 0.5 gives 0.25 or
  // 0.5.
  blend(*d, src, c3d::kBlendSrcColor);
  if (low.alphaTestEnabled) d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
}

}  // namespace

void FixedFunction::SetFixedMaterial(float r, float g, float b, float a) {
  send(colourOf(r, g, b, a), {}, {}, 0);
}
void FixedFunction::SetFixedMaterialFromParam(const MaterialParam& c) {
  send(colourOf(c.wordF(2), c.wordF(3), c.wordF(4), c.wordF(5)), {}, {}, 0);
}
// Glow goes out as emissive at half strength, so a component of 0.8 adds 0.4.
void FixedFunction::SetFixedMaterialGlow(const MaterialParam& glow, float r, float g, float b, float a) {
  send(colourOf(r, g, b, a), {}, rgbOf(glow, 0.5f), 0);
}
void FixedFunction::SetFixedMaterialGlowFromParam(const MaterialParam& glow, const MaterialParam& c) {
  send(colourOf(c.wordF(2), c.wordF(3), c.wordF(4), c.wordF(5)), {}, rgbOf(glow, 0.5f), 0);
}
void FixedFunction::SetFixedMaterialSpecularParam(const MaterialParam& glow, float r, float g, float b, float a,
                                                  const MaterialParam& specular, float power) {
  send(colourOf(r, g, b, a), rgbOf(specular, 1), rgbOf(glow, 0.5f), power);
}
void FixedFunction::SetFixedMaterialSpecular(const MaterialParam& glow, float r, float g, float b, float a,
                                             float sr, float sg, float sb, float power) {
  send(colourOf(r, g, b, a), colourOf(sr, sg, sb, 0), rgbOf(glow, 0.5f), power);
}

void FixedFunction::BeginReflectionTexGen(uint32_t stage) {
  C3DLow& low = C3DLow::instance();
  gfx::Device* d = low.local().device;
  if (!d) return;
  Mat44 m = *low.GetInverseViewMatrix();
  // A reflection vector is a direction, so only the rotation from camera to world space may act on
  // it. Row 3 holds the translation, which would otherwise bend the lookup as the camera moves.
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0;
  m.m[3][3] = 1;
  gfx::Matrix t = std::bit_cast<gfx::Matrix>(m);
  d->SetTransform(gfx::D3DTS_TEXTURE0 + stage, &t);
  d->SetTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_COUNT3);
  d->SetTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
}

void FixedFunction::EndReflectionTexGen(uint32_t stage) {
  gfx::Device* d = C3DLow::instance().local().device;
  if (!d) return;
  d->SetTextureStageState(stage, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
  // A stage normally reads the coordinate set of its own number; this also ends the generated
  // coordinates.
  d->SetTextureStageState(stage, gfx::D3DTSS_TEXCOORDINDEX, stage);
}

void FixedFunction::BeginMultiplyPass() { beginMultiply(c3d::kBlendZero); }
void FixedFunction::BeginMultiply2xPass() { beginMultiply(c3d::kBlendDestColor); }

void FixedFunction::EndMultiplyPass() {
  gOpen = OpenPass::None;
  C3DLow& low = C3DLow::instance();
  gfx::Device* d = low.local().device;
  if (!d) return;
  if (low.fog.enable) d->SetRenderState(gfx::D3DRS_FOGCOLOR, low.fog.colour);
  restoreBlend(low, *d);
  if (low.alphaTestEnabled) d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 1);
}

void FixedFunction::BeginAddPass(bool alphaTested) {
  open(OpenPass::Add);
  C3DLow& low = C3DLow::instance();
  gfx::Device* d = low.local().device;
  if (!d) return;
  // Fog fades towards black here, so a fully fogged pixel adds nothing. With the normal fog colour
  // the fog would be added a second time.
  d->SetRenderState(gfx::D3DRS_FOGCOLOR, 0);
  blend(*d, c3d::kBlendOne, c3d::kBlendOne);
  // The device is touched only where the wanted state differs from low's. A test that is already
  // on keeps its own reference value; one switched on for this pass uses kAddPassAlphaRef.
  if (alphaTested && !low.alphaTestEnabled) {
    d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(gfx::D3DRS_ALPHAREF, kAddPassAlphaRef);
  } else if (!alphaTested && low.alphaTestEnabled) {
    d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  }
}

void FixedFunction::EndAddPass() {
  gOpen = OpenPass::None;
  C3DLow& low = C3DLow::instance();
  gfx::Device* d = low.local().device;
  if (!d) return;
  d->SetRenderState(gfx::D3DRS_FOGCOLOR, low.fog.colour);
  restoreBlend(low, *d);
  // Written without a condition, as BeginAddPass may have switched the test either way.
  d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, static_cast<uint32_t>(low.alphaTestEnabled));
}
