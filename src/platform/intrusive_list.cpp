#include "platform/intrusive_list.h"

IntrusiveListNode::~IntrusiveListNode() { unlink(); }

void IntrusiveListNode::unlink() {
  if (linked()) {
    previous_->next_ = next_;
    next_->previous_ = previous_;
  }
  previous_ = nullptr;
  next_ = nullptr;
}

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

void IntrusiveList::insertBefore(IntrusiveListNode* position, IntrusiveListNode* node) {
  if (node == position) return;
  insertAfter(position->previous_, node);
}

void IntrusiveList::insertAfter(IntrusiveListNode* position, IntrusiveListNode* node) {
  if (node == position) return;
  node->unlink();
  node->previous_ = position;
  node->next_ = position->next_;
  position->next_->previous_ = node;
  position->next_ = node;
}

void IntrusiveList::moveRangeToBack(IntrusiveListNode* first, IntrusiveListNode* last, IntrusiveList& to) {
  first->previous_->next_ = last->next_;
  last->next_->previous_ = first->previous_;
  IntrusiveListNode* end = to.tail_.previous_;
  end->next_ = first;
  first->previous_ = end;
  last->next_ = &to.tail_;
  to.tail_.previous_ = last;
}

void IntrusiveList::release() {
  while (!empty()) delete head_.next_;
}
