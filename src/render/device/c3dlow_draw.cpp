/*
 * Each drawing operation sets the device states it needs, draws at once and then puts states back,
 * partly from fields such as cullMode, fog and the matrices. Draws in pixel coordinates share
 * screenStates and restoreScreenStates, which belong together as a pair. Simple shapes go to the
 * device straight from stack arrays, while the full-screen quad runs through the batch. A capture
 * stays locked in captureSurface until ReleaseCapture, and both texture copies end in
 * copyToTexture, which falls back to a constant colour.
 */
#include <algorithm>
#include <utility>

#include "host/gfx/device.h"
#include "host/gfxu/texture_calls.h"
#include "render/device/batch.h"
#include "render/device/c3dlow_local.h"

// The small drawing operations that work straight on the device: the splash screen,
// debug textures, lines and boxes, the full-screen quad, the screen capture and the
// back-buffer copies.

namespace {

// The member order must match the vertex format set in screenStates: transformed position, then
// one texture set.
struct ScreenVertex {
  float x, y, z, rhw, u, v;
};
// Matches the format set in lineStates, position and diffuse colour.
struct LineVertex {
  float x, y, z;
  uint32_t colour;
};
// Matches the format set in DrawDebugLine2D; rhw marks the position as already transformed.
struct ScreenLineVertex {
  float x, y, z, rhw;
  uint32_t colour;
};
// VDF 0x681: position, colour, two texture sets.
struct QuadVertex {
  float x, y, z;
  uint32_t colour;
  float u0, v0, u1, v1;
};

// Corner numbers hold one bit per axis: 1 for x, 2 for y, 4 for z. Each pair differs in a single
// bit and so is an edge: four around one z face, four around the other and four joining them.
constexpr uint16_t kBoxEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7,
                                    7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// Sets the colour half of the stage only; a caller that changes the alpha operation has to restore
// it itself.
void stage0(gfx::Device& d, uint32_t op, uint32_t arg1, uint32_t arg2) {
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, op);
  d.SetTextureStageState(0, gfx::D3DTSS_COLORARG1, arg1);
  d.SetTextureStageState(0, gfx::D3DTSS_COLORARG2, arg2);
}

}  // namespace

// States of the pre-transformed screen draws; restoreScreenStates undoes them.
void C3DLow::screenStates() {
  gfx::Device& d = *local_->device;
  // The quads lie at depth 0.5 and must show whatever depth the scene has left behind.
  d.SetRenderState(gfx::D3DRS_ZFUNC, c3d::kCmpAlways);
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  // White makes a modulate with the factor leave the texture's colours unchanged.
  d.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  d.SetFVF(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1);
}

void C3DLow::restoreScreenStates() {
  gfx::Device& d = *local_->device;
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  // screenStates switched fog off on the device without touching the fog field, so the field still
  // tells whether to send it again.
  if (fog.enable) SetFog(fog);
  // Goes back to a fixed less-equal, not to a saved value. Blending is not turned on again.
  d.SetRenderState(gfx::D3DRS_ZFUNC, c3d::kCmpLessEqual);
  d.SetTexture(0, nullptr);
  stage0(d, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT);
}

