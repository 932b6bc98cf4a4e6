#pragma once
#include <cstdint>
#include <vector>

#include "render/device/batch_range.h"
#include "render/device/buffers.h"
#include "render/device/vertex_decl.h"

class RenderMaterial;

// A mesh part as the mesh code hands it to C3DLow::DrawMesh: triangle lists from a
// stream-0 buffer (and an optional stream-1 buffer), indexed or not. The base vertex
// is added to the stream-0 buffer's append position.
struct DrawBuffer {
  VertexBuffer* stream0 = nullptr;
  VertexBuffer* stream1 = nullptr;
  VertexDeclCache::Entry* declaration = nullptr;
  IndexBuffer* indices = nullptr;
  uint16_t vertexCount = 0;
  uint16_t primitiveCount = 0;
  int16_t baseVertex = 0;
  int16_t startIndex = 0;
};

// Primitive kinds of an immediate-mode batch.
namespace batch_kind {
constexpr int kNone = 0;
constexpr int kTriangles = 1;
constexpr int kQuads = 2;
constexpr int kStrip = 3;
constexpr int kPoints = 4;
}  // namespace batch_kind

// Immediate-mode batches: vertices written straight into a locked range of one of
// the dynamic batch vertex buffers (one per VDF), drawn when the batch is flushed.
struct BatchState {
  static constexpr int kVertices = 1024;
  static constexpr int kMaxBuffers = 32;
  // Quads through the shared index buffer: 2048 of them, 6 indices each.
  static constexpr int kQuadIndexTriangles = 12288;
  static constexpr int kQuadIndices = 12288;

  RenderMaterial* material = nullptr;
  int kind = batch_kind::kNone;
  // Vertices taken from the open range count towards `count` when it is closed.
  BatchRange range;
  IndexBuffer* quadIndices = nullptr;
  int32_t count = 0;
  int32_t first = 0;
  VertexBuffer* buffers[kMaxBuffers] = {};
  int32_t bufferCount = 0;
  VertexBuffer* current = nullptr;
  // Test builds: whether a reserved vertex was left unwritten.
  bool unwritten = false;
  // The VDFs of refused AddBatchVertices sizes, reported once each.
  std::vector<uint32_t> reportedSizes;
};

// Indexed batches: caller arrays copied into the batch vertex buffer and a dynamic
// index buffer of 3072 triangles.
struct IndexedBatchState {
  static constexpr int kTriangles = 3072;
  static constexpr int kIndices = 3 * kTriangles;

  RenderMaterial* material = nullptr;
  uint8_t* vertices = nullptr;
  uint16_t* indices = nullptr;
  int32_t verticesLeft = 0;
  int32_t indicesLeft = 0;
  int32_t vertexReserve = 0;
  int32_t indexReserve = 0;
  int32_t vertexOffset = 0;
  int32_t vertexCount = 0;
  int32_t indexCount = 0;
  int32_t firstIndex = 0;
  int32_t firstVertex = 0;
  IndexBuffer* buffer = nullptr;
};
