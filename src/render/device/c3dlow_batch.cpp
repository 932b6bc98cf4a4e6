/*
 * Gathers many small vertex writes into dynamic vertex buffers and draws them together, as plain
 * batches (triangles, quads, strips, points) or as batches of indexed arrays. A plain batch runs
 * from BeginBatch through SetBatchPrimitive, reservations and EndBatchPrimitive to EndBatch:
 * vertices go straight into a locked range, and FlushBatch unlocks it, draws once per material
 * pass and restarts the count. Indexed batches copy the caller's arrays into a vertex range and an
 * index range and rebase the indices. Both forms share batch.current, so one has to end before the
 * other begins.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/gfx/device.h"
#include "render/device/batch.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"
#include "render/device/material_services.h"

namespace bf = buffer_flags;

namespace {

constexpr uint32_t kMarker = 0x7FBADBADu;

// A vertex counts as unwritten while its whole 4-byte words still hold the marker; one changed
// word is enough to clear it. Bytes after the last whole word are not looked at (stride 10 tests
// bytes 0 to 7), and a stride under 4 gives false.
bool marked(const uint8_t* vertex, uint32_t stride) {
  for (uint32_t i = 0; i + 4 <= stride; i += 4) {
    if (std::memcmp(vertex + i, &kMarker, 4) != 0) return false;
  }
  return stride >= 4;
}

}  // namespace

// Fills the same whole words that marked() compares, so the two loops must keep the same step and
// bound.
void BatchRange::mark(uint8_t* at, size_t bytes) {
  for (size_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(at + i, &kMarker, 4);
}

// Vertices v to v+3 become the triangles (v, v+1, v+3) and (v+1, v+2, v+3): for v = 4 the indices
// are 4 5 7 5 6 7. Numbering starts at 0 because DrawBatch passes the batch's first vertex as the
// base, so one buffer serves a batch at any position.
void C3DLow::CreateQuadIndexBuffer() {
  BatchState& b = local_->batch;
  b.quadIndices = CreateIndexBuffer(BatchState::kQuadIndexTriangles, bf::kWriteOnly);
  void* p = nullptr;
  if (!b.quadIndices || !b.quadIndices->Lock(0, BatchState::kQuadIndices, &p, 0)) return;
  auto* at = static_cast<uint16_t*>(p);
  for (uint16_t v = 0; v < BatchState::kQuadIndices / 6 * 4; v += 4) {
    const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 1),
                              uint16_t(v + 2), uint16_t(v + 3)};
    at = std::copy(quad, quad + 6, at);
  }
  b.quadIndices->Unlock();
}

VertexBuffer* C3DLow::batchBuffer(uint32_t vdf) {
  BatchState& b = local_->batch;
  for (int i = 0; i < b.bufferCount; ++i) {
    if (b.buffers[i]->vdf == vdf) return b.buffers[i];
  }
  // The new buffer is made before an old one is deleted, so a failed creation leaves the cache as
  // it was.
  VertexBuffer* vb = CreateVertexBuffer(BatchState::kVertices, vdf, bf::kDynamic);
  if (!vb) return nullptr;
  // A full cache gives up its newest entry (no batch is open while one begins).
  if (b.bufferCount == BatchState::kMaxBuffers) delete b.buffers[--b.bufferCount];
  b.buffers[b.bufferCount++] = vb;
  return vb;
}

void C3DLow::bindBatch(uint32_t vdf, IndexBuffer* indices, RenderMaterial* material,
                       int resetShaders) {
  Local& l = *local_;
  // When no buffer can be had, current stays null. The methods that add vertices test for that, so
  // an unbound batch takes nothing in.
  l.batch.current = batchBuffer(vdf);
  if (!l.batch.current) return;
  // Range arithmetic counts vertices in this stride, so it has to change together with current.
  l.batch.range.stride = l.batch.current->stride;
  SetVertexDeclaration(vdf);
  l.device->SetStreamSource(0, static_cast<gfx::VertexBuffer*>(l.batch.current->device), 0,
                            l.batch.current->stride);
  l.device->SetIndices(indices ? static_cast<gfx::IndexBuffer*>(indices->device) : nullptr);
  // Without a material, drawThroughPasses starts no pass, so shaders left by earlier drawing would
  // stay bound unless cleared here.
  if (!material && resetShaders) {
    l.device->SetVertexShader(nullptr);
    l.device->SetPixelShader(nullptr);
  }
}

void C3DLow::BeginBatch(RenderMaterial* material, uint32_t vdf, int resetShaders) {
  Local& l = *local_;
  if (!l.device) return;
  BatchState& b = l.batch;
  b.material = material;
  // DrawBatch draws nothing for kNone, so SetBatchPrimitive must come before vertices are added.
  b.kind = batch_kind::kNone;
  b.count = 0;
  dirtyBits = 0;
  bindBatch(vdf, b.quadIndices, material, resetShaders);
}

void C3DLow::SetBatchPrimitive(int kind, int32_t expected, int32_t refill) {
  BatchState& b = local_->batch;
  // DrawBatch reads b.kind, so vertices gathered under the old kind have to be drawn before it
  // changes. With the same kind the batch goes on growing.
  if (b.kind != kind) FlushBatch();
  b.kind = kind;
  // Used when the next range is opened; one already locked keeps its size.
  b.range.expected = expected;
  b.range.refill = refill;
}

void C3DLow::closeBatchRange() {
  BatchState& b = local_->batch;
  BatchRange& r = b.range;
  if (!r.write) return;
  // The distance write has moved gives the vertices taken: 96 bytes at stride 24 are 4.
  int32_t taken = int32_t((r.write - r.start) / r.stride);
  // This reads through the locked pointer, so it must come before Unlock. The search stops at the
  // first unwritten vertex, and the flag stays set across ranges until FlushBatch reports it.
  if (r.markReserved) {
    for (int32_t i = 0; i < taken && !b.unwritten; ++i) {
      b.unwritten = marked(r.start + size_t(i) * r.stride, r.stride);
    }
  }
  b.current->Unlock();
  b.count += taken;
  r.write = r.end = r.start = nullptr;
}

bool C3DLow::openBatchRange(int32_t n) {
  BatchState& b = local_->batch;
  BatchRange& r = b.range;
  if (r.write) {
    // Must be read before closeBatchRange clears the pointers. With 100 vertices locked and 60
    // taken, the next range would start 40 vertices too late for a single run; a range used to its
    // end leaves no such hole, and the batch can continue.
    bool unused = r.write < r.end;
    closeBatchRange();
    // The next range does not follow the gathered vertices.
    if (unused) FlushBatch();
  }
  VertexBuffer& vb = *b.current;
  // Locks the larger of the request and the expected count, so expected 100 and n 4 lock 100 and
  // later reservations can share the range.
  int32_t size = std::min(vb.vertexCount(), std::max(n, r.expected));
  // A batch is drawn as one run from b.first, so what is gathered is drawn before an append that
  // does not fit behind it.
  if (vb.appendPosition + size > vb.vertexCount()) FlushBatch();
  void* p = nullptr;
  if (!vb.LockAppend(size, &p, 0)) return false;
  // Later ranges extend the same run, so the start comes from the first one.
  if (b.count == 0) b.first = vb.lastAppendStart();
  r.write = r.start = static_cast<uint8_t*>(p);
  r.end = r.write + size_t(size) * r.stride;
  return true;
}

void* C3DLow::reserveInNewRange(int32_t n) {
  // Batch buffers are created with kVertices vertices. A larger n would be cut down by the min in
  // openBatchRange, and take would then run past the range.
  if (n <= 0 || n > BatchState::kVertices || !local_->batch.current || !openBatchRange(n)) {
    return nullptr;
  }
  return batchRange_->take(n);
}

void* C3DLow::AddBatchVertices(const void* vertices, int32_t n, uint32_t vertexSize) {
  BatchState& b = local_->batch;
  if (!b.current) return nullptr;
  uint32_t stride = b.range.stride;
  // Copying with another vertex size would misplace the data, so the call is refused. The message
  // appears once per vertex format, because reportedSizes remembers those already named.
  if (vertexSize != stride) {
    uint32_t vdf = b.current->vdf;
    if (std::find(b.reportedSizes.begin(), b.reportedSizes.end(), vdf) == b.reportedSizes.end()) {
      b.reportedSizes.push_back(vdf);
      char line[160];
      std::snprintf(line, sizeof line,
                    "Error in C3DLow::AddBatchVertices : vertices of %u bytes into VDF 0x%x "
                    "(stride %u)\n",
                    vertexSize, vdf, stride);
      debugText(line);
    }
    return nullptr;
  }
  void* p = ReserveVertices(n);
  if (p) std::memcpy(p, vertices, size_t(n) * stride);
  return p;
}

void C3DLow::EndBatchPrimitive() {
  BatchState& b = local_->batch;
  b.range.expected = 0;
  // Two strips in one draw would be joined by stray triangles, so a strip is drawn as soon as it
  // ends. The other kinds can wait and share a draw with the next primitive.
  if (b.kind == batch_kind::kStrip) FlushBatch();
}

void C3DLow::DrawBatch() {
  BatchState& b = local_->batch;
  gfx::Device& d = *local_->device;
  // Vertices short of a whole primitive are dropped: 10 vertices give 3 list triangles, or 2 quads
  // (8 vertices, 4 triangles), or a strip of 8 triangles.
  uint32_t n = static_cast<uint32_t>(b.count);
  commitConstants();
  switch (b.kind) {
    case batch_kind::kTriangles:
      if (n >= 3) d.DrawPrimitive(gfx::D3DPT_TRIANGLELIST, b.first, n / 3);
      break;
    case batch_kind::kQuads:
      // Whole quads only: a partial one would name vertices past the range.
      if (n >= 4) d.DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, b.first, 0, n / 4 * 4, 0, n / 4 * 2);
      break;
    case batch_kind::kStrip:
      if (n >= 3) d.DrawPrimitive(gfx::D3DPT_TRIANGLESTRIP, b.first, n - 2);
      break;
    case batch_kind::kPoints: d.DrawPrimitive(gfx::D3DPT_POINTLIST, b.first, n); break;
    default: break;
  }
}

namespace {

// A batch's draw, once per pass of its material or once without one.
template <class Draw>
void drawThroughPasses(MaterialServices& materials, RenderMaterial* material, Draw draw) {
  if (!material) {
    draw();
    return;
  }
  // With zero passes nothing is drawn, but EndMaterial still runs to match BeginMaterial.
  int passes = materials.BeginMaterial(material, 0);
  for (int pass = 0; pass < passes; ++pass) {
    materials.BeginMaterialPass(material, pass);
    draw();
  }
  materials.EndMaterial(material);
}

}  // namespace

void C3DLow::FlushBatch() {
  BatchState& b = local_->batch;
  // Nothing is counted and nothing is taken from the open range, so it stays locked and can still
  // be filled.
  if (b.count == 0 && b.range.write == b.range.start) return;
  // Comes before the draw because it adds the open range to the count and unlocks the buffer the
  // device is about to read.
  closeBatchRange();
  drawThroughPasses(materialServices(), b.material, [this] { DrawBatch(); });
  b.count = 0;
  if (b.unwritten) {
    b.unwritten = false;
    debugText("Error in C3DLow::FlushBatch : vertices reserved but not written (stride mismatch?)\n");
  }
}

void C3DLow::EndBatch() {
  FlushBatch();
  BatchState& b = local_->batch;
  // FlushBatch leaves an untouched range locked, so it is closed here, while current still points
  // at the buffer to unlock.
  closeBatchRange();
  b.kind = batch_kind::kNone;
  b.material = nullptr;
  b.current = nullptr;
}

// Indexed batches.

void C3DLow::BeginIndexedBatch(RenderMaterial* material, uint32_t vdf, int resetShaders) {
  Local& l = *local_;
  if (!l.device) return;
  IndexedBatchState& ib = l.indexedBatch;
  ib.material = material;
  // The reserve sizes are not reset: they hold until ReserveIndexedBatch sets new ones or
  // FlushIndexedBatch zeroes them.
  ib.vertexCount = ib.indexCount = ib.vertexOffset = 0;
  bindBatch(vdf, ib.buffer, material, resetShaders);
}

// Call this with no range locked: the pointers are cleared without Unlock, and closeIndexedRanges
// knows a lock by its non-null pointer.
void C3DLow::ReserveIndexedBatch(int32_t indices, int32_t vertices) {
  IndexedBatchState& ib = local_->indexedBatch;
  ib.indexReserve = indices;
  ib.vertexReserve = vertices;
  ib.vertices = nullptr;
  ib.indices = nullptr;
  ib.verticesLeft = ib.indicesLeft = 0;
}

void C3DLow::closeIndexedRanges() {
  IndexedBatchState& ib = local_->indexedBatch;
  if (ib.vertices) local_->batch.current->Unlock();
  if (ib.indices) ib.buffer->Unlock();
  ib.vertices = nullptr;
  ib.indices = nullptr;
  ib.verticesLeft = ib.indicesLeft = 0;
}

// Provides room in both ranges for one call's arrays. On false one range may still be locked, so
// the caller closes both.
bool C3DLow::openIndexedRanges(int32_t indexCount, int32_t vertexCount) {
  IndexedBatchState& ib = local_->indexedBatch;
  VertexBuffer& vb = *local_->batch.current;
  IndexBuffer& buffer = *ib.buffer;
  bool vertexFits = ib.vertices && ib.verticesLeft >= vertexCount;
  bool indexFits = ib.indices && ib.indicesLeft >= indexCount;
  if (vertexFits && indexFits) return true;
  // Indices are drawn as one run: a new index range may not leave unused ones behind.
  bool indexGap = !indexFits && ib.indices;
  bool full = (!vertexFits && vb.appendPosition + vertexCount > vb.vertexCount()) ||
              (!indexFits && buffer.appendPosition + indexCount > buffer.indexCount());
  if (full || indexGap) {
    DrawIndexedBatch();
    if (full) buffer.Rewind();
    // DrawIndexedBatch has unlocked both ranges, so even one that had room must be opened again.
    vertexFits = indexFits = false;
  }
  void* p = nullptr;
  if (!vertexFits) {
    if (ib.vertices) vb.Unlock();
    ib.vertices = nullptr;
    int32_t space = vb.vertexCount() - vb.appendPosition;
    if (space < vertexCount) space = vb.vertexCount();
    // Takes the reserve if it fits, otherwise the space left, but not less than the request: with
    // 100 left, a reserve of 300 and a request of 50, it locks 100.
    int32_t size = std::max(vertexCount, std::min(ib.vertexReserve, space));
    if (!vb.LockAppend(size, &p, 0)) return false;
    if (ib.vertexCount == 0) ib.firstVertex = vb.lastAppendStart();
    // Unused vertices between ranges do no harm, since the offset steps over them: a batch
    // starting at 100 whose next range starts at 160 goes on at offset 60.
    ib.vertexOffset = vb.lastAppendStart() - ib.firstVertex;
    ib.vertices = static_cast<uint8_t*>(p);
    ib.verticesLeft = size;
  }
  if (!indexFits) {
    int32_t space = buffer.indexCount() - buffer.appendPosition;
    if (space < indexCount) space = buffer.indexCount();
    int32_t size = std::max(indexCount, std::min(ib.indexReserve, space));
    if (!buffer.LockAppend(size, &p, 0)) return false;
    if (ib.indexCount == 0) ib.firstIndex = buffer.lastAppendStart();
    ib.indices = static_cast<uint16_t*>(p);
    ib.indicesLeft = size;
  }
  return true;
}

void C3DLow::DrawIndexedArrays(const uint16_t* indices, int32_t indexCount, const void* vertices,
                               int32_t vertexCount) {
  IndexedBatchState& ib = local_->indexedBatch;
  VertexBuffer* vb = local_->batch.current;
  if (!vb || !ib.buffer || indexCount <= 0 || vertexCount <= 0) return;
  const uint16_t* end = indices + indexCount;
  // After rebasing, an index at or past vertexCount would reach another call's vertices, so the
  // whole call is skipped.
  bool outside = vertexCount > BatchState::kVertices || indexCount > IndexedBatchState::kIndices ||
                 std::any_of(indices, end, [&](uint16_t i) { return i >= vertexCount; });
  if (outside) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Error in C3DLow::DrawIndexedArrays : %d indices into %d vertices skipped\n",
                  indexCount, vertexCount);
    debugText(line);
    return;
  }
  if (!openIndexedRanges(indexCount, vertexCount)) {
    closeIndexedRanges();
    return;
  }
  // No vertex size is passed in, so the caller's vertices must already have the bound buffer's
  // stride.
  std::memcpy(ib.vertices, vertices, size_t(vertexCount) * vb->stride);
  uint16_t offset = static_cast<uint16_t>(ib.vertexOffset);
  // Indices become relative to the batch's first vertex: at offset 4, the triangle 0 1 2 is stored
  // as 4 5 6.
  std::transform(indices, end, ib.indices, [offset](uint16_t i) { return uint16_t(i + offset); });
  ib.vertices += size_t(vertexCount) * vb->stride;
  ib.verticesLeft -= vertexCount;
  ib.indices += indexCount;
  ib.indicesLeft -= indexCount;
  ib.vertexOffset += vertexCount;
  // Taken from the offset rather than summed, so the span given to the draw also covers vertices
  // skipped between ranges.
  ib.vertexCount = ib.vertexOffset;
  ib.indexCount += indexCount;
  if (ib.verticesLeft == 0) {
    vb->Unlock();
    ib.vertices = nullptr;
  }
  // An index range used up exactly is forgotten here, so openIndexedRanges sees no gap and the
  // next range can extend the same draw.
  if (ib.indicesLeft == 0) {
    ib.buffer->Unlock();
    ib.indices = nullptr;
  }
}

void C3DLow::DrawIndexedBatch() {
  IndexedBatchState& ib = local_->indexedBatch;
  if (ib.vertexCount == 0) return;
  // Both buffers are unlocked before the device reads them; the counts used below are untouched by
  // this.
  closeIndexedRanges();
  drawThroughPasses(materialServices(), ib.material, [&] {
    commitConstants();
    local_->device->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, ib.firstVertex, 0, ib.vertexCount, ib.firstIndex,
                                         ib.indexCount / 3);
  });
  ib.vertexCount = ib.indexCount = ib.vertexOffset = 0;
}

void C3DLow::FlushIndexedBatch() {
  IndexedBatchState& ib = local_->indexedBatch;
  // With zero reserves, later calls lock just what they need. The batch stays open, as current and
  // the material are kept.
  ib.indexReserve = ib.vertexReserve = 0;
  DrawIndexedBatch();
}

void C3DLow::EndIndexedBatch() {
  DrawIndexedBatch();
  // DrawIndexedBatch returns before closing anything when the batch is empty, so the ranges are
  // closed here while current is still set.
  closeIndexedRanges();
  local_->indexedBatch.material = nullptr;
  local_->batch.current = nullptr;
}
