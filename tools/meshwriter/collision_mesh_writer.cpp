/*
 * Builds collision-mesh files in memory, as byte vectors that grow from front to back. The small
 * put functions append little-endian values; putBlock uses them for the block layouts of versions
 * 1 to 3, and the chunk functions for version 4. Both write functions start from writeVersion,
 * which puts the magic and the version word first. Counts and lengths come from the data unless an
 * override is set, and an override changes the written number but not the data after it. The named
 * sample files at the end combine the cube and grid meshes with these writers.
 */
#include "tools/meshwriter/collision_mesh_writer.h"

#include <cstring>

namespace meshwriter {

namespace {

// Lowest byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void putFloat(Bytes& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(out, bits);
}
void putZeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// Makes the record exactly recordSize bytes. At 20, the 12 bytes of position are followed by 8
// zeros; at 8, the final resize cuts the z coordinate off again.
void putPoint(Bytes& out, const Point& p, size_t recordSize) {
  const size_t start = out.size();
  for (float c : p) putFloat(out, c);
  if (recordSize > 12) putZeros(out, recordSize - 12);
  out.resize(start + recordSize);
}

// The header is 56 bytes in version 1, 52 in version 2 and free in version 3. The point stride is
// 52 before version 3, 44 for a version 3 header of 56, and otherwise the block's own. In version
// 3 headerLength must be at least 4, because the first word is subtracted from it unsigned.
void putBlock(Bytes& out, uint32_t version, const Block& b) {
  uint32_t header = version == 1 ? 56 : version == 2 ? 52 : b.headerLength;
  uint32_t stride = version < 3 ? 52 : (b.headerLength == 56 ? 44 : b.stride);
  const size_t start = out.size();
  // Version 3 opens a block with its header length, the earlier ones with 1. Neither is zero,
  // which sets a block apart from the end mark.
  put32(out, version == 3 ? header : 1);
  putZeros(out, header - 4);
  // The stride occupies bytes 60 to 63, so it is recorded when the header reaches that far. A
  // shorter header leaves it out, though the points still use the stride chosen above.
  if (version == 3 && header >= 64) {
    const uint32_t s = b.stride;
    for (int i = 0; i < 4; ++i) out[start + 60 + size_t(i)] = uint8_t(s >> (8 * i));
  }
  put32(out, b.vertexCount.value_or(uint32_t(b.mesh.points.size())));
  for (const Point& p : b.mesh.points) putPoint(out, p, stride);
  put32(out, b.triangleCount.value_or(uint32_t(b.mesh.triangles.size())));
  for (const Triangle& t : b.mesh.triangles) {
    for (uint32_t i : t) put32(out, i);
  }
}

// Splits the quad along its a-c diagonal. Both triangles keep the winding of a, b, c, d, so the
// caller's corner order decides which way they face.
void addQuad(Mesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  m.triangles.push_back({a, b, c});
  m.triangles.push_back({a, c, d});
}

Mesh cube(float lo, float hi) {
  Mesh m;
  // The bits of the index choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Point 5 is
  // (hi, lo, hi). The quads below rely on this numbering.
  for (int i = 0; i < 8; ++i) m.points.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
  // Corners counter-clockwise seen from outside.
  addQuad(m, 0, 2, 3, 1);  // z = lo
  addQuad(m, 4, 5, 7, 6);  // z = hi
  addQuad(m, 0, 1, 5, 4);  // y = lo
  addQuad(m, 2, 6, 7, 3);  // y = hi
  addQuad(m, 0, 4, 6, 2);  // x = lo
  addQuad(m, 1, 3, 7, 5);  // x = hi
  return m;
}

}  // namespace