void C3DLow::ShowSplashScreen(const char* file) {
  Local& l = *local_;
  if (!l.device) return;
  gfx::Texture* texture = nullptr;
  // Loading comes first, so a file that cannot be read leaves the device states untouched.
  if (gfx::failed(host::gfxu::CreateTextureFromFileA(l.device, file, &texture))) return;
  gfx::Device& d = *l.device;
  screenStates();
  stage0(d, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_TFACTOR);
  d.SetTexture(0, texture);
  float w = float(renderWidth), h = float(renderHeight);
  // Direct3D 9 puts pixel centres on whole coordinates, so the quad is shifted by half a pixel to
  // line texels up with pixels. A width of 640 runs from -0.5 to 639.5.
  const ScreenVertex quad[4] = {{-0.5f, h - 0.5f, 0.5f, 1, 0, 1},
                                {w - 0.5f, h - 0.5f, 0.5f, 1, 1, 1},
                                {-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                {w - 0.5f, -0.5f, 0.5f, 1, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    // Each pass is a complete frame with its own scene, so this method must not be called between
    // another BeginScene and EndScene.
    d.BeginScene();
    d.DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    d.EndScene();
    d.Present(nullptr, nullptr, nullptr, nullptr);
  }
  restoreScreenStates();
  // The stage was emptied by restoreScreenStates, so this gives up the method's own reference
  // after the last use.
  texture->Release();
}

void C3DLow::DrawDebugTexture(const Texture* texture, int alphaOnly, int maximum) {
  Local& l = *local_;
  gfx::SurfaceDesc desc;
  if (!l.device || !texture || !texture->device() ||
      gfx::failed(texture->device()->GetLevelDesc(0, &desc)) || !desc.Width || !desc.Height) {
    return;
  }
  // A maximum below 1 would halve forever.
  uint32_t limit = uint32_t(std::max(maximum, 1));
  uint32_t w = desc.Width, h = desc.Height;
  // Halves both sides together until the larger one fits, which keeps the shape: 1024x256 with a
  // limit of 200 becomes 512x128, 256x64 and then 128x32. A side that reaches 1 stays there.
  while (w > limit || h > limit) {
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  gfx::Device& d = *l.device;
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  screenStates();
  // Replicating alpha copies it into the colour channels, so the alpha channel shows as shades of
  // grey.
  uint32_t arg = gfx::D3DTA_TEXTURE | (alphaOnly ? gfx::D3DTA_ALPHAREPLICATE : 0);
  stage0(d, gfx::D3DTOP_SELECTARG1, arg, gfx::D3DTA_CURRENT);
  d.SetTexture(0, texture->device());
  // The coordinates run from the centre of the first texel to the centre of the last, so filtering
  // does not pull in texels from the opposite edge.
  float u0 = 0.5f / float(desc.Width), v0 = 0.5f / float(desc.Height);
  float fw = float(w), fh = float(h);
  const ScreenVertex quad[4] = {{0, fh, 0.5f, 1, u0, 1 - v0},
                                {fw, fh, 0.5f, 1, 1 - u0, 1 - v0},
                                {0, 0, 0.5f, 1, u0, v0},
                                {fw, 0, 0.5f, 1, 1 - u0, v0}};
  d.DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  // The same four vertices read as a line list give two lines, one along the bottom edge and one
  // along the top.
  d.DrawPrimitiveUP(gfx::D3DPT_LINELIST, 2, quad, sizeof(ScreenVertex));
  restoreScreenStates();
}

void C3DLow::DrawFullscreenQuad(uint32_t colour, const Texture* texture) {
  Local& l = *local_;
  if (!l.device) return;
  gfx::Device& d = *l.device;
  Mat44 identity{};
  // With identity for all three matrices the corners below are clip coordinates, and -1 to 1
  // covers the viewport.
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  for (uint32_t t : {uint32_t{gfx::D3DTS_PROJECTION}, uint32_t{gfx::D3DTS_VIEW}, gfx::worldMatrix(0)}) {
    sendMatrix(t, identity);
  }
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  // The colour comes in through the texture factor; the vertices themselves stay white. A textured
  // quad multiplies by it, an untextured one selects it as second argument.
  d.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, colour);
  d.SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_TFACTOR);
  // A texture without texels draws untextured (its half texel would divide by 0).
  gfx::SurfaceDesc desc;
  bool textured = texture && texture->device() &&
                  gfx::succeeded(texture->device()->GetLevelDesc(0, &desc)) && desc.Width &&
                  desc.Height;
  float du = 0, dv = 0;
  if (textured) {
    SetTexture(0, texture);
    SetSamplerFilter(0, 2, 1);
    du = 0.5f / float(desc.Width);
    dv = 0.5f / float(desc.Height);
  } else {
    d.SetTexture(0, nullptr);
    d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG2);
    d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
  }
  // Depth is switched off directly on the device, so the field is set to agree before EndBlend
  // runs below.
  depthMode = 0;
  d.SetRenderState(gfx::D3DRS_ZENABLE, 0);
  d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  d.SetRenderState(gfx::D3DRS_SRCBLEND, c3d::kBlendSrcAlpha);
  d.SetRenderState(gfx::D3DRS_DESTBLEND, c3d::kBlendInvSrcAlpha);
  BeginBatch(nullptr, 0x681, 1);
  SetBatchPrimitive(batch_kind::kQuads, 4, 4);
  // If no vertices can be reserved, only the filling is skipped: EndBatch and the restoring below
  // still run.
  if (auto* v = static_cast<QuadVertex*>(ReserveVertices(4))) {
    // Each corner holds x, y, u, v. Clip y points up while v points down, so y = 1 goes with v =
    // 0.
    const float corners[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {-1, 1, 0, 0}};
    for (int i = 0; i < 4; ++i) {
      const float* c = corners[i];
      v[i] = {c[0], c[1], 0.5f, 0xFFFFFFFF, c[2] + du, c[3] + dv, c[2] + du, c[3] + dv};
    }
  }
  EndBatch();
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  EndBlend();
  d.SetTexture(0, nullptr);
  d.SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  // The matrices go back only after EndBatch, since the quad must be drawn with identity.
  sendMatrix(gfx::D3DTS_PROJECTION, projection);
  sendMatrix(gfx::D3DTS_VIEW, view);
  sendMatrix(gfx::worldMatrix(0), world);
}

