/*
 * Sorts a resource reference into game object, physics body or neither, and reads a position or a
 * holding node from it. Where a reference could be both, the game object wins.
 */
#include "game/camera_targets.h"

#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "resources/resource_engine.h"

CameraTarget resolveTarget(const res::ResRef& target) {
  if (gameObjectPart(target.target())) return {true, nullptr};
  return {false, physicsNodeOf(target)};
}

void pointAt(res::ResRef& handle, int32_t id) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // Without a current engine the handle is emptied as well, whatever the id.
  handle.setNode(id && engine ? engine->findNode(res::ResourceId(id)) : nullptr);
}

PhysicsNode* mainBody(const res::ResRef& object) {
  res::ResRef body;
  GameRef::getInfo(object, 1, &body);
  return physicsNodeOf(body);
}

res::ResourceId regionOf(res::ResourceNode* node) {
  // The type is tested first because the static_cast below checks nothing itself.
  if (!node || !res::typeBounded(node->type())) return 0;
  res::ResourceNode* region = static_cast<res::BoundedNode*>(node)->worldRef.target();
  return region ? region->id() : 0;
}

Vec3 targetPosition(const res::ResRef& target) {
  const CameraTarget t = resolveTarget(target);
  Vec3 p{0, 0, 0};
  if (t.object) GameRef::getPos(target, p);
  else if (t.body) p = t.body->localToWorld(nullptr);
  return p;
}
