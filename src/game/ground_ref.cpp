/*
 * Finds the ground instance behind a handle and walks resource trees to load or reset what lies
 * below a node. loadTree() and resetTree() share visitChildren(), which hands loaded children back
 * to the calling walk and so descends depth first. Instances are read only once the object lock
 * has been obtained.
 */
#include "game/ground_ref.h"

#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_object_data.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "resources/resource_engine.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"

namespace {

// The ground type by its resource id within its pack.
bool isGroundType(const GameObjectPart& part) {
  const res::ResourceNode* type = part.typeRef.target();
  return type && (type->id() & 0xFFFF) == kGroundTypeId;
}

// Children in order: loaded ones through the walk, loadable ones loaded now.
template <class Walk>
void visitChildren(res::ResourceNode& node, Walk walk) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  for (res::ResourceNode* child = node.firstChild(); child;) {
    // The walk may destroy the child.
    res::ResourceNode* next = child->nextSibling();
    // A child loaded by this call is not walked in the same pass, so its own children wait for a
    // later one.
    if (child->state() & res::NODE_LOADED) walk(*child);
    else if (engine && loadableNow(*child)) engine->loadNode(child, 1);
    child = next;
  }
}

}  // namespace

GameTypeInstance* groundObject(const res::ResRef& handle) {
  res::ResRef root;
  if (!handle.getWTRoot(root)) return nullptr;
  res::ResourceNode* node = root.target();
  GameObjectPart* part = gameObjectPart(node);
  // A failed lock gives null, the same answer as for a root that is not a ground.
  if (!part || node->lock(kObjectLock, res::LOCK_WAIT) < 0) return nullptr;
  return isGroundType(*part) ? part->instance : nullptr;
}

bool loadableNow(const res::ResourceNode& node) {
  return !(node.state() & res::NODE_LOADED) && !(node.flags() & res::RIF_IN_LOAD_QUEUE);
}

void loadTree(res::ResourceNode& node) { visitChildren(node, loadTree); }

void resetTree(res::ResourceNode& node) {
  res::ResRef handle;
  handle.setNode(&node);
  if (node.type() == res::INSTANCE_RENDER) {
    if (node.lock(kObjectLock, res::LOCK_WAIT) < 0 || !GameRef::carriesEffect(&node)) return;
    node.clearFlags(res::RIF_UPDATEABLE);
    GameWorld::instance().destroyObject(handle);
    return;
  }
  if (node.type() != res::INSTANCE_GAME) return;
  // A ground that carries the flag, or whose lock fails, is not reset itself, but its children are
  // still visited. Any other game object reached with the lock held ends the descent here.
  if (!(node.flags() & res::RIF_SOUNDREADY) && node.lock(kObjectLock, res::LOCK_WAIT) >= 0) {
    GameObjectPart* part = gameObjectPart(&node);
    if (part && part->instance) GameRef::sendState(handle, nullptr);
    // Objects nested inside other objects are not visited.
    if (!part || !isGroundType(*part)) return;
  }
  visitChildren(node, resetTree);
}

void reportBadArgument(script::JavaMachine& machine, const char* native, int line) {
  machine.error("GroundRef.%s: a null or not finite argument (%s@%d)", native, script::kGameNativesSource, line);
}
