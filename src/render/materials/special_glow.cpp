// The animated glow and the vertex-colour texture: the fragment-linked members with a
// paraboloid variant.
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

// Lower bound of a frame's length in seconds; it keeps the division in GlowFrame away from zero.
constexpr float kLeastDuration = 0.01f;
constexpr Variant kGlowVariants[] = {
    {{"TransformNormalVS", "FogVS", "LayerVS", "LightingDiffuseVS"}, "TexAnimGlowPS"},
    {{"TransformSlotVS", "FogVS", "LayerVS", "LightingDiffuseSlotVS"}, "TexAnimGlowPS"},
    {{"TransformIntoParaVS", "FogVS", "LayerVS", "LightingDiffuseVS"}, "TexAnimGlowPS"},
};
// These values index set().variants, which is linked from the rows above, so the rows and the
// names must keep the same order.
enum GlowVariant { GlowNormal, GlowInstanced, GlowParaboloid };
constexpr Variant kVertexColourVariants[] = {
    {{"TransformNormalVS", "LayerVS"}, nullptr},
    {{"TransformIntoParaVS", "LayerVS"}, "IntoParaPS"},
    {{"TransformNormalVS", "FogVS", "LayerVS"}, "FoggedPS"},
};
// The same pairing of order and index holds here. VcPlain has no pixel shader, so its pass still
// depends on the texture stage states.
enum VertexColourVariant { VcPlain, VcParaboloid, VcFogged };

// The glow texture's offsets moved by the frame for as long as the pass sets up, then
// put back.
class AnimationStep {
public:
  // Saves words 7 and 8 before moving them. With a duration of 0.1, a count of 4 and the clock at
  // 0.65, the frame is 6 mod 4 = 2, and a step of 0.25 moves the offset by 0.5.
  explicit AnimationStep(SpecialShader& t) : glow_(t.param(GlowTexture)), u_(glow_.offsetU()), v_(glow_.offsetV()) {
    int32_t frame = GlowFrame(AnimationTime(), t.param(GlowDuration).wordF(1),
                              static_cast<int32_t>(t.param(GlowCount).words[0]));
    const MaterialParam& step = t.param(GlowStep);
    glow_.setWordF(7, u_ + static_cast<float>(frame) * step.wordF(1));
    glow_.setWordF(8, v_ + static_cast<float>(frame) * step.wordF(2));
  }
  // Writes back the saved values instead of subtracting the step, so repeated passes gather no
  // rounding error and the next pass starts from the material's own offsets.
  ~AnimationStep() {
    glow_.setWordF(7, u_);
    glow_.setWordF(8, v_);
  }
  // A copy would put the offsets back when it died, while the first object still needs them moved.
  AnimationStep(const AnimationStep&) = delete;
  AnimationStep& operator=(const AnimationStep&) = delete;

private:
  // glow_ has to be declared before u_ and v_, because their initialisers read through it.
  MaterialParam& glow_;
  float u_, v_;
};

// The fragment pass sends alpha and intensity to a pixel constant; the other passes use factor,
// the same alpha packed with a colour as ARGB for the texture factor.
struct GlowColour {
  float alpha, intensity;
  uint32_t factor;
};

// The tint rule; it writes the intensity parameter when the tint flag is set.
GlowColour glowColour(PassContext& p) {
  SpecialShader& t = p.t;
  const MaterialParam& c0 = t.param(GlowColour0);
  MaterialParam& intensity = t.param(GlowIntensity);
  GlowColour g{};
  g.alpha = p.low.opacity * c0.wordF(5);
  uint32_t rgb;
  if (t.param(GlowTint).words[0] != 0) {
    intensity.setWordF(1, (c0.wordF(2) + c0.wordF(3) + c0.wordF(4)) * 0.33333334f);
    rgb = c0.words[0] & 0xFFFFFF;
  } else {
    uint32_t grey = ColorByte(intensity.wordF(1));
    rgb = grey << 16 | grey << 8 | grey;
  }
  g.intensity = intensity.wordF(1);
  g.factor = uint32_t{ColorByte(g.alpha)} << 24 | rgb;
  return g;
}

void glowStages(Device& d) {
  d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
  d.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
}

// Returns the three states to Direct3D's defaults. Disabling stage 1 ends the cascade there, so
// later materials do not pick up the glow layer.
void resetGlowStages(Device& d) {
  d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
}

void glowFixedPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  // A negative pass is the closing call in all these routines: it undoes the setup and returns
  // before anything is bound or animated.
  if (pass < 0) {
    FixedFunction::EndAddPass();
    p.low.UnbindMaterialTexture(0, t.param(GlowBase));
    p.low.UnbindMaterialTexture(1, t.param(GlowTexture));
    resetGlowStages(*p.d);
    return;
  }
  FixedFunction::BeginAddPass(false);
  // Must stay alive until the glow texture is bound below, since that call takes its transform
  // from the moved offsets.
  AnimationStep step(t);
  FixedFunction::SetFixedMaterialGlowFromParam(t.param(GlowColour2), t.param(GlowColour0));
  GlowColour g = glowColour(p);
  p.low.BindMaterialTextureWithTransform(0, t.param(GlowBase));
  p.d->SetRenderState(D3DRS_TEXTUREFACTOR, g.factor & 0xFF000000u);
  p.low.BindMaterialTextureWithTransform(1, t.param(GlowTexture));
  p.d->SetRenderState(D3DRS_TEXTUREFACTOR, g.factor);
  glowStages(*p.d);
}

// The assembled passes: level 1 (additive) and the instanced one below level 2.
void glowAssembledPass(PassContext& p, int32_t pass, bool instanced) {
  SpecialShader& t = p.t;
  if (pass < 0) {
    if (!instanced) FixedFunction::EndAddPass();
    p.low.ResetMaterialTextureAddress(0, t.param(GlowBase));
    p.low.ResetMaterialTextureAddress(1, t.param(GlowTexture));
    resetGlowStages(*p.d);
    return;
  }
  if (!instanced) FixedFunction::BeginAddPass(false);
  // Has to precede SetVSTexTransform for the glow texture, which is how the frame reaches the
  // vertex shader here.
  AnimationStep step(t);
  p.d->SetVertexShader(t.state().vertexShaders[instanced ? 1 : 0]);
  p.c->Request(0, instanced ? 14 : 1);
  p.c->Request(4, 13);
  p.c->Request(7, 20);
  p.c->SetVSTexTransform(13, t.param(GlowBase));
  p.c->SetVSTexTransform(14, t.param(GlowTexture));
  p.c->SetVSFromParam(16, t.param(GlowColour2));
  p.c->Request(17, 10);
  if (instanced) p.c->Request(20, 24);
  p.low.BindMaterialTexture(0, t.param(GlowBase));
  p.low.BindMaterialTexture(1, t.param(GlowTexture));
  p.d->SetRenderState(D3DRS_TEXTUREFACTOR, glowColour(p).factor);
  // The texture stages only take effect without a pixel shader, so glowStages relies on this.
  p.d->SetPixelShader(nullptr);
  glowStages(*p.d);
}

void glowFragmentPass(PassContext& p, int32_t pass, int variant) {
  SpecialShader& t = p.t;
  const ShaderPair& pair = t.set().variants[variant];
  // The linked shader decides which registers its samplers get, and may lack one. Setup and close
  // look them up alike, so the stages that were bound are the ones reset.
  uint32_t base = SamplerOf(pair, 0), glow = SamplerOf(pair, 1);
  if (pass < 0) {
    if (variant != GlowInstanced) FixedFunction::EndAddPass();
    p.d->SetVertexShader(nullptr);
    p.d->SetPixelShader(nullptr);
    // SetParaboloid changes the cull mode for its half, so the renderer's own is put back.
    if (variant == GlowParaboloid) p.d->SetRenderState(D3DRS_CULLMODE, p.low.cullMode);
    if (base != ShaderPair::kNoSampler) p.low.ResetMaterialTextureAddress(base, t.param(GlowBase));
    if (glow != ShaderPair::kNoSampler) p.low.ResetMaterialTextureAddress(glow, t.param(GlowTexture));
    return;
  }
  AnimationStep step(t);
  p.d->SetVertexShader(pair.vertexShader);
  p.d->SetPixelShader(pair.pixelShader);
  if (variant != GlowInstanced) FixedFunction::BeginAddPass(false);
  if (variant == GlowParaboloid) SetParaboloid(p, t.mode);
  else p.c->Request(0, variant == GlowInstanced ? 15 : 8);
  p.c->Request(4, 13);
  p.c->Request(7, 27);
  p.c->Request(9, 17);
  p.c->SetVSFromParam(19, t.param(GlowColour0));
  p.c->SetVSFromParam(20, t.param(GlowColour2));
  p.c->SetVSTexTransform(21, t.param(GlowBase));
  p.c->SetVSTexTransform(22, t.param(GlowTexture));
  if (variant == GlowInstanced) p.c->Request(36, 24);
  if (base != ShaderPair::kNoSampler) p.low.BindMaterialTexture(base, t.param(GlowBase));
  if (glow != ShaderPair::kNoSampler) p.low.BindMaterialTexture(glow, t.param(GlowTexture));
  p.c->RequestPS(0, 28);
  GlowColour g = glowColour(p);
  // The tint reaches the pixel shader only as the averaged intensity, in three channels, with the
  // alpha in the fourth; the packed factor is not used on this path.
  p.c->SetPS(2, g.intensity, g.intensity, g.intensity, g.alpha);
}

