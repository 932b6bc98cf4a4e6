/*
 * Runs a frame from BeginFrame through EndScene to Present, and recovers the device when it is
 * lost. BeginFrame returns 0 when the frame is to be skipped; the caller then leaves out its
 * drawing and EndScene and tries again later. Recovery is a bracket around Reset:
 * ReleaseBeforeReset unbinds and frees what Reset will not tolerate, and RestoreAfterReset
 * rebuilds it and sends the state held in the layer's fields. Shutdown frees the resources before
 * the device, and FatalError goes through it before the window is destroyed.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "host/os/message_box.h"
#include "host/win/window.h"
#include "platform/messages.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"

// Frames, gamma, loss and Reset, present, shutdown and the fatal exits.
namespace {

constexpr float kMinGamma = 0.1f;
constexpr float kMaxGamma = 10.0f;

gfx::Matrix deviceMatrix(const Mat44& m) { return std::bit_cast<gfx::Matrix>(m); }

}  // namespace

void buildGammaRamp(float gamma, gfx::GammaRamp& ramp) {
  for (int i = 0; i < 256; ++i) {
    // A gamma of 2 maps entry 51 to 0.2 * 0.2 * 65535 = 2621, darker than the 13107 of gamma 1;
    // entries 0 and 255 stay at the ends.
    double v = std::pow(i / 255.0, static_cast<double>(gamma)) * 65535.0;
    auto level = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = level;
  }
}

// A gamma that is not a usable number stands for no correction; the ramp is only
// rebuilt when the value in force changes.
void C3DLow::applyGamma() {
  step("gamma");
  float gamma = requestedGamma;
  if (!std::isfinite(gamma) || gamma <= 0) gamma = 1;
  gamma = std::clamp(gamma, kMinGamma, kMaxGamma);
  // Compared after clamping, so requests of 20 and 50 both mean 10 and cost one rebuild.
  if (gamma == appliedGamma) return;
  appliedGamma = gamma;
  buildGammaRamp(gamma, local_->ramp);
  local_->device->SetGammaRamp(0, gfx::D3DSGR_NO_CALIBRATION, &local_->ramp);
}

int C3DLow::BeginFrame() {
  Local& l = *local_;
  if (!l.device) return 0;
  step("fillMode");
  l.device->SetRenderState(gfx::D3DRS_FILLMODE, c3d::kFillSolid);
  applyGamma();
  step("TestCooperativeLevel");
  gfx::Result r = l.device->TestCooperativeLevel();
  // A lost device cannot be reset yet; NOTRESET is the answer that allows it. A pending request
  // also forces a Reset on a healthy device, and any other failure skips the frame only while such
  // a request waits.
  if (r == gfx::D3DERR_DEVICELOST) return 0;
  bool reset = r == gfx::D3DERR_DEVICENOTRESET || (gfx::succeeded(r) && resetPending);
  if (!reset && gfx::failed(r) && resetPending) return 0;
  if (reset && !resetDevice()) return 0;
  gfx::Device& d = *l.device;
  ReleaseCachedTextures();
  TrimBuffers();
  FlushPendingTextures();
  RewindDynamicBuffers();
  step("BeginScene");
  d.BeginScene();
  UpdateLuminance();
  UpdateVideos();
  step("frameLighting");
  lightingEnabled = 0;
  if (shaderLevel == 0) UpdateFixedLight();
  dirtyBits |= 8;
  step("frameStates");
  d.SetRenderState(gfx::D3DRS_CULLMODE, cullMode);
  d.SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  srcBlend = destBlend = c3d::kBlendOne;
  d.SetRenderState(gfx::D3DRS_SRCBLEND, srcBlend);
  d.SetRenderState(gfx::D3DRS_DESTBLEND, destBlend);
  alphaBlendEnabled = 0;
  d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d.SetRenderState(gfx::D3DRS_ZFUNC, c3d::kCmpLessEqual);
  step("frameCounters");
  boneIndices = nullptr;
  boneIndexCount = 0;
  ++occlusionFrame;
  return 1;
}

// False when the frame is to be skipped: the device was lost again during the Reset
// (a later frame tries again), or it is gone.
bool C3DLow::resetDevice() {
  Local& l = *local_;
  step("Reset");
  // Reset fails while anything from the default pool is still alive.
  ReleaseBeforeReset();
  gfx::Result r = l.device->Reset(&l.presentParams);
  // On a new loss resetPending and modeChangePending keep their values and the resources stay
  // released; the next attempt runs the release step again.
  if (r == gfx::D3DERR_DEVICELOST) return false;
  restyleWindow();
  if (gfx::failed(r)) {
    debugText("Reset failed\n");
    RLMessageF(-1, "C3DLow: Device reset failed : %s\n", "");
    return false;
  }
  resetPending = 0;
  if (modeChangePending) {
    if (windowed) {
      debugText("VideoMode_changed\n");
      host::win::MoveWindow(mainWindow_, 0, 0, width, height, 1);
      fitClientArea(false);
      host::win::RECT client;
      host::win::GetClientRect(mainWindow_, &client);
      viewportWidth = client.right;
      viewportHeight = client.bottom;
    }
    modeChangePending = 0;
  }
  RestoreAfterReset();
  return l.device != nullptr;
}

void C3DLow::restyleWindow() {
  using namespace host::win;
  if (windowed) {
    if (modeChangePending) {
      SetWindowLongA(mainWindow_, GWL_STYLE,
                     WS_POPUPWINDOW | WS_VISIBLE | WS_DLGFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    }
    // The zeros for place and size are ignored through NOMOVE and NOSIZE; the call takes the
    // window out of the topmost group and makes a style set above take effect.
    SetWindowPos(mainWindow_, HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_FRAMECHANGED);
  } else {
    SetWindowLongA(mainWindow_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  }
  ShowWindow(mainWindow_, SW_SHOW);
}

// Safe to run twice: a Reset that finds the device lost again is retried later.
void C3DLow::ReleaseBeforeReset() {
  Local& l = *local_;
  if (!l.device) return;
  step("unbindForReset");
  // The device holds a reference to what is bound, so a release alone would not free it.
  for (uint32_t stage = 0; stage < kStageCount; ++stage) l.device->SetTexture(stage, nullptr);
  l.device->SetStreamSource(0, nullptr, 0, 0);
  l.device->SetIndices(nullptr);
  ReleaseDynamicBuffers();
  BackupTextures();
  releaseDepthSurfaces();
  releaseSwapSurfaces();
  ReleaseQueriesBeforeReset();
  ReleaseEffectsBeforeReset();
  ReleaseVideoSurfaces();
}

void C3DLow::releaseDepthSurfaces() {
  step("releaseDepthSurfaces");
  for (gfx::Surface*& s : local_->depthSurfaces) {
    if (s) s->Release();
    s = nullptr;
  }
  depthSurfaceCount = 0;
}

void C3DLow::releaseSwapSurfaces() {
  Local& l = *local_;
  step("releaseSwapSurfaces");
  if (l.backBuffer) l.backBuffer->Release();
  if (l.depthSurface) l.depthSurface->Release();
  l.backBuffer = l.depthSurface = nullptr;
}

void C3DLow::RestoreAfterReset() {
  Local& l = *local_;
  if (!l.device) return;
  RestoreDynamicBuffers();
  RestoreTextures();
  fetchSwapSurfaces();
  RecreateQueries();
  RestoreVideos();
  step("sendMatrices");
  // Reset wipes the device's states, so matrices and viewport are sent again from the fields
  // before SetupDevice runs.
  gfx::Matrix m = deviceMatrix(projection);
  l.device->SetTransform(gfx::D3DTS_PROJECTION, &m);
  m = deviceMatrix(view);
  l.device->SetTransform(gfx::D3DTS_VIEW, &m);
  step("restoreViewport");
  viewportX = viewportY = 0;
  if (windowed) {
    host::win::RECT client;
    host::win::GetClientRect(mainWindow_, &client);
    viewportWidth = client.right;
    viewportHeight = client.bottom;
  } else {
    viewportWidth = width;
    viewportHeight = height;
  }
  applyViewport();
  SetupDevice();
}

gfx::Result C3DLow::applyViewport() {
  gfx::Viewport v{static_cast<uint32_t>(viewportX), static_cast<uint32_t>(viewportY),
                  static_cast<uint32_t>(viewportWidth), static_cast<uint32_t>(viewportHeight), 0,
                  1};
  return local_->device->SetViewport(&v);
}

int32_t C3DLow::EndScene() {
  if (!local_->device) return 0;
  return local_->device->EndScene();
}

// With wait 0 the swap chain is asked not to block, and 0 means the GPU was still busy and the
// picture was not shown, so the caller can try again. Other failures count as 1; a lost device
// comes to light in the next BeginFrame.
int C3DLow::Present(int wait) {
  gfx::Device* d = local_->device;
  if (!d) return 0;
  if (wait) {
    d->Present(nullptr, nullptr, nullptr, nullptr);
    return 1;
  }
  gfx::SwapChain* chain = nullptr;
  if (gfx::failed(d->GetSwapChain(0, &chain))) {
    d->Present(nullptr, nullptr, nullptr, nullptr);
    return 1;
  }
  gfx::Result r = chain->Present(nullptr, nullptr, nullptr, nullptr, gfx::D3DPRESENT_DONOTWAIT);
  chain->Release();
  return r == gfx::D3DERR_WASSTILLDRAWING ? 0 : 1;
}

void C3DLow::WaitForGpu() {
  if (local_->device) FlushGpu(nullptr, nullptr);
}

int32_t C3DLow::FlushDefaultPool() {
  if (!deviceCreated || !local_->device) return 0;
  FlushCaches();
  return local_->device->EvictManagedResources();
}

void C3DLow::ClearStartupFrames() {
  gfx::Device* d = local_->device;
  if (!d) return;
  step("ClearStartupFrames");
  // Clear and present alternate so that two buffers of a flipping chain are shown black, and the
  // last clear leaves the next one black too. The depth buffer does not flip and is cleared once.
  d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0, 1, 0);
  d->Present(nullptr, nullptr, nullptr, nullptr);
  d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0, 1, 0);
  d->Present(nullptr, nullptr, nullptr, nullptr);
  d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0, 1, 0);
}

void C3DLow::Shutdown() {
  Local& l = *local_;
  // releaseDevice sets deviceCreated to 0, so a second call does nothing.
  if (!deviceCreated) return;
  CloseAllVideos();
  displayModes_.clear();
  DestroyFonts();
  step("unbindForShutdown");
  if (l.device) {
    l.device->SetVertexShader(nullptr);
    l.device->SetPixelShader(nullptr);
    for (uint32_t stage = 0; stage < kStageCount; ++stage) l.device->SetTexture(stage, nullptr);
  }
  ReleaseVertexDeclarations();
  ShutdownMaterials();
  ReleaseBatchResources();
  EffectsShutdown();
  ShutdownShadows();
  step("shaderCounts");
  // Checked after the owners above have given up their shaders, so a count that is left points to
  // one still held elsewhere.
  if (vertexShaderCount || pixelShaderCount) {
    char line[96];
    std::snprintf(line, sizeof line, "Non freed shaders: VS(%d) PS(%d)\n", vertexShaderCount,
                  pixelShaderCount);
    debugText(line);
  }
  DestroyUtilityTextures();
  releaseDepthSurfaces();
  DestroyManagers();
  step("priorityClass");
  // The process keeps the one scheduling class it has; the request is only noted.
  debugText("SetPriorityClass: normal priority class\n");
  releaseDevice();
}

void C3DLow::releaseDevice() {
  Local& l = *local_;
  // The swap surfaces hold on to the device, so they go first; a count other than 0 from Release
  // below means something still refers to it. The device in turn goes before the Direct3D object
  // that made it.
  ReleaseCapture();
  releaseSwapSurfaces();
  step("releaseDevice");
  if (l.device) {
    l.device->SetStreamSource(0, nullptr, 0, 0);
    l.device->SetIndices(nullptr);
    if (l.device->Release() != 0) debugText("D3DDevice cannot be released\n");
  }
  if (l.direct3D && l.direct3D->Release() != 0) debugText("D3D cannot be released\n");
  l.device = nullptr;
  l.direct3D = l.direct3DCheck = nullptr;
  deviceCreated = 0;
}

// Codes of 0 and above are no error and return at once. The device is taken down before the window
// it presents to.
void C3DLow::FatalError(int32_t code, const char* text) {
  if (code >= 0) return;
  if (text) host::os::showMessageBox(windowTitle(), text);
  Shutdown();
  host::win::DestroyWindow(mainWindow_);
}

void C3DLow::FatalFormatError(const char* text) {
  host::os::showMessageBox("Error", text);
  RLMessage(-1, text);
  std::abort();  // a fatal message does not come back
}
