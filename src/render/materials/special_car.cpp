// The glossy parts of cars: the painted body, breakable glass and rims, lit with a
// specular cube, reflecting the environment or the paraboloid map and, at level 2,
// shadowed by the shadow renderer.
#include <array>
#include <initializer_list>
#include <string>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shadow.h"
#include "render/device/texture.h"
#include "render/materials/fixed_function.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_passes.h"

namespace special {
namespace {

using namespace host::gfx;

// Tested against the owner's createFlags in CarPass, where it matters for breakable glass alone.
constexpr uint32_t kOpaqueGlassCreation = 0x40000000;
// A depth target needs no depth offset for the rim (rimShadowConstants) and keeps the general
// sampler filter for both body and rim (bindShadowTarget).
constexpr TextureKind kDepthKind = 14;
constexpr TextureKind kFloatDepthKind = 15;
// The smallest range for which the body keeps its shadow. bodyShadowConstants divides by the
// range, so zero would give infinities and 1e-7 a depth offset of -3000000.
constexpr float kLeastDepthRange = 1e-6f;

// Where a class keeps the parameters its passes share.
struct Gloss {
  // Each field is an index for SpecialShader::param, so shared code can read the same term from a
  // body or a rim.
  int environment, diffuse, colour0, colour2, strength, specular, power, blend;
};
constexpr Gloss kBodyGloss{BodyEnvironment, BodyDiffuse, BodyColour0, BodyColour2,
                           BodyStrength,    BodySpecular, BodyPower,  BodyBlend};
constexpr Gloss kRimGloss{RimEnvironment, RimDiffuse, RimColour0, RimColour2,
                          RimStrength,    RimSpecular, RimPower,  RimBlend};

// Chassis and breakable glass both count as body: whatever is not a rim takes the body's
// parameters and branches.
bool isRim(const SpecialShader& t) { return t.desc.cls == TechniqueClass::RimShader; }
const Gloss& glossOf(const SpecialShader& t) { return isRim(t) ? kRimGloss : kBodyGloss; }

// Sets magnification and minification alone; the mip filter keeps what it had.
void pointFilters(Device& d, uint32_t stage) {
  d.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

void unbind(PassContext& p, uint32_t stage) { p.low.SetTexture(stage, nullptr); }

// The cube is looked up by the material's specular power, so the exponent lives in the texture and
// the shader needs one fetch for the highlight.
void bindSpecularCube(PassContext& p, uint32_t stage) {
  p.low.BindCubeTexture(stage, p.low.GetSpecularCube(p.t.param(glossOf(p.t).power).wordF(1)));
}

// Null has no kind, so callers may pass a missing shadow target.
bool hasKind(const ::Texture* t, TextureKind kind) { return t && t->kind == kind; }

// The level-2 variant's terms: the shadow (s) and the paraboloid reflection (r).
struct Terms {
  bool shadow, paraboloid;
  // Index into the four linked variants. The bits must agree with those in linkGlossVariants:
  // shadow and paraboloid together give 1 + 2 = 3.
  int variant() const { return (shadow ? 1 : 0) + (paraboloid ? 2 : 0); }
};

// Reads the live renderer state, and fragmentPass calls it again when a pass ends. The shadow
// state and the paraboloid map must stay the same in between, or the end would reset the samplers
// of another variant.
Terms termsOf(PassContext& p) {
  const ShadowRenderer* sr = p.low.shadowRenderer;
  // Receiving must be on, and the renderer must exist before it can be asked whether it is active.
  bool shadow = p.low.shadowReceiving && sr && sr->IsActive();
  // The body's constants divide by the depth range; too small a range drops the term.
  if (!isRim(p.t)) shadow = shadow && sr->mode == 2 && sr->depthRange >= kLeastDepthRange;
  return {shadow, p.low.paraboloidMap != nullptr};
}

// Writes matrix columns as registers, so the dot product of a row vector (x, y, z, 1) with
// register first + c gives component c of the transformed position.
void setColumns(PassContext& p, int32_t first, const Mat44& m, int count) {
  for (int c = 0; c < count; ++c) p.c->SetVS(first + c, m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]);
}

// Appends the step from clip space to texture space: x goes from -1..1 to 0..1, y likewise but
// flipped because texture rows run downwards, and z is added to the depth. The offsets are
// multiplied by w and so survive the perspective divide. A shadow matrix with y scale 3 and y
// offset 2 gives 3 * -0.5 = -1.5 and 2 * -0.5 + 0.5 = -0.5.
Mat44 shadowProjection(const ShadowRenderer& sr, float z) {
  const Mat44 bias{{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, z, 1}}};
  return host::gfxu::MatrixMultiply(sr.shadowMatrix, bias);
}

// Fills c26 to c29. Call it only when termsOf has granted the shadow, which ensures a renderer and
// a range large enough to divide by.
void bodyShadowConstants(PassContext& p) {
  const ShadowRenderer& sr = *p.low.shadowRenderer;
  float d = sr.depthRange;
  // Three columns are sent and w is left out. The depth offset shrinks as the range grows: a range
  // of 10 gives -0.03.
  setColumns(p, 26, shadowProjection(sr, -0.3f / d), 3);
  const Mat44& v = p.low.view;
  // The view's third column yields view-space depth, here scaled by 0.01 / d: with a range of 10,
  // a depth of 5 becomes 0.005.
  float k = 0.01f / d;
  p.c->SetVS(29, v.m[0][2] * k, v.m[1][2] * k, v.m[2][2] * k, v.m[3][2] * k);
}

// Fills c27 to c30 with all four columns, w included. Nothing is divided by the depth range, which
// is why termsOf asks no least range of a rim.
void rimShadowConstants(PassContext& p) {
  const ShadowRenderer& sr = *p.low.shadowRenderer;
  setColumns(p, 27, shadowProjection(sr, hasKind(sr.shadowTarget, kDepthKind) ? 0.0f : -0.3f), 4);
}

// Writes the constants for the level-2 pairs. The shadow flag must be the one that chose the
// variant; when it is false the shadow registers are left unwritten.
void fragmentConstants(PassContext& p, bool shadow) {
  SpecialShader& t = p.t;
  const Gloss& g = glossOf(t);
  ShaderConstants& c = *p.c;
  float f = t.param(g.blend).wordF(1);
  c.Request(0, 8);
  c.Request(4, 13);
  c.Request(7, 27);
  if (isRim(t)) {
    c.Request(9, 17);
    c.SetVSFromParam(19, t.param(g.colour0));
    c.SetVSFromParam(20, t.param(g.colour2));
    c.Request(21, 25);
    // The two weights sum to one: a blend of 0.25 gives 0.25 and 0.75.
    c.SetVS(22, f, 1 - f, 0, 0);
    c.SetVSTexTransform(23, t.param(g.diffuse));
    c.Request(24, 19);
    // Takes c27 to c30, ending just below the request at c31.
    if (shadow) rimShadowConstants(p);
    c.Request(31, 23);
  } else {
    c.Request(9, 28);
    c.Request(11, 17);
    c.Request(21, 25);
    c.SetVS(22, f, 1 - f, 0, 0);
    c.Request(23, 19);
    // Takes c26 to c29, ending just below the request at c30.
    if (shadow) bodyShadowConstants(p);
    c.Request(30, 23);
  }
  const MaterialParam& c0 = t.param(g.colour0);
  // Alpha is scaled by the current opacity so that the whole part can fade: 0.8 at opacity 0.5
  // gives 0.4.
  c.SetPS(0, c0.wordF(2), c0.wordF(3), c0.wordF(4), c0.wordF(5) * p.low.opacity);
  if (isRim(t)) {
    c.RequestPS(1, 28);
  } else {
    // Only y and w carry values: y is a colour word times twice the material scale, w the
    // complement of the next word, so 0.3 there gives 0.7.
    c.SetPS(1, 0, c0.wordF(3) * p.low.materialScale * 2, 0, 1 - c0.wordF(4));
    c.RequestPS(2, 29);
  }
}

// Logical 5: the body filters a colour target by points, the rim a float-depth one.
void bindShadowTarget(PassContext& p, uint32_t reg) {
  const ShadowRenderer* sr = p.low.shadowRenderer;
  // A missing renderer gives a null target, which both branches accept.
  const ::Texture* target = sr ? sr->shadowTarget : nullptr;
  if (isRim(p.t)) {
    SetAddress(*p.d, reg, D3DTADDRESS_CLAMP);
    p.low.SetSamplerFilter(reg, 2, 0);
    // Comes after the general filter so that the point filters win for this kind.
    if (hasKind(target, kFloatDepthKind)) pointFilters(*p.d, reg);
    p.low.SetTexture(reg, target);
    return;
  }
  p.low.SetTexture(reg, target);
  // Any kind but the depth one is read by points here: a kind 3 target gets points on the body,
  // while the rim leaves it with filter 2.
  if (target && target->kind != kDepthKind) pointFilters(*p.d, reg);
  else p.low.SetSamplerFilter(reg, 2, 0);
  SetAddress(*p.d, reg, D3DTADDRESS_CLAMP);
}

// A variant's samplers by logical number; the unmapped ones are skipped.
class Samplers {
public:
  // Holds a reference and not a copy, so the pair must outlive this object.
  explicit Samplers(const ShaderPair& pair) : pair_(pair) {}
  template <class F>
  void each(std::initializer_list<int> logical, F&& f) const {
    // The register behind a logical number can differ between variants, so callers name the
    // logical sampler and the pair's map supplies the register for f.
    for (int k : logical) {
      uint32_t reg = SamplerOf(pair_, k);
      if (reg != ShaderPair::kNoSampler) f(k, reg);
    }
  }

private:
  const ShaderPair& pair_;
};

// The textures of logical samplers 0, 2 and 3 (the rim has only the first).
std::array<const MaterialParam*, 4> layersOf(SpecialShader& t) {
  // Indexed by logical number, hence the empty slot 1. fragmentPass dereferences the slot of each
  // mapped sampler, so a rim pair must leave 2 and 3 unmapped.
  if (isRim(t)) return {&t.param(RimDiffuse), nullptr, nullptr, nullptr};
  return {&t.param(BodyDiffuse), nullptr, &t.param(BodyLayer2), &t.param(BodyLayer3)};
}

// Resets addressing and filters but, unlike endRim, leaves the shaders and the textures on
// samplers 5, 6 and 8 bound.
void endBody(PassContext& p, const Samplers& s, bool paraboloid) {
  s.each({5, 8}, [&](int, uint32_t r) {
    SetAddress(*p.d, r, D3DTADDRESS_WRAP);
    p.low.SetSamplerFilter(r, 0, 1);
  });
  s.each({7}, [&](int, uint32_t r) {
    // The map's clamp was set directly, so wrap is put back directly; the environment was bound
    // through its parameter and is reset through it.
    if (paraboloid) SetAddress(*p.d, r, D3DTADDRESS_WRAP);
    else p.low.ResetMaterialTextureAddress(r, p.t.param(BodyEnvironment));
  });
}

// Clears the shaders and lets go of the shadow target and the specular cube, so that none of them
// stays set after a rim.
void endRim(PassContext& p, const Samplers& s, bool paraboloid) {
  p.d->SetVertexShader(nullptr);
  p.d->SetPixelShader(nullptr);
  auto unbound = [&](int, uint32_t r) {
    unbind(p, r);
    SetAddress(*p.d, r, D3DTADDRESS_WRAP);
  };
  s.each({5}, unbound);
  s.each({6}, [&](int, uint32_t r) { unbind(p, r); });
  if (paraboloid) s.each({7, 8}, unbound);
  else s.each({7}, [&](int, uint32_t r) { p.low.ResetMaterialTextureAddress(r, p.t.param(RimEnvironment)); });
}

// The flag must match the linked variant, since the environment is sampled as a cube and the
// paraboloid map as a 2D texture.
void bindCarReflection(PassContext& p, uint32_t reg, bool paraboloid) {
  if (!paraboloid) {
    p.low.BindMaterialTexture(reg, p.t.param(glossOf(p.t).environment));
    return;
  }
  p.low.SetTexture(reg, p.low.paraboloidMap);
  p.low.SetSamplerFilter(reg, 2, 0);
  SetAddress(*p.d, reg, D3DTADDRESS_CLAMP);
}

// Draws at level 2, or ends the pass when the number is negative. Both ways derive the same
// variant from termsOf, so the end walks the very sampler map that the start bound.
void fragmentPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  Terms terms = termsOf(p);
  const ShaderPair& pair = t.set().variants[terms.variant()];
  Samplers samplers(pair);
  std::array<const MaterialParam*, 4> layers = layersOf(t);
  if (pass < 0) {
    samplers.each({0, 2, 3}, [&](int k, uint32_t r) { p.low.ResetMaterialTextureAddress(r, *layers[k]); });
    if (isRim(t)) endRim(p, samplers, terms.paraboloid);
    else endBody(p, samplers, terms.paraboloid);
    return;
  }
  p.d->SetVertexShader(pair.vertexShader);
  p.d->SetPixelShader(pair.pixelShader);
  fragmentConstants(p, terms.shadow);
  samplers.each({0, 2, 3}, [&](int k, uint32_t r) { p.low.BindMaterialTexture(r, *layers[k]); });
  samplers.each({5}, [&](int, uint32_t r) { bindShadowTarget(p, r); });
  const ShadowRenderer* sr = p.low.shadowRenderer;
  // The tile map belongs to the body alone. With no target, sampler 8 gets no texture here, though
  // endBody still resets its addressing.
  if (!isRim(t) && sr && sr->tileMapTarget) {
    samplers.each({8}, [&](int, uint32_t r) {
      p.low.SetTexture(r, sr->tileMapTarget);
      SetAddress(*p.d, r, D3DTADDRESS_CLAMP);
      pointFilters(*p.d, r);
    });
  }
  samplers.each({6}, [&](int, uint32_t r) { bindSpecularCube(p, r); });
  samplers.each({7}, [&](int, uint32_t r) { bindCarReflection(p, r, terms.paraboloid); });
}

