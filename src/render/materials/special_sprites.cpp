// The sprite family, the foam and the inset-view wrapper.
#include <algorithm>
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

constexpr double kFoamSpeed = 0.3;
constexpr double kFoamPhase = 0.55;

void loadSprite(SetContext& s, const char* name) {
  // Set before the version check, so an early return leaves a status for which SpriteSetMode
  // reports no passes and SpritePass draws nothing.
  s.state.status = -1;
  if (!s.library.VSVersionAtLeast(1, 1)) return;
  s.state.vertexShaders[0] = CreateVertexShaderByName(name, nullptr, nullptr);
  s.state.status = 0;
}

// The remainder is taken in double and narrowed afterwards, so a large clock value does not cost
// the fraction its low bits.
float floatFrac(double x) { return static_cast<float>(std::fmod(x, 1.0)); }

void setVec3(ShaderConstants& c, int32_t reg, const MaterialParam& v) { c.SetVS(reg, v.wordF(1), v.wordF(2), v.wordF(3), 0); }

void insetPass(PassContext& p, int32_t pass, const ::Texture& inset) {
  SpecialShader& t = p.t;
  // A negative pass asks for cleanup: it puts back the stage state that drawing changed.
  if (pass < 0) {
    p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    p.d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    p.low.SetTexture(0, nullptr);
    return;
  }
  p.d->SetVertexShader(nullptr);
  p.d->SetPixelShader(nullptr);
  FixedFunction::SetFixedMaterialGlow(t.param(WrapColour2), 1, 1, 1, 1);
  p.low.SetTexture(0, &inset);
  float su, sv;
  InsetScales(t.param(WrapWidth).wordF(1), t.param(WrapHeight).wordF(1), static_cast<float>(inset.width),
              static_cast<float>(inset.height), su, sv);
  Matrix m;
  m.m[0][0] = su;
  m.m[1][1] = sv;
  // The scale is taken about the middle of the texture: u' = su * u + 0.5 - 0.5 * su. With su =
  // 0.75 the offset is 0.125, so u runs from 0.125 to 0.875. Two-component coordinates take their
  // translation from the third row.
  m.m[2][0] = 0.5f - 0.5f * su;
  m.m[2][1] = 0.5f - 0.5f * sv;
  p.d->SetTransform(D3DTS_TEXTURE0, &m);
  p.d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // The byte is widened to uint32_t first, because shifting a promoted int by 24 would push values
  // of 128 and above into the sign bit.
  p.d->SetRenderState(D3DRS_TEXTUREFACTOR, uint32_t{ColorByte(p.low.opacity * t.param(WrapColour0).wordF(5))} << 24);
}

}  // namespace

// Returns the number of passes to draw. The mode is stored even when that is 0, since SpritePass
// tests it again.
int32_t SpriteSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  return mode == 0 && t.state().status == 0 ? 1 : 0;
}

int32_t SpritePass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready() || t.mode != 0 || t.state().status != 0) return 1;
  // Triangles share this pass with the sprites, but get no right and up vectors in c7 and c8, and
  // their cleanup also clears the vertex shader.
  bool triangles = t.desc.cls == TechniqueClass::TriangleShader;
  const MaterialParam& texture = t.param(SpriteTexture);
  if (pass < 0) {
    p.low.SetFog(p.low.fog);
    p.d->SetRenderState(D3DRS_CULLMODE, p.low.cullMode);
    if (triangles) p.d->SetVertexShader(nullptr);
    p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    p.low.ResetMaterialTextureAddress(0, texture);
    return 1;
  }
  p.d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  p.d->SetVertexShader(t.state().vertexShaders[0]);
  p.d->SetPixelShader(nullptr);
  p.c->Request(0, 1);
  p.c->Request(4, 13);
  if (!triangles) {
    setVec3(*p.c, 7, t.param(SpriteRight));
    setVec3(*p.c, 8, t.param(SpriteUp));
  }
  float ambient[4];
  p.low.GetAmbientColor(ambient);
  const MaterialParam& added = t.param(SpriteColour2);
  // Each sum is capped at 1, so 0.75 + 0.5 is sent as 1.
  p.c->SetVS(9, std::min(added.wordF(2) + ambient[0], 1.0f), std::min(added.wordF(3) + ambient[1], 1.0f),
             std::min(added.wordF(4) + ambient[2], 1.0f), 1);
  p.c->SetVSTexTransform(13, texture);
  p.c->Request(17, 10);
  p.low.BindMaterialTexture(0, texture);
  p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  return 1;
}

