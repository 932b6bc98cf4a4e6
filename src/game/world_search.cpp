#include "game/game_world.h"
#include "resources/resource_types.h"

namespace {

constexpr int32_t kMaxSearchSteps = 51;

bool gameObject(const res::ResourceNode* node) { return node->type() == res::INSTANCE_GAME; }

// An unbounded volume on either side is never outside.
bool outside(const res::ResourceNode* node, const BoundingVolume& volume) {
  return (static_cast<const res::BoundedNode*>(node)->bounds.classify(volume) & kBoundsOutside) != 0;
}

bool descends(const res::ResourceNode* node, const BoundingVolume& volume) {
  if (!node->firstChild() || (node->flags() & res::RIF_OBJECT)) return false;
  return !(gameObject(node) && outside(node, volume));
}

// The node after `node` below `top`, depth first; `top` once the walk is back there.
res::ResourceNode* following(res::ResourceNode* node, const res::ResourceNode* top, const BoundingVolume& volume) {
  if (node == top || descends(node, volume)) return node->firstChild();
  for (; node && node != top; node = node->parent())
    if (node->nextSibling()) return node->nextSibling();
  return const_cast<res::ResourceNode*>(top);
}

}  // namespace

// Objects are streamed in a few steps per call: the cursor keeps the place between
// calls, so that a large world tree is searched across frames.
int32_t GameWorld::findNextOverlapping(res::ResRef& cursor, const res::ResRef& root, const BoundingVolume& volume) {
  res::ResourceNode* top = root.target();
  if (!top || !top->firstChild()) {
    cursor.release();
    return 0;
  }
  res::ResourceNode* node = cursor.target() ? cursor.target() : top;
  for (int32_t steps = 1;; ++steps) {
    node = following(node, top, volume);
    if (node == top) {
      cursor.release();
      return -1;
    }
    if ((gameObject(node) && !outside(node, volume)) || steps == kMaxSearchSteps) {
      cursor.setNode(node);
      return steps;
    }
  }
}
