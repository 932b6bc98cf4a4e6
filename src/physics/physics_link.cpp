/*
 * Sets and empties node links through the target's backLinks, the list by which its holders are
 * found.
 */
#include "physics/physics_link.h"

#include "physics/physics_node.h"

void NodeLink::set(PhysicsNode* node) {
  node_ = node;
  if (node) {
    RefLink::attach(&link, &node->backLinks);
  } else {
    RefLink::detach(&link);
  }
}

void NodeLink::release() { set(nullptr); }

void PhysicsLink::detachAll() {
  backLinks.clearLinks();
  unlink();
}
