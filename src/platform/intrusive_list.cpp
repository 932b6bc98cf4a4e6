/*
 * Keeps the members chained between two embedded sentinels, so that relinking at either end needs
 * no special case.
 */
#include "platform/intrusive_list.h"

IntrusiveListNode::~IntrusiveListNode() { unlink(); }

IntrusiveList::IntrusiveList() {
  head_.next_ = &tail_;
  tail_.previous_ = &head_;
}

IntrusiveList::~IntrusiveList() {
  while (!empty()) head_.next_->unlink();
  head_.next_ = nullptr;
  tail_.previous_ = nullptr;
}

size_t IntrusiveList::count() const {
  size_t n = 0;
  for (const IntrusiveListNode* node = head_.next_; node != &tail_; node = node->next_) ++n;
  return n;
}

void IntrusiveList::moveRangeToBack(IntrusiveListNode* first, IntrusiveListNode* last, IntrusiveList& to) {
  first->previous_->next_ = last->next_;
  last->next_->previous_ = first->previous_;
  // Read after the gap is closed, so that a move within the same list finds the last node left
  // outside the range.
  IntrusiveListNode* end = to.tail_.previous_;
  end->next_ = first;
  first->previous_ = end;
  last->next_ = &to.tail_;
  to.tail_.previous_ = last;
}

void IntrusiveList::release() {
  while (!empty()) delete head_.next_;
}