// The level-1 vertex constants of the body and the glass; the glass has no third
// layer.
void bodyVertexConstants(PassContext& p, bool thirdLayer) {
  SpecialShader& t = p.t;
  ShaderConstants& c = *p.c;
  c.Request(0, 1);
  c.Request(4, 13);
  c.Request(7, 20);
  c.SetVSTexTransform(13, t.param(BodyDiffuse));
  c.SetVSTexTransform(14, t.param(BodyLayer2));
  // For glass c15 is not written and keeps its former value.
  if (thirdLayer) c.SetVSTexTransform(15, t.param(BodyLayer3));
  c.Request(17, 10);
  c.SetVSFromParam(18, t.param(BodyColour2));
  const MaterialParam& s = t.param(BodySpecular);
  // Packs the specular colour into xyz and the exponent into w.
  c.SetVS(19, s.wordF(2), s.wordF(3), s.wordF(4), t.param(BodyPower).wordF(1));
  c.Request(20, 19);
  // The product goes into the w of c23: strength 0.8, colour word 0.5 and light factor 1 give 0.8
  // * 0.5 * 1 * 0.5 = 0.2.
  float strength = t.param(BodyStrength).wordF(1) * t.param(BodyColour0).wordF(3) * p.low.lightFactor * 0.5f;
  c.SetVS(23, 1, 1, 1, strength);
}

