#pragma once
#include <cstdint>

#include "game/body_state.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class PhysicsNode;

// What a camera follows or looks at, named by the ResourceId of a game object or of a
// body (a physics instance); anything else is neither.
struct CameraTarget {
  bool object = false;
  PhysicsNode* body = nullptr;  // a body that is no game object
};
CameraTarget resolveTarget(const res::ResRef& target);
// Points the handle at the node of the id (empty for 0 or an unknown id).
void pointAt(res::ResRef& handle, int32_t id);
// A game object's main body (its info kind 1), or null.
PhysicsNode* mainBody(const res::ResRef& object);
// The world-tree node that holds the object: 0 for none.
res::ResourceId regionOf(res::ResourceNode* object);
// A target's position: a game object's, a body's world position, else the origin.
Vec3 targetPosition(const res::ResRef& target);
