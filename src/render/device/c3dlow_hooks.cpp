#include <utility>

#include "host/gfx/device.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/font.h"
#include "render/device/material_services.h"

// The steps of creation, frames, Reset and shutdown that belong to the buffer and
// texture managers, the materials, effects, shadows, videos and fonts. Each records
// its name in the step trace; the part of the layer that owns it adds its work after
// that. They run in this order; every one runs only with a device, and the release
// steps may run twice (a Reset that finds the device lost again is tried later).

// Resources made once per device.
// Vertex buffers, textures, index buffers, shader constants.
void C3DLow::CreateManagers() {
  step(__func__);
  Local& l = *local_;
  if (!l.vertexBuffers) l.vertexBuffers = std::make_unique<VertexBufferManager>(l.device);
  if (!l.textures) l.textures = std::make_unique<TextureManager>(*this);
  if (!l.indexBuffers) l.indexBuffers = std::make_unique<IndexBufferManager>(l.device);
  if (!constants_ && materialLayer_ && materialLayer_->createConstants) {
    constants_ = materialLayer_->createConstants(*this);
  }
}
// The quad and indexed-batch index buffers (the batch materials 83 and 84 come with
// the materials).
void C3DLow::CreateBatchResources() {
  step(__func__);
  Local& l = *local_;
  if (!l.batch.quadIndices) CreateQuadIndexBuffer();
  if (!l.indexedBatch.buffer) {
    l.indexedBatch.buffer = CreateIndexBuffer(IndexedBatchState::kTriangles, buffer_flags::kDynamic);
  }
}
namespace {
// Squares of 4 x 4 texels on a 16 x 16 texture, black and white, alpha 1.
void checker(float* colour, const float* texCoord, const float*, void*) {
  int square = (static_cast<int>(texCoord[0] * 4) + static_cast<int>(texCoord[1] * 4)) % 2;
  colour[0] = colour[1] = colour[2] = static_cast<float>(square);
  colour[3] = 1;
}
}  // namespace

void C3DLow::CreatePlaceholderTexture() {
  step(__func__);
  Local& l = *local_;
  if (l.placeholderTexture) return;
  l.placeholderTexture = CreateTexture(16, 16, 1, 3);
  if (l.placeholderTexture) l.placeholderTexture->Fill(checker, nullptr);
}
void C3DLow::CreateUtilityTextures() {
  step(__func__);
  Local& l = *local_;
  if (l.blackTexture) return;
  const float black[4] = {0, 0, 0, 0.5f};
  const float white[4] = {1, 1, 1, 0};
  if ((l.blackTexture = CreateTexture(4, 4, 1, 3))) l.blackTexture->FillConstant(black);
  if ((l.blackCubeTexture = CreateCubeTexture(4, 1, 3))) l.blackCubeTexture->FillConstant(black);
  if ((l.whiteTexture = CreateTexture(4, 4, 1, 3))) l.whiteTexture->FillConstant(white);
}

// Shader level.
void C3DLow::ShutdownMaterials() {
  step(__func__);
  ParticleState& p = local_->particles;
  for (RenderMaterial** m : {&p.spriteMaterial, &p.triangleMaterial}) {
    if (*m) materialServices_->DestroyMaterial(std::exchange(*m, nullptr));
  }
  if (materials_) materialLayer_->destroy(std::exchange(materials_, nullptr));
}
void C3DLow::InitMaterials() {
  step(__func__);
  if (!materialLayer_ || materials_) return;
  materials_ = materialLayer_->create(*this);
  materialLayer_->start(*materials_);
  // The particle materials come with the library.
  ParticleState& p = local_->particles;
  p.spriteMaterial = materialServices_->CreateMaterial(ParticleState::kSpriteMaterialType, nullptr, 0, 0);
  p.triangleMaterial = materialServices_->CreateMaterial(ParticleState::kTriangleMaterialType, nullptr, 0, 0);
}

