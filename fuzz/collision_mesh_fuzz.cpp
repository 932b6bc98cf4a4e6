// Collision-mesh files through the decoder that every mesh load runs.
#include "fuzz/fuzz_support.h"
#include "physics/collision_mesh_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MeshArrays mesh;
  decodeCollisionMesh(data, size, mesh);
  return 0;
}
