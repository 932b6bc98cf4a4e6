#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The byte level of game-object data (u32 0, u32 N, N node entries, then chunks up to
// the end): the chunk walk and the decoders of the map chunks, without the engine.
// Every count is checked against its payload in 64-bit arithmetic before anything is
// allocated or read; a decoder that answers false has left its output empty and put
// the reason into `why`.

// One chunk: its tag (four bytes as stored; "RSD\0" for a chunk of tag and size 0) and
// payload.
struct ObjectChunk {
  char tag[4] = {};
  const uint8_t* payload = nullptr;
  uint32_t size = 0;
  bool is(const char* name) const;
};

// Steps to the next chunk from `at` while the position plus 8 lies before the end; a
// chunk of tag and size 0 is "RSD" up to the end (its size: what is left minus 12, 0
// when fewer than 12 bytes are left). A chunk whose size runs past the end is cut
// to the end, with `cut` set.
bool nextObjectChunk(const uint8_t* data, uint64_t length, uint64_t& at, ObjectChunk& out, bool* cut);

// A collision mesh of "PHYS", "PHY2" or "PHY3": vertices widened to 4 floats (the
// fourth 0), 3 indexes and a material word per triangle. Every index lies below the
// vertex count.
struct CollisionArrays {
  uint32_t triangleCount = 0;
  uint32_t vertexCount = 0;
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  std::vector<uint32_t> materials;
};
// The triangle count alone (the first word), false when the payload has none.
bool collisionTriangleCount(const ObjectChunk& chunk, uint32_t* count);
bool decodeCollisionMesh(const ObjectChunk& chunk, CollisionArrays& out, std::string* why);

// Polygon groups of "POLY" (format 0, 56-byte vertices), "POL4" or "POL5" (format 1,
// each group's VDF word gives its vertex size; "POL5" indexes are 16-bit): one block
// with every group in stored order as its value, n, m, (format 1) the VDF word, the
// vertex bytes and the index triples widened to 3 u32.
struct PolygonBlock {
  uint32_t format = 0;
  uint32_t groupCount = 0;
  std::vector<uint8_t> data;
};
bool decodePolygonGroups(const ObjectChunk& chunk, PolygonBlock& out, std::string* why);

// The five values of a 20-byte "MNFO" payload as the ground takes them: {m0, m1 - m2,
// m2, m3, m4}; false for another size.
bool decodeMapInfo(const ObjectChunk& chunk, int32_t (&out)[5]);
