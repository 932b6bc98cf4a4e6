#include "game/ground_ref.h"

#include "game/game_nodes.h"
#include "game/game_object_data.h"
#include "resources/resource_engine.h"

GameTypeInstance* groundObject(const res::ResRef& handle) {
  res::ResRef root;
  if (!handle.getWTRoot(root)) return nullptr;
  res::ResourceNode* node = root.target();
  GameObjectPart* part = gameObjectPart(node);
  if (!part || node->lock(res::LOCK_DEFAULT | res::LOCK_NO_UPDATE, res::LOCK_WAIT) < 0) return nullptr;
  const res::ResourceNode* type = part->typeRef.target();
  // The resource id within its pack.
  return type && (type->id() & 0xFFFF) == kGroundTypeId ? part->instance : nullptr;
}

bool loadableNow(const res::ResourceNode& node) {
  return !(node.state & res::NODE_LOADED) && !(node.flags() & res::RIF_IN_LOAD_QUEUE);
}

void loadTree(res::ResourceNode& node) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  for (res::ResourceNode* child = node.firstChild(); child; child = child->nextSibling()) {
    if (child->state & res::NODE_LOADED) loadTree(*child);
    else if (engine && loadableNow(*child)) engine->loadNode(child, 1);
  }
}
