// Water: a wave normal map scrolled in layers, the view's reflection and a specular
// lookup, on three quality paths.
#include <cmath>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/fixed_function.h"
#include "render/materials/material_color.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_passes.h"

namespace special {
namespace {

using namespace host::gfx;

// Multiplies the map's scale for the two far layers: a scale of 2 becomes 8.65765 * 2 * 0.9, about
// 15.584, in the first of them.
constexpr float kWaveAmplitude = 8.65765f;
constexpr float kMostFactor = 0.35f;
// Indexed by WaterVariant, so the two orders must agree. The variants differ in their transform
// fragment and share the pixel shader.
constexpr Variant kWaterVariants[] = {
    {{"TransformNormalVS", "FogVS", "LayerVS", "LightingDiffuseVS"}, "WaterPS"},
    {{"TransformIntoParaVS", "FogVS", "LayerVS", "LightingDiffuseVS"}, "WaterPS"},
};
enum WaterVariant { WaterNormal, WaterParaboloid };
// Below level 2 the status doubles as the choice of path: WaterLoad writes it and WaterPass
// switches on it. WaterFixed is 0, the value left in place when WaterLoad returns early.
enum WaterStatus { WaterFixed, WaterPs11, WaterPs14 };

// The sign follows x, so -1.75 gives -0.75 and not 0.25. On a wrapping texture both name the same
// place, one whole repeat apart.
double frac(double x) { return std::fmod(x, 1.0); }

void setVec4(PassContext& p, int32_t reg, const MaterialParam& v) {
  p.c->SetVS(reg, v.wordF(1), v.wordF(2), v.wordF(3), v.wordF(4));
}

// The reflection of the current view on a stage, filtered by preset 1, clamped.
void bindReflection(PassContext& p, uint32_t stage) {
  p.low.SetTexture(stage, p.low.reflectionTexture);
  p.low.SetSamplerFilter(stage, 1, 0);
  SetAddress(*p.d, stage, D3DTADDRESS_CLAMP);
}

void unbindReflection(PassContext& p, uint32_t stage) {
  p.low.SetTexture(stage, nullptr);
  SetAddress(*p.d, stage, D3DTADDRESS_WRAP);
}

// c1..c16 of the assembled paths: the Taylor constants, the transforms, the waves,
// the colour and the clock.
void assembledConstants(PassContext& p) {
  SpecialShader& t = p.t;
  ShaderConstants& c = *p.c;
  // c1.yzw are half pi, pi and two pi. c2 holds the sine series, 1, -1/3!, 1/5!, -1/7!; c3 holds
  // 1/2!, -1/4!, 1/6!, -1/8!, the cosine terms after the leading 1 with their signs turned.
  c.SetVS(1, 4, 1.5707964f, 3.1415927f, 6.2831855f);
  c.SetVS(2, 1, -0.16666667f, 0.008333334f, -0.0001984127f);
  c.SetVS(3, 0.5f, -0.041666668f, 0.0013888889f, -0.000024801588f);
  c.Request(4, 8);
  c.Request(8, 16);
  c.Request(9, 9);
  c.SetVS(10, 1.02f, 0.1f, 0, 0);
  setVec4(p, 11, t.param(WaterWave0));
  c.SetVSFromParam(12, t.param(WaterColour));
  // The four waves are not contiguous: wave 0 is in c11, the colour takes c12, and waves 1 to 3
  // follow in c13 to c15.
  for (int i = 1; i < 4; ++i) setVec4(p, 12 + i, t.param(WaterWave0 + i));
  double seconds = AnimationTime();
  // The sine is taken from the double clock before narrowing. At 2.5 seconds the register holds
  // 2.5 and about 0.59847.
  c.SetVS(16, static_cast<float>(seconds), static_cast<float>(std::sin(seconds)), 0, 0);
}

// Pixel c0..c3 of the PS 1.4 and level-2 paths; colour 1 becomes white in the
// parameter itself.
void shadedPixelConstants(PassContext& p) {
  SpecialShader& t = p.t;
  p.c->SetPSFromParam(0, t.param(WaterColour));
  const MaterialParam& pair = t.param(WaterPair);
  p.c->SetPS(1, pair.wordF(1), pair.wordF(2), 0, 0);
  p.c->SetPSFromParam(2, t.param(WaterTint));
  // A non-const reference on purpose: the write below changes the material's own parameter, and
  // the change outlives the pass.
  MaterialParam& colour1 = t.param(WaterColour1);
  const float white[4] = {1, 1, 1, 1};
  // The mask covers the three colour components and leaves alpha alone. This has to come before
  // the mean and c3 are computed, which then see white, so c3 is sent as (1, 1, 1, 1).
  WriteParamComponents(colour1, white, 0x7);
  float mean = (colour1.wordF(2) + colour1.wordF(3) + colour1.wordF(4)) / 3;
  p.c->SetPS(3, colour1.wordF(2), colour1.wordF(3), colour1.wordF(4), mean);
}

void ps14Pass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  const MaterialParam& waves = t.param(WaterWaves);
  if (pass < 0) {
    // The same wave map was bound to stages 0 to 3, so all four are reset with that parameter; the
    // reflection and the cube on 4 and 5 are undone separately.
    for (uint32_t s = 0; s < 4; ++s) p.low.ResetMaterialTextureAddress(s, waves);
    p.low.SetTexture(4, nullptr);
    p.low.BindCubeTexture(5, nullptr);
    // Drawing set point filtering and no mips on these two stages directly, so their filters are
    // restored here.
    for (uint32_t s : {2u, 3u}) p.low.SetSamplerFilter(s, 1, 1);
    SetAddress(*p.d, 4, D3DTADDRESS_WRAP);
    return;
  }
  p.d->SetVertexShader(t.state().vertexShaders[0]);
  p.d->SetPixelShader(t.set().pixelShaders[0]);
  for (uint32_t s = 0; s < 4; ++s) p.low.BindMaterialTexture(s, waves);
  // Done after the binds, so these settings are the ones in force for stages 2 and 3.
  for (uint32_t s : {2u, 3u}) {
    p.d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    p.d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  bindReflection(p, 4);
  p.low.BindCubeTexture(5, p.low.GetSpecularCube(8));
  assembledConstants(p);
  p.c->SetVS(17, 0.9f, 1.1f, 1.05f, 0.85f);
  // The far pair goes to c35 and c36 here, because c20 onwards is taken by the requests below. At
  // level 2 the same pair sits at c20.
  SetWaterWaves(p, 35);
  p.c->Request(20, 21);
  p.c->Request(21, 10);
  p.c->Request(22, 13);
  p.c->Request(25, 20);
  shadedPixelConstants(p);
  // One factor fills all three colour channels of c5.
  float f = WaterFactor(t.param(WaterPower).wordF(1));
  p.c->SetPS(5, f, f, f, 0);
  p.c->SetPS(6, 1, 1, 1, 0);
}

void ps11Pass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  const MaterialParam& surface = t.param(WaterSurface);
  if (pass < 0) {
    unbindReflection(p, 0);
    p.d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    p.low.ResetMaterialTextureAddress(1, surface);
    return;
  }
  p.d->SetVertexShader(t.state().vertexShaders[0]);
  p.d->SetPixelShader(t.set().pixelShaders[0]);
  p.low.SetTexture(0, p.low.reflectionTexture);
  // Three coordinates are passed and the first two divided by the third, which projects the
  // reflection onto the surface. The cleanup has to disable this, or later materials on stage 0
  // would be divided as well.
  p.d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  SetAddress(*p.d, 0, D3DTADDRESS_CLAMP);
  p.low.BindMaterialTexture(1, surface);
  assembledConstants(p);
  p.c->SetVS(17, 0.031f, 0.04f, -0.03f, 0.02f);
  double seconds = AnimationTime();
  for (int layer = 0; layer < 2; ++layer) {
    // Each layer has its own scroll, A in c18 and B in c19. At 2.5 seconds a scroll of (0.3, -0.7)
    // gives the fractions of 0.75 and -1.75, so 0.75 and -0.75.
    const MaterialParam& scroll = t.param(WaterScrollA + layer);
    p.c->SetVS(18 + layer, static_cast<float>(frac(seconds * scroll.wordF(1))),
               static_cast<float>(frac(seconds * scroll.wordF(2))), 0, 0);
  }
  p.c->Request(20, 21);
  p.c->Request(22, 10);
  p.c->SetPSFromParam(0, t.param(WaterColour));
  p.c->SetPSFromParam(2, t.param(WaterTint));
  // Colour 1 goes out as the material gave it; this path does not use shadedPixelConstants, which
  // would turn it white.
  p.c->SetPSFromParam(3, t.param(WaterColour1));
}

// The surface texture's scale with the layer's scroll as translation.
Matrix scrolled(const MaterialParam& surface, const MaterialParam& scroll, double seconds) {
  Matrix m{};
  m.m[0][0] = surface.scaleU();
  m.m[1][1] = surface.scaleV();
  m.m[2][2] = m.m[3][3] = 1;
  // The translation is in the third row, where a two-component texture transform reads it.
  m.m[2][0] = static_cast<float>(frac(seconds * scroll.wordF(1)));
  m.m[2][1] = static_cast<float>(frac(seconds * scroll.wordF(2)));
  return m;
}

void fixedPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  Device& d = *p.d;
  const MaterialParam& surface = t.param(WaterSurface);
  if (pass < 0) {
    // The surface is bound on both stages when drawing, so both are released; the states below
    // then undo the remaining changes one by one.
    p.low.UnbindMaterialTexture(0, surface);
    p.low.UnbindMaterialTexture(1, surface);
    d.SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    d.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    for (uint32_t s : {0u, 1u}) d.SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    return;
  }
  const MaterialParam& colour = t.param(WaterColour);
  FixedFunction::SetFixedMaterialFromParam(colour);
  p.low.BindMaterialTextureWithTransform(0, surface);
  p.low.BindMaterialTextureWithTransform(1, surface);
  // Ambient and diffuse are taken from the vertex colour while the water draws; the cleanup hands
  // both back to the material.
  d.SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
  d.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  double seconds = AnimationTime();
  for (uint32_t s : {0u, 1u}) {
    Matrix m = scrolled(surface, t.param(WaterScrollA + static_cast<int>(s)), seconds);
    // Written after the binds above, so the scrolled matrix is the one in force on each stage.
    d.SetTransform(D3DTS_TEXTURE0 + s, &m);
    d.SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }
  d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  // The factor's alpha is the opacity times word 5 of the colour: 0.5 * 0.8 = 0.4 becomes 0x66 in
  // the top byte.
  d.SetRenderState(D3DRS_TEXTUREFACTOR, uint32_t{ColorByte(p.low.opacity * colour.wordF(5))} << 24);
  // Stage 1 multiplies in the second scrolled copy; the cleanup disables it so that later
  // materials end at stage 0.
  d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
}