// The level-1 passes use fixed stages with no sampler map, so resetLayers must name the same
// stages and parameters.
void bindLayers(PassContext& p) {
  p.low.BindMaterialTexture(0, p.t.param(BodyDiffuse));
  p.low.BindMaterialTexture(1, p.t.param(BodyLayer2));
  p.low.BindMaterialTexture(2, p.t.param(BodyLayer3));
}

void resetLayers(PassContext& p) {
  p.low.ResetMaterialTextureAddress(0, p.t.param(BodyDiffuse));
  p.low.ResetMaterialTextureAddress(1, p.t.param(BodyLayer2));
  p.low.ResetMaterialTextureAddress(2, p.t.param(BodyLayer3));
}

// Colour stays white in both registers; only the alphas come from the material, the first faded by
// opacity.
void chassisPixelConstants(PassContext& p) {
  const MaterialParam& c0 = p.t.param(BodyColour0);
  p.c->SetPS(0, 1, 1, 1, c0.wordF(5) * p.low.opacity);
  p.c->SetPS(1, 1, 1, 1, 1 - c0.wordF(4));
}

// Status 1 keeps its one pair first; status 0 its base pass, then the additive one.
enum ChassisShaders { ChassisFirst, ChassisGloss };

// With one pass the layers sit on stages 0 to 2, the specular cube on 3 and the environment on 4.
// With two, pass 0 draws the layers and pass 1 adds the cube from stage 0 and the environment from
// stage 1.
void chassisLowPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  const MaterialParam& environment = t.param(BodyEnvironment);
  bool onePass = t.state().status == 1;
  if (pass < 0) {
    if (onePass) {
      resetLayers(p);
      p.low.ResetMaterialTextureAddress(4, environment);
      unbind(p, 3);
    } else {
      // Undoes pass 1 alone, as that pass has already reset the layers. The end therefore expects
      // both passes to have run.
      FixedFunction::EndAddPass();
      unbind(p, 0);
      p.low.ResetMaterialTextureAddress(1, environment);
    }
    return;
  }
  if (pass == 1) {
    FixedFunction::BeginAddPass(false);
    p.d->SetVertexShader(t.state().vertexShaders[ChassisGloss]);
    p.d->SetPixelShader(t.set().pixelShaders[ChassisGloss]);
    // Stages 0 and 1 are about to be rebound, so the layers must be reset first; later the reset
    // would hit the cube and the environment. Pass 1 writes no constants and relies on those of
    // pass 0.
    resetLayers(p);
    bindSpecularCube(p, 0);
    p.low.BindMaterialTexture(1, environment);
    return;
  }
  p.d->SetVertexShader(t.state().vertexShaders[ChassisFirst]);
  bodyVertexConstants(p, true);
  p.d->SetPixelShader(t.set().pixelShaders[ChassisFirst]);
  bindLayers(p);
  if (onePass) {
    bindSpecularCube(p, 3);
    p.low.BindMaterialTexture(4, environment);
  }
  chassisPixelConstants(p);
}