void vertexColourFragmentPass(PassContext& p, int32_t pass, int variant) {
  SpecialShader& t = p.t;
  const ShaderPair& pair = t.set().variants[variant];
  if (pass < 0) {
    // Setup switches fog off on the device without touching low.fog, so that value still tells
    // what to restore.
    p.low.SetFog(p.low.fog);
    if (variant == VcParaboloid) p.d->SetRenderState(D3DRS_CULLMODE, p.low.cullMode);
    p.low.ResetMaterialTextureAddress(0, t.param(VcTexture));
    if (variant != VcParaboloid) p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    p.d->SetVertexShader(nullptr);
    p.d->SetPixelShader(nullptr);
    return;
  }
  // Render-state fog is off for all three variants, VcFogged too, which has the FogVS and FoggedPS
  // fragments linked in instead.
  p.d->SetRenderState(D3DRS_FOGENABLE, 0);
  p.d->SetVertexShader(pair.vertexShader);
  if (variant == VcParaboloid) SetParaboloid(p, t.mode);
  else p.c->Request(0, 8);
  p.c->Request(4, 13);
  p.c->SetVSTexTransform(8, t.param(VcTexture));
  p.c->Request(9, 27);
  p.c->Request(11, 28);
  p.c->Request(13, 29);
  p.low.BindMaterialTexture(0, t.param(VcTexture));
  p.d->SetPixelShader(pair.pixelShader);
  if (variant == VcParaboloid) p.c->SetPS(0, 0, 0, 0, p.low.materialScale);
  // Without a pixel shader, the stage has to take its second alpha argument from the vertex
  // colour. The close sets it back to the texture factor, the value the other materials expect to
  // find.
  if (variant == VcPlain) p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

void vertexColourLowPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  // Status 1 means VertexColourLoad created the vertex shader; any other value takes the
  // fixed-function branches. Setup and close both test it, so it must not change between them.
  bool shaders = t.state().status == 1;
  if (pass < 0) {
    if (!shaders) p.d->SetRenderState(D3DRS_LIGHTING, 1);
    p.low.SetFog(p.low.fog);
    if (shaders) {
      p.d->SetVertexShader(nullptr);
    } else {
      p.d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
      p.d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    }
    p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    p.low.ResetMaterialTextureAddress(0, t.param(VcTexture));
    return;
  }
  if (!shaders) p.d->SetRenderState(D3DRS_LIGHTING, 0);
  // A non-zero fog flag leaves the device's fog as it stands; only zero turns it off.
  if (t.param(VcFog).words[0] == 0) p.d->SetRenderState(D3DRS_FOGENABLE, 0);
  if (shaders) {
    p.d->SetVertexShader(t.state().vertexShaders[0]);
    p.d->SetPixelShader(nullptr);
    p.c->Request(0, 1);
    p.c->Request(4, 13);
    p.c->SetVSTexTransform(13, t.param(VcTexture));
    p.c->Request(17, 10);
  }
  p.low.BindMaterialTexture(0, t.param(VcTexture));
  p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  if (!shaders) {
    // Ambient and diffuse come from the vertex colour for this draw; the close returns both to the
    // material.
    p.d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    p.d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  }
}

}  // namespace

// The sign is dropped, so -0.5 counts as 0.5, and 0 becomes 0.01. A NaN fails the comparison and
// also gives 0.01.
float GlowFrameDuration(float duration) {
  float d = std::fabs(duration);
  return d >= kLeastDuration ? d : kLeastDuration;
}

// A count of zero or less means a single frame, so the fmod in GlowFrame never has a zero divisor.
int32_t GlowFrameCount(int32_t count) { return std::max(count, 1); }

