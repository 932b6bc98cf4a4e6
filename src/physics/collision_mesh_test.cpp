/*
 * Tests the collision mesh loader on files that meshwriter builds in memory: valid ones in each
 * layout, unknown versions, single breaches of the layout and cuts at every length. One test goes
 * through named files with the WorldTest fixture instead. A refusal is seen as the captured fatal
 * text, which is the same for every cause, so the tables carry a label that tells the cases apart.
 * Expected numbers follow from cubes of 8 vertices and 12 triangles.
 */
#include "physics/collision_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "physics/physics_test_support.h"
#include "tools/meshwriter/collision_mesh_writer.h"

namespace {

using meshwriter::Bytes;
using physics::test::WorldTest;

const std::string kInvalid = "Fatal! Invalid mesh file:\r\n m.msh";

// Returns the fatal message of a load. A load that succeeds gives "(no fatal error)", so a file
// accepted by mistake fails the comparison with kInvalid.
std::string loadFailure(const Bytes& bytes) {
  return crvn::test::fatalText([&] {
    ShapeRecord record;
    LoadCollisionMeshBytes(bytes.data(), bytes.size(), "m.msh", record);
  });
}

MeshArrays load(const Bytes& bytes) {
  ShapeRecord record;
  LoadCollisionMeshBytes(bytes.data(), bytes.size(), "m.msh", record);
  return record.mesh;
}

struct ValidFile {
  const char* name;
  Bytes bytes;
  int vertices, triangles;
};

// The counts show what each layout adds up to: two blocks give 2 * 8 vertices and 2 * 12
// triangles, while the file with two vertex chunks has triangles for one cube only.
std::vector<ValidFile> validFiles() {
  return {{"v1 two blocks", meshwriter::twoBlocksV1(), 16, 24},
          {"v2", meshwriter::unitCubeV2(), 8, 12},
          {"v3 header 56", meshwriter::unitCubeV3(56), 8, 12},
          {"v3 header 64", meshwriter::unitCubeV3(64), 8, 12},
          {"v4 two vertex chunks", meshwriter::twoVertexChunksV4(), 16, 12},
          {"v4 without positions", meshwriter::noPositionsV4(), 8, 12}};
}

TEST(CollisionMesh, WriterFilesDecodeInEveryLayout) {
  for (const ValidFile& f : validFiles()) {
    MeshArrays m = load(f.bytes);
    EXPECT_EQ(m.vertexCount(), f.vertices) << f.name;
    EXPECT_EQ(m.triangleCount(), f.triangles) << f.name;
  }
  const meshwriter::Mesh cube = meshwriter::unitCube(), offset = meshwriter::offsetCube();
  // The second block's triangles index its own vertices through the offset.
  MeshArrays two = load(meshwriter::twoBlocksV1());
  // The first cube's 12 triangles fill entries 0 to 35 and its 8 vertices come first, so entry 36
  // + i must be the local index plus 8.
  for (size_t i = 0; i < offset.triangles.size() * 3; ++i) {
    EXPECT_EQ(two.triangles[36 + i], 8 + int32_t(offset.triangles[i / 3][i % 3]));
  }
  EXPECT_FLOAT_EQ(two.vertices[8 * 3 + 21], 1.0f);  // offset cube's far corner, in metres
  for (int headerLength : {56, 64}) {
    MeshArrays v3 = load(meshwriter::unitCubeV3(uint32_t(headerLength)));
    EXPECT_FLOAT_EQ(v3.vertices[0], -0.5f) << headerLength;
    // Value 23 is the z of vertex 7, the last one, where a wrong stride for either header length
    // would show.
    EXPECT_FLOAT_EQ(v3.vertices[23], 0.5f) << headerLength;
  }
  // Triangles count from the last vertex chunk; the unknown chunk between is skipped.
  MeshArrays chunks = load(meshwriter::twoVertexChunksV4());
  EXPECT_EQ(chunks.triangles[0], 8 + int32_t(cube.triangles[0][0]));
  // Vertex 8 belongs to the unit cube and vertex 7 to the offset cube, so the two chunks must have
  // been stored in file order.
  EXPECT_FLOAT_EQ(chunks.vertices[8 * 3], -0.5f);
  EXPECT_FLOAT_EQ(chunks.vertices[7 * 3], 1.0f);
  MeshArrays blank = load(meshwriter::noPositionsV4());
  EXPECT_TRUE(std::all_of(blank.vertices.begin(), blank.vertices.end(), [](float v) { return v == 0; }));
}

TEST(CollisionMesh, UnknownVersionsAreInvalid) {
  for (uint32_t version : {0u, 5u}) {
    Bytes file = meshwriter::unitCubeV1();
    // Byte 4 is the low byte of the little-endian version word behind the 4-byte magic. 0 and 5
    // are the neighbours of the accepted range 1 to 4.
    file[4] = uint8_t(version);
    EXPECT_EQ(loadFailure(file), kInvalid) << version;
  }
}

TEST_F(WorldTest, MissingAndEmptyMeshFilesAreFatal) {
  writeFile("empty.msh", "");
  for (const char* file : {"absent.msh", "empty.msh"}) {
    EXPECT_EQ(crvn::test::fatalText([&] {
                ShapeRecord record;
                LoadCollisionMesh(file, record);
              }),
              std::string("Fatal! Missing mesh file:\r\n ") + file);
  }
  writeFile("cube.msh", std::string(reinterpret_cast<const char*>(meshwriter::unitCubeV1().data()),
                                    meshwriter::unitCubeV1().size()));
  ShapeRecord record;
  LoadCollisionMesh("cube.msh", record);
  EXPECT_FLOAT_EQ(record.halfExtents.x, 0.5f);
  // A corner at 0.5 on each axis is sqrt(3 * 0.25) = 0.8660254 from the origin; the remaining 0.05
  // is the shape margin.
  EXPECT_NEAR(record.boundingRadius, 0.9160254f, 1e-6);
}

// The file with the u32 at `offset` replaced.
Bytes patched(Bytes file, size_t offset, uint32_t value) {
  // Lowest byte first, as the decoder reads it: 100000, or 0x186A0, is stored as A0 86 01 00.
  for (int i = 0; i < 4; ++i) file[offset + size_t(i)] = uint8_t(value >> (8 * i));
  return file;
}

meshwriter::BlockFile cubeBlocks(uint32_t version) { return meshwriter::blocks(version, {meshwriter::unitCube()}); }

Bytes chunks(std::vector<meshwriter::Chunk> list) {
  meshwriter::ChunkFile f;
  f.chunks = std::move(list);
  return meshwriter::write(f);
}

TEST(CollisionMesh, EveryBreachOfTheLayoutIsInvalid) {
  using namespace meshwriter;
  const Mesh cube = unitCube();
  // Builds a file of one cube block and lets change alter that block before it is written, so the
  // file is well formed except for the one breach.
  auto block = [&](uint32_t version, auto change) {
    BlockFile f = cubeBlocks(version);
    change(f.blocks[0]);
    return write(f);
  };
  Chunk shortChunk = vertexChunk(cube.points);
  // A chunk's length counts its own 8-byte header, so 4 is impossible. Accepting it would put the
  // next chunk's start inside this one.
  shortChunk.length = 4;
  Chunk longChunk = triangleChunk(cube.triangles);
  longChunk.length = 1 << 30;
  ChunkFile manyChunks;
  manyChunks.chunks = {vertexChunk(cube.points), triangleChunk(cube.triangles)};
  // Eight bytes per table entry make 2^33, which is 0 in 32 bits, so only a 64-bit check notices
  // that the table runs past the end.
  manyChunks.count = 0x40000000;
  std::vector<Triangle> outOfRange = cube.triangles;
  // A cube's vertices are 0 to 7, which makes 8 the first index out of range.
  outOfRange[3][1] = 8;
  // Two counts make a product that is small in 32 bits: 0x13B13B14 * 52 is 2^34 + 16, and
  // 0x15555556 * 12 is 2^32 + 8. In the patched files the block starts at byte 8, so its header
  // length is there and its stride at 8 + 60.
  const struct {
    const char* hazard;
    Bytes file;
  } cases[] = {
      {"vertex chunk of no vertices", chunks({vertexChunk(cube.points, 1, 16, 0), triangleChunk(cube.triangles)})},
      {"more vertices than chunk bytes", chunks({vertexChunk(cube.points, 0, 1, 100), triangleChunk(cube.triangles)})},
      {"chunk shorter than 8", chunks({shortChunk, triangleChunk(cube.triangles)})},
      {"chunk beyond the file", chunks({vertexChunk(cube.points), longChunk})},
      {"chunk table beyond the file", write(manyChunks)},
      {"v3 header beyond the file", patched(unitCubeV3(64), 8, 100000)},
      {"v3 stride beyond the file", patched(unitCubeV3(64), 8 + 60, 1000000)},
      {"v3 header without the stride word", block(3, [](Block& b) { b.headerLength = 60; })},
      {"v3 stride shorter than a position", block(3, [](Block& b) { b.stride = 8; })},
      {"vertex count times stride past 32 bits", block(1, [](Block& b) { b.vertexCount = 0x13B13B14; })},
      {"triangle count times 12 past 32 bits", block(2, [](Block& b) { b.triangleCount = 0x15555556; })},
      {"block index out of range", block(1, [&](Block& b) { b.mesh.triangles = outOfRange; })},
      {"chunk index out of range", chunks({vertexChunk(cube.points), triangleChunk(outOfRange)})},
      {"triangles before vertices", chunks({triangleChunk(cube.triangles), vertexChunk(cube.points)})},
      {"position flagged in a short record", chunks({vertexChunk(cube.points, 1, 8), triangleChunk(cube.triangles)})},
      {"no triangles", chunks({vertexChunk(cube.points)})},
  };
  for (const auto& c : cases) EXPECT_EQ(loadFailure(c.file), kInvalid) << c.hazard;
}

// A cut file is a shorter mesh (the blocks or chunks before the cut) or invalid.
TEST(CollisionMesh, EveryTruncationLoadsAPrefixOrIsInvalid) {
  for (const ValidFile& f : validFiles()) {
    const MeshArrays full = load(f.bytes);
    // Starts with no bytes at all and stops one short of the whole file, which is already loaded
    // as full.
    for (size_t length = 0; length < f.bytes.size(); ++length) {
      const Bytes cut(f.bytes.begin(), f.bytes.begin() + long(length));
      MeshArrays part;
      const std::string failure = crvn::test::fatalText([&] { part = load(cut); });
      // A cut inside a block or chunk is refused, as is one that leaves no triangles. A cut right
      // after the first block of the two-block file loads that block.
      if (failure == kInvalid) continue;
      ASSERT_EQ(failure, "(no fatal error)") << f.name << " at " << length;
      EXPECT_LE(part.triangleCount(), f.triangles) << f.name << " at " << length;
      // Exact equality is meant: the values read before the cut must not depend on what followed
      // them.
      EXPECT_TRUE(std::equal(part.vertices.begin(), part.vertices.end(), full.vertices.begin()));
      EXPECT_TRUE(std::equal(part.triangles.begin(), part.triangles.end(), full.triangles.begin()));
    }
  }
}

}  // namespace
