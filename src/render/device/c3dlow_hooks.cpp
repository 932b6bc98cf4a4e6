#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

// The steps of creation, frames, Reset and shutdown that belong to the buffer and
// texture managers, the materials, effects, shadows, videos and fonts. Each records
// its name in the step trace; the part of the layer that owns it adds its work after
// that. They run in this order; every one runs only with a device, and the release
// steps may run twice (a Reset that finds the device lost again is tried later).

// Resources made once per device.
void C3DLow::CreateManagers() { step(__func__); }        // vertex buffers, textures, index buffers, shader constants
void C3DLow::CreateBatchResources() { step(__func__); }  // batch materials 83 and 84, the quad and batch index buffers
// 16 x 16, black and white squares of 4 x 4 texels, alpha 1.
void C3DLow::CreatePlaceholderTexture() {
  step(__func__);
  Local& l = *local_;
  if (l.placeholderTexture) return;
  constexpr uint32_t kSide = 16;
  if (gfx::failed(l.device->CreateTexture(kSide, kSide, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                          gfx::D3DPOOL_MANAGED, &l.placeholderTexture))) {
    return;
  }
  gfx::LockedRect locked;
  if (gfx::failed(l.placeholderTexture->LockRect(0, &locked, nullptr, 0))) return;
  for (uint32_t y = 0; y < kSide; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
    for (uint32_t x = 0; x < kSide; ++x) row[x] = (x / 4 + y / 4) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
  }
  l.placeholderTexture->UnlockRect(0);
}
void C3DLow::InitEffects() { step(__func__); }
void C3DLow::InitShadows() { step(__func__); }
void C3DLow::CreateUtilityTextures() { step(__func__); }  // black, black cube, white

// Shader level.
void C3DLow::ShutdownMaterials() { step(__func__); }
void C3DLow::InitMaterials() { step(__func__); }

// Default states.
void C3DLow::SelectFormats() { step(__func__); }
void C3DLow::SetupSamplerFilters() {
  step(__func__);
  SetFilterMode(2, 1);
}

// Frame begin.
void C3DLow::ReleaseCachedTextures() { step(__func__); }
void C3DLow::TrimBuffers() { step(__func__); }
void C3DLow::FlushPendingTextures() { step(__func__); }
void C3DLow::RewindDynamicBuffers() { step(__func__); }
void C3DLow::UpdateLuminance() { step(__func__); }
void C3DLow::UpdateVideos() { step(__func__); }

// Before and after a Reset.
void C3DLow::ReleaseDynamicBuffers() { step(__func__); }
void C3DLow::BackupTextures() { step(__func__); }
void C3DLow::ReleaseQueriesBeforeReset() { step(__func__); }
void C3DLow::ReleaseVideoSurfaces() { step(__func__); }
void C3DLow::RestoreDynamicBuffers() { step(__func__); }
void C3DLow::RestoreTextures() { step(__func__); }
void C3DLow::RestoreQueriesAfterReset() { step(__func__); }
void C3DLow::RestoreVideos() { step(__func__); }

// Flush and GPU wait.
void C3DLow::FlushCaches() { step(__func__); }
void C3DLow::FlushGpu() { step(__func__); }

// Shutdown.
void C3DLow::CloseAllVideos() { step(__func__); }
void C3DLow::DestroyFonts() { step(__func__); }
void C3DLow::ReleaseVertexDeclarations() {
  step(__func__);
  // The binding holds a reference of its own.
  if (local_->device) local_->device->SetVertexDeclaration(nullptr);
  local_->vertexDecls.ReleaseAll();
}
void C3DLow::ReleaseBatchResources() { step(__func__); }
void C3DLow::EffectsShutdown() { step(__func__); }
void C3DLow::ShutdownShadows() { step(__func__); }
void C3DLow::DestroyUtilityTextures() {
  step(__func__);
  if (local_->placeholderTexture) local_->placeholderTexture->Release();
  local_->placeholderTexture = nullptr;
}
void C3DLow::DestroyManagers() { step(__func__); }
