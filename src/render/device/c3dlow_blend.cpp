/*
 * Turns small preset numbers into device state: blending, alpha test and depth for a section of
 * drawing, and texture filters per stage; it also answers yes or no about hardware features.
 * BeginBlend loads a table row into the blend fields and sends them, and EndBlend puts defaults
 * back, so the two belong in pairs. Filters work in two steps: SetFilterMode fills the filter
 * presets for a quality, and SetSamplerFilter applies one of them to a stage and remembers it in
 * stageFilter. Without a device the methods change nothing, and the feature query returns 0.
 */
#include <algorithm>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

// Blend presets, sampler-filter presets, texture binding and feature queries.
namespace {

// A blend preset: 0 in a blend field keeps the field; alphaTest -1 keeps the test.
enum AlphaRef : uint8_t { kRefDefault, kRefOne, kRefGlobal, kRefValue };
// BeginBlend tests src alone, so a row with src 0 keeps dest and op as well.
struct BlendPreset {
  uint8_t src, dest, op;
  int8_t alphaTest;
  uint8_t func;
  AlphaRef ref;
  uint8_t blending;
  uint8_t colourWrite;  // 0 leaves the colour mask
  uint8_t sendFactor;
};

using namespace c3d;
constexpr uint8_t G = kCmpGreater;
// Callers pick rows by position, so the order must not change. Rows 9 and 10 complement each
// other: with the same globalAlphaRef, row 9 draws the pixels above it unblended and row 10 blends
// the rest. Row 13 adds source times target twice, so 0.5 over 0.6 gives 0.6. Row 7 leaves the
// target's colour as it is. In rows 4 and 5 the factors have no effect, since Direct3D ignores
// them for min and max.
constexpr BlendPreset kPresets[C3DLow::kBlendPresetCount] = {
    {kBlendSrcAlpha, kBlendOne, kBlendOpAdd, 1, G, kRefDefault, 1, 0, 0},
    {kBlendSrcAlpha, kBlendOne, kBlendOpSubtract, 1, G, kRefDefault, 1, 0, 0},
    {kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 1, G, kRefDefault, 1, 0, 0},
    {kBlendZero, kBlendSrcColor, kBlendOpAdd, 0, G, kRefDefault, 1, 0, 0},
    {kBlendOne, kBlendOne, kBlendOpMax, 0, G, kRefDefault, 1, 0, 0},
    {kBlendOne, kBlendOne, kBlendOpMin, 0, G, kRefDefault, 1, 0, 0},
    {kBlendFactor, kBlendInvFactor, kBlendOpAdd, 0, G, kRefDefault, 1, 0, 1},
    {kBlendZero, kBlendOne, kBlendOpAdd, 0, G, kRefDefault, 1, 0, 0},
    {0, 0, 0, -1, G, kRefDefault, 0, 0, 0},
    {0, 0, 0, 1, G, kRefGlobal, 0, 0, 0},
    {kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 1, kCmpLessEqual, kRefGlobal, 1, 0, 0},
    {kBlendZero, kBlendInvSrcColor, kBlendOpAdd, 1, G, kRefOne, 1, 0, 0},
    {0, 0, 0, 1, G, kRefValue, 0, 0, 0},
    {kBlendDestColor, kBlendSrcColor, kBlendOpAdd, 0, G, kRefDefault, 1, 0, 0},
    {0, 0, 0, 0, G, kRefDefault, 0, kColorWriteAlpha, 0},
    {kBlendZero, kBlendSrcColor, kBlendOpAdd, 0, G, kRefDefault, 1, kColorWriteAlpha, 0},
    {kBlendDestColor, kBlendOne, kBlendOpAdd, 0, G, kRefDefault, 1, 0, 0},
    {kBlendOne, kBlendSrcColor, kBlendOpAdd, 0, G, kRefDefault, 1, 0, 0},
};

constexpr uint32_t P = gfx::D3DTEXF_POINT, L = gfx::D3DTEXF_LINEAR;
// Qualities 0..2; quality 3 depends on the caps.
constexpr SamplerFilter kFilterTable[3][C3DLow::kFilterPresetCount] = {
    {{L, L, P, 1}, {L, L, P, 1}, {P, L, P, 1}},
    {{L, L, L, 1}, {L, L, P, 1}, {P, L, P, 1}},
    {{L, L, L, 1}, {L, L, P, 1}, {L, L, P, 1}},
};

}  // namespace