// Default states (the format probe is in c3dlow_textures.cpp).
void C3DLow::SetupSamplerFilters() {
  step(__func__);
  SetFilterMode(2, 1);
}

// Frame begin.
void C3DLow::ReleaseCachedTextures() {
  step(__func__);
  if (local_->textures) local_->textures->ReleaseCached(0);
}
void C3DLow::TrimBuffers() {
  step(__func__);
  if (local_->vertexBuffers) local_->vertexBuffers->Trim(0);
  if (local_->indexBuffers) local_->indexBuffers->Trim(0);
}
void C3DLow::FlushPendingTextures() {
  step(__func__);
  if (local_->textures) local_->textures->FlushPending(1);
}
void C3DLow::RewindDynamicBuffers() {
  step(__func__);
  if (local_->vertexBuffers) local_->vertexBuffers->RewindDynamic();
  if (local_->indexBuffers) local_->indexBuffers->RewindDynamic();
}
// The effect steps are in c3dlow_effects.cpp, the video steps in video.cpp, the query
// steps in occlusion_query.cpp and the shadow steps in shadow.cpp.

// Before and after a Reset.
void C3DLow::ReleaseDynamicBuffers() {
  step(__func__);
  if (local_->vertexBuffers) local_->vertexBuffers->ReleaseDynamic();
  if (local_->indexBuffers) local_->indexBuffers->ReleaseDynamic();
}
void C3DLow::BackupTextures() {
  step(__func__);
  if (local_->textures) local_->textures->BackupAll();
}
void C3DLow::RestoreDynamicBuffers() {
  step(__func__);
  if (local_->vertexBuffers) local_->vertexBuffers->RestoreDynamic();
  if (local_->indexBuffers) local_->indexBuffers->RestoreDynamic();
}
void C3DLow::RestoreTextures() {
  step(__func__);
  if (local_->textures) local_->textures->RestoreAll();
}

// Flush and GPU wait.
// Spare resources of the managers, forced.
void C3DLow::FlushCaches() {
  step(__func__);
  if (local_->textures) local_->textures->ReleaseCached(1);
  if (local_->vertexBuffers) local_->vertexBuffers->Trim(1);
  if (local_->indexBuffers) local_->indexBuffers->Trim(1);
}

// Shutdown.
void C3DLow::DestroyFonts() {
  step(__func__);
  local_->currentFont = nullptr;
  while (FontHandle* h = local_->fonts) {
    h->references = 1;
    h->Release();
  }
}
void C3DLow::ReleaseVertexDeclarations() {
  step(__func__);
  // The binding holds a reference of its own.
  if (local_->device) local_->device->SetVertexDeclaration(nullptr);
  local_->vertexDecls.ReleaseAll();
}
void C3DLow::ReleaseBatchResources() {
  step(__func__);
  Local& l = *local_;
  // The bindings hold references of their own.
  if (l.device) {
    l.device->SetStreamSource(0, nullptr, 0, 0);
    l.device->SetIndices(nullptr);
  }
  delete std::exchange(l.batch.quadIndices, nullptr);
  for (VertexBuffer*& b : l.batch.buffers) delete std::exchange(b, nullptr);
  l.batch.bufferCount = 0;
  l.batch.current = nullptr;
  delete std::exchange(l.indexedBatch.buffer, nullptr);
}
void C3DLow::DestroyUtilityTextures() {
  step(__func__);
  Local& l = *local_;
  delete std::exchange(l.placeholderTexture, nullptr);
  delete std::exchange(l.blackTexture, nullptr);
  delete std::exchange(l.whiteTexture, nullptr);
  delete std::exchange(l.blackCubeTexture, nullptr);
}
void C3DLow::DestroyManagers() {
  step(__func__);
  local_->vertexBuffers.reset();
  local_->textures.reset();
  local_->indexBuffers.reset();
  if (constants_) materialLayer_->destroyConstants(constants_);
  constants_ = nullptr;
}
