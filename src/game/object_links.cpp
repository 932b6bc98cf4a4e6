#include "game/object_links.h"
#include "game/timer_order.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

std::unique_ptr<char[]> copyText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), text, n);
  return copy;
}

constexpr size_t kRecordSize = std::max({sizeof(ObjectLink), sizeof(TimerRecord), sizeof(NotificationRecord),
                                         sizeof(NotifyLink)});
constexpr size_t kRecordAlign = alignof(std::max_align_t);
constexpr size_t kSlotSize = (kRecordSize + kRecordAlign - 1) / kRecordAlign * kRecordAlign;

}  // namespace

ObjectLink::ObjectLink(const res::ResRef& object, LinkKind kind) : kind(kind) { handle.setNode(object.target()); }

ObjectLink::~ObjectLink() {
  if (linked()) LinkWalk::leaving(this);
  handle.release();
}

void* ObjectLink::operator new([[maybe_unused]] size_t size) {
  assert(size <= kSlotSize);
  return LinkPool::instance().take();
}

void ObjectLink::operator delete(void* record) { LinkPool::instance().give(record); }

TimerRecord::TimerRecord(const res::ResRef& object, float fireTime, float period, uint32_t mask, int32_t timerId,
                         const char* methodName)
    : ObjectLink(object, LinkKind::timer),
      fireTime(fireTime),
      period(period),
      mask(mask),
      timerId(timerId),
      methodName_(copyText(methodName)) {}

TimerRecord::~TimerRecord() {
  if (order_) order_->remove(this);
}

NotificationRecord::NotificationRecord(const res::ResRef& listener, uint32_t mask, uint32_t message,
                                       const char* data, const char* methodName)
    : ObjectLink(listener, LinkKind::notification),
      mask(mask),
      message(message),
      data_(copyText(data)),
      methodName_(copyText(methodName)) {}

LinkWalk* LinkWalk::innermost_ = nullptr;

LinkWalk::LinkWalk(IntrusiveList& list) : list_(list), outer_(innermost_) { innermost_ = this; }

LinkWalk::LinkWalk(IntrusiveList& list, IntrusiveListNode* from) : LinkWalk(list) {
  started_ = true;
  next_ = from;
}

LinkWalk::~LinkWalk() { innermost_ = outer_; }

ObjectLink* LinkWalk::next() {
  current_ = started_ ? next_ : list_.first();
  started_ = true;
  next_ = current_ ? list_.next(current_) : nullptr;
  return static_cast<ObjectLink*>(current_);
}

void LinkWalk::leaving(IntrusiveListNode* link) {
  for (LinkWalk* walk = innermost_; walk; walk = walk->outer_) {
    if (walk->current_ == link) walk->current_ = nullptr;
    if (walk->next_ == link) walk->next_ = walk->list_.next(link);
  }
}

LinkPool& LinkPool::instance() {
  // Never destroyed: records may outlive every other static object.
  static LinkPool* pool = new LinkPool;
  return *pool;
}

void* LinkPool::take() {
  ++inUse_;
  if (free_) {
    FreeRecord* record = free_;
    free_ = record->next;
    return record;
  }
  if (usedInLast_ == kBlockRecords) {
    blocks_.push_back(std::make_unique<std::byte[]>(kBlockRecords * kSlotSize));
    usedInLast_ = 0;
  }
  return blocks_.back().get() + kSlotSize * usedInLast_++;
}

void LinkPool::give(void* record) {
  if (!record) return;
  --inUse_;
  auto* r = static_cast<FreeRecord*>(record);
  r->next = free_;
  free_ = r;
}
