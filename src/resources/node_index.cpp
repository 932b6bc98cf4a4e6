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

void NodeIndex::insert(ResourceNode* node) {
  auto [it, added] = heads_.try_emplace(node->id_, node);
  if (!added) {
    ResourceNode* head = it->second;
    node->idNext_ = head;
    head->idPrev_ = node;
    it->second = node;
  }
  node->indexed_ = true;
}

void NodeIndex::remove(ResourceNode* node) {
  if (!node->indexed_) return;
  if (node->idPrev_) {
    node->idPrev_->idNext_ = node->idNext_;
  } else if (node->idNext_) {
    heads_[node->id_] = node->idNext_;
  } else {
    heads_.erase(node->id_);
  }
  if (node->idNext_) node->idNext_->idPrev_ = node->idPrev_;
  node->idPrev_ = node->idNext_ = nullptr;
  node->indexed_ = false;
}

ResourceNode* NodeIndex::find(ResourceId id, uint32_t type) const {
  auto it = heads_.find(id);
  if (it == heads_.end()) return nullptr;
  ResourceNode* best = nullptr;
  for (ResourceNode* node = it->second; node; node = node->idNext_) {
    if (qualifies(node, type) && (!best || precedes(node, best))) best = node;
  }
  return best;
}

bool NodeIndex::precedes(const ResourceNode* a, const ResourceNode* b) {
  int depthA = depthOf(a);
  int depthB = depthOf(b);
  const ResourceNode* x = a;
  const ResourceNode* y = b;
  for (; depthA > depthB; --depthA) x = x->parent();
  for (; depthB > depthA; --depthB) y = y->parent();
  if (x == y) return y == a;  // one is the other's ancestor, which comes first
  while (x->parent() != y->parent()) {
    x = x->parent();
    y = y->parent();
  }
  // Children are only ever appended, so link order is sibling order.
  return x->serial_ < y->serial_;
}

}  // namespace res
