#pragma once
#include <cstdint>

#include "resources/resource_node.h"

namespace res {

// The unload rule of the nodes whose resource the renderer builds from a file (meshes
// and textures): a node in use stays (0); a run-time node, whose data cannot be read
// again, is only touched unless bit 0 of arg forces it (1); otherwise the type part
// is released and the node is not loaded (0). A node not loaded answers 0.
int unloadRenderFile(ResourceNode* node, TypePart* part, uint32_t arg);

// A load that built no resource: the node stays loaded with state bit 28, so that
// lock does not try again, and detail 0.
void markLoadFailed(ResourceNode* node);

}  // namespace res