// At 1.3 s with a duration of 0.5 and 4 frames, floor(2.6) gives frame 2; at -0.3 s, floor(-0.6)
// is -1, which wraps to 3. The wrap happens in double, before the cast, so a long-running clock
// cannot overflow the integer.
int32_t GlowFrame(double seconds, float duration, int32_t count) {
  double n = GlowFrameCount(count);
  double frame = std::fmod(std::floor(seconds / GlowFrameDuration(duration)), n);
  // A clock before its start still names a frame; one that is not finite names 0.
  if (frame < 0) frame += n;
  return std::isfinite(frame) ? static_cast<int32_t>(frame) : 0;
}

// Answers the number of passes: 1 for modes 0, 2, 10 and 11, otherwise 0. The mode is stored even
// when the answer is 0, and GlowPass picks its routine from it.
int32_t GlowSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  return mode == 0 || mode == 2 || IsParaboloid(mode) ? 1 : 0;
}

// Setup and close both come through here and choose by mode, level and status, so these must be
// the same for the two calls or the wrong routine does the undoing. In mode 0 below level 2,
// status 0 means fixed function and 1 the assembled shader; any other status does nothing.
int32_t GlowPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready()) return 1;
  bool level2 = p.level() == 2;
  if (IsParaboloid(t.mode)) {
    glowFragmentPass(p, pass, GlowParaboloid);
  } else if (t.mode == 0 && level2) {
    glowFragmentPass(p, pass, GlowNormal);
  } else if (t.mode == 2 && level2) {
    glowFragmentPass(p, pass, GlowInstanced);
  } else if (t.mode == 2) {
    glowAssembledPass(p, pass, true);
  } else if (t.mode == 0 && t.state().status == 0) {
    glowFixedPass(p, pass);
  } else if (t.mode == 0 && t.state().status == 1) {
    glowAssembledPass(p, pass, false);
  }
  return 1;
}

// Level 2 leaves the status to LinkVariants; level 1 sets it to 1, which sends GlowPass to the
// assembled shaders, slot 0 for mode 0 and slot 1 for mode 2. Any other level leaves the state as
// it was.
void GlowLoad(SetContext& s) {
  int32_t level = s.library.shaderLevel();
  if (level == 2) {
    LinkVariants(s, "TexAnimGlow.fx", kGlowVariants);
  } else if (level == 1) {
    s.state.vertexShaders[0] = CreateVertexShaderByName("texanimglow_Normal.vsh", nullptr, nullptr);
    s.state.vertexShaders[1] = CreateVertexShaderByName("texanimglow_Slot.vsh", nullptr, nullptr);
    s.state.status = 1;
  }
}

// With 192 constants, level 2 gives (192 - 36) / 6 = 26 bones and level 1 gives (192 - 25) / 6 =
// 27, the remainder being dropped. Without shaders there are none.
int32_t GlowMaxBones(const MaterialLibrary& library) {
  int32_t level = library.shaderLevel();
  return level <= 0 ? 0 : MaxBones(level == 2 ? 36 : 25);
}

// Each bone takes six constants. The cap is applied while the count is unsigned, so a huge
// reported value cannot turn negative in the cast; a device with fewer constants than reserved
// gets 0.
int32_t MaxBones(int32_t reserved) {
  uint32_t constants = C3DLow::instance().local().caps.MaxVertexShaderConst;
  int32_t n = static_cast<int32_t>(std::min(constants, 192u));
  return std::max((n - reserved) / 6, 0);
}

int32_t VertexColourSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  return mode == 0 || IsParaboloid(mode) ? 1 : 0;
}

// The fog flag is read at each call, so a change shows at the next setup without a reload. VcPlain
// and VcFogged close in the same way, so a change between setup and close does no harm.
int32_t VertexColourPass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready()) return 1;
  if (IsParaboloid(t.mode)) {
    vertexColourFragmentPass(p, pass, VcParaboloid);
  } else if (t.mode == 0 && p.level() == 2) {
    vertexColourFragmentPass(p, pass, t.param(VcFog).words[0] != 0 ? VcFogged : VcPlain);
  } else if (t.mode == 0) {
    vertexColourLowPass(p, pass);
  }
  return 1;
}

// Below level 2 the choice rests on the vertex shader version, not on the level as in GlowLoad.
// Without version 1.1 the status is left alone and vertexColourLowPass runs fixed function.
void VertexColourLoad(SetContext& s) {
  if (s.library.shaderLevel() == 2) {
    LinkVariants(s, "TexVC.fx", kVertexColourVariants);
  } else if (s.library.VSVersionAtLeast(1, 1)) {
    s.state.vertexShaders[0] = CreateVertexShaderByName("TexVC_Normal.vsh", nullptr, nullptr);
    s.state.status = 1;
  }
}

}  // namespace special
