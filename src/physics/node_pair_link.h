#pragma once
#include <cstdint>

#include "physics/physics_link.h"
#include "physics/physics_type.h"
#include "platform/math.h"
#include "resources/resource_node.h"

// Two nodes with a point in each node's frame and a world normal: the payload of the
// contact, touch and impact events (valid only during their delivery) and the car
// code's own pairings.
class NodePairLink : public PhysicsLink {
public:
  NodePairLink() { kind = 4; }
  // Links both nodes (replacing earlier links); a null vector keeps the old one.
  void set(PhysicsNode* a, PhysicsNode* b, const Vec3* pa, const Vec3* pb, const Vec3* n, int32_t value);
  // Releases both node links.
  int detach() override;
  int hasEnd(const PhysicsNode* node) override;
  int isComplete() override;
  // The game object owning the node on side 0 (A) or 1 (B); an empty handle without
  // one.
  const res::ResRef& owner(int side) const;

  RefLink third;
  PhysicsTypeRef pairType;
  Vec3 pointA{}, pointB{};
  Vec3 normal{};
  int32_t surface = 0;
  int32_t value = 0;
  float strength = 0;
  // The car code's; cleared with the strength.
  int32_t words[2] = {};
};
