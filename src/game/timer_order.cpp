#include "game/timer_order.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/object_links.h"

namespace {

// A NaN fire time is never after the present, so it sorts first.
float key(const TimerRecord* timer) {
  return std::isnan(timer->fireTime) ? -std::numeric_limits<float>::infinity() : timer->fireTime;
}

}  // namespace

TimerOrder::~TimerOrder() {
  for (TimerRecord* timer : heap_) timer->order_ = nullptr;
  for (TimerRecord* timer : due_)
    if (timer) timer->order_ = nullptr;
}

bool TimerOrder::earlier(const TimerRecord* a, const TimerRecord* b) {
  float ka = key(a), kb = key(b);
  return ka < kb || (ka == kb && a->place_ < b->place_);
}

void TimerOrder::place(size_t slot, TimerRecord* timer) {
  heap_[slot] = timer;
  timer->slot_ = uint32_t(slot);
}

void TimerOrder::add(TimerRecord* timer) {
  timer->order_ = this;
  timer->place_ = nextPlace_++;
  insert(timer);
}

void TimerOrder::insert(TimerRecord* timer) {
  heap_.push_back(timer);
  place(heap_.size() - 1, timer);
  siftUp(heap_.size() - 1);
}

void TimerOrder::takeDue(float now) {
  size_t first = due_.size();
  while (!heap_.empty() && !(key(heap_[0]) > now)) {
    TimerRecord* timer = heap_[0];
    takeOut(0);
    timer->slot_ = uint32_t(due_.size()) | kDue;
    due_.push_back(timer);
  }
  std::sort(due_.begin() + first, due_.end(),
            [](const TimerRecord* a, const TimerRecord* b) { return a->place_ < b->place_; });
  for (size_t i = first; i < due_.size(); ++i) due_[i]->slot_ = uint32_t(i) | kDue;
}

void TimerOrder::clearDue() {
  for (TimerRecord* timer : due_)
    if (timer) insert(timer);
  due_.clear();
}

void TimerOrder::reorder(TimerRecord* timer) {
  leave(timer);
  insert(timer);
}

void TimerOrder::remove(TimerRecord* timer) {
  leave(timer);
  timer->order_ = nullptr;
}

void TimerOrder::leave(TimerRecord* timer) {
  if (timer->slot_ & kDue) due_[timer->slot_ & ~kDue] = nullptr;
  else takeOut(timer->slot_);
}

void TimerOrder::takeOut(size_t slot) {
  TimerRecord* last = heap_.back();
  heap_.pop_back();
  if (slot == heap_.size()) return;
  place(slot, last);
  siftUp(slot);
  siftDown(last->slot_);
}

void TimerOrder::siftUp(size_t slot) {
  TimerRecord* timer = heap_[slot];
  while (slot > 0) {
    size_t parent = (slot - 1) / 2;
    if (!earlier(timer, heap_[parent])) break;
    place(slot, heap_[parent]);
    slot = parent;
  }
  place(slot, timer);
}

void TimerOrder::siftDown(size_t slot) {
  TimerRecord* timer = heap_[slot];
  size_t n = heap_.size();
  for (;;) {
    size_t child = 2 * slot + 1;
    if (child >= n) break;
    if (child + 1 < n && earlier(heap_[child + 1], heap_[child])) ++child;
    if (!earlier(heap_[child], timer)) break;
    place(slot, heap_[child]);
    slot = child;
  }
  place(slot, timer);
}
