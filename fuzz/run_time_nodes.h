#pragma once
#include "resources/resource_engine.h"
#include "resources/resource_node.h"

namespace crvn::fuzz {

// Deletes the nodes that an input made at run time below the root (the meshes and
// textures of data files), so that a long run does not fill the engine.
inline void dropRunTimeNodes(res::ResourceEngine& engine) {
  res::ResourceNode* child = engine.root()->firstChild();
  while (child) {
    res::ResourceNode* next = child->nextSibling();
    if (res::isDynamicId(child->id())) delete child;
    child = next;
  }
}

}  // namespace crvn::fuzz
