#pragma once
#include <cstdint>

// The renderer's running totals of vertex-buffer and texture memory in bytes, kept up
// to date as its resources are built and freed (main thread). The resource engine's
// budgets read them as the usage of meshes and textures.
namespace scene {

extern uint64_t vertexMemory;
extern uint64_t textureMemory;

}  // namespace scene