// With no third layer the cube moves down to stage 2 and the environment to 3, so the glass needs
// four textures and one pass.
void glassLowPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  const MaterialParam& environment = t.param(BodyEnvironment);
  if (pass < 0) {
    p.low.ResetMaterialTextureAddress(0, t.param(BodyDiffuse));
    p.low.ResetMaterialTextureAddress(1, t.param(BodyLayer2));
    p.low.ResetMaterialTextureAddress(3, environment);
    unbind(p, 2);
    return;
  }
  p.d->SetVertexShader(t.state().vertexShaders[0]);
  bodyVertexConstants(p, false);
  p.d->SetPixelShader(t.set().pixelShaders[0]);
  p.low.BindMaterialTexture(0, t.param(BodyDiffuse));
  p.low.BindMaterialTexture(1, t.param(BodyLayer2));
  bindSpecularCube(p, 2);
  p.low.BindMaterialTexture(3, environment);
}

void rimShaderPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  if (pass < 0) {
    // A shader left set would take the place of the fixed-function pipeline for whatever is drawn
    // next without one.
    p.d->SetVertexShader(nullptr);
    p.d->SetPixelShader(nullptr);
    p.low.ResetMaterialTextureAddress(0, t.param(RimDiffuse));
    p.low.ResetMaterialTextureAddress(2, t.param(RimEnvironment));
    unbind(p, 1);
    return;
  }
  ShaderConstants& c = *p.c;
  p.d->SetVertexShader(t.state().vertexShaders[0]);
  c.Request(0, 1);
  c.Request(4, 13);
  c.Request(7, 20);
  c.SetVSTexTransform(13, t.param(RimDiffuse));
  c.Request(15, 10);
  c.SetVSFromParam(16, t.param(RimColour0));
  c.SetVSFromParam(17, t.param(RimColour2));
  c.Request(18, 25);
  c.Request(19, 19);
  p.d->SetPixelShader(t.set().pixelShaders[0]);
  p.low.BindMaterialTexture(0, t.param(RimDiffuse));
  bindSpecularCube(p, 1);
  p.low.BindMaterialTexture(2, t.param(RimEnvironment));
  c.SetPS(0, 1, 1, 1, t.param(RimColour0).wordF(5) * p.low.opacity);
}

