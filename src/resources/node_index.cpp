/*
 * Keeps an open-addressed table from ids to chains of nodes, whose links lie in the nodes
 * themselves. insert puts a node at the front of its chain, and find works out the depth-first
 * order only when asked, so the chain order has no meaning. Growth keeps the size a power of two,
 * which the masking needs, and leaves empty slots, without which a probe for an unknown id would
 * not end.
 */
#include "resources/node_index.h"

namespace res {

namespace {

int depthOf(const ResourceNode* node) {
  int depth = 0;
  for (; node->parent(); node = node->parent()) ++depth;
  return depth;
}

bool qualifies(const ResourceNode* node, uint32_t type) {
  return type == 0 || (node->top() && node->top()->type() == type);
}

}  // namespace

const NodeIndex::Slot* NodeIndex::lookup(ResourceId id) const {
  // With no slots the mask would wrap to all ones and lead outside the table.
  if (slots_.empty()) return nullptr;
  for (size_t i = home(id);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].id == id) return &slots_[i];
    if (slots_[i].id == 0) return nullptr;
  }
}

NodeIndex::Slot* NodeIndex::lookup(ResourceId id) {
  return const_cast<Slot*>(static_cast<const NodeIndex*>(this)->lookup(id));
}

// The 33rd id needs 2 * 33 = 66 slots, so a table of 64 doubles to 128.
void NodeIndex::reserve(size_t more) {
  size_t capacity = slots_.empty() ? 64 : slots_.size();
  while (capacity < 2 * (used_ + more)) capacity *= 2;
  if (capacity != slots_.size()) grow(capacity);
}

void NodeIndex::grow(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  // The new size must be in place before the loop, because home() masks with it.
  slots_.assign(capacity, Slot{});
  for (const Slot& slot : old) {
    if (slot.id == 0) continue;
    size_t i = home(slot.id);
    while (slots_[i].id != 0) i = (i + 1) & (capacity - 1);
    slots_[i] = slot;
  }
}

void NodeIndex::clear() {
  slots_.clear();
  used_ = 0;
}

// The node's idPrev_ is not set here, so it must come in null, as remove leaves it.
void NodeIndex::insert(ResourceNode* node) {
  if (Slot* slot = lookup(node->id_)) {
    node->idNext_ = slot->head;
    slot->head->idPrev_ = node;
    slot->head = node;
  } else {
    // Room is made before home() is asked, since growing changes every home.
    reserve(1);
    size_t i = home(node->id_);
    while (slots_[i].id != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{node->id_, node};
    ++used_;
  }
  node->indexed_ = true;
}

// Later members of the probe run move back into the hole when their home allows it.
void NodeIndex::erase(Slot* slot) {
  size_t mask = slots_.size() - 1;
  size_t hole = static_cast<size_t>(slot - slots_.data());
  for (size_t i = (hole + 1) & mask; slots_[i].id != 0; i = (i + 1) & mask) {
    size_t want = home(slots_[i].id);
    // An entry moves only if its home is not past the hole. With the hole at 5, an entry at 6 with
    // home 6 stays, while one at 7 with home 5 moves to 5 and leaves the hole at 7. Without this,
    // a lookup would stop at the hole and miss it. The mask keeps the distances right across the
    // table's end.
    if (((i - want) & mask) >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = Slot{};
  --used_;
}

void NodeIndex::remove(ResourceNode* node) {
  if (!node->indexed_) return;
  if (node->idPrev_) {
    node->idPrev_->idNext_ = node->idNext_;
  } else if (node->idNext_) {
    // The node was the head, so the slot must now name its follower.
    lookup(node->id_)->head = node->idNext_;
  } else {
    erase(lookup(node->id_));
  }
  if (node->idNext_) node->idNext_->idPrev_ = node->idPrev_;
  node->idPrev_ = node->idNext_ = nullptr;
  node->indexed_ = false;
}

ResourceNode* NodeIndex::find(ResourceId id, uint32_t type) const {
  const Slot* slot = lookup(id);
  if (!slot) return nullptr;
  ResourceNode* best = nullptr;
  for (ResourceNode* node = slot->head; node; node = node->idNext_) {
    if (qualifies(node, type) && (!best || precedes(node, best))) best = node;
  }
  return best;
}

bool NodeIndex::contains(const ResourceNode* node) const {
  const Slot* slot = lookup(node->id_);
  if (!slot || node->id_ == 0) return false;
  for (const ResourceNode* n = slot->head; n; n = n->idNext_) {
    if (n == node) return true;
  }
  return false;
}

bool NodeIndex::precedes(const ResourceNode* a, const ResourceNode* b) {
  int depthA = depthOf(a);
  int depthB = depthOf(b);
  const ResourceNode* x = a;
  const ResourceNode* y = b;
  for (; depthA > depthB; --depthA) x = x->parent();
  for (; depthB > depthA; --depthB) y = y->parent();
  // If b is the ancestor, x has climbed to b and the answer is false; if a is, y has climbed to a
  // and it is true.
  if (x == y) return y == a;  // one is the other's ancestor, which comes first
  while (x->parent() != y->parent()) {
    x = x->parent();
    y = y->parent();
  }
  // Children are only ever appended, so link order is sibling order.
  return x->serial_ < y->serial_;
}

}  // namespace res
