/*
 * Builds and tears down the timer and notification records that hang on objects as links. A record
 * keeps its own copies of the texts it is given, and its class-level new and delete take its
 * memory from the pool of its kind and give it back there.
 */
#include "game/object_links.h"
#include "game/timer_order.h"

#include <cstring>

namespace {

std::unique_ptr<char[]> copyText(const char* text) {
  if (!text) return nullptr;
  // The count takes in the terminator, so "ab" copies three bytes. A null text stays null and is
  // not turned into an empty one.
  size_t n = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), text, n);
  return copy;
}

}  // namespace

TimerRecord::TimerRecord(const res::ResRef& object, float fireTime, float period, uint32_t mask, int32_t timerId,
                         const char* methodName)
    : ObjectLink(object, LinkKind::timer),
      fireTime(fireTime),
      period(period),
      mask(mask),
      timerId(timerId),
      methodName_(copyText(methodName)) {}

TimerRecord::~TimerRecord() {
  // Done before the memory goes back to the pool, so that the order is not left holding a record
  // that is gone. order_ is null in a timer that was never put in an order.
  if (order_) order_->remove(this);
}

void* TimerRecord::operator new(size_t size) { return TimerRecordPool::alloc(size); }

void TimerRecord::operator delete(void* record) { TimerRecordPool::giveBack(record); }

NotificationRecord::NotificationRecord(const res::ResRef& listener, uint32_t mask, uint32_t message,
                                       const char* data, const char* methodName)
    : ObjectLink(listener, LinkKind::notification),
      mask(mask),
      message(message),
      data_(copyText(data)),
      methodName_(copyText(methodName)) {}

void* NotificationRecord::operator new(size_t size) { return NotificationRecordPool::alloc(size); }

void NotificationRecord::operator delete(void* record) { NotificationRecordPool::giveBack(record); }