// The level-0 rim, without shaders: stage 0 lights the diffuse texture and stage 1 adds the
// reflection.
void rimFixedPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  Device& d = *p.d;
  if (pass < 0) {
    // The states go back to fixed values, not saved ones, so a render or stage state newly changed
    // below needs its own line here.
    d.SetRenderState(D3DRS_SPECULARENABLE, 0);
    p.low.ResetMaterialTextureAddress(0, t.param(RimDiffuse));
    p.low.ResetMaterialTextureAddress(1, t.param(RimEnvironment));
    d.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    FixedFunction::EndReflectionTexGen(1);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    return;
  }
  d.SetRenderState(D3DRS_SPECULARENABLE, 1);
  const MaterialParam& s = t.param(RimSpecular);
  float o = p.low.opacity;
  // The specular colour is added after texturing and would not fade with alpha, so it is scaled by
  // opacity: 0.8 at 0.5 gives 0.4.
  FixedFunction::SetFixedMaterialSpecular(t.param(RimColour2), 1, 1, 1, 1, s.wordF(2) * o, s.wordF(3) * o,
                                          s.wordF(4) * o, t.param(RimPower).wordF(1));
  p.low.BindMaterialTexture(0, t.param(RimDiffuse));
  d.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  // Uses the inverted vertex alpha: 0.25 counts as 0.75.
  d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE | D3DTA_COMPLEMENT);
  p.low.BindMaterialTexture(1, t.param(RimEnvironment));
  FixedFunction::BeginReflectionTexGen(1);
  // MULTIPLYADD gives arg0 + arg1 * arg2. The second argument is the texture factor's alpha, which
  // thus sets how much of the reflection is added.
  d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
  d.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE);
}

