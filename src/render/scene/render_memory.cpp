/*
 * Holds the single definition of each byte total, starting at zero.
 */
#include "render/scene/render_memory.h"

namespace scene {

uint64_t vertexMemory = 0;
uint64_t textureMemory = 0;

}  // namespace scene