void waterFragmentPass(PassContext& p, int32_t pass, int variant) {
  SpecialShader& t = p.t;
  const ShaderPair& pair = t.set().variants[variant];
  // Either sampler may be missing from the linked shader. Binding and cleanup test the same
  // values, so a stage that was not bound is not reset.
  uint32_t waves = SamplerOf(pair, 0), reflection = SamplerOf(pair, 1);
  if (pass < 0) {
    p.d->SetVertexShader(nullptr);
    p.d->SetPixelShader(nullptr);
    if (waves != ShaderPair::kNoSampler) p.low.ResetMaterialTextureAddress(waves, t.param(WaterWaves));
    if (reflection != ShaderPair::kNoSampler) unbindReflection(p, reflection);
    return;
  }
  p.d->SetVertexShader(pair.vertexShader);
  p.d->SetPixelShader(pair.pixelShader);
  p.c->Request(0, variant == WaterNormal ? 8 : 15);
  p.c->Request(4, 13);
  p.c->Request(7, 27);
  p.c->Request(9, 20);
  p.c->Request(15, 9);
  p.c->SetVSFromParam(16, t.param(WaterColour));
  // With the far pair at c20 the four layers fill c18 to c21 without a gap.
  SetWaterWaves(p, 20);
  shadedPixelConstants(p);
  p.c->RequestPS(6, 28);
  if (waves != ShaderPair::kNoSampler) p.low.BindMaterialTexture(waves, t.param(WaterWaves));
  if (reflection != ShaderPair::kNoSampler) bindReflection(p, reflection);
}

}  // namespace

