/*
 * Splits a game object's map data into tagged chunks and decodes the collision, polygon and
 * map-info payloads. nextObjectChunk walks the data by advancing the caller's offset; each chunk
 * it yields can then go to the decoder for its tag. The mesh and polygon decoders check stored
 * counts against the payload before they allocate, and fill a local result first, so a refused
 * chunk leaves the output empty.
 */
#include "game/game_object_chunks.h"

#include <cstring>

#include "platform/endian.h"
#include "render/device/vdf.h"

namespace {

constexpr uint64_t kChunkHeader = 8;
constexpr uint32_t kPolyVertexSize = 56;

// The bytes of a payload, read front to back; a read past the end fails and reads 0.
class Cursor {
public:
  Cursor(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  // Needs at_ to stay within size_, or the subtraction would wrap. The 64-bit argument lets
  // callers pass products of stored counts uncut.
  bool has(uint64_t bytes) const { return bytes <= uint64_t(size_) - at_; }
  uint32_t u32() { return has(4) ? ReadU32LE(take(4)) : fail(); }
  uint32_t u16() { return has(2) ? ReadU16LE(take(2)) : fail(); }
  // Does no check of its own: callers must have asked has() for the same bytes.
  const uint8_t* take(uint64_t bytes) {
    const uint8_t* p = data_ + at_;
    at_ += uint32_t(bytes);
    return p;
  }
  void skip(uint64_t bytes) { at_ = has(bytes) ? at_ + uint32_t(bytes) : size_; }
  uint64_t left() const { return uint64_t(size_) - at_; }

private:
  uint32_t fail() {
    // Moving to the end makes the following reads fail too, so a short payload yields zeros
    // instead of misaligned values.
    at_ = size_;
    return 0;
  }
  const uint8_t* data_;
  uint32_t size_;
  uint32_t at_ = 0;
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[4];
  WriteU32LE(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}

bool refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// The bytes of one stored triangle and of one index.
struct MeshLayout {
  uint32_t triangleBytes;
  uint32_t indexBytes;
};
bool meshLayout(const ObjectChunk& chunk, MeshLayout* layout) {
  if (chunk.is("PHYS")) *layout = {28, 4};
  else if (chunk.is("PHY2")) *layout = {16, 4};
  else if (chunk.is("PHY3")) *layout = {10, 2};
  else return false;
  return true;
}

uint32_t groupVertexSize(bool flexible, uint32_t format) { return flexible ? VDFStride(format) : kPolyVertexSize; }

}  // namespace

bool ObjectChunk::is(const char* name) const { return std::memcmp(tag, name, 4) == 0; }

bool nextObjectChunk(const uint8_t* data, uint64_t length, uint64_t& at, ObjectChunk& out, bool* cut) {
  if (cut) *cut = false;
  // A header with nothing after it ends the walk as well, so an empty chunk at the very end is not
  // reported.
  if (!data || at + kChunkHeader >= length) return false;
  std::memcpy(out.tag, data + at, 4);
  uint64_t size = ReadU32LE(data + at + 4);
  const uint64_t left = length - at - kChunkHeader;
  // Eight zero bytes stand for a chunk that runs on, less 12 bytes from the header's start. With
  // length 100 and at 20 the size is 68, at becomes 96, and the next call stops.
  if (size == 0 && ReadU32LE(data + at) == 0) {
    std::memcpy(out.tag, "RSD", 4);
    size = length - at >= 12 ? length - at - 12 : 0;
  }
  if (size > left) {
    size = left;
    if (cut) *cut = true;
  }
  out.payload = data + at + kChunkHeader;
  out.size = uint32_t(size);
  at += kChunkHeader + size;
  return true;
}

bool collisionTriangleCount(const ObjectChunk& chunk, uint32_t* count) {
  if (chunk.size < 4) return false;
  *count = ReadU32LE(chunk.payload);
  return true;
}

bool decodeCollisionMesh(const ObjectChunk& chunk, CollisionArrays& out, std::string* why) {
  out = CollisionArrays{};
  MeshLayout layout;
  if (!meshLayout(chunk, &layout)) return refuse(why, "not a collision mesh");
  Cursor in(chunk.payload, chunk.size);
  const uint64_t triangles = in.u32();
  // The extra 4 bytes are the vertex count that follows the triangles, so reading it later cannot
  // fail.
  if (!in.has(triangles * layout.triangleBytes + 4)) return refuse(why, "the triangles run past the chunk");
  CollisionArrays mesh;
  mesh.triangleCount = uint32_t(triangles);
  mesh.materials.resize(triangles);
  mesh.indices.resize(triangles * 3);
  for (uint64_t t = 0; t < triangles; ++t) {
    mesh.materials[t] = in.u32();
    for (int k = 0; k < 3; ++k) mesh.indices[t * 3 + k] = layout.indexBytes == 2 ? in.u16() : in.u32();
    // Only PHYS has bytes left over here: 28 - 4 - 12 = 12. PHY2 gives 16 - 4 - 12 = 0 and PHY3
    // gives 10 - 4 - 6 = 0.
    in.skip(layout.triangleBytes - 4 - 3 * layout.indexBytes);
  }
  const uint64_t vertices = in.u32();
  if (!in.has(vertices * 12)) return refuse(why, "the vertices run past the chunk");
  mesh.vertexCount = uint32_t(vertices);
  // Four floats a vertex, though three are stored; the fourth keeps the 0 from resize.
  mesh.vertices.resize(vertices * 4);
  for (uint64_t v = 0; v < vertices; ++v) {
    for (int k = 0; k < 3; ++k) mesh.vertices[v * 4 + k] = ReadF32LE(in.take(4));
  }
  for (uint32_t index : mesh.indices) {
    if (index >= vertices) return refuse(why, "a triangle names a vertex past the vertex count");
  }
  out = std::move(mesh);
  return true;
}

bool decodePolygonGroups(const ObjectChunk& chunk, PolygonBlock& out, std::string* why) {
  out = PolygonBlock{};
  const bool flexible = chunk.is("POL4") || chunk.is("POL5");
  const uint32_t indexBytes = chunk.is("POL5") ? 2 : 4;
  if (!flexible && !chunk.is("POLY")) return refuse(why, "not a polygon chunk");
  Cursor in(chunk.payload, chunk.size);
  in.u32();
  const uint32_t groups = in.u32();
  // A payload too short for the group count reads it as 0 and so also succeeds, with an empty
  // block.
  if (!in.has(0) || groups == 0) {
    out.format = flexible ? 1 : 0;
    return true;
  }
  // First pass: every group as stored, and the size of the block.
  uint64_t blockSize = 0;
  // A copy of the cursor, so that the second pass still starts at the first group.
  Cursor scan = in;
  for (uint32_t g = 0; g < groups; ++g) {
    if (!scan.has(flexible ? 16 : 12)) return refuse(why, "a group header runs past the chunk");
    scan.u32();
    const uint64_t n = scan.u32();
    const uint64_t m = scan.u32();
    const uint32_t vertexSize = groupVertexSize(flexible, flexible ? scan.u32() : 0);
    if (vertexSize == 0) return refuse(why, "a vertex format of size 0");
    const uint64_t stored = n * vertexSize + m * 3 * indexBytes;
    if (!scan.has(stored)) return refuse(why, "a group runs past the chunk");
    scan.skip(stored);
    // Indexes take 4 bytes each in the block. A POL5 group with 4 vertices of 32 bytes and 2
    // triangles stores 128 + 12 bytes after its header and takes 16 + 128 + 24 = 168 here.
    blockSize += (flexible ? 16 : 12) + n * vertexSize + m * 12;
  }
  PolygonBlock block;
  block.format = flexible ? 1 : 0;
  block.groupCount = groups;
  block.data.reserve(blockSize);
  // Second pass: the copy, indexes widened.
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t value = in.u32();
    const uint32_t n = in.u32();
    const uint32_t m = in.u32();
    const uint32_t format = flexible ? in.u32() : 0;
    for (uint32_t word : {value, n, m}) put32(block.data, word);
    if (flexible) put32(block.data, format);
    const uint64_t vertexBytes = uint64_t(n) * groupVertexSize(flexible, format);
    // Unchecked reads are allowed in this pass because the first one measured every group.
    const uint8_t* vertices = in.take(vertexBytes);
    block.data.insert(block.data.end(), vertices, vertices + vertexBytes);
    for (uint64_t i = 0; i < uint64_t(m) * 3; ++i) put32(block.data, indexBytes == 2 ? in.u16() : in.u32());
  }
  out = std::move(block);
  return true;
}

bool decodeMapInfo(const ObjectChunk& chunk, int32_t (&out)[5]) {
  if (chunk.size != 20) return false;
  uint32_t m[5];
  for (int i = 0; i < 5; ++i) m[i] = ReadU32LE(chunk.payload + 4 * i);
  out[0] = int32_t(m[0]);
  // Subtracted as unsigned, so a larger third word wraps instead of overflowing: 5 and 8 give -3.
  out[1] = int32_t(m[1] - m[2]);
  out[2] = int32_t(m[2]);
  out[3] = int32_t(m[3]);
  out[4] = int32_t(m[4]);
  return true;
}
