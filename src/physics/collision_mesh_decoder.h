#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A triangle mesh: three f32 per vertex (metres), three vertex indices per triangle.
struct MeshArrays {
  std::vector<float> vertices;
  std::vector<int32_t> triangles;
  int32_t vertexCount() const { return int32_t(vertices.size() / 3); }
  int32_t triangleCount() const { return int32_t(triangles.size() / 3); }
};

// Collision-mesh files ("HVRN", a u32 version, then blocks (versions 1 to 3) or a
// chunk table (version 4); little-endian, coordinates in centimetres). Files are
// outside data: every count, length, stride and index is checked in 64-bit arithmetic
// against the bytes left before anything is allocated.
//
// Decodes a whole file into metres and vertex indices. Null on success, else what is
// wrong with it; `out` then holds what was read before.
const char* decodeCollisionMesh(const uint8_t* data, size_t size, MeshArrays& out);
