#pragma once
#include "physics/physics_link.h"
#include "platform/math.h"

class PhysicsNode;

// A damped spring between an anchor on each of two nodes (anchors in the nodes' own
// frames), kept in the singleton's link list and applied every step.
class Spring : public PhysicsLink {
public:
  Spring(PhysicsNode* a, const Vec3& anchorA, PhysicsNode* b, const Vec3& anchorB, float k, float c, float restLength);
  // Releases the two node links (the second first); the base then detaches all.
  ~Spring() override;
  void attach(PhysicsNode* a, const Vec3& anchorA, PhysicsNode* b, const Vec3& anchorB, float k, float c,
              float restLength);
  // Leaves the link list and destroys the spring.
  int detach() override;
  // -1 when an end is gone, 0 while an end is missing or neither end can move, else 1.
  int apply() override;

  Vec3 anchorA{}, anchorB{};
  float restLength = 0, stiffness = 0, damping = 0;
};
