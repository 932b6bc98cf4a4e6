/*
 * Creates and destroys nodes and keeps the singly linked child lists of the body tree.
 * Construction copies a type's traits into node flags and counts the node in its type and its
 * world; DestroyNode takes both counts back, after destroying the subtree children first.
 * linkFirstChildOf leaves the old parent before joining the new one, so the shared sibling pointer
 * serves one list at a time.
 */
#include "physics/physics_node.h"

#include "physics/physics_world.h"

PhysicsNode::PhysicsNode(PhysicsWorld& world, PhysicsType* t, const Vec3& pos, const Mat34* rot)
    : position(pos), rotation(rot ? *rot : Mat34::identity()) {
  type.assign(t);
  if (t) {
    ++t->nodeCount;
    // A tenth of the mass: inverse mass 0.5 gives 0.2. An inverse mass of 0 takes 1000 instead of
    // a division by zero.
    contactWeight = t->inverseMass != 0 ? 0.1f / t->inverseMass : 1000.0f;
    if (!(t->flags & kTypeStatic)) flags |= kNodeHasMass;
    if (t->flags & kTypeNoCollision) flags |= kNodeOutOfCompound;
    if (t->flags & kTypeNodeFlag2) flags |= kNodeFlag2;
  }
  ++world.nodeCount;
  id = registerId(this);
}

PhysicsNode::~PhysicsNode() { releaseId(id); }

PhysicsNode* PhysicsNode::createLoose(PhysicsWorld& world, PhysicsType* t, const Vec3& pos, const Mat34* rot) {
  auto* node = new PhysicsNode(world, t, pos, rot);
  PhysicsNode* root = PhysicsWorld::instance().root;
  // Static and typeless nodes stay without a parent, as does a node made while there is no root.
  if (root && t && !(t->flags & kTypeStatic)) node->linkFirstChildOf(root);
  return node;
}

void PhysicsNode::unlinkFromParent() {
  if (parent) {
    for (PhysicsNode** at = &parent->firstChild; *at; at = &(*at)->nextSibling) {
      if (*at != this) continue;
      *at = nextSibling;
      break;
    }
  }
  parent = nullptr;
  nextSibling = nullptr;
}

void PhysicsNode::linkFirstChildOf(PhysicsNode* newParent) {
  unlinkFromParent();
  parent = newParent;
  nextSibling = newParent->firstChild;
  newParent->firstChild = this;
}

int PhysicsWorld::DestroyNode(PhysicsNode* node) {
  if (!node) return 0;
  node->unlinkFromParent();
  while (PhysicsNode* child = node->firstChild) {
    child->unlinkFromParent();
    // Unlinked first, the child no longer heads the list, so the loop ends.
    DestroyNode(child);
  }
  node->owner.release();
  node->render.release();
  node->backLinks.clearLinks();
  // The last node releases its type unless a kind still holds it too.
  if (PhysicsType* t = node->type.type) {
    node->type.release();
    if (--t->nodeCount == 0 && (t->flags & kTypeReleaseWithLastNode) && t->userCount == 0) ReleaseType(t);
  }
  // Dead handles (a world or layer already gone) are absent to the layer. Destroying
  // the body destroys the contact joints attached to it.
  ode_ext::destroyGeom(node->geom);
  ode_ext::destroyBody(node->body);
  delete node;
  --nodeCount;
  return 1;
}
