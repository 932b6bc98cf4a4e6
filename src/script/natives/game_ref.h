#pragma once
#include "resources/resource_node.h"

// The engine side of java.util.resource.GameRef handles.
namespace GameRef {

// Destroys the handle's target: a render instance first turns invisible, then the
// object goes to the game world for deferred destruction. 0 when the handle is
// empty, else 1. Until the game world destroys objects, the target only turns
// invisible.
int destroy(res::ResRef& handle);

}  // namespace GameRef
