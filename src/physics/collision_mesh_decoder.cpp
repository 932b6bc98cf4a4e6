/*
 * Decodes four versions of collision mesh bytes into one vertex list and one triangle list. The
 * version word selects readBlocks for 1 to 3 or readChunks for 4, and both walk the file with one
 * Cursor and append to the same MeshArrays. Triangle indices in the file are local to a block or
 * vertex chunk, so each is shifted by the number of vertices stored before it. Errors travel up as
 * literal strings, with null for success.
 */
#include "physics/collision_mesh_decoder.h"

#include "platform/endian.h"

namespace {

constexpr float kCentimetre = 0.01f;
constexpr uint32_t kPositionBytes = 12;
constexpr uint32_t kVertexChunk = 4, kTriangleChunk = 5;

// A bounds-checked reader over the file.
class Cursor {
public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t left() const { return size_ - at_; }
  size_t at() const { return at_; }
  // Compares with the bytes left rather than adding to at_, so a huge request cannot wrap. skip(),
  // u32() and u32At() check nothing themselves: callers must ask here first.
  bool has(uint64_t bytes) const { return bytes <= left(); }
  const uint8_t* here() const { return data_ + at_; }
  // The offset counts from the start of the file, not from the cursor, which stays where it is.
  uint32_t u32At(size_t offset) const { return ReadU32LE(data_ + offset); }
  void skip(size_t bytes) { at_ += bytes; }
  uint32_t u32() {
    uint32_t v = ReadU32LE(here());
    at_ += 4;
    return v;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void appendVertex(MeshArrays& out, const uint8_t* record) {
  out.vertices.push_back(ReadF32LE(record) * kCentimetre);
  out.vertices.push_back(ReadF32LE(record + 4) * kCentimetre);
  out.vertices.push_back(ReadF32LE(record + 8) * kCentimetre);
}

// Sizes in bytes. They are 64-bit so that a count times a stride cannot wrap: 0x13B13B14 vertices
// of 52 bytes would come out as 16 in 32 bits.
struct BlockLayout {
  uint64_t header;
  uint64_t stride;
};

// The header and vertex stride of the block at the cursor, or an error.
const char* blockLayout(const Cursor& c, uint32_t version, BlockLayout& layout) {
  if (version == 1) layout = {56, 52};
  if (version == 2) layout = {52, 52};
  if (version != 3) return c.has(layout.header) ? nullptr : "block header beyond the end";
  // A version 3 block starts with its own header length; readBlocks has already checked that this
  // word is present.
  layout.header = c.u32At(c.at());
  if (layout.header == 56) {
    layout.stride = 44;
  } else {
    // The stride is the word at offset 60, so the header must reach byte 64 to hold it. A 56-byte
    // header has no such word and implies 44.
    if (layout.header < 64) return "version 3 header too short for its stride";
    if (!c.has(layout.header)) return "block header beyond the end";
    layout.stride = c.u32At(c.at() + 60);
  }
  if (!c.has(layout.header)) return "block header beyond the end";
  return layout.stride < kPositionBytes ? "vertex stride shorter than a position" : nullptr;
}

const char* readBlocks(Cursor& c, uint32_t version, MeshArrays& out) {
  while (c.left() > 0) {
    if (!c.has(4)) return "block cut short";
    // A zero word where a block would start ends the list, and bytes after it are ignored.
    if (c.u32At(c.at()) == 0) break;
    BlockLayout layout{};
    if (const char* error = blockLayout(c, version, layout)) return error;
    c.skip(layout.header);
    if (!c.has(4)) return "vertex count beyond the end";
    const uint64_t n = c.u32();
    // The extra 4 covers the triangle count behind the vertices, which is read below without a
    // check of its own.
    if (!c.has(n * layout.stride + 4)) return "vertices beyond the end";
    // Must be taken before this block's vertices are appended: with 8 already stored, local index
    // 3 becomes 11.
    const uint64_t first = out.vertices.size() / 3;
    out.vertices.reserve(out.vertices.size() + n * 3);
    for (uint64_t i = 0; i < n; ++i) {
      appendVertex(out, c.here());
      c.skip(layout.stride);
    }
    const uint64_t t = c.u32();
    if (!c.has(t * 12)) return "triangles beyond the end";
    out.triangles.reserve(out.triangles.size() + t * 3);
    for (uint64_t i = 0; i < t * 3; ++i) {
      const uint32_t index = c.u32();
      if (index >= n) return "triangle index beyond its block's vertices";
      out.triangles.push_back(int32_t(first + index));
    }
  }
  return nullptr;
}

// Carries the range of the last vertex chunk to the triangle chunks after it, whose indices count
// from there.
struct ChunkState {
  bool haveVertices = false;
  uint64_t first = 0;  // of the last vertex chunk
  uint64_t count = 0;
};

const char* readVertexChunk(const uint8_t* payload, uint64_t length, MeshArrays& out, ChunkState& st) {
  // The length includes the 8-byte chunk header while payload starts behind it, so the count and
  // flags end at byte 16 of the chunk.
  if (length < 16) return "vertex chunk too short";
  const uint64_t n = ReadU32LE(payload);
  const uint32_t flags = ReadU32LE(payload + 4);
  if (n == 0) return "vertex chunk without vertices";
  if (n > length - 16) return "vertex records beyond their chunk";
  // The record size is not stored but derived: a chunk of 112 bytes with 8 vertices gives (112 -
  // 16) / 8 = 12.
  const uint64_t record = (length - 16) / n;
  const bool positions = flags & 1;
  if (positions && record < kPositionBytes) return "vertex record shorter than a position";
  st = {true, out.vertices.size() / 3, n};
  if (!positions) {
    // Vertices without positions still take their places as zeros, so that triangle indices and
    // the offsets of later chunks hold.
    out.vertices.resize(out.vertices.size() + n * 3, 0.0f);
    return nullptr;
  }
  out.vertices.reserve(out.vertices.size() + n * 3);
  for (uint64_t i = 0; i < n; ++i) appendVertex(out, payload + 8 + i * record);
  return nullptr;
}

const char* readTriangleChunk(const uint8_t* payload, uint64_t length, MeshArrays& out, const ChunkState& st) {
  if (!st.haveVertices) return "triangles before any vertices";
  if (length < 12) return "triangle chunk too short";
  // The word counts indices, not triangles, and an incomplete last triangle is dropped: 37 gives
  // 12.
  const uint64_t triangles = ReadU32LE(payload) / 3;
  if (triangles * 6 > length - 12) return "triangles beyond their chunk";
  out.triangles.reserve(out.triangles.size() + triangles * 3);
  const uint8_t* at = payload + 4;
  for (uint64_t i = 0; i < triangles * 3; ++i, at += 2) {
    const uint32_t index = ReadU16LE(at);
    if (index >= st.count) return "triangle index beyond its vertex chunk";
    out.triangles.push_back(int32_t(st.first + index));
  }
  return nullptr;
}

const char* readChunks(Cursor& c, MeshArrays& out) {
  if (!c.has(4)) return "chunk count beyond the end";
  const uint64_t count = c.u32();
  if (!c.has(count * 8)) return "chunk table beyond the end";
  // The table's entries are not used; chunks are found by walking from one length to the next.
  c.skip(count * 8);
  ChunkState st;
  // A file that ends exactly between two chunks is accepted even when fewer than count were found.
  for (uint64_t i = 0; i < count && c.left() > 0; ++i) {
    if (!c.has(8)) return "chunk header cut short";
    const uint32_t type = c.u32At(c.at());
    const uint64_t length = c.u32At(c.at() + 4);
    if (length < 8) return "chunk shorter than its header";
    if (!c.has(length)) return "chunk beyond the end";
    const uint8_t* payload = c.here() + 8;
    const char* error = nullptr;
    // Other chunk types match neither line and are passed over by their length.
    if (type == kVertexChunk) error = readVertexChunk(payload, length, out, st);
    if (type == kTriangleChunk) error = readTriangleChunk(payload, length, out, st);
    if (error) return error;
    c.skip(length);
  }
  return nullptr;
}

}  // namespace

const char* decodeCollisionMesh(const uint8_t* data, size_t size, MeshArrays& out) {
  out = {};
  Cursor c(data, size);
  if (!c.has(8)) return "file shorter than its header";
  c.skip(4);  // the magic is not checked
  const uint32_t version = c.u32();
  if (version >= 1 && version <= 3) return readBlocks(c, version, out);
  if (version == 4) return readChunks(c, out);
  return "unknown version";
}
