#pragma once
#include <cstdint>

#include "resources/resource_node.h"

// The run-time creation of resource nodes. Every node made here has a dynamic id (see
// ResourceEngine::allocId) and lies under the parent handle's target, or the root for
// an empty handle; each operation answers null when no id is free. Meshes and sounds
// and render instances get RIF_UPDATEABLE, which keeps them out of the budgets'
// unloading. The game side (game types, game objects, physics instances) builds on
// registerDynamic.
namespace res {

// A node of the type with a fresh dynamic id and the data block (taken over; may be
// null with length 0) under the parent (the root when null); null when no id is free.
ResourceNode* registerDynamic(ResourceNode* parent, uint32_t type, uint32_t flags, uint8_t* data = nullptr,
                              uint32_t length = 0, const char* name = nullptr);
// Loaded, at full detail.
void setLoadedFull(ResourceNode* node);

// Type 5 with the data "sourcefile <file>\r\n" (none without a name).
ResourceNode* createMeshNode(const ResRef& parent, const char* fileName);
// Type 7 with the data block (taken over) and the flags.
ResourceNode* createTextureNode(const ResRef& parent, uint32_t flags, uint8_t* data, uint32_t length);
// Type 6 with the data block (taken over).
ResourceNode* createSoundNode(const ResRef& parent, uint8_t* data, uint32_t length);
// Type 12, loaded: aspect 1 / a, angle of view b, near and far planes 10 c and 10 d,
// detail bias e and scale f, occlusion g; the rest as a camera node starts.
ResourceNode* createCameraNode(const ResRef& parent, float a, float b, float c, float d, float ignored, float e,
                               float f, int32_t g);
// Type 18 under the node of the id, loaded, with its viewport made by the renderer. A
// negative left or top becomes 0; the rectangle is cut at the right and bottom edge.
ResourceNode* createViewportNode(ResourceId parentId, int32_t priority, float left, float top, float width,
                                 float height);

class RenderInstanceNode;

// Type 3, loaded, instancing the render type's node: bones "bone00", "bone01", ...
// follow the nodes of the ids (the first of them also gives the bounds and is told of
// its follower); without bones the instance takes its parent's bounds.
RenderInstanceNode* createRenderInstance(const ResRef& parent, const ResRef& renderType, const char* name,
                                         int32_t boneCount, const ResourceId* boneIds);

}  // namespace res