// Lines of world space without shaders or lighting.
void C3DLow::lineStates(bool unbindStage) {
  gfx::Device& d = *local_->device;
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d.SetFVF(gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE);
  if (unbindStage) d.SetTexture(0, nullptr);
}

void C3DLow::DrawDebugLine(float x0, float y0, float z0, float x1, float y1, float z1,
                           uint32_t colour) {
  if (!local_->device) return;
  lineStates(true);
  const LineVertex line[2] = {{x0, y0, z0, colour}, {x1, y1, z1, colour}};
  local_->device->DrawPrimitiveUP(gfx::D3DPT_LINELIST, 1, line, sizeof(LineVertex));
  local_->device->SetRenderState(gfx::D3DRS_LIGHTING, 1);
}

void C3DLow::DrawDebugBox(const float box[6], uint32_t colour) {
  if (!local_->device) return;
  lineStates(false);
  LineVertex corners[8];
  // Bit 1 picks between box[0] and box[1], bit 2 between box[2] and box[3], bit 4 between box[4]
  // and box[5]. Corner 5 is therefore box[0], box[3], box[4].
  for (int i = 0; i < 8; ++i) {
    corners[i] = {(i & 1) ? box[0] : box[1], (i & 2) ? box[2] : box[3], (i & 4) ? box[4] : box[5],
                  colour};
  }
  local_->device->DrawIndexedPrimitiveUP(gfx::D3DPT_LINELIST, 0, 8, 12, kBoxEdges,
                                         gfx::D3DFMT_INDEX16, corners, sizeof(LineVertex));
  local_->device->SetRenderState(gfx::D3DRS_LIGHTING, 1);
}

void C3DLow::DrawDebugLine2D(float x0, float y0, float x1, float y1, uint32_t colour) {
  Local& l = *local_;
  if (!l.device) return;
  gfx::Device& d = *l.device;
  d.SetVertexShader(nullptr);
  d.SetPixelShader(nullptr);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  d.SetTexture(0, nullptr);
  d.SetFVF(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE);
  float w = float(renderWidth), h = float(renderHeight);
  // Input positions are fractions of the render size with y pointing up. At 640x480 the point
  // (0.25, 0.75) lands on pixel (160, 120).
  const ScreenLineVertex line[2] = {{x0 * w, (1 - y0) * h, 0.1f, 1, colour},
                                    {x1 * w, (1 - y1) * h, 0.1f, 1, colour}};
  d.DrawPrimitiveUP(gfx::D3DPT_LINELIST, 1, line, sizeof(ScreenLineVertex));
  d.SetRenderState(gfx::D3DRS_LIGHTING, lightingEnabled);
  // Fog as it was, not always on: a frame without fog keeps none.
  d.SetRenderState(gfx::D3DRS_FOGENABLE, fog.enable);
}

// Returns a 32-bit system-memory copy of the back buffer that the caller must release, or null on
// failure.
gfx::Surface* C3DLow::captureWindowed() {
  gfx::Device& d = *local_->device;
  gfx::Surface* back = local_->backBuffer;
  gfx::SurfaceDesc desc;
  back->GetDesc(&desc);
  gfx::Surface* copy = nullptr;
  if (gfx::failed(d.CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                gfx::D3DPOOL_SYSTEMMEM, &copy))) {
    return nullptr;
  }
  gfx::Surface* source = back;
  gfx::Surface* resolved = nullptr;
  // GetRenderTargetData cannot read a multisampled surface, so the image is first resolved into a
  // plain target of the same size and format.
  if (desc.MultiSampleType != gfx::D3DMULTISAMPLE_NONE) {
    if (gfx::succeeded(d.CreateRenderTarget(desc.Width, desc.Height, desc.Format,
                                            gfx::D3DMULTISAMPLE_NONE, 0, 0, &resolved)) &&
        gfx::succeeded(d.StretchRect(back, nullptr, resolved, nullptr, gfx::D3DTEXF_NONE))) {
      source = resolved;
    }
  }
  gfx::Result r = d.GetRenderTargetData(source, copy);
  if (resolved) resolved->Release();
  if (gfx::failed(r)) {
    copy->Release();
    return nullptr;
  }
  // The copy had to keep the back buffer's format, so any other format is converted only now.
  if (desc.Format == gfx::D3DFMT_A8R8G8B8 || desc.Format == gfx::D3DFMT_X8R8G8B8) return copy;
  gfx::Surface* converted = nullptr;
  if (gfx::succeeded(d.CreateOffscreenPlainSurface(desc.Width, desc.Height, gfx::D3DFMT_A8R8G8B8,
                                                   gfx::D3DPOOL_SYSTEMMEM, &converted)) &&
      gfx::failed(host::gfxu::LoadSurfaceFromSurface(converted, nullptr, nullptr, copy, nullptr,
                                                     nullptr, host::gfxu::D3DX_FILTER_NONE, 0))) {
    converted->Release();
    converted = nullptr;
  }
  copy->Release();
  return converted;
}

