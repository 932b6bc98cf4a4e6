#pragma once
#include <cstdint>

#include "physics/physics_link.h"
#include "platform/intrusive_list.h"
#include "vehicles/vehicle_records.h"

class PhysicsNode;

// Wing kinds: the law a wing's force follows (the low 16 bits of its kind).
constexpr int32_t kWingBodyDrag = 1;
constexpr int32_t kWingPointDrag = 2;
constexpr int32_t kWingSurfaceFriction = 3;
constexpr int32_t kWingLiftingSurface = 5;

// One wing of a car's wing list acting on a body node. Deleting it releases the node
// and takes it out of the list.
struct WingForce : IntrusiveListNode {
  WingForce(const WingDef* wingDef, PhysicsNode* bodyNode) : wing(wingDef) { body.set(bodyNode); }

  const WingDef* wing;
  NodeLink body;
};

// Computes the wing's force from the air speed at its point (there is no wind) and
// applies it to its body, or to bodyNode when one is given. Answers the magnitude of a
// flat plate's normal force, else 0.
float computeAeroForce(const WingForce& force, PhysicsNode* bodyNode);