// A status that matches no test draws nothing, as with the -1 that the chassis and glass loaders
// set when they load no shaders.
void lowPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  int32_t status = t.state().status;
  switch (t.desc.cls) {
    case TechniqueClass::ChassisShader:
      if (status == 0 || status == 1) chassisLowPass(p, pass);
      break;
    case TechniqueClass::BreakableGlassShader:
      if (status == 0) glassLowPass(p, pass);
      break;
    default:
      if (status == 1) rimShaderPass(p, pass);
      else if (status == 0) rimFixedPass(p, pass);
      break;
  }
}

// The glass made with 0x40000000 draws with source factor ONE and no alpha test.
void opaqueGlassBefore(PassContext& p, int32_t pass) {
  // Ending a pass also comes through here, with a negative number, and must not set the states
  // again.
  if (pass < 0) return;
  p.d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  p.d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
}

void opaqueGlassAfter(PassContext& p, int32_t pass) {
  if (pass >= 0) return;
  // The blend factor returns to a fixed SRCALPHA, while the alpha test returns to the setting kept
  // by C3DLow.
  p.d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  p.d->SetRenderState(D3DRS_ALPHATESTENABLE, static_cast<uint32_t>(p.low.alphaTestEnabled));
}

// The level-2 variants of one class: s + 2r, the lighting names formatted with 'Z'
// when the device compares depth textures, else 'F'.
void linkGlossVariants(SetContext& s, const char* file, const char* layerVS, const char* layerPS, bool rim) {
  char depth = C3DLow::instance().IsFeatureSupported(12) ? 'Z' : 'F';
  // Declared outside the loop because the variants hold c_str pointers into these strings until
  // LinkVariants has run.
  std::string lighting[4];
  Variant variants[4] = {};
  for (int i = 0; i < 4; ++i) {
    bool shadow = i & 1, paraboloid = i & 2;
    const char* diffuse =
        !shadow ? "LightingDiffuseVS" : rim ? "LightingDiffuseProjDepthShadowVS" : "LightingDiffuseProjShadowVS";
    const char* specular = paraboloid ? "LightingSpecParaRefVS" : "LightingSpecRefVS";
    std::string base = paraboloid ? "LightingMaskedSpecParaRef" : "LightingMaskedSpecRef";
    // Variant 1 with 'Z' becomes LightingMaskedSpecRefZProjShadowPS for the body and
    // LightingMaskedSpecRefProjZDepthShadowPS for the rim. Variants 0 and 2 carry no depth letter.
    lighting[i] = !shadow ? base + "PS"
                  : rim   ? base + "Proj" + depth + "DepthShadowPS"
                          : base + depth + "ProjShadowPS";
    Variant& v = variants[i];
    if (rim) v = {{"TransformNormalVS", layerVS, "FogVS", diffuse, specular}, {layerPS, lighting[i].c_str()}};
    else v = {{"TransformNormalVS", layerVS, diffuse, specular, "FogVS"}, {layerPS, lighting[i].c_str()}};
  }
  LinkVariants(s, file, variants);
}

}  // namespace

// Returns how many passes the mode takes, 0 meaning that nothing is drawn in it. The mode is
// stored first because CarPass reads it back.
int32_t CarSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  if (mode == 9) return 4;
  if (mode != 0) return 0;
  // Level 2 needs its own test: its status is 0 as well, which would otherwise pass for the
  // two-pass chassis.
  bool twoPasses = t.desc.cls == TechniqueClass::ChassisShader && t.library() && t.library()->shaderLevel() != 2 &&
                   t.state().status != 1;
  return twoPasses ? 2 : 1;
}

