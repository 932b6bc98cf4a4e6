/*
 * Guards writes of pose and motion into a physics body: each vector is tested whole before the
 * body sees it.
 */
#include "game/body_state.h"

#include "game/camera_math.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"

using camera_math::finite;

PhysicsNode* physicsNodeOf(const res::ResRef& instance) {
  // The cast gives null both for an empty handle and for a node of another kind.
  auto* node = dynamic_cast<PhysicsInstanceNode*>(instance.target());
  return node ? node->physicsNode() : nullptr;
}

bool placeBody(PhysicsNode& body, const Vec3& position) {
  if (!finite(position)) return false;
  body.setPosition(position);
  return true;
}

bool turnBody(PhysicsNode& body, const Vec3& ypr) {
  if (!finite(ypr)) return false;
  body.setRotationYpr(ypr);
  return true;
}

bool setBodyVelocity(PhysicsNode& body, const Vec3& linear) {
  if (!finite(linear)) return false;
  body.setLinearVel(linear);
  return true;
}

bool setBodySpin(PhysicsNode& body, const Vec3& angular) {
  if (!finite(angular)) return false;
  body.setAngularVel(angular);
  return true;
}

bool BodyState::finite() const {
  // The qualified name is needed, since plain finite would find this member function.
  return camera_math::finite(position) && camera_math::finite(ypr) && camera_math::finite(linear) &&
         camera_math::finite(angular);
}

bool setBodyState(PhysicsNode& body, const BodyState& state) {
  // With all four vectors tested first, none of the writes below can be refused and leave the
  // state half set.
  if (!state.finite()) return false;
  placeBody(body, state.position);
  turnBody(body, state.ypr);
  setBodyVelocity(body, state.linear);
  setBodySpin(body, state.angular);
  return true;
}
