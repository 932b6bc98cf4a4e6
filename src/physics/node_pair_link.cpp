/*
 * Fills and queries a link between two physics nodes; set takes both ends together and clears the
 * leftovers of an earlier use, and the queries work from whichever ends are still linked.
 */
#include "physics/node_pair_link.h"

#include "physics/physics_node.h"

void NodePairLink::set(PhysicsNode* a, PhysicsNode* b, const Vec3* pa, const Vec3* pb, const Vec3* n, int32_t v) {
  kind = 4;
  nodeA.set(a);
  nodeB.set(b);
  if (pa) pointA = *pa;
  if (pb) pointB = *pb;
  if (n) normal = *n;
  value = v;
  strength = 0;
  words[0] = words[1] = 0;
}

int NodePairLink::detach() {
  nodeA.release();
  nodeB.release();
  return 1;
}

int NodePairLink::hasEnd(const PhysicsNode* node) {
  return node && (nodeA.get() == node || nodeB.get() == node) ? 1 : 0;
}

int NodePairLink::isComplete() { return nodeA.get() && nodeB.get() ? 1 : 0; }

const res::ResRef& NodePairLink::owner(int side) const {
  // Static because the function returns a reference.
  static const res::ResRef none;
  const PhysicsNode* n = side == 0 ? nodeA.get() : nodeB.get();
  return n ? n->owner : none;
}