// Reads the front buffer, which Direct3D 9 delivers as A8R8G8B8 at the size of the display mode,
// so the surface is made to fit that and not the render size.
gfx::Surface* C3DLow::captureFullScreen() {
  gfx::Device& d = *local_->device;
  gfx::DisplayMode mode;
  gfx::Surface* surface = nullptr;
  if (gfx::failed(d.GetDisplayMode(0, &mode)) ||
      gfx::failed(d.CreateOffscreenPlainSurface(mode.Width, mode.Height, gfx::D3DFMT_A8R8G8B8,
                                                gfx::D3DPOOL_SCRATCH, &surface))) {
    return nullptr;
  }
  if (gfx::failed(d.GetFrontBufferData(0, surface))) {
    surface->Release();
    return nullptr;
  }
  return surface;
}

// The returned pixels stay valid until ReleaseCapture or the next capture. Rows are pitch bytes
// apart, which may be more than w * 4. On failure the result is null and w, h and pitch are not
// written.
const void* C3DLow::CaptureScreen(int32_t& w, int32_t& h, int32_t& pitch) {
  Local& l = *local_;
  if (!l.device || !l.backBuffer) return nullptr;
  ReleaseCapture();
  gfx::Surface* s = windowed ? captureWindowed() : captureFullScreen();
  gfx::LockedRect locked;
  if (!s) return nullptr;
  if (gfx::failed(s->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) {
    s->Release();
    return nullptr;
  }
  l.captureSurface = s;
  w = int32_t(s->width());
  h = int32_t(s->height());
  pitch = locked.Pitch;
  return locked.pBits;
}

void C3DLow::ReleaseCapture() {
  // Emptying the field first makes a second call do nothing; the surface is unlocked before its
  // reference is dropped.
  if (gfx::Surface* s = std::exchange(local_->captureSurface, nullptr)) {
    s->UnlockRect();
    s->Release();
  }
}

// A result of 1 means the texture was filled, either by the copy or by the fallback colour, so it
// does not prove that the picture arrived.
int C3DLow::copyToTexture(gfx::Surface* source, Texture* texture, uint32_t filter,
                          const float fallback[4]) {
  if (!local_->device || !texture) return 0;
  gfx::Surface* level = nullptr;
  int copied = 0;
  if (source && texture->device() &&
      gfx::succeeded(texture->device()->GetSurfaceLevel(0, &level))) {
    // Both sides use the same rectangle, the overlap from the top left, so nothing is scaled: a
    // 1024x768 source fills a 512x512 texture with its corner.
    gfx::Rect r{0, 0, int32_t(std::min(source->width(), level->width())),
                int32_t(std::min(source->height(), level->height()))};
    copied = gfx::succeeded(local_->device->StretchRect(source, &r, level, &r,
                                                        static_cast<gfx::TextureFilterType>(filter)));
    level->Release();
  }
  if (copied) return 1;
  return gfx::succeeded(texture->FillConstant(fallback)) ? 1 : 0;
}

int C3DLow::CopyBackBufferToTexture(Texture* texture) {
  const float black[4] = {0, 0, 0, 0};
  return copyToTexture(local_->backBuffer, texture, gfx::D3DTEXF_NONE, black);
}

int C3DLow::CopyRenderTargetToTexture(Texture* texture) {
  const float blue[4] = {0, 0, 1, 0};
  gfx::Surface* target = nullptr;
  // GetRenderTarget adds a reference, released below. If there is no target, the null source leads
  // copyToTexture to the fallback colour.
  if (local_->device) local_->device->GetRenderTarget(0, &target);
  int result = copyToTexture(target, texture, gfx::D3DTEXF_POINT, blue);
  if (target) target->Release();
  return result;
}
