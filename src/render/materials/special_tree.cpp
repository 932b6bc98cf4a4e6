// Trees: leaves swaying in the vertex shader, instanced, lightmapped, and captured
// into the paraboloid map.
#include <array>
#include <cmath>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_passes.h"

namespace special {
namespace {

using namespace host::gfx;

// Slightly below two pi, by about 5e-6, so each wrap shifts the sway phase by no more than that.
constexpr float kFullTurn = 6.28318f;
// The order must match TreeVariant, whose values index the linked variants in treeFragmentPass.
// There is no entry that is both instanced and lightmapped; TreePass lets the lightmap win.
constexpr Variant kTreeVariants[] = {
    {{"VertexAnimVS", "TransformNormalVS", "FogVS", "LayerVS", "LightingDiffuseVS"}, "TreePS"},
    {{"VertexAnimVS", "TransformSlotVS", "FogVS", "LayerVS", "LightingDiffuseVS"}, "TreePS"},
    {{"VertexAnimVS", "TransformIntoParaVS", "FogVS", "LayerVS", "LightingDiffuseVS"}, "TreeIntoParaPS"},
    {{"VertexAnimVS", "TransformNormalVS", "FogVS", "LayerVS", "LightingLightmapVS"}, "TreeLightmapPS"},
    {{"VertexAnimVS", "TransformIntoParaVS", "FogVS", "LayerVS", "LightingLightmapVS"}, "TreeLightmapIntoParaPS"},
};
enum TreeVariant { TreeNormal, TreeInstanced, TreeParaboloid, TreeLightmapped, TreeLightmappedParaboloid };
// Slots in the state's vertexShaders at level 1: TreeLoad fills them and the low passes pick from
// them, so both sides must use these names.
enum TreeShaderFile { TreeNormalFile, TreeSlotFile, TreeLightmappedFile };

// A table index of -1 stands for no lightmap; this one test decides the variant at level 2 and the
// stage setup below it.
bool hasLightmap(SpecialShader& t) { return t.param(TreeLightmap).tableIndex() != -1; }

void setFlags(PassContext& p, int32_t reg) {
  std::array<float, 4> f = TreeFlagConstant(static_cast<int32_t>(p.t.param(TreeP).words[0]),
                                             static_cast<int32_t>(p.t.param(TreeQ).words[0]));
  p.c->SetVS(reg, f[0], f[1], f[2], f[3]);
}

// The level-1 sway: the phase unwrapped, as the assembled shaders read it.
void setLowSway(PassContext& p, int32_t reg) {
  // Takes two registers, reg and reg + 1, so a caller must keep both free. The order is amplitude,
  // quarter amplitude, amplitude, phase, which differs from the level-2 constant in c22.
  float a = p.t.param(TreeAmplitude).wordF(1);
  p.c->SetVS(reg, a, 0.25f * a, a, static_cast<float>(AnimationTime() * p.t.param(TreeSpeed).wordF(1)));
  p.c->SetVS(reg + 1, 0, 0, 0, 0);
}

void treeFragmentPass(PassContext& p, int32_t pass, int variant) {
  SpecialShader& t = p.t;
  const ShaderPair& pair = t.set().variants[variant];
  // A linked shader may have no sampler for a slot. Each bind and each reset is therefore guarded
  // by kNoSampler, and both branches must use the same two values to stay paired.
  uint32_t leaf = SamplerOf(pair, 0), lightmap = SamplerOf(pair, 1);
  bool paraboloid = variant == TreeParaboloid || variant == TreeLightmappedParaboloid;
  if (pass < 0) {
    p.d->SetVertexShader(nullptr);
    p.d->SetPixelShader(nullptr);
    if (paraboloid) p.d->SetRenderState(D3DRS_CULLMODE, p.low.cullMode);
    if (leaf != ShaderPair::kNoSampler) p.low.ResetMaterialTextureAddress(leaf, t.param(TreeLeaf));
    if (lightmap != ShaderPair::kNoSampler) p.low.ResetMaterialTextureAddress(lightmap, t.param(TreeLightmap));
    return;
  }
  p.d->SetVertexShader(pair.vertexShader);
  p.d->SetPixelShader(pair.pixelShader);
  // The paraboloid variants get their transform constants from SetParaboloid; the others request
  // theirs at c0, with a different one for the instanced variant.
  if (paraboloid) SetParaboloid(p, t.mode);
  else p.c->Request(0, variant == TreeInstanced ? 15 : 8);
  p.c->Request(4, 13);
  p.c->Request(7, 27);
  p.c->Request(9, 17);
  p.c->SetVSFromParam(19, t.param(TreeColour0));
  p.c->SetVSFromParam(20, t.param(TreeColour2));
  p.c->SetVSTexTransform(21, t.param(TreeLeaf));
  float a = t.param(TreeAmplitude).wordF(1);
  // Here the quarter amplitude sits in z and y is 0. The phase is wrapped before it becomes a
  // float, unlike the one from setLowSway.
  p.c->SetVS(22, a, 0, 0.25f * a, TreeSwayPhase(AnimationTime(), t.param(TreeSpeed).wordF(1)));
  setFlags(p, 24);
  p.c->Request(25, 28);
  if (variant == TreeInstanced) p.c->Request(36, 24);
  if (leaf != ShaderPair::kNoSampler) p.low.BindMaterialTexture(leaf, t.param(TreeLeaf));
  if (lightmap != ShaderPair::kNoSampler) p.low.BindMaterialTexture(lightmap, t.param(TreeLightmap));
  p.c->SetPS(2, 0, 0, 0, p.low.materialScale);
}

// The normal and lightmapped passes below level 2 share their constants.
void treeLowPass(PassContext& p, int32_t pass, bool lightmapped) {
  SpecialShader& t = p.t;
  if (pass < 0) {
    p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    p.low.ResetMaterialTextureAddress(0, t.param(TreeLeaf));
    if (lightmapped) {
      // Stage 1 has to be switched off again, or a later single-stage material would still be
      // blended with whatever that stage holds.
      p.d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      p.d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      p.low.ResetMaterialTextureAddress(1, t.param(TreeLightmap));
    }
    return;
  }
  p.d->SetVertexShader(t.state().vertexShaders[lightmapped ? TreeLightmappedFile : TreeNormalFile]);
  p.c->Request(0, 1);
  p.c->Request(4, 13);
  p.c->Request(7, 20);
  p.c->SetVSTexTransform(13, t.param(TreeLeaf));
  p.c->SetVSFromParam(15, t.param(TreeColour0));
  p.c->SetVSFromParam(16, t.param(TreeColour2));
  p.c->Request(17, 10);
  setLowSway(p, 18);
  setFlags(p, 20);
  p.d->SetPixelShader(nullptr);
  p.low.BindMaterialTexture(0, t.param(TreeLeaf));
  p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // With a lightmap, stage 0 hands on its first argument unmultiplied and stage 1 does the
  // modulation, doubled. Without one, stage 0 modulates alone, times four.
  if (lightmapped) {
    p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    p.d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    p.d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    p.low.BindMaterialTexture(1, t.param(TreeLightmap));
  } else {
    p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
  }
}

void instancedPass(PassContext& p, int32_t pass) {
  SpecialShader& t = p.t;
  if (pass < 0) {
    p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    p.low.ResetMaterialTextureAddress(0, t.param(TreeLeaf));
    return;
  }
  p.d->SetVertexShader(t.state().vertexShaders[TreeSlotFile]);
  p.c->Request(0, 14);
  p.c->Request(4, 20);
  p.c->SetVSTexTransform(10, t.param(TreeLeaf));
  // "texanim_Slot.vsh" reads z as the added light's blue.
  const MaterialParam& c2 = t.param(TreeColour2);
  // One register carries two parameters: the three colour components of colour 2 and, in w, word 5
  // of colour 0.
  p.c->SetVS(11, c2.wordF(2), c2.wordF(3), c2.wordF(4), t.param(TreeColour0).wordF(5));
  p.c->Request(12, 10);
  setLowSway(p, 17);
  setFlags(p, 20);
  p.c->Request(25, 24);
  p.d->SetPixelShader(nullptr);
  p.low.BindMaterialTexture(0, t.param(TreeLeaf));
  p.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  p.d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
}

}  // namespace

std::array<float, 4> TreeFlagConstant(int32_t p, int32_t q) {
  // The two flags have opposite senses: x is 1 when p is non-zero, y is 1 when q is zero. So (1,
  // 1) gives (1, 0), (0, 0) gives (0, 1), and a negative p counts as set.
  return {p != 0 ? 1.0f : 0.0f, q != 0 ? 0.0f : 1.0f, 0, 0};
}

float TreeSwayPhase(double seconds, float speed) {
  // The product and the remainder are computed in double and narrowed last, which keeps the phase
  // exact after long runs. For 5 seconds at speed 3, 15 less two turns leaves about 2.43364. A
  // negative product keeps its sign.
  return static_cast<float>(std::fmod(seconds * speed, double{kFullTurn}));
}

int32_t TreeSetMode(SpecialShader& t, int32_t mode) {
  t.mode = mode;
  // The count depends on the mode alone; the level and the lightmap are looked at in TreePass.
  return mode == 0 || mode == 2 || IsParaboloid(mode) ? 1 : 0;
}

int32_t TreePass(SpecialShader& t, int32_t pass) {
  PassContext p(t);
  if (!p.ready()) return 1;
  bool lightmapped = hasLightmap(t);
  bool level2 = p.level() == 2;
  if (IsParaboloid(t.mode)) {
    treeFragmentPass(p, pass, lightmapped ? TreeLightmappedParaboloid : TreeParaboloid);
  } else if (t.mode != 0 && t.mode != 2) {
    return 1;
  } else if (level2) {
    // The lightmap is tested before the mode, so a lightmapped tree in mode 2 draws with the plain
    // lightmapped variant. The branch below level 2 follows the same rule.
    treeFragmentPass(p, pass, lightmapped ? TreeLightmapped : t.mode == 0 ? TreeNormal : TreeInstanced);
  } else if (t.state().status == 0) {
    if (t.mode == 2 && !lightmapped) instancedPass(p, pass);
    else treeLowPass(p, pass, lightmapped);
  }
  return 1;
}

void TreeLoad(SetContext& s) {
  int32_t level = s.library.shaderLevel();
  // Level 2 links whole variants into the set, level 1 loads three vertex shaders and leaves the
  // pixel side to the texture stages. Any other level gets status -1, for which TreePass draws
  // nothing in modes 0 and 2.
  if (level == 2) {
    LinkVariants(s, "Tree.fx", kTreeVariants);
  } else if (level == 1) {
    s.state.vertexShaders[TreeNormalFile] = CreateVertexShaderByName("texanim_Normal.vsh", nullptr, nullptr);
    s.state.vertexShaders[TreeSlotFile] = CreateVertexShaderByName("texanim_Slot.vsh", nullptr, nullptr);
    s.state.vertexShaders[TreeLightmappedFile] = CreateVertexShaderByName("texanim_Lightmapped.vsh", nullptr, nullptr);
  } else {
    s.state.status = -1;
  }
}

// The argument is the register of the instanced pass's last request, c36 at level 2 and c25 at
// level 1. Moving either request means changing this line too.
int32_t TreeMaxBones(const MaterialLibrary& library) { return MaxBones(library.shaderLevel() == 2 ? 36 : 25); }

}  // namespace special
