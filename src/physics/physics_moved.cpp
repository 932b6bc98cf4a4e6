// Moved objects: game objects whose bodies moved are queued during a step and then
// re-sorted in the world tree: their bounding box is taken from their physics geoms
// and they move to the smallest branch that holds it.
#include <algorithm>
#include <array>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "resources/object_link.h"
#include "resources/resource_engine.h"

namespace {

// Instance nodes with any of these keep their place; 0x30 ends the climb.
constexpr uint32_t kKeepsPlace = 0x8060;
constexpr uint32_t kClimbStop = res::RIF_WORLDTREEROOT | res::RIF_OBJECT;

bool isGame(const res::ResourceNode* n) { return n->type() == res::INSTANCE_GAME; }

uint32_t pinOf(const res::ResourceNode* n) {
  PhysicsHost::InstanceWords words;
  return isGame(n) && PhysicsWorld::host().instanceWords(n, words) ? words.pin : 0;
}

// Whether the holder's volume holds the other; a node without bounds holds anything.
bool holds(const res::ResourceNode* holder, const BoundingVolume& v) {
  auto* b = dynamic_cast<const res::BoundedNode*>(holder);
  return !b || (b->bounds.classify(v) & kBoundsContains) != 0;
}

void resort(res::ResourceNode* node) {
  // A re-sorted child may move under a sibling: the next one is taken first.
  for (res::ResourceNode* child = node->firstChild(); child;) {
    res::ResourceNode* next = child->nextSibling();
    if (isGame(child) && !(child->flags() & res::RIF_UPDATECOLLISION)) resort(child);
    child = next;
  }
  computeChildBounds(node);
  updateSpatialParent(node);
}

bool mayHold(const res::ResourceNode* q, const res::ResourceNode* node) {
  return isGame(q) && !(q->flags() & kKeepsPlace) && q->id() != node->id();
}

// The first sibling of the node under its parent whose volume holds it, unless a
// pinned sibling comes first. Every moved node asks this of all its siblings, so the
// pins (a host call each) are read only once a sibling holds it: objects side by side
// hold none of each other.
res::ResourceNode* holdingSibling(res::ResourceNode* node, const BoundingVolume& v) {
  res::ResourceNode* first = node->parent()->firstChild();
  res::ResourceNode* holder = first;
  while (holder && !(mayHold(holder, node) && holds(holder, v))) holder = holder->nextSibling();
  if (!holder) return nullptr;
  for (res::ResourceNode* q = first; q != holder; q = q->nextSibling()) {
    if (mayHold(q, node) && pinOf(q)) return nullptr;
  }
  return pinOf(holder) ? nullptr : holder;
}

// A moved node with a pack id takes a dynamic one; when none is left it keeps its own,
// as many nodes sharing the one answer would be worse.
void giveDynamicId(res::ResourceNode* node) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (!engine || res::isDynamicId(node->id())) return;
  const res::ResourceId id = engine->allocId();
  if (id == res::kDynamicBase) {
    RLWarning("Physics: no dynamic id left for moved object %08X, keeping its id", node->id());
    return;
  }
  node->setId(id);
}

}  // namespace

int queueMovedObject(const res::ResRef& handle) {
  res::ResourceNode* node = handle.target();
  if (!node || !isGame(node)) return 0;
  if (!(node->flags() & res::RIF_OBJECT) || (node->flags() & res::RIF_UPDATECOLLISION)) return int(node->flags());
  const uint32_t flags = node->orFlags(res::RIF_UPDATECOLLISION);
  PhysicsWorld::instance().moved.pushBack(new ObjectLink(handle));
  return int(flags);
}

void PhysicsWorld::movedObjectPass() { emptyMovedQueue(true); }

void PhysicsWorld::emptyMovedQueue(bool resortNodes) {
  while (auto* entry = static_cast<ObjectLink*>(moved.first())) {
    if (res::ResourceNode* node = entry->handle.target()) {
      if (resortNodes) resort(node);
      node->clearFlags(res::RIF_UPDATECOLLISION);
    }
    delete entry;
  }
}

void PhysicsWorld::FlushMoved() { instance().movedObjectPass(); }

void computeChildBounds(res::ResourceNode* node) {
  auto* bounded = dynamic_cast<res::BoundedNode*>(node);
  if (!bounded) return;
  constexpr double big = 3.4e38;
  double lo[3] = {big, big, big}, hi[3] = {-big, -big, -big};
  for (res::ResourceNode* child = node->firstChild(); child; child = child->nextSibling()) {
    auto* instance = dynamic_cast<res::BoundedNode*>(child);
    if (!instance || child->type() != res::INSTANCE_PHYSICS || instance->bounds.kind == BoundingVolume::Everything) {
      continue;
    }
    PhysicsNode* root = PhysicsWorld::host().physicsRoot(child);
    if (!root || !ode_ext::alive(root->geom)) continue;
    if (!ode_ext::geomEnabled(root->geom) && !ode_ext::isSpaceClass(ode_ext::geomClass(root->geom))) continue;
    const std::array<double, 6> box = ode_ext::geomAabb(root->geom);
    for (size_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], box[2 * i]);
      hi[i] = std::max(hi[i], box[2 * i + 1]);
    }
  }
  if (lo[0] > hi[0]) return;
  bounded->bounds.setBox({float((lo[0] + hi[0]) / 2), float((lo[1] + hi[1]) / 2), float((lo[2] + hi[2]) / 2)},
                         {float((hi[0] - lo[0]) / 2), float((hi[1] - lo[1]) / 2), float((hi[2] - lo[2]) / 2)});
}

int updateSpatialParent(res::ResourceNode* node) {
  auto* bounded = dynamic_cast<res::BoundedNode*>(node);
  res::ResourceNode* parent = node->parent();
  if (!bounded || !parent || bounded->bounds.kind == BoundingVolume::Everything || pinOf(node)) return 0;
  if (isGame(parent) && (parent->flags() & kKeepsPlace)) return 0;
  const BoundingVolume& v = bounded->bounds;
  res::ResourceNode* p = parent;
  while (p->parent() && !(p->flags() & kClimbStop) && !holds(p, v)) p = p->parent();
  bool movedNode = p != parent && node->linkAsFirstChildOf(p);
  PhysicsHost::InstanceWords words;
  const bool descends = !(isGame(node) && PhysicsWorld::host().instanceWords(node, words) &&
                          (words.flags & kInstanceNoDescent));
  if (descends) {
    if (res::ResourceNode* q = holdingSibling(node, v)) movedNode = node->linkAsFirstChildOf(q) || movedNode;
  }
  if (movedNode) giveDynamicId(node);
  return movedNode ? 1 : 0;
}
