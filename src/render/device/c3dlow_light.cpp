/*
 * Keeps the layer's fog, light and view settings in its fields and passes them to the device where
 * fixed-function drawing needs them. SetFog raises bit 4 of dirtyBits and the lighting setters
 * raise bit 8. BeginScaledView swaps in a view with a scaled camera position and EndScaledView
 * puts the old one back; there is one saved view, so the pair cannot nest. Fixed fog distances are
 * multiplied by viewScale, which is why the scaled view sends the fog again.
 */
#include <algorithm>
#include <bit>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

// Fog, the sun and ambient light, the view's context and the scaled view.
namespace {

// Each channel times 4, limited to 255.
uint32_t packShaderFog(uint32_t colour) {
  // 0x102040 becomes 0x4080FF: 0x10 and 0x20 are multiplied by 4, and 0x40 would reach 256, so it
  // is held at 255. The top byte is dropped.
  uint32_t packed = 0;
  for (int shift : {16, 8, 0}) {
    uint32_t c = colour >> shift & 0xFF;
    packed |= (c < 64 ? c * 4 : 255u) << shift;
  }
  return packed;
}

// (1 - e) x base + e x the base's mean, per component.
void desaturate(const float base[3], float e, float out[3]) {
  float mean = (base[0] + base[1] + base[2]) / 3;
  for (int i = 0; i < 3; ++i) out[i] = (1 - e) * base[i] + e * mean;
}

// Whether the ambient colour takes each sun channel or the sun's red for all three.
constexpr bool kAmbientSunPerChannel = true;

}  // namespace

void C3DLow::SetFog(const FogParams& params) {
  fog = params;
  if (shaderLevel == 2) {
    // Maps phaseG from 0.1..0.4 to 0..1, so 0.25 gives 0.5 and the colours go halfway to grey.
    // Values outside the range are held at its ends.
    float e = (std::clamp(fog.phaseG, 0.1f, 0.4f) - 0.1f) * 3.3333333f;
    desaturate(kScattering.mieExtinctionBase, e, fog.mieExtinction);
    desaturate(kScattering.mieAngularBase, e, fog.mieAngular);
  }
  if (fog.enable) fogShaderColour = packShaderFog(fog.colour);
  if (gfx::Device* d = local_->device) {
    bool fixedFog = fog.enable && shaderLevel != 2;
    if (fixedFog) {
      d->SetRenderState(c3d::kFogStart, std::bit_cast<uint32_t>(fog.start * viewScale));
      d->SetRenderState(c3d::kFogEnd, std::bit_cast<uint32_t>(fog.end * viewScale));
      d->SetRenderState(c3d::kFogColor, fog.colour);
    }
    d->SetRenderState(gfx::D3DRS_FOGENABLE, fixedFog);
  }
  dirtyBits |= 4;
}

void C3DLow::SetLighting(const LightEnvironment& env) {
  lighting = env;
  // With lighting off the values are kept but not sent, and bit 8 is left as it is;
  // SetLightingEnabled picks them up when it turns lighting on.
  if (!lightingEnabled) return;
  if (shaderLevel == 0) UpdateFixedLight();
  dirtyBits |= 8;
}

void C3DLow::GetAmbientColor(float out[4]) const {
  for (int c = 0; c < 3; ++c) {
    float sun = lighting.sunColor[kAmbientSunPerChannel ? c : 0];
    out[c] = std::min(lighting.ambient.channel(c)[0] + sun, 1.0f);
  }
  out[3] = 1;
}

void C3DLow::SetLightingEnabled(int on, int force) {
  if (lightingEnabled == (on != 0) && !force) return;
  lightingEnabled = on != 0;
  if (shaderLevel == 0) UpdateFixedLight();
  dirtyBits |= 8;
}

void C3DLow::UpdateFixedLight() {
  step(__func__);
  Local& l = *local_;
  if (!l.device) return;
  gfx::Light& sun = l.fixedLight;
  if (lightingEnabled) {
    const LightEnvironment& e = lighting;
    sun.Diffuse = {e.sunColor[0], e.sunColor[1], e.sunColor[2], sun.Diffuse.a};
    sun.Specular = {e.sunSpecular[0], e.sunSpecular[1], e.sunSpecular[2], e.sunSpecular[3]};
    sun.Direction = {e.sunDirection[0], e.sunDirection[1], e.sunDirection[2]};
    float k = 0.5f * shConstants().Y0;
    sun.Ambient = {e.ambient.channel(0)[0] * k, e.ambient.channel(1)[0] * k,
                   e.ambient.channel(2)[0] * k, sun.Ambient.a};
  } else {
    gfx::Material unlit;
    unlit.Diffuse = {0, 0, 0, 1};
    unlit.Ambient = {1, 1, 1, 1};
    l.device->SetMaterial(&unlit);
  }
  l.device->SetLight(0, &sun);
}

void C3DLow::SetSceneContext(const CubeTexture* environment, const Texture* reflection,
                             const Texture* paraboloid) {
  environmentCube = environment;
  reflectionTexture = reflection;
  paraboloidMap = paraboloid;
}

void C3DLow::BeginScaledView(float scale, int keepDepth, float fogFactor) {
  gfx::Device* d = local_->device;
  if (!d) return;
  // Row 3 of the inverse view is the camera position. Scaling it alone keeps the viewing
  // direction: at scale 0.1 a camera 100 from the origin sees the scene from 10.
  Mat44 moved = *GetInverseViewMatrix();
  for (int i = 0; i < 3; ++i) moved.m[3][i] *= scale;
  savedView = view;
  viewScale = scale * fogFactor;
  host::gfxu::MatrixInverse(view, moved);
  sendMatrix(gfx::D3DTS_VIEW, view);
  if (!keepDepth) {
    d->SetRenderState(gfx::D3DRS_ZFUNC, c3d::kCmpAlways);
    d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
  }
  if (scale < 0.000001f) opacity = 0;
  if (shaderLevel < 2) {
    savedFog = fog;
    SetFog(savedFog);
  }
}

void C3DLow::EndScaledView() {
  gfx::Device* d = local_->device;
  if (!d) return;
  d->SetRenderState(gfx::D3DRS_ZFUNC, c3d::kCmpLessEqual);
  view = savedView;
  sendMatrix(gfx::D3DTS_VIEW, view);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  opacity = 1;
  // Has to come before the SetFog below, which multiplies start and end by viewScale; the other
  // way round the fog would stay scaled.
  viewScale = 1;
  // Below level 2 the fog of before the view comes back.
  if (shaderLevel < 2) fog = savedFog;
  FogParams current = fog;
  SetFog(current);
}
