// Game-object chunks (collision meshes, polygon groups, map information) through the
// walk and the decoders that every map object's load runs.
#include "fuzz/fuzz_support.h"
#include "game/game_object_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t at = 0;
  ObjectChunk chunk;
  bool cut = false;
  while (nextObjectChunk(data, size, at, chunk, &cut)) {
    CollisionArrays mesh;
    PolygonBlock groups;
    int32_t info[5];
    std::string why;
    decodeCollisionMesh(chunk, mesh, &why);
    decodePolygonGroups(chunk, groups, &why);
    decodeMapInfo(chunk, info);
  }
  return 0;
}
