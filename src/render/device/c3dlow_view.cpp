/*
 * Keeps copies of the view, world and projection matrices, the viewport and the depth state, and
 * passes changes on to the Direct3D 9 device when there is one. The matrix setters store first and
 * send second, so they also work without a device, and they raise bits in dirtyBits. A render
 * target change runs through bindTarget, bindDepth and then readBackViewport, which keeps
 * clearFlags and the stored viewport in step with what is bound. Clear depends on that order
 * having been followed.
 */
#include <bit>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "host/win/window.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

// Transforms, the viewport, render targets, scissor and clearing.
namespace gu = host::gfxu;

void C3DLow::sendMatrix(uint32_t type, const Mat44& m) {
  gfx::Matrix d = std::bit_cast<gfx::Matrix>(m);
  local_->device->SetTransform(type, &d);
}

// Negates the x scale inside the stored projection itself, so it must run once per freshly built
// matrix; a second call on the same one would undo the mirror.
void C3DLow::sendProjection() {
  if (mirrored) projection.m[0][0] = -projection.m[0][0];
  if (local_->device) sendMatrix(gfx::D3DTS_PROJECTION, projection);
  dirtyBits |= 1;
}

void C3DLow::SetPerspective(float fovY, float aspectRatio) {
  step(__func__);
  // An aspect of 0 asks for the viewport's own ratio: 1024 by 768 gives 1.3333, and a height of 0
  // falls back to 1.
  if (aspectRatio == 0) {
    aspectRatio = viewportHeight ? static_cast<float>(viewportWidth) / viewportHeight : 1.0f;
  }
  fov = fovY;
  aspect = aspectRatio;
  projection = gu::MatrixPerspectiveFovRH(fovY, aspectRatio, nearPlane, farPlane);
  sendProjection();
}

void C3DLow::SetOrthoProjection(float left, float right, float bottom, float top, float zn,
                                float zf) {
  projection = gu::MatrixOrthoOffCenterRH(left, right, bottom, top, zn, zf);
  sendProjection();
}

void C3DLow::MakePerspectiveOffCenter(Mat44& out, float fovY, float aspectRatio, float zn,
                                      float zf) const {
  // t is half the view height at distance 1, so t * zn is half the near plane's height. With fovY
  // 1, aspect 2 and zn 1 the half width is about 1.093.
  float t = std::tan(fovY / 2);
  out = gu::MatrixPerspectiveOffCenterRH(-t * aspectRatio * zn, t * aspectRatio * zn, -t * zn,
                                         t * zn, zn, zf);
  if (mirrored) out.m[0][0] = -out.m[0][0];
}

// Takes the matrix as given: the mirrored flag is not applied, so m must already hold any flip it
// needs.
void C3DLow::SetProjectionMatrix(const Mat44& m) {
  projection = m;
  if (local_->device) sendMatrix(gfx::D3DTS_PROJECTION, projection);
  dirtyBits |= 1;
}

void C3DLow::SetViewMatrix(const Mat44* v, const Mat44* inverse) {
  if (!v) {
    view = inverseView = gu::MatrixIdentity();
    inverseViewValid = 1;
  } else {
    view = *v;
    // Without a supplied inverse the old inverseView stays in place, out of date, until
    // GetInverseViewMatrix computes it.
    inverseViewValid = inverse != nullptr;
    if (inverse) inverseView = *inverse;
  }
  if (local_->device) sendMatrix(gfx::D3DTS_VIEW, view);
  dirtyBits |= 1;
}

void C3DLow::SetWorldMatrix(const Mat44* m) {
  world = m ? *m : gu::MatrixIdentity();
  if (local_->device) sendMatrix(gfx::D3DTS_WORLD, world);
  dirtyBits |= 0x12;
}

const Mat44* C3DLow::GetInverseViewMatrix() {
  if (!inverseViewValid) {
    // A singular view has no inverse; identity keeps what reads it finite.
    if (!gu::MatrixInverse(inverseView, view)) inverseView = gu::MatrixIdentity();
    inverseViewValid = 1;
  }
  return &inverseView;
}

void MultiplyMatrix44(Mat44* out, const Mat44* a, const Mat44* b) {
  *out = gu::MatrixMultiply(*a, *b);
}

// Negating x reverses the winding of triangles on screen, so the culled side changes with the
// flag. The stored projection keeps its sign until SetPerspective or SetOrthoProjection builds a
// new one.
void C3DLow::SetMirrored(int flag) {
  mirrored = flag;
  cullMode = flag ? c3d::kCullCounterClockwise : c3d::kCullClockwise;
  if (local_->device) local_->device->SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
}

void C3DLow::SetViewport(int x, int y, int w, int h) {
  if (!local_->device) return;
  viewportX = x;
  viewportY = y;
  viewportWidth = w;
  viewportHeight = h;
  if (gfx::failed(applyViewport())) {
    Shutdown();
    host::win::DestroyWindow(mainWindow_);
  }
}

