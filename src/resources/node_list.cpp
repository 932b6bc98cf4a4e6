/*
 * Links nodes through the lruLink_ that each carries, so no step allocates; remove needs a node
 * that is in this very list, as it changes its ends and count.
 */
#include "resources/node_list.h"

namespace res {

void NodeList::pushBack(ResourceNode* node) {
  node->lruLink_.prev = tail_;
  node->lruLink_.next = nullptr;
  if (tail_)
    tail_->lruLink_.next = node;
  else
    head_ = node;
  tail_ = node;
  ++count_;
}

void NodeList::remove(ResourceNode* node) {
  LruLink& link = node->lruLink_;
  if (link.prev)
    link.prev->lruLink_.next = link.next;
  else
    head_ = link.next;
  if (link.next)
    link.next->lruLink_.prev = link.prev;
  else
    tail_ = link.prev;
  link = LruLink{};
  --count_;
}

}  // namespace res