void SpriteLoad(SetContext& s) { loadSprite(s, "Sprite_Normal.vsh"); }
void SpriteRotateLoad(SetContext& s) { loadSprite(s, "SpriteRotate_Normal.vsh"); }
void TriangleLoad(SetContext& s) { loadSprite(s, "Triangle_Normal.vsh"); }

int32_t FoamSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  return mode == 0 && t.state().status != -1 ? 2 : 0;
}

int32_t FoamPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready() || t.mode != 0) return 1;
  const MaterialParam& texture = t.param(0);
  double phase = kFoamSpeed * AnimationTime();
  if (pass < 0) {
    p.d->SetVertexShader(nullptr);
    p.d->SetPixelShader(nullptr);
    p.low.SetSamplerFilter(0, 1, 1);
    p.low.ResetMaterialTextureAddress(0, texture);
    p.d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    return 1;
  }
  // The second pass relies on the texture, shaders and constants that pass 0 left on the device
  // and replaces just c8 and c11. At 2.5 seconds pass 0 sends 0.75 in c8 and this one the fraction
  // of 1.30, so 0.30.
  if (pass > 0) {
    p.c->SetVS(8, floatFrac(phase + kFoamPhase), 0, 0, 0);
    p.c->SetVS(11, 0, 0, 0, 0);
    return 1;
  }
  p.low.BindMaterialTexture(0, texture);
  p.d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  p.d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  p.d->SetVertexShader(t.state().vertexShaders[0]);
  p.d->SetPixelShader(t.set().pixelShaders[0]);
  p.c->Request(0, 1);
  p.c->Request(4, 13);
  p.c->Request(7, 10);
  p.c->SetVS(8, floatFrac(phase), 0, 0, 0);
  p.c->SetVS(9, 1.5384616f, 3, -0.5f, 1.5f);
  p.c->SetVS(10, 0.75f, 2, -5, 4.75f);
  p.c->SetVS(11, 0.5f, 0, 0, 0);
  return 1;
}

void FoamLoad(SetContext& s) {
  s.state.status = -1;
  // Foam needs both shader kinds; if either version is too low the status stays -1 and FoamSetMode
  // returns 0.
  if (!s.library.VSVersionAtLeast(1, 1) || !s.library.PSVersionAtLeast(1, 1)) return;
  s.set.pixelShaders[0] = CreatePixelShaderByName("foam_normal0.psh", nullptr, nullptr);
  s.state.vertexShaders[0] = CreateVertexShaderByName("foam_normal0.vsh", nullptr, nullptr);
  s.state.status = 0;
}

void InsetScales(float surfaceWidth, float surfaceHeight, float textureWidth, float textureHeight, float& su,
                 float& sv) {
  su = sv = 1;
  // The negated test also catches NaN. The scales then stay 1 and neither quotient below divides
  // by zero.
  if (!(surfaceWidth > 0 && surfaceHeight > 0 && textureWidth > 0 && textureHeight > 0)) return;
  float s = surfaceWidth / surfaceHeight, c = textureWidth / textureHeight;
  // One scale stays 1 and the other shrinks, so the texture is cropped and keeps its proportions.
  // A 512 x 512 texture on a 400 x 300 surface has c = 1 and s = 1.333, giving sv = 0.75; a 2:1
  // texture on a square gives su = 0.5.
  if (c >= s) su = s / c;
  else sv = c / s;
}

int32_t WrapperSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  // Mode 9 has its four passes with or without an inset view; WrapperPass hands them to
  // DelegateProjection.
  if (mode == 9) return 4;
  if (mode != 0) return 0;
  if (C3DLow::instance().insetViewTexture) return 1;
  return t.inner ? t.inner->SetMode(0) : 0;
}

int32_t WrapperPass(SpecialShader& t, int32_t pass) {
  if (t.mode == 9) return DelegateProjection(t, pass);
  if (t.mode != 0) return 1;
  PassContext p(t);
  if (const ::Texture* inset = p.low.insetViewTexture) {
    if (p.ready()) insetPass(p, pass, *inset);
    return 1;
  }
  // The pass number goes on unchanged, so a negative one reaches the inner material as its own
  // cleanup.
  return t.inner ? t.inner->BeginPass(pass) : 1;
}

}  // namespace special