// On the 0 to 255 alpha scale, 200 is about 78 percent. BeginBlend reads it, so a change does not
// reach a section already begun.
uint32_t C3DLow::globalAlphaRef = 200;

void C3DLow::BeginBlend(int preset, int mode, uint32_t value) {
  gfx::Device* d = local_->device;
  if (!d) return;
  // EndBlend reads this to decide whether depth state has to be put back. Mode 0 turns depth
  // testing off, 1 stops depth writes, 3 draws where the depth is greater, and 2 leaves depth
  // alone on both ends.
  depthMode = mode;
  if (mode == 0) d->SetRenderState(gfx::D3DRS_ZENABLE, 0);
  if (mode == 1) d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
  if (mode == 3) d->SetRenderState(gfx::D3DRS_ZFUNC, kCmpGreater);
  alphaBlendEnabled = 1;
  // These hold for a preset outside the table, which blends with whatever factors and operation
  // the fields already have.
  uint32_t func = kCmpGreater, ref = 4;
  if (preset >= 0 && preset < kBlendPresetCount) {
    const BlendPreset& p = kPresets[preset];
    if (p.src) {
      srcBlend = p.src;
      destBlend = p.dest;
      blendOp = p.op;
    }
    if (p.alphaTest >= 0) alphaTestEnabled = p.alphaTest;
    if (preset == 11 && legacyThreeStage) alphaTestEnabled = 0;
    func = p.func;
    // The order must match AlphaRef, which indexes it. With the default 4 and a greater-than test,
    // alpha 5 and up is drawn; value matters for kRefValue rows alone.
    const uint32_t refs[] = {4, 1, globalAlphaRef, value};
    ref = refs[p.ref];
    alphaBlendEnabled = p.blending;
    if (p.colourWrite) d->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, p.colourWrite);
    if (p.sendFactor) d->SetRenderState(kBlendFactorState, blendFactor);
  }
  // A disabled test is not sent to the device. That relies on EndBlend having turned it off after
  // the section before.
  if (alphaTestEnabled) {
    d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(kAlphaFunc, func);
    d->SetRenderState(kAlphaRef, ref);
  }
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, static_cast<uint32_t>(alphaBlendEnabled));
  d->SetRenderState(gfx::D3DRS_SRCBLEND, srcBlend);
  d->SetRenderState(gfx::D3DRS_DESTBLEND, destBlend);
  d->SetRenderState(kBlendOpState, blendOp);
}

void C3DLow::EndBlend() {
  gfx::Device* d = local_->device;
  if (!d) return;
  // The factors and operation stay in their fields, so a later row with src 0 picks them up again.
  alphaBlendEnabled = 0;
  alphaTestEnabled = 0;
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  // Apart from zEnable these are set defaults, not saved values: a caller's own depth write or
  // compare setting is lost unless the section used mode 2.
  if (depthMode != 2) {
    d->SetRenderState(gfx::D3DRS_ZENABLE, static_cast<uint32_t>(zEnable));
    d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(gfx::D3DRS_ZFUNC, kCmpLessEqual);
  }
  // Restored whatever the preset was, since this method does not know whether the row begun had
  // narrowed the mask.
  d->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, kColorWriteAll);
}

void C3DLow::SetTexture(uint32_t stage, const Texture* texture) {
  Local& l = *local_;
  if (!l.device || stage >= kStageCount) return;
  if (!texture) {
    l.device->SetTexture(stage, nullptr);
    return;
  }
  // A texture that is not ready is replaced by the placeholder; if there is none, the stage is
  // unbound.
  const Texture* shown = texture->ready ? texture : l.placeholderTexture;
  gfx::BaseTexture* bound = shown ? shown->deviceTexture : nullptr;
  l.device->SetTexture(stage, bound);
  // Binding a texture puts the stage back on preset 1, so a different filter has to be chosen
  // after SetTexture. Unbinding with null leaves the filter alone.
  SetSamplerFilter(stage, 1, 0);
}

