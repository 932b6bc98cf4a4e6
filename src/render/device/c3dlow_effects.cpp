/*
 * Draws the full-screen passes that follow a rendered scene and keeps their shaders, targets and
 * queries in the shared EffectResources. RenderGlow and RenderSpeedBlur write to textures they are
 * given; ApplyPostEffects draws the scene through a combine shader chosen by which inputs are
 * present. Luminance travels across frames: ApplyPostEffects shrinks the scene into a small
 * target, UpdateLuminance later reads it back, and the luminance object, advanced by Adapt,
 * supplies constants for the combine pass. InitEffects has to run first to give the passes their
 * shaders.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/gfx/device.h"
#include "host/os/clock.h"
#include "host/os/file.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shader_library.h"

// The full-screen effects after a viewport's scene: glow, speed blur and the combine
// pass with the luminance adaptation, with their drawing utilities and the GPU wait.
namespace {

constexpr const char* kStreakFile = "frontend\\textures\\motionblur.dds";
constexpr uint32_t kScreenVDF = 0x201;
constexpr uint32_t kTransformedVDF = 0x80200;
constexpr uint32_t kTunnelVDF = 0x1e81;
constexpr uint32_t kTunnelFVF = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX4;

struct ClipVertex {
  float x, y, z, u, v;
};
static_assert(sizeof(ClipVertex) == 20);

struct TransformedVertex {
  float x, y, z, rhw, u, v;
};

struct TunnelVertex {
  float x, y, z;
  uint32_t diffuse;
  float uv[4][2];
};
static_assert(sizeof(TunnelVertex) == 48);

// Corners run top left, top right, bottom right, bottom left. Both triangles, 1-0-2 and 3-2-0,
// share the diagonal 0-2 and turn counter-clockwise on the screen, so vertices in another corner
// order would be torn or culled.
constexpr uint16_t kQuadIndices[6] = {1, 0, 2, 3, 2, 0};
// Left wall, right wall and floor from the screen edges to the blur centre.
constexpr uint16_t kTunnelIndices[18] = {0, 1, 5, 0, 5, 4, 7, 6, 3, 3, 6, 2, 5, 1, 6, 6, 1, 2};

// The clip-space quad over the target, its texture coordinates moved by (du, dv).
void screenQuad(ClipVertex (&v)[4], float du, float dv) {
  v[0] = {-1, 1, 0.5f, du, dv};
  v[1] = {1, 1, 0.5f, 1 + du, dv};
  v[2] = {1, -1, 0.5f, 1 + du, 1 + dv};
  v[3] = {-1, -1, 0.5f, du, 1 + dv};
}

void setAddress(gfx::Device& d, uint32_t first, uint32_t last, uint32_t mode) {
  for (uint32_t s = first; s <= last; ++s) {
    d.SetSamplerState(s, gfx::D3DSAMP_ADDRESSU, mode);
    d.SetSamplerState(s, gfx::D3DSAMP_ADDRESSV, mode);
  }
}

void setTaps(gfx::Device& d, const float (&taps)[4][2]) {
  float c[16] = {};
  for (int i = 0; i < 4; ++i) {
    c[i * 4] = taps[i][0];
    c[i * 4 + 1] = taps[i][1];
  }
  d.SetVertexShaderConstantF(0, c, 4);
}

// Whole milliseconds of the host clock: passes within one tick see no time pass.
int64_t tickMs() {
  host::os::Clock& clock = host::os::currentClock();
  int64_t frequency = clock.frequency(), counter = clock.counter();
  // Splitting off whole seconds keeps counter * 1000 from overflowing on a large counter. With
  // frequency 10000000 and counter 25000000 this is 2 * 1000 + 5000000 * 1000 / 10000000 = 2500.
  return counter / frequency * 1000 + counter % frequency * 1000 / frequency;
}

// The surface of a texture's level 0 with its own reference, or null.
gfx::Surface* levelSurface(const Texture* t) {
  gfx::Surface* s = nullptr;
  if (t && t->device()) t->device()->GetSurfaceLevel(0, &s);
  return s;
}

void release(gfx::Surface*& s) {
  if (s) s->Release();
  s = nullptr;
}

}  // namespace

void C3DLow::drawScreenQuad(uint32_t vdf, const void* vertices) {
  BeginIndexedBatch(nullptr, vdf, 0);
  ReserveIndexedBatch(6, 4);
  DrawIndexedArrays(kQuadIndices, 6, vertices, 4);
  EndIndexedBatch();
}

// The effect target of that size, made on first use and made again when the size
// differs.
Texture* C3DLow::effectTarget(Texture*& target, int32_t w, int32_t h) {
  // The slot is emptied along with the delete and keeps ownership, so a call with another size
  // ends the life of a pointer handed out earlier.
  if (target && (target->width != w || target->height != h)) delete std::exchange(target, nullptr);
  if (!target) target = CreateTexture(std::max(w, 1), std::max(h, 1), 1, 9);
  return target;
}

void C3DLow::InitEffects() {
  step(__func__);
  Local& l = *local_;
  EffectResources& e = l.effects;
  // Without the file the streaks are only missing.
  if (!e.streak && host::os::OSFileExists(kStreakFile)) e.streak = CreateTextureFromFile(kStreakFile, 3, 0);
  gfx::Query* test = nullptr;
  l.particles.queriesSupported =
      gfx::succeeded(l.device->CreateQuery(gfx::D3DQUERYTYPE_OCCLUSION, &test)) && test;
  if (test) test->Release();
  for (QueryHolder* h = l.holdersInUse.next; h != &l.holdersInUse; h = h->next) {
    if (!h->query) l.device->CreateQuery(gfx::D3DQUERYTYPE_OCCLUSION, &h->query);
  }
  // blurPS stands for the whole shader set: once it exists, a second call skips the rest. Below
  // pixel shader 1.1 the shader slots are left as they are.
  if (!shaderVersionAtLeast(l.caps.PixelShaderVersion, 1, 1) || e.blurPS) return;
  e.clearBelowPS = CreatePixelShaderByName("clear_below.psh", nullptr, nullptr);
  e.blurPS = CreatePixelShaderByName("blur.psh", nullptr, nullptr);
  e.mblurPS = CreatePixelShaderByName("mblur.psh", nullptr, nullptr);
  e.downsamplePS = CreatePixelShaderByName("downsample.psh", nullptr, nullptr);
  e.blurVS = CreateVertexShaderByName("blur.vsh", nullptr, nullptr);
  e.mblurVS = CreateVertexShaderByName("mblur.vsh", nullptr, nullptr);
  e.applyVS = CreateVertexShaderByName("effect_apply.vsh", nullptr, nullptr);
  e.downsampleVS = CreateVertexShaderByName("downsample.vsh", nullptr, nullptr);
  const char* const files[3] = {"effect_apply.psh", "effect_apply_gamma0.psh",
                                "effect_apply_gamma2.psh"};
  const char* const macros[4][2] = {{nullptr, nullptr}, {"NOISE", nullptr}, {"GLOW", nullptr},
                                    {"GLOW", "NOISE"}};
  bool gamma2 = shaderVersionAtLeast(l.caps.PixelShaderVersion, 1, 4);
  for (int group = 0; group < (gamma2 ? 3 : 2); ++group) {
    for (int m = 0; m < 4; ++m) {
      // The slot is group * 4 + m, where bit 0 of m means noise and bit 1 glow. ApplyPostEffects
      // computes the same number, so both must change together. The gamma0 file with both macros
      // lands in slot 1 * 4 + 3 = 7.
      e.combinePS[group * 4 + m] = CreatePixelShaderByName(files[group], macros[m][0], macros[m][1]);
    }
  }
}

void C3DLow::EffectsShutdown() {
  step(__func__);
  EffectResources& e = local_->effects;
  delete std::exchange(e.streak, nullptr);
  for (gfx::PixelShader** p : {&e.clearBelowPS, &e.blurPS, &e.mblurPS, &e.downsamplePS}) {
    ReleasePixelShader(std::exchange(*p, nullptr));
  }
  for (gfx::VertexShader** v : {&e.blurVS, &e.mblurVS, &e.applyVS, &e.downsampleVS}) {
    ReleaseVertexShader(std::exchange(*v, nullptr));
  }
  for (gfx::PixelShader*& p : e.combinePS) ReleasePixelShader(std::exchange(p, nullptr));
  for (Texture** t : {&e.glowA, &e.glowB, &e.speedCopy}) delete std::exchange(*t, nullptr);
  release(e.luminanceCopy);
  ReleaseEffectsBeforeReset();
  ShutdownQueries();
}

// The luminance target and the GPU wait's query live in the default pool.
void C3DLow::ReleaseEffectsBeforeReset() {
  // Both come back on demand: downsampleLuminance makes a missing target and FlushGpu a missing
  // query. Reset fails while resources of the default pool are alive.
  EffectResources& e = local_->effects;
  release(e.luminanceTarget);
  if (e.gpuQuery) e.gpuQuery->Release();
  e.gpuQuery = nullptr;
}

void C3DLow::Downsample4(const Texture* target, const Texture* source) {
  Local& l = *local_;
  if (!l.device || !target) return;
  gfx::Device& d = *l.device;
  SetRenderTarget(target, 0);
  d.SetVertexShader(l.effects.blurVS);
  for (uint32_t s = 0; s < 4; ++s) SetTexture(s, source);
  // For a target 160 wide tx is 1/640, one texel of a source four times as wide. The taps lie 1
  // and 3 source texels along each axis, so they spread over the 4 x 4 block behind one target
  // pixel.
  float tx = 1.0f / (4.0f * float(target->width)), ty = 1.0f / (4.0f * float(target->height));
  setTaps(d, {{tx, ty}, {3 * tx, ty}, {3 * tx, 3 * ty}, {tx, 3 * ty}});
  ClipVertex quad[4];
  screenQuad(quad, 0, 0);
  drawScreenQuad(kScreenVDF, quad);
  SetRenderTarget(nullptr, 0);
}

// Three passes: the scene goes through the threshold into glowA at a quarter of its width and
// height, glowA is blurred along x into glowB, and glowB along y into the output. Splitting the
// blur by axis takes 4 + 4 reads for a spread of 4 x 4.
void C3DLow::RenderGlow(const Texture* scene, Texture* output) {
  Local& l = *local_;
  if (!l.device || !scene) return;
  gfx::Device& d = *l.device;
  EffectResources& e = l.effects;
  BeginBlend(8, 0, 0);
  d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  int32_t w = scene->width / 4, h = scene->height / 4;
  Texture* a = effectTarget(e.glowA, w, h);
  Texture* b = effectTarget(e.glowB, w, h);
  w = std::max(w, 1);
  h = std::max(h, 1);
  setAddress(d, 0, 3, gfx::D3DTADDRESS_CLAMP);
  d.SetPixelShader(e.clearBelowPS);
  const float bright[4] = {1, 1, 0.25f, -postEffects.glowThreshold};
  d.SetPixelShaderConstantF(0, bright, 1);
  Downsample4(a, scene);
  float fw = float(w), fh = float(h);
  SetRenderTarget(b, 0);
  d.SetPixelShader(e.blurPS);
  d.SetVertexShader(e.blurVS);
  for (uint32_t s = 0; s < 4; ++s) SetTexture(s, a);
  // Taps two texels apart along x: on a 160 wide target they sit at -0.0125, 0, 0.0125 and 0.025.
  // The half texel in y puts them on the centre of a row; the next pass swaps the axes.
  setTaps(d, {{-2 / fw, 0.5f / fh}, {0, 0.5f / fh}, {2 / fw, 0.5f / fh}, {4 / fw, 0.5f / fh}});
  ClipVertex quad[4];
  screenQuad(quad, 0, 0);
  if (SetVertexDeclaration(kScreenVDF)) {
    d.DrawIndexedPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, gfx::D3DFMT_INDEX16,
                             quad, sizeof(ClipVertex));
  }
  SetRenderTarget(output, 0);
  d.SetPixelShader(e.blurPS);
  d.SetVertexShader(e.blurVS);
  for (uint32_t s = 0; s < 4; ++s) SetTexture(s, b);
  setTaps(d, {{0.5f / fw, -2 / fh}, {0.5f / fw, 0}, {0.5f / fw, 2 / fh}, {0.5f / fw, 4 / fh}});
  drawScreenQuad(kScreenVDF, quad);
  SetRenderTarget(nullptr, 0);
  setAddress(d, 0, 3, gfx::D3DTADDRESS_WRAP);
  SetFog(fog);
  EndBlend();
}

// The accumulation texture carries the picture from frame to frame. Its old content is saved in
// speedCopy, the new scene is drawn over it, and then the walls of a tunnel towards the blur
// centre go on top, sampling the saved copy at three zooms and the streak texture.
void C3DLow::RenderSpeedBlur(const Texture* scene, Texture* accumulation, float) {
  Local& l = *local_;
  if (!l.device || !scene || !accumulation) return;
  gfx::Device& d = *l.device;
  EffectResources& e = l.effects;
  d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  Texture* copy = effectTarget(e.speedCopy, scene->width / 2, scene->height / 2);
  setAddress(d, 0, 2, gfx::D3DTADDRESS_CLAMP);
  // Only v is clamped on stage 3: u of the streak runs from r to r + 14 and has to repeat.
  d.SetSamplerState(3, gfx::D3DSAMP_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
  gfx::Surface* from = levelSurface(accumulation);
  gfx::Surface* to = levelSurface(copy);
  // Must come before the scene is drawn: the tunnel samples the previous picture, and a texture
  // cannot be read while it is the render target.
  if (from && to) d.StretchRect(from, nullptr, to, nullptr, gfx::D3DTEXF_NONE);
  release(from);
  release(to);

  SetRenderTarget(accumulation, 0);
  BeginBlend(2, 0, 0);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
  // NaN settings count as 0.
  auto alphaByte = [](float f) { return uint32_t((f > 0 ? std::min(f, 1.0f) : 0.0f) * 255.0f) << 24; };
  // A frameBlend of 0.75 leaves 0.25 * 255 = 63.75, cut to 63, in the top byte: 0x3F000000.
  d.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, alphaByte(1 - postEffects.frameBlend));
  DrawTextureQuad(scene);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);

  const PostEffectSettings& s = postEffects;
  TunnelVertex v[8];
  float r = float(random.next() % 100) * 0.01f;
  uint32_t a = alphaByte(s.speedBlurAlpha);
  float cx = s.blurCentreX, cy = s.blurCentreY, cz = s.blurDepth + 1;
  // These form the near ring at z 1. The upper two are at y 3, far above the screen edge at 1, and
  // the tunnel has no ceiling.
  const float corners[4][2] = {{-1, 3}, {-1, -1}, {1, -1}, {1, 3}};
  const float streak[4] = {r, r + 6, r + 8, r + 14};
  for (int i = 0; i < 4; ++i) {
    v[i] = {corners[i][0], corners[i][1], 1, a, {{}, {}, {}, {streak[i], 1}}};
    // The far ring sits at z of blurDepth + 1 around the blur centre with alpha 0, so the walls
    // fade out towards it.
    v[i + 4] = {cx + corners[i][0], cy + corners[i][1], cz, 0, {{}, {}, {}, {streak[i], 0}}};
  }
  for (TunnelVertex& t : v) {
    // The projected vertex is kept as an offset from the middle of the screen, so that scaling
    // zooms about the middle. Corner (-1, -1, 1) gives (-0.5, 0.5), and a zoom of 0.98 makes that
    // (0.01, 0.99) once 0.5 is added.
    float sx = (t.x / t.z + 1) * 0.5f - 0.5f, sy = -(t.y / t.z) * 0.5f;
    const float zoom[3] = {0.98f - float(random.next() % 100) * 0.0001f,
                           0.96f - float(random.next() % 100) * 0.00015f,
                           0.92f - float(random.next() % 100) * 0.0002f};
    for (int k = 0; k < 3; ++k) {
      t.uv[k][0] = sx * zoom[k] + 0.5f;
      t.uv[k][1] = sy * zoom[k] + 0.5f;
    }
  }
  d.SetPixelShader(e.mblurPS);
  d.SetVertexShader(e.mblurVS);
  const gfx::Matrix identity;
  d.SetTransform(gfx::D3DTS_TEXTURE0, &identity);
  d.SetTextureStageState(3, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_PROJECTED);
  d.SetFVF(kTunnelFVF);
  SetTexture(3, e.streak);
  for (uint32_t st = 0; st < 3; ++st) SetTexture(st, copy);
  // With blurDepth above 0 the far ring lies behind z 1, which keeps the divisions above
  // meaningful. NaN fails both tests, so nothing is drawn for it either.
  if (s.speedBlurAlpha > 0 && s.blurDepth > 0) {
    BeginIndexedBatch(nullptr, kTunnelVDF, 0);
    ReserveIndexedBatch(18, 8);
    DrawIndexedArrays(kTunnelIndices, 18, v, 8);
    EndIndexedBatch();
  }
  d.SetTextureStageState(3, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, gfx::D3DTTFF_DISABLE);
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  SetRenderTarget(nullptr, 0);
  setAddress(d, 0, 3, gfx::D3DTADDRESS_WRAP);
  SetFog(fog);
  EndBlend();
}

// The scene reduced by the divisor into the luminance target, made (again) at that
// size; the copy beside it in system memory.
void C3DLow::downsampleLuminance(const Texture* scene) {
  Local& l = *local_;
  gfx::Device& d = *l.device;
  EffectResources& e = l.effects;
  // A scene of 640 x 480 with a divisor of 16 gives 40 x 30; the divisor must not be 0. Target and
  // copy share size and format because GetRenderTargetData demands it.
  uint32_t w = uint32_t(std::max(1, scene->width / luminance.divisor));
  uint32_t h = uint32_t(std::max(1, scene->height / luminance.divisor));
  bool sized = e.luminanceCopy && e.luminanceCopy->width() == w && e.luminanceCopy->height() == h;
  // The two are checked apart, since a Reset drops the target but leaves the copy.
  if (!sized) release(e.luminanceCopy);
  if (e.luminanceTarget &&
      (e.luminanceTarget->width() != w || e.luminanceTarget->height() != h)) {
    release(e.luminanceTarget);
  }
  if (!e.luminanceCopy) {
    d.CreateOffscreenPlainSurface(w, h, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &e.luminanceCopy);
  }
  if (!e.luminanceTarget) {
    d.CreateRenderTarget(w, h, gfx::D3DFMT_A8R8G8B8, gfx::D3DMULTISAMPLE_NONE, 0, 0, &e.luminanceTarget);
  }
  if (!e.luminanceCopy || !e.luminanceTarget) return;
  bindTarget(e.luminanceTarget, false);
  bindDepth(nullptr, 0, false);
  readBackViewport();
  d.SetVertexShader(e.downsampleVS);
  d.SetPixelShader(e.downsamplePS);
  d.SetFVF(gfx::D3DFVF_XYZ | gfx::D3DFVF_TEX1);
  SetTexture(0, scene);
  ClipVertex quad[4];
  screenQuad(quad, 0, 0);
  drawScreenQuad(kScreenVDF, quad);
  SetRenderTarget(nullptr, 0);
}

void C3DLow::UpdateLuminance() {
  step(__func__);
  Local& l = *local_;
  EffectResources& e = l.effects;
  if (!e.luminanceTarget || !e.luminanceCopy) return;
  // The counter runs 0, 1, 2 and back to 0. ApplyPostEffects draws the target while it stands at
  // 0, and the read back happens in the call that finds 1, so with one call a frame a whole frame
  // lies between and the GPU has time to finish.
  int32_t c = luminance.cycle++;
  if (c == 2) luminance.cycle = 0;
  if (c != 1 || !luminance.readBackRequested) return;
  luminance.readBackRequested = false;
  if (gfx::failed(l.device->GetRenderTargetData(e.luminanceTarget, e.luminanceCopy))) return;
  gfx::LockedRect locked;
  if (gfx::failed(e.luminanceCopy->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) return;
  luminance.Analyse(static_cast<const uint8_t*>(locked.pBits), int32_t(e.luminanceCopy->width()),
                    int32_t(e.luminanceCopy->height()), locked.Pitch);
  e.luminanceCopy->UnlockRect();
}

// Noise and glow may be null, which picks a shader without them. Mode 0 requests no luminance
// sample, yet Adapt and lastTime still advance, so a later change of mode does not bring a huge
// time step.
void C3DLow::ApplyPostEffects(const Texture* scene, const Texture* noise, const Texture* glow,
                              int mode) {
  Local& l = *local_;
  if (!l.device) return;
  gfx::Device& d = *l.device;
  EffectResources& e = l.effects;
  d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  int64_t ticks = tickMs();
  double now = double(ticks) * 0.001;
  double dt = now - luminance.lastTime;
  luminance.lastTime = now;
  if (mode != 0) {
    luminance.lowerShare = 0.02f;
    luminance.upperShare = 0.05f;
    if (luminance.cycle == 0 && scene) downsampleLuminance(scene);
    luminance.readBackRequested = true;
  }
  luminance.Adapt(dt, mode);

  BeginBlend(8, 0, 0);
  d.SetVertexShader(e.applyVS);
  int number = (mode != 0 ? 4 : 0) + (glow ? 2 : 0) + (noise ? 1 : 0);
  d.SetPixelShader(e.combinePS[number]);
  SetTexture(0, scene);
  d.SetSamplerState(0, gfx::D3DSAMP_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
  d.SetSamplerState(0, gfx::D3DSAMP_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
  d.SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_POINT);
  d.SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_POINT);
  d.SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_NONE);
  if (noise) {
    SetTexture(1, noise);
    setAddress(d, 1, 1, gfx::D3DTADDRESS_WRAP);
  }
  if (glow) {
    SetTexture(2, glow);
    setAddress(d, 2, 2, gfx::D3DTADDRESS_CLAMP);
  }
  double t = double(ticks);
  // Only the fraction is kept, worked out in double because a float would lose it on a large tick
  // count. At 1010 ms, 18.18 becomes 0.18; the first drift repeats about every 56 ms and the
  // second about every 83.
  float drift1 = float(t * 0.018 - std::floor(t * 0.018));
  float drift2 = float(t * 0.012 - std::floor(t * 0.012));
  const float vertex[12] = {1, 0, 1, 0, 4, drift1, 4, drift2, 1, 0, 1, 0};
  d.SetVertexShaderConstantF(0, vertex, 3);

  float pixel[24] = {0.3f, 0.59f, 0.11f, luminance.contrast};
  if (mode != 0) {
    // Pixel shader 1.x constants only hold -1 to 1, so larger values are split over two registers.
    // An offset of 1.4 becomes 1 and 0.4; a scale of 2.5 is stored less 1, as 1 and 0.5.
    float o = luminance.offset, oc = std::clamp(o, -1.0f, 1.0f);
    float s = std::min(1.0f, luminance.scale - 1);
    const float c2[4] = {oc, oc, oc, s};
    const float c3[4] = {o - oc, o - oc, o - oc, std::max(0.0f, (luminance.scale - 1) - s)};
    std::copy(c2, c2 + 4, pixel + 4);
    std::copy(c3, c3 + 4, pixel + 8);
  }
  d.SetPixelShaderConstantF(1, pixel, 6);

  float du = 0, dv = 0;
  if (scene) {
    // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves. Moving by
    // half a texel, 0.5 / 640 for a scene 640 wide, keeps the point filter from sampling on the
    // border between texels.
    du = 0.5f / float(std::max(scene->width, 1));
    dv = 0.5f / float(std::max(scene->height, 1));
  }
  ClipVertex quad[4];
  screenQuad(quad, du, dv);
  drawScreenQuad(kScreenVDF, quad);
  setAddress(d, 0, 2, gfx::D3DTADDRESS_WRAP);
  SetSamplerFilter(0, 2, 1);
  EndBlend();
  SetFog(fog);
}

void C3DLow::DrawTextureQuad(const Texture* texture) {
  Local& l = *local_;
  if (!l.device) return;
  gfx::Device& d = *l.device;
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  d.SetFVF(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1);
  SetTexture(0, texture);
  // Half a pixel off each edge lines texels up with pixels: a 640 wide viewport is covered from
  // -0.5 to 639.5. The size comes from the viewport fields and not from the target.
  float w = float(viewportWidth) - 0.5f, h = float(viewportHeight) - 0.5f;
  const TransformedVertex quad[4] = {
      {-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {w, h, 0, 1, 1, 1}, {-0.5f, h, 0, 1, 0, 1}};
  drawScreenQuad(kTransformedVDF, quad);
}

void C3DLow::BlitTexture(const Texture* texture) {
  Local& l = *local_;
  if (!l.device) return;
  gfx::Device& d = *l.device;
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  SetTexture(0, texture);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  float w = float(viewportWidth) - 0.5f, h = float(viewportHeight) - 0.5f;
  const TransformedVertex strip[4] = {
      {-0.5f, -0.5f, 0, 1, 0, 0}, {-0.5f, h, 0, 1, 0, 1}, {w, -0.5f, 0, 1, 1, 0}, {w, h, 0, 1, 1, 1}};
  if (SetVertexDeclaration(kTransformedVDF)) {
    d.DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TransformedVertex));
  }
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  if (fog.enable) SetFog(fog);
  d.SetRenderState(gfx::D3DRS_ZFUNC, c3d::kCmpLessEqual);
  d.SetTexture(0, nullptr);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
}

void C3DLow::FadeRenderTarget(const Texture* texture, uint32_t colour) {
  Local& l = *local_;
  if (!l.device || !texture || !texture->device()) return;
  gfx::Device& d = *l.device;
  SetRenderTarget(texture, 0);
  BeginBlend(2, 0, 0);
  // The quad takes colour and alpha from this factor alone; the texture is the target and is not
  // sampled.
  d.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, colour);
  for (uint32_t state : {gfx::D3DTSS_COLORARG1, gfx::D3DTSS_ALPHAARG1}) {
    d.SetTextureStageState(0, state, gfx::D3DTA_TFACTOR);
  }
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
  if (fog.enable) d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  SetSamplerFilter(0, 2, 0);
  float w = float(texture->width - 1), h = float(texture->height - 1);
  // Counter-clockwise on the screen, as the layer's cull mode keeps.
  const TransformedVertex strip[4] = {
      {0, 0, 0.5f, 1, 0, 0}, {0, h, 0.5f, 1, 0, 1}, {w, 0, 0.5f, 1, 1, 0}, {w, h, 0.5f, 1, 1, 1}};
  if (SetVertexDeclaration(kTransformedVDF)) {
    d.DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TransformedVertex));
  }
  for (uint32_t state : {gfx::D3DTSS_COLORARG1, gfx::D3DTSS_ALPHAARG1}) {
    d.SetTextureStageState(0, state, gfx::D3DTA_TEXTURE);
  }
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  if (fog.enable) SetFog(fog);
  SetRenderTarget(nullptr, 0);
  EndBlend();
}

// Waits until the GPU has worked through what was issued. Without event queries it reads the
// target into system memory, which also has to wait for the drawing; if either surface is null it
// then returns without waiting.
void C3DLow::FlushGpu(gfx::Surface* target, gfx::Surface* copy) {
  step(__func__);
  Local& l = *local_;
  if (!l.device) return;
  EffectResources& e = l.effects;
  if (!e.gpuQuery) l.device->CreateQuery(gfx::D3DQUERYTYPE_EVENT, &e.gpuQuery);
  if (!e.gpuQuery) {
    if (!target || !copy) return;
    l.device->GetRenderTargetData(target, copy);
    gfx::LockedRect locked;
    if (gfx::succeeded(copy->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) copy->UnlockRect();
    return;
  }
  e.gpuQuery->Issue(gfx::D3DISSUE_END);
  uint32_t done = 0;
  // The flush flag sends the queued commands off, without which the query might not finish. Only
  // S_FALSE means still busy, so an error such as a lost device also ends the loop.
  while (e.gpuQuery->GetData(&done, sizeof done, gfx::D3DGETDATA_FLUSH) == gfx::S_FALSE) {
  }
}
