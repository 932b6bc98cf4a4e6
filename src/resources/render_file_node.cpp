/*
 * Drops a node's renderer-built part when nothing uses it, and marks loads that built nothing.
 */
#include "resources/render_file_node.h"

#include "render/scene/scene.h"
#include "resources/resource_engine.h"

namespace res {

int unloadRenderFile(ResourceNode* node, TypePart* part, uint32_t arg) {
  // The use count is tested before arg, so even a forced unload leaves a node in use alone.
  if (!node->loaded() || node->useCount() != 0) return 0;
  if (!(arg & 1) && (node->flags() & RIF_UPDATEABLE)) {
    if (ResourceEngine* engine = ResourceEngine::current()) engine->touch(node);
    return 1;
  }
  part->release();
  Scene::forgetResourceInAll(node->id());
  node->setLoaded(0);
  return 0;
}

void markLoadFailed(ResourceNode* node) {
  node->state() |= NODE_NEVER_LOAD;
  node->detail = 0;
}

}  // namespace res
