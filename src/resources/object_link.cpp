#include "resources/object_link.h"

ObjectLink::ObjectLink(const res::ResRef& object, LinkKind kind) : kind(kind) { handle.setNode(object.target()); }

ObjectLink::~ObjectLink() {
  if (linked()) LinkWalk::leaving(this);
  handle.release();
}

void ObjectLink::dropObject() {
  LinkWalk::letGo(this);
  handle.release();
}

void* ObjectLink::operator new(size_t size) { return ObjectLinkPool::alloc(size); }

void ObjectLink::operator delete(void* record) { ObjectLinkPool::giveBack(record); }

LinkWalk* LinkWalk::innermost_ = nullptr;

LinkWalk::LinkWalk(IntrusiveList& list) : LinkWalk(list, list.first()) {}

LinkWalk::LinkWalk(IntrusiveList& list, IntrusiveListNode* from) : list_(list), next_(from), outer_(innermost_) {
  innermost_ = this;
}

LinkWalk::LinkWalk(IntrusiveList& list, int lookahead) : LinkWalk(list) {
  keepsObjects_ = true;
  ahead_ = lookahead > 0 ? list.first() : nullptr;
  for (int i = 1; i < lookahead && ahead_; ++i) ahead_ = list.next(ahead_);
}

LinkWalk::~LinkWalk() { innermost_ = outer_; }

void LinkWalk::leaving(IntrusiveListNode* link) {
  letGo(link);
  for (LinkWalk* walk = innermost_; walk; walk = walk->outer_) {
    if (walk->current_ == link) walk->current_ = nullptr;
    if (walk->next_ == link) walk->next_ = walk->list_.next(link);
    if (walk->ahead_ == link) walk->ahead_ = walk->list_.next(link);
  }
}

void LinkWalk::letGo(IntrusiveListNode* link) {
  for (LinkWalk* walk = innermost_; walk; walk = walk->outer_) {
    if (!walk->keepsObjects_ || walk->current_ != link) continue;
    if (res::ResourceNode* object = static_cast<ObjectLink*>(link)->handle.target()) walk->kept_.setNode(object);
  }
}

void* BlockPool::alloc() {
  ++inUse_;
  if (free_) {
    FreeRecord* record = free_;
    free_ = record->next;
    return record;
  }
  if (usedInLast_ == kBlockRecords) {
    blocks_.push_back(std::make_unique<std::byte[]>(kBlockRecords * slotSize_));
    usedInLast_ = 0;
  }
  return blocks_.back().get() + slotSize_ * usedInLast_++;
}

void BlockPool::giveBack(void* record) {
  if (!record) return;
  --inUse_;
  auto* r = static_cast<FreeRecord*>(record);
  r->next = free_;
  free_ = r;
}
