/*
 * Creates vertex and index buffers through their two managers, draws triangle meshes from them and
 * sets up fixed-function skinning. Creation requests pass through bufferFlags, which settles
 * conditional flags against the device's abilities. The bone and instance setters only store the
 * caller's pointers and mark a dirty bit, and the skinning pair later reads the bone fields, so
 * those arrays must stay alive until they have been used.
 */
#include <cstdio>

#include "host/gfx/device.h"
#include "render/device/batch.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"

namespace bf = buffer_flags;

namespace {

gfx::VertexBuffer* hostBuffer(const VertexBuffer* b) {
  return b ? static_cast<gfx::VertexBuffer*>(b->device) : nullptr;
}

}  // namespace

// Replaces the two conditional flags by kSoftware or by nothing, so neither reaches a manager.
// With kSoftwareUnlessBlend3, a device that blends 2 matrices gets a software buffer and one that
// blends 3 does not.
uint8_t C3DLow::bufferFlags(uint32_t flags) const {
  const Local& l = *local_;
  if (flags & bf::kSoftwareUnlessBlend3) {
    flags &= ~uint32_t{bf::kSoftwareUnlessBlend3};
    if (l.caps.MaxVertexBlendMatrices < 3) flags |= bf::kSoftware;
  }
  if (flags & bf::kSoftwareUnlessShaders) {
    flags &= ~uint32_t{bf::kSoftwareUnlessShaders};
    if (noVertexShaders) flags |= bf::kSoftware;
  }
  if (softwareVertexProcessing) flags |= bf::kSoftware;
  return static_cast<uint8_t>(flags);
}

VertexBuffer* C3DLow::CreateVertexBuffer(int32_t count, uint32_t vdf, uint32_t flags) {
  if (!local_->vertexBuffers || count <= 0) return nullptr;
  // A request that names no kind of storage becomes static.
  if (!(flags & (bf::kStatic | bf::kDynamic | bf::kSystemMemory))) flags |= bf::kStatic;
  return local_->vertexBuffers->Create(count, vdf, bufferFlags(flags));
}

// The size is given in triangles, not in indices.
IndexBuffer* C3DLow::CreateIndexBuffer(int32_t triangles, uint32_t flags) {
  if (!local_->indexBuffers || triangles <= 0) return nullptr;
  return local_->indexBuffers->Create(triangles, bufferFlags(flags));
}

int32_t C3DLow::CountVertexBuffers() const {
  return local_->vertexBuffers ? local_->vertexBuffers->CountBuffers() : 0;
}

int32_t C3DLow::CountIndexBuffers() const {
  return local_->indexBuffers ? local_->indexBuffers->CountBuffers() : 0;
}

int64_t C3DLow::GetVertexBufferMemory() const {
  const VertexBufferManager* m = local_->vertexBuffers.get();
  return m ? m->totalBytes() + m->spareBytes() : 0;
}

// Binds the declaration and streams even when there are no primitives, so a call with
// primitiveCount 0 just sets them up.
void C3DLow::DrawMesh(const DrawBuffer& b) {
  gfx::Device* d = local_->device;
  if (!d || !b.stream0) return;
  if (b.declaration) d->SetVertexDeclaration(b.declaration->declaration);
  d->SetStreamSource(0, hostBuffer(b.stream0), 0, b.stream0->stride);
  if (b.stream1) d->SetStreamSource(1, hostBuffer(b.stream1), 0, b.stream1->stride);
  if (b.primitiveCount == 0) return;
  // The buffer's append position shifts the mesh's base. Without indices each triangle takes three
  // vertices: 10 triangles from base 6 use 30 and need a buffer of at least 36.
  int32_t base = b.baseVertex + b.stream0->appendPosition;
  int32_t used = b.indices ? b.vertexCount : 3 * b.primitiveCount;
  int32_t lastIndex = b.indices ? b.startIndex + 3 * b.primitiveCount : 0;
  // A range outside the buffers is reported and not drawn; the streams bound above stay bound.
  if (base < 0 || base + used > b.stream0->vertexCount() ||
      (b.indices && (b.startIndex < 0 || lastIndex > b.indices->indexCount()))) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "Error in C3DLow::DrawMesh : vertices %d+%d of %d, indices %d..%d of %d\n", base,
                  used, b.stream0->vertexCount(), b.startIndex, lastIndex,
                  b.indices ? b.indices->indexCount() : 0);
    debugText(line);
    return;
  }
  commitConstants();
  if (b.indices) {
    d->SetIndices(static_cast<gfx::IndexBuffer*>(b.indices->device));
    // Index values count from base, so the lowest one is given as 0 and the range as vertexCount.
    d->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, base, 0, b.vertexCount, b.startIndex,
                            b.primitiveCount);
  } else {
    d->DrawPrimitive(gfx::D3DPT_TRIANGLELIST, base, b.primitiveCount);
  }
}

void C3DLow::SetBoneMatrices(const Mat44* matrices, int32_t count) {
  bones = matrices;
  boneCount = count;
  dirtyBits |= 2;
}

void C3DLow::SetBoneIndices(const uint16_t* indices, int32_t count) {
  boneIndices = indices;
  boneIndexCount = count;
  dirtyBits |= 2;
}

void C3DLow::SetInstanceList(const void* instances, int32_t count) {
  instanceList = instances;
  instanceCount = count;
  dirtyBits |= 2;
}

// Uses at most the first two bone indices. Having nothing to do counts as success; 0 comes back
// only for a bone index outside the matrix array.
int C3DLow::ApplyFixedFunctionSkinning() {
  Local& l = *local_;
  if (!l.device || !bones || boneIndexCount == 0) return 1;
  int used = boneIndexCount >= 2 ? 2 : 1;
  for (int i = 0; i < used; ++i) {
    // All used indices are checked before the first device call, so a failure leaves the device
    // unchanged.
    if (boneIndices[i] >= boneCount) {
      char line[120];
      std::snprintf(line, sizeof line,
                    "Error in C3DLow::ApplyFixedFunctionSkinning : bone %u of %d\n",
                    boneIndices[i], boneCount);
      debugText(line);
      return 0;
    }
  }
  if (l.caps.MaxVertexBlendMatrices < 2) l.device->SetSoftwareVertexProcessing(1);
  sendMatrix(gfx::worldMatrix(0), bones[boneIndices[0]]);
  if (used == 2) {
    sendMatrix(gfx::worldMatrix(1), bones[boneIndices[1]]);
    // One stored weight blends two matrices, the second taking the remainder up to 1.
    l.device->SetRenderState(gfx::D3DRS_VERTEXBLEND, gfx::D3DVBF_1WEIGHTS);
  }
  return 1;
}

// Repeats the guard of ApplyFixedFunctionSkinning, so the bone fields must stay set until this
// call or vertex blending is left on.
void C3DLow::EndFixedFunctionSkinning() {
  Local& l = *local_;
  if (!l.device || !bones || boneIndexCount == 0) return;
  l.device->SetRenderState(gfx::D3DRS_VERTEXBLEND, 0);
  if (l.caps.MaxVertexBlendMatrices < uint32_t(boneIndexCount)) {
    l.device->SetSoftwareVertexProcessing(0);
  }
}
