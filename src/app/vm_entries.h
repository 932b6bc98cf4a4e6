#pragma once
#include <cstdint>

#include "resources/resource_node.h"

// What the script machine needs of the engine, reached without depending on the
// engine's classes.

// The id of node `localId` of the pack (ResourceEngine::findByName).
res::ResourceId VmFindResource(const char* packFileName, uint32_t localId);
// Destroys the game object the handle refers to (GameRef::destroy).
int VmDestroyGameObject(const res::ResRef& gameObject);
