#pragma once
#include <cstddef>

// A link of an intrusive doubly linked list. A node is linked only while both of
// its neighbours are set: a list's two sentinels each have one neighbour only, so
// they never count as members. Copying a node never copies its links.
class IntrusiveListNode {
public:
  IntrusiveListNode() = default;
  IntrusiveListNode(const IntrusiveListNode&) {}
  IntrusiveListNode& operator=(const IntrusiveListNode&) { return *this; }
  // Leaves the list: the neighbours are joined and both links cleared.
  virtual ~IntrusiveListNode();

  bool linked() const { return previous_ && next_; }
  // Joins the neighbours when both are set and clears both links. Inline, as are the
  // insertions: the resource lists move a node on its first lock of a frame.
  void unlink() {
    if (linked()) {
      previous_->next_ = next_;
      next_->previous_ = previous_;
    }
    previous_ = nullptr;
    next_ = nullptr;
  }

private:
  friend class IntrusiveList;
  IntrusiveListNode* previous_ = nullptr;
  IntrusiveListNode* next_ = nullptr;
};

// A list of nodes between a head and a tail sentinel; empty means head.next is
// the tail and tail.previous the head. The list owns nothing: destroying it only
// unlinks its members (release deletes them).
class IntrusiveList {
public:
  IntrusiveList();
  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;
  // Unlinks the members one after another from the front, then the sentinels.
  ~IntrusiveList();

  bool empty() const { return head_.next_ == &tail_; }
  size_t count() const;
  // nullptr when the list is empty.
  IntrusiveListNode* first() const { return empty() ? nullptr : head_.next_; }
  IntrusiveListNode* last() const { return empty() ? nullptr : tail_.previous_; }
  // The neighbours of a member; nullptr at the ends.
  IntrusiveListNode* next(const IntrusiveListNode* node) const {
    return node->next_ == &tail_ ? nullptr : node->next_;
  }
  IntrusiveListNode* previous(const IntrusiveListNode* node) const {
    return node->previous_ == &head_ ? nullptr : node->previous_;
  }

  // Each links the node at its place, taking it out of any list it is in first.
  void pushFront(IntrusiveListNode* node) { insertAfter(&head_, node); }
  void pushBack(IntrusiveListNode* node) { insertBefore(&tail_, node); }
  void insertBefore(IntrusiveListNode* position, IntrusiveListNode* node) {
    if (node != position) insertAfter(position->previous_, node);
  }
  void insertAfter(IntrusiveListNode* position, IntrusiveListNode* node) {
    if (node == position) return;
    node->unlink();
    node->previous_ = position;
    node->next_ = position->next_;
    position->next_->previous_ = node;
    position->next_ = node;
  }
  // Moves the members from `first` to `last` (in this list's order, `last` not before
  // `first`) to the end of `to`, in their order, in constant time.
  void moveRangeToBack(IntrusiveListNode* first, IntrusiveListNode* last, IntrusiveList& to);

  // Deletes every member (each node's destructor unlinks it).
  void release();

private:
  IntrusiveListNode head_;
  IntrusiveListNode tail_;
};