float WaterFactor(float power) {
  // A power at or below 0 (or NaN) has no sound quotient; it gets the cap.
  if (!(power > 0)) return kMostFactor;
  // The cap is reached at a power of about 427 and holds for everything below it: 16 gives 4.2 and
  // becomes 0.35, while 640 gives 0.1 + 0.2 = 0.3. An infinite power leaves 0.2.
  float f = 64 / power + 0.2f;
  return f >= 0 ? std::min(f, kMostFactor) : 0;
}

void SetWaterWaves(PassContext& p, int32_t far) {
  SpecialShader& t = p.t;
  const MaterialParam& map = t.param(WaterWaves);
  const MaterialParam& a = t.param(WaterScrollA);
  const MaterialParam& b = t.param(WaterScrollB);
  double s = AnimationTime();
  float su = map.scaleU(), sv = map.scaleV();
  float ax = a.wordF(1), ay = a.wordF(2);
  auto f = [](double x) { return static_cast<float>(frac(x)); };
  // Each layer register is offset in xy and scale in zw, with slightly different factors so that
  // the layers do not line up. At 2.5 seconds scroll A = (0.3, -0.7) gives 0.675 and the fraction
  // of -1.925, so -0.925.
  p.c->SetVS(18, f(s * ax * 0.9), f(s * ay * 1.1), su * 0.9f, sv * 1.1f);
  p.c->SetVS(19, f(s * b.wordF(1) * 1.05), f(s * b.wordF(2) * 0.85), su * 1.05f, sv * 0.85f);
  // Both far layers run on scroll A with its axes swapped: y drives the first offset and x the
  // second. With the same numbers, 2.5 * -0.7 * 3.501 = -6.12675 leaves -0.12675.
  p.c->SetVS(far, f(s * ay * 3.501), f(s * ax * 5.4208), kWaveAmplitude * su * 0.9f, kWaveAmplitude * sv * 1.1f);
  // The negative factor makes this layer drift against the other far one along the first axis.
  p.c->SetVS(far + 1, f(s * ay * -4.9245), f(s * ax * 3.0345), kWaveAmplitude * su * 1.05f,
             kWaveAmplitude * sv * 0.85f);
}