int32_t CarPass(SpecialShader& t, int32_t pass) {
  // Mode 9 is handed on whole, before a context is built; the other modes apart from 0 draw
  // nothing here.
  if (t.mode == 9) return DelegateProjection(t, pass);
  PassContext p(t);
  if (!p.ready() || t.mode != 0) return 1;
  bool opaqueGlass =
      t.desc.cls == TechniqueClass::BreakableGlassShader && (t.owner->createFlags & kOpaqueGlassCreation);
  // Both helpers are called on each pass and sort it out by sign: this one acts when drawing, the
  // other when ending.
  if (opaqueGlass) opaqueGlassBefore(p, pass);
  if (p.level() == 2) fragmentPass(p, pass);
  else lowPass(p, pass);
  if (opaqueGlass) opaqueGlassAfter(p, pass);
  return 1;
}

void ChassisLoad(SetContext& s) {
  MaterialLibrary& l = s.library;
  if (l.shaderLevel() == 2) {
    linkGlossVariants(s, "Chassis.fx", "LayerChassisVS", "LayerChassisPS", false);
    return;
  }
  // Stays at -1 for level 0 or when the shader versions fall short, and lowPass then skips the
  // chassis.
  s.state.status = -1;
  if (l.shaderLevel() != 1) return;
  // The higher version is tried first, since a device with 1.4 passes the 1.1 test too. The single
  // pass binds five textures and pixel shader 1.1 has only four, hence the split into two passes
  // below.
  if (l.PSVersionAtLeast(1, 4) && l.VSVersionAtLeast(1, 1)) {
    s.state.vertexShaders[ChassisFirst] = CreateVertexShaderByName("chassis_Normal1.vsh", nullptr, nullptr);
    s.set.pixelShaders[ChassisFirst] = CreatePixelShaderByName("chassis_Normal1.psh", nullptr, nullptr);
    s.state.status = 1;
  } else if (l.PSVersionAtLeast(1, 1) && l.VSVersionAtLeast(1, 1)) {
    s.state.vertexShaders[ChassisFirst] = CreateVertexShaderByName("chassis_Normal0_0.vsh", nullptr, nullptr);
    s.set.pixelShaders[ChassisFirst] = CreatePixelShaderByName("chassis_Normal0_0.psh", nullptr, nullptr);
    s.state.vertexShaders[ChassisGloss] = CreateVertexShaderByName("chassis_Normal0_1.vsh", nullptr, nullptr);
    s.set.pixelShaders[ChassisGloss] = CreatePixelShaderByName("chassis_Normal0_1.psh", nullptr, nullptr);
    s.state.status = 0;
  }
}

void BreakableGlassLoad(SetContext& s) {
  if (s.library.shaderLevel() == 2) {
    linkGlossVariants(s, "BreakableGlass.fx", "LayerChassisVS", "LayerBreakableGlassPS", false);
  } else if (s.library.shaderLevel() == 1) {
    // The status is not set on this path; glassLowPass draws only if it is 0.
    s.state.vertexShaders[0] = CreateVertexShaderByName("breakableglass_Normal1.vsh", nullptr, nullptr);
    s.set.pixelShaders[0] = CreatePixelShaderByName("breakableglass_Normal1.psh", nullptr, nullptr);
  } else {
    s.state.status = -1;
  }
}

void RimLoad(SetContext& s) {
  // When neither branch applies the status is left alone. At 0 it selects rimFixedPass, so rims
  // still draw at level 0.
  MaterialLibrary& l = s.library;
  if (l.shaderLevel() == 2) {
    linkGlossVariants(s, "Rim.fx", "LayerRimVS", "LayerRimPS", true);
  } else if (l.shaderLevel() == 1 && l.VSVersionAtLeast(1, 1) && l.PSVersionAtLeast(1, 1)) {
    s.state.vertexShaders[0] = CreateVertexShaderByName("rim_Normal0.vsh", nullptr, nullptr);
    s.set.pixelShaders[0] = CreatePixelShaderByName("rim_Normal0.psh", nullptr, nullptr);
    s.state.status = 1;
  }
}

}  // namespace special
