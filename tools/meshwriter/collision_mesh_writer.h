#pragma once
// A writer of collision-mesh files for tests, benchmarks and the fuzz corpus, written
// from the file layout alone (the engine only reads these files). Every count, length
// and stride it writes can be set by hand, so that it also writes broken files.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace meshwriter {

using Bytes = std::vector<uint8_t>;
using Point = std::array<float, 3>;  // centimetres
using Triangle = std::array<uint32_t, 3>;

struct Mesh {
  std::vector<Point> points;
  std::vector<Triangle> triangles;
};

// Versions 1 to 3: blocks back to back.
struct Block {
  Mesh mesh;
  // Version 3: the header's length, and the stride written at offset 60 when it is
  // not 56 (stride 44 then).
  uint32_t headerLength = 64;
  uint32_t stride = 48;
  // Written instead of the true counts when set.
  std::optional<uint32_t> vertexCount, triangleCount;
};
struct BlockFile {
  uint32_t version = 1;
  std::vector<Block> blocks;
  bool endMark = true;  // a zero word after the last block
};
Bytes write(const BlockFile& file);
// One block per mesh, the other fields as declared.
BlockFile blocks(uint32_t version, std::initializer_list<Mesh> meshes);

// Version 4: a chunk table.
struct Chunk {
  uint32_t type = 0;
  Bytes payload;
  std::optional<uint32_t> length;  // written instead of 8 + payload size
};
// Vertex records of recordSize bytes (positions first when flags bit 0 is set).
Chunk vertexChunk(const std::vector<Point>& points, uint32_t flags = 1, uint32_t recordSize = 16,
                  std::optional<uint32_t> count = {});
// 16-bit indices.
Chunk triangleChunk(const std::vector<Triangle>& triangles, std::optional<uint32_t> indexCount = {});
struct ChunkFile {
  std::vector<Chunk> chunks;
  std::optional<uint32_t> count;  // written instead of the number of chunks
};
Bytes write(const ChunkFile& file);
Bytes writeVersion(uint32_t version, const Bytes& rest = {});

// Meshes. Cubes are closed, their triangles facing out.
Mesh unitCube();                 // -50..50 cm
Mesh offsetCube();               // 0..100 cm
// n x n quads of 1 m on the ground plane, facing up (open).
Mesh grid(uint32_t n);

// The files the tests and the fuzz corpus start from.
Bytes unitCubeV1();
Bytes offsetCubeV1();
Bytes twoBlocksV1();             // the unit cube, then the offset cube
Bytes unitCubeV2();
Bytes unitCubeV3(uint32_t headerLength);  // 56 (stride 44) or 64 (stride from offset 60)
Bytes twoVertexChunksV4();      // the offset cube's points, then the unit cube's with its triangles
Bytes noPositionsV4();          // flags bit 0 clear
// A v4 file of about `triangles` triangles in vertex chunks of at most 65536 points.
Bytes largeV4(uint32_t triangles);

}  // namespace meshwriter