Bytes writeVersion(uint32_t version, const Bytes& rest) {
  Bytes out = {'H', 'V', 'R', 'N'};
  put32(out, version);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes write(const BlockFile& file) {
  Bytes out = writeVersion(file.version);
  for (const Block& b : file.blocks) putBlock(out, file.version, b);
  if (file.endMark) put32(out, 0);
  return out;
}

// The payload is the count, the flags, then the records. With bit 0 of the flags clear the records
// are zeros of the same size, so the payload length still agrees with the count.
Chunk vertexChunk(const std::vector<Point>& points, uint32_t flags, uint32_t recordSize,
                  std::optional<uint32_t> count) {
  Chunk c;
  c.type = 4;
  put32(c.payload, count.value_or(uint32_t(points.size())));
  put32(c.payload, flags);
  for (const Point& p : points) {
    if (flags & 1) {
      putPoint(c.payload, p, recordSize);
    } else {
      putZeros(c.payload, recordSize);
    }
  }
  return c;
}

Chunk triangleChunk(const std::vector<Triangle>& triangles, std::optional<uint32_t> indexCount) {
  Chunk c;
  c.type = 5;
  // Counts indices, not triangles: a cube's 12 triangles give 36.
  put32(c.payload, indexCount.value_or(uint32_t(triangles.size() * 3)));
  for (const Triangle& t : triangles) {
    // An index above 65535 loses its high bits here, so a mesh for this chunk may have at most
    // 65536 points.
    for (uint32_t i : t) put16(c.payload, uint16_t(i));
  }
  return c;
}

Bytes write(const ChunkFile& file) {
  Bytes out = writeVersion(4);
  put32(out, file.count.value_or(uint32_t(file.chunks.size())));
  // The directory has one 8-byte entry for each real chunk, even when the written count is
  // overridden.
  for (size_t i = 0; i < file.chunks.size(); ++i) {
    put32(out, uint32_t(i));  // directory entries: not read
    put32(out, 0);
  }
  for (const Chunk& c : file.chunks) {
    put32(out, c.type);
    // The length includes its own word and the type word: a payload of 4 bytes gives 12.
    put32(out, c.length.value_or(uint32_t(8 + c.payload.size())));
    out.insert(out.end(), c.payload.begin(), c.payload.end());
  }
  return out;
}

Mesh unitCube() { return cube(-50, 50); }
Mesh offsetCube() { return cube(0, 100); }

Mesh grid(uint32_t n) {
  Mesh m;
  for (uint32_t z = 0; z <= n; ++z) {
    for (uint32_t x = 0; x <= n; ++x) m.points.push_back({float(x) * 100, 0, float(z) * 100});
  }
  for (uint32_t z = 0; z < n; ++z) {
    for (uint32_t x = 0; x < n; ++x) {
      uint32_t a = z * (n + 1) + x;
      // Points run along x within a row, and rows are n + 1 apart. Going along z first and then
      // along x makes the quad face up; for n = 1 it is 0, 2, 3, 1.
      addQuad(m, a, a + n + 1, a + n + 2, a + 1);
    }
  }
  return m;
}

BlockFile blocks(uint32_t version, std::initializer_list<Mesh> meshes) {
  BlockFile f;
  f.version = version;
  for (const Mesh& m : meshes) {
    f.blocks.emplace_back();
    f.blocks.back().mesh = m;
  }
  return f;
}

Bytes unitCubeV1() { return write(blocks(1, {unitCube()})); }
Bytes offsetCubeV1() { return write(blocks(1, {offsetCube()})); }
Bytes twoBlocksV1() { return write(blocks(1, {unitCube(), offsetCube()})); }
Bytes unitCubeV2() { return write(blocks(2, {unitCube()})); }

Bytes unitCubeV3(uint32_t headerLength) {
  BlockFile f = blocks(3, {unitCube()});
  f.blocks[0].headerLength = headerLength;
  return write(f);
}

Bytes twoVertexChunksV4() {
  const Mesh first = offsetCube(), second = unitCube();
  ChunkFile f;
  Chunk unknown;
  unknown.type = 7;
  unknown.payload = {1, 2, 3, 4};
  // The index chunk belongs to the second vertex chunk. The two vertex chunks differ in record
  // size, 16 by default and 20, and a chunk of another type stands between them.
  f.chunks = {vertexChunk(first.points), unknown, vertexChunk(second.points, 1, 20), triangleChunk(second.triangles)};
  return write(f);
}

Bytes noPositionsV4() {
  const Mesh m = unitCube();
  ChunkFile f;
  f.chunks = {vertexChunk(m.points, 0, 12), triangleChunk(m.triangles)};
  return write(f);
}

Bytes largeV4(uint32_t triangles) {
  // Grids of 180 x 180 quads: 32761 points, 64800 triangles per pair of chunks.
  const Mesh tile = grid(180);
  ChunkFile f;
  // Adds whole tiles until the request is met: 1 gives 64800 triangles, 100000 gives 129600, and 0
  // gives a file without chunks.
  for (uint32_t made = 0; made < triangles; made += uint32_t(tile.triangles.size())) {
    f.chunks.push_back(vertexChunk(tile.points, 1, 12));
    f.chunks.push_back(triangleChunk(tile.triangles));
  }
  return write(f);
}

}  // namespace meshwriter