int32_t WaterSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  if (mode == 0) return 1;
  // The library may be null, in which case a paraboloid mode reports no passes. These modes need
  // the linked level-2 variant, since the paths below have no shader for them.
  MaterialLibrary* library = t.library();
  return IsParaboloid(mode) && library && library->shaderLevel() == 2 ? 1 : 0;
}

int32_t WaterPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready()) return 1;
  // Level 2 is tested before the status, because its variants live in the set and WaterLoad writes
  // no path number for them.
  bool level2 = p.level() == 2;
  if (level2 && (t.mode == 0 || IsParaboloid(t.mode))) {
    waterFragmentPass(p, pass, t.mode == 0 ? WaterNormal : WaterParaboloid);
  } else if (t.mode == 0) {
    switch (t.state().status) {
      case WaterPs14: ps14Pass(p, pass); break;
      case WaterPs11: ps11Pass(p, pass); break;
      case WaterFixed: fixedPass(p, pass); break;
      default: break;
    }
  }
  return 1;
}

void WaterLoad(SetContext& s) {
  MaterialLibrary& l = s.library;
  if (l.shaderLevel() == 2) {
    LinkVariants(s, "Water.fx", kWaterVariants);
    return;
  }
  // Returning here leaves the status as it was. At 0 it means WaterFixed, so a device without
  // these shader versions still draws water.
  if (l.shaderLevel() != 1 || !l.VSVersionAtLeast(1, 1) || !l.PSVersionAtLeast(1, 1)) return;
  // The PS 1.4 pair is preferred, and one flag picks the vertex shader, the pixel shader and the
  // status, which must agree because each path fills different registers.
  bool ps14 = l.PSVersionAtLeast(1, 4);
  s.state.vertexShaders[0] =
      CreateVertexShaderByName(ps14 ? "water_normal2.vsh" : "water_normal1.vsh", nullptr, nullptr);
  s.set.pixelShaders[0] = CreatePixelShaderByName(ps14 ? "water_normal2.psh" : "water_normal1.psh", nullptr, nullptr);
  s.state.status = ps14 ? WaterPs14 : WaterPs11;
}

}  // namespace special