void C3DLow::SetSamplerFilter(uint32_t stage, int preset, int force) {
  Local& l = *local_;
  if (!l.device || stage >= kStageCount || preset < 0 || preset >= kFilterPresetCount) return;
  // The stored number says which preset was applied, not what it held, so force is needed once the
  // presets themselves have changed.
  if (l.stageFilter[stage] == preset && !force) return;
  l.stageFilter[stage] = preset;
  const SamplerFilter& f = l.filterPresets[preset];
  gfx::Device& d = *l.device;
  // Most presets share most values, and the device keeps a value set again as it is:
  // only the values that differ are sent.
  auto set = [&](uint32_t state, uint32_t value) {
    uint32_t now = 0;
    // A failed read counts as a difference, so the value is then sent anyway.
    if (gfx::failed(d.GetSamplerState(stage, state, &now)) || now != value) d.SetSamplerState(stage, state, value);
  };
  set(gfx::D3DSAMP_MAGFILTER, f.mag);
  set(gfx::D3DSAMP_MINFILTER, f.min);
  set(gfx::D3DSAMP_MIPFILTER, f.mip);
  set(gfx::D3DSAMP_MAXANISOTROPY, f.maxAnisotropy);
}

void C3DLow::SetFilterMode(int quality, int force) {
  Local& l = *local_;
  if (!l.device || (quality == filterQuality && !force)) return;
  // Recorded before the caps are checked. If quality 3 is not supported, or the number is out of
  // range, the earlier presets stay in place and are sent again.
  filterQuality = quality;
  const gfx::Caps& caps = l.caps;
  if (quality >= 0 && quality < 3) {
    std::copy(std::begin(kFilterTable[quality]), std::end(kFilterTable[quality]), l.filterPresets);
  } else if (quality == 3 && caps.MaxSimultaneousTextures >= 4 &&
             shaderVersionAtLeast(caps.PixelShaderVersion, 1, 3)) {
    // Each filter direction has its own caps bit, so one can be anisotropic while the other falls
    // back to linear.
    auto aniso = [&](uint32_t cap) { return (caps.TextureFilterCaps & cap) ? kFilterAnisotropic : L; };
    // Anisotropy is held to 4 or the device's limit if lower: a limit of 16 gives 4, a limit of 2
    // gives 2.
    l.filterPresets[0] = {aniso(gfx::D3DPTFILTERCAPS_MINFANISOTROPIC),
                          aniso(gfx::D3DPTFILTERCAPS_MAGFANISOTROPIC), L,
                          std::min(caps.MaxAnisotropy, 4u)};
    l.filterPresets[1] = {L, L, L, 1};
    l.filterPresets[2] = {L, L, P, 1};
  }
  for (uint32_t stage = 0; stage < kStageCount; ++stage) {
    // The preset numbers are unchanged but their contents may not be, so force gets past the early
    // return. A stage whose stored number is out of range is skipped.
    SetSamplerFilter(stage, l.stageFilter[stage], 1);
  }
}

int C3DLow::IsFeatureSupported(int feature) {
  Local& l = *local_;
  if (!l.device) return 0;
  const gfx::Caps& caps = l.caps;
  bool projected = caps.TextureCaps & gfx::D3DPTEXTURECAPS_PROJECTED;
  bool vs11 = shaderVersionAtLeast(caps.VertexShaderVersion, 1, 1);
  bool shaders11 = vs11 && shaderVersionAtLeast(caps.PixelShaderVersion, 1, 1);
  // Textures with other than power-of-two sizes count as usable if the device has no such limit or
  // lifts it conditionally.
  bool nonPow2 = !(caps.TextureCaps & gfx::D3DPTEXTURECAPS_POW2) ||
                 (caps.TextureCaps & gfx::D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  bool screenTextures = shaderLevel != 0 && shaders11 && nonPow2;
  switch (feature) {
    case 1:
    // Answers yes when projected textures are missing, the reverse of feature 15.
    case 10: return !projected;
    case 3: return allDxtFlag != 0;
    case 4: return shaders11;
    case 5:
    case 6:
    case 11: return screenTextures;
    case 7: return screenTextures && (caps.DevCaps2 & gfx::D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES);
    case 8: return shaderLevel != 0 && vs11 && shaderVersionAtLeast(caps.PixelShaderVersion, 2, 0);
    case 9: return vs11;
    case 12: return shaderLevel == 2 && kindFormats[14] && kindFormats[18];
    case 13: return shaderLevel == 2 && kindFormats[15] && kindFormats[18];
    case 14:
      // Asks Direct3D rather than the stored caps: two-sample antialiasing in the back buffer's
      // format, with the windowed argument 0, meaning full screen.
      return gfx::succeeded(l.direct3D->CheckDeviceMultiSampleType(
          static_cast<uint32_t>(adapter), gfx::D3DDEVTYPE_HAL, l.presentParams.BackBufferFormat, 0,
          gfx::D3DMULTISAMPLE_2_SAMPLES, nullptr));
    case 15: return projected;
    default: return 0;
  }
}