void C3DLow::Clear(int colourFlag, int depthFlag, uint32_t colour) {
  if (!local_->device) return;
  // clearFlags follows the bound depth surface, so stencil is cleared only along with a D24S8
  // surface, and a target without depth clears colour alone.
  uint32_t flags = (colourFlag ? gfx::D3DCLEAR_TARGET : 0) | (depthFlag ? clearFlags : 0);
  local_->device->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

void C3DLow::SetZEnable(int flag) {
  zEnable = flag;
  if (local_->device) local_->device->SetRenderState(gfx::D3DRS_ZENABLE, static_cast<uint32_t>(flag));
}

void C3DLow::EnableScissor(int flag) {
  Local& l = *local_;
  if (l.device && (l.caps.RasterCaps & gfx::D3DPRASTERCAPS_SCISSORTEST)) {
    l.device->SetRenderState(gfx::D3DRS_SCISSORTESTENABLE, flag != 0);
  }
}

void C3DLow::SetScissorRect(int left, int top, int right, int bottom) {
  Local& l = *local_;
  if (!l.device || right <= left || bottom <= top ||
      !(l.caps.RasterCaps & gfx::D3DPRASTERCAPS_SCISSORTEST)) {
    return;
  }
  gfx::Rect r{left, top, right, bottom};
  l.device->SetScissorRect(&r);
}

void C3DLow::SetColorWriteEnable(int flag) {
  if (local_->device) {
    local_->device->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, flag ? c3d::kColorWriteAll : 0);
  }
}

namespace {
uint32_t depthClearFlags(uint32_t format) {
  return format == gfx::D3DFMT_D24S8 ? gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL
                                     : gfx::D3DCLEAR_ZBUFFER;
}

// GetSurfaceLevel adds a reference, so a non-null result must be released once; bindTarget does
// that when owned is true.
gfx::Surface* levelZero(const Texture* t) {
  gfx::Surface* s = nullptr;
  if (t && t->device()) t->device()->GetSurfaceLevel(0, &s);
  return s;
}
}  // namespace

// Stages unbound, then the target; a level surface's own reference is given back
// (the device holds one while it is bound).
void C3DLow::bindTarget(gfx::Surface* target, bool owned) {
  gfx::Device& d = *local_->device;
  // Direct3D 9 does not allow a texture to be sampled while it is the render target, so no stage
  // may still hold it.
  for (uint32_t stage = 0; stage < kStageCount; ++stage) d.SetTexture(stage, nullptr);
  if (!target) return;
  d.SetRenderTarget(0, target);
  if (owned) target->Release();
}

// A target without a depth surface clears no depth and draws with z off.
void C3DLow::bindDepth(gfx::Surface* depth, uint32_t flags, bool zOn) {
  clearFlags = depth ? flags : 0;
  // zEnable records that a depth surface is bound, while the render state also needs zOn. With a
  // surface and depth mode 0, zEnable is 1 and the device state is 0.
  zEnable = depth != nullptr;
  local_->device->SetRenderState(gfx::D3DRS_ZENABLE, zEnable && zOn);
  local_->device->SetDepthStencilSurface(depth);
}

gfx::Surface* C3DLow::cachedDepth(uint32_t w, uint32_t h, uint32_t& flags) {
  flags = depthClearFlags(depthSurfaceFormat);
  return GetDepthSurface(w, h);
}

// The target change reset the device's viewport.
void C3DLow::readBackViewport() {
  gfx::Viewport v;
  if (gfx::failed(local_->device->GetViewport(&v))) {
    Shutdown();
    host::win::DestroyWindow(mainWindow_);
    return;
  }
  viewportX = static_cast<int32_t>(v.X);
  viewportY = static_cast<int32_t>(v.Y);
  viewportWidth = static_cast<int32_t>(v.Width);
  viewportHeight = static_cast<int32_t>(v.Height);
}

// Colour writes come back on here, whatever SetColorWriteEnable last chose. The back buffer is
// passed as not owned, since its reference belongs to Local and must outlive the binding.
void C3DLow::bindBackBuffer(bool zAlways) {
  Local& l = *local_;
  bindTarget(l.backBuffer, false);
  l.device->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, c3d::kColorWriteAll);
  bindDepth(l.depthSurface, depthClearFlags(backBufferDepthFormat), zAlways || depthMode != 0);
}

void C3DLow::SetRenderTarget(const Texture* target, int withDepth) {
  if (!local_->device) return;
  gfx::Surface* s = target ? levelZero(target) : nullptr;
  if (!s) {
    bindBackBuffer(false);
  } else {
    // The size is read before bindTarget, which gives back the reference held through s.
    uint32_t w = s->width(), h = s->height(), flags = 0;
    bindTarget(s, true);
    gfx::Surface* depth = withDepth ? cachedDepth(w, h, flags) : nullptr;
    bindDepth(depth, flags, depthMode != 0);
  }
  readBackViewport();
}

// Without a colour surface this changes nothing, unlike SetRenderTarget, which goes to the back
// buffer. Depth mode is ignored: z is on whenever a depth surface is found.
void C3DLow::SetRenderTargetWithDepth(const Texture* colour, const Texture* depthTexture) {
  gfx::Surface* s = local_->device ? levelZero(colour) : nullptr;
  if (!s) return;
  uint32_t w = s->width(), h = s->height(), flags = gfx::D3DCLEAR_ZBUFFER;  // a depth texture's
  bindTarget(s, true);
  gfx::Surface* depth = levelZero(depthTexture);
  if (depth) {
    bindDepth(depth, flags, true);
    depth->Release();
  } else {
    gfx::Surface* cached = cachedDepth(w, h, flags);
    bindDepth(cached, flags, true);
  }
  readBackViewport();
}

void C3DLow::SetCubeRenderTarget(const CubeTexture* target, int face, int withDepth) {
  if (!local_->device) return;
  gfx::Surface* s = nullptr;
  if (target && target->device()) {
    target->device()->GetCubeMapSurface(static_cast<gfx::CubeMapFace>(face), 0, &s);
  }
  if (!s) {
    bindBackBuffer(true);
  } else {
    uint32_t w = s->width(), h = s->height(), flags = 0;
    bindTarget(s, true);
    gfx::Surface* depth = withDepth ? cachedDepth(w, h, flags) : nullptr;
    bindDepth(depth, flags, true);
  }
  readBackViewport();
}
