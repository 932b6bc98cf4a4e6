#pragma once

#include "platform/math.h"
#include "resources/resource_node.h"

class PhysicsNode;

// The body of a physics instance, or null.
PhysicsNode* physicsNodeOf(const res::ResRef& instance);

// Writes into a body. Values that are not finite (from a script's, a command's or a
// peer's numbers, or a force grown past the float range) are dropped, so that nothing
// undefined reaches the physics library; each answers whether it wrote.
bool placeBody(PhysicsNode& body, const Vec3& position);
bool turnBody(PhysicsNode& body, const Vec3& ypr);
bool setBodyVelocity(PhysicsNode& body, const Vec3& linear);
bool setBodySpin(PhysicsNode& body, const Vec3& angular);

// A body's whole state as the scripts set it: the pose (yaw, pitch, roll) and motion.
struct BodyState {
  Vec3 position{0, 0, 0}, ypr{0, 0, 0}, linear{0, 0, 0}, angular{0, 0, 0};
  bool finite() const;
};
// Writes all of the state, or nothing when a value is not finite.
bool setBodyState(PhysicsNode& body, const BodyState& state);
