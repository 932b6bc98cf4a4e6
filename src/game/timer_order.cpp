/*
 * Keeps timers in a heap by fire time and hands out the due ones in the order they were added.
 * takeDue moves them to the due list, the caller goes through that, and clearDue puts the
 * remaining ones back. A timer's slot tells which of the two holds it.
 */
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
  for (TimerRecord* timer : cells_)
    if (timer) timer->order_ = nullptr;
  for (TimerRecord* timer : due_)
    if (timer) timer->order_ = nullptr;
}

void TimerOrder::add(TimerRecord* timer) {
  timer->order_ = this;
  timer->place_ = nextPlace_++;
  insert(timer);
}

void TimerOrder::insert(TimerRecord* timer) {
  uint32_t cell;
  if (freeCells_.empty()) {
    cell = uint32_t(cells_.size());
    cells_.push_back(timer);
  } else {
    cell = freeCells_.back();
    freeCells_.pop_back();
    cells_[cell] = timer;
  }
  timer->slot_ = cell;
  heap_.push_back({key(timer), cell, timer->place_});
  // The standard heap keeps its greatest entry in front, so the swapped comparison brings the
  // earliest there.
  std::push_heap(heap_.begin(), heap_.end(), [](const Entry& a, const Entry& b) { return earlier(b, a); });
  ++pending_;
}

void TimerOrder::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), [](const Entry& a, const Entry& b) { return earlier(b, a); });
  // A cell is reused only after its entry has left the heap; otherwise an old entry would name the
  // new timer.
  freeCells_.push_back(heap_.back().cell);
  heap_.pop_back();
}

void TimerOrder::takeDue(float now) {
  size_t first = due_.size();
  while (!heap_.empty() && !(heap_.front().key > now)) {
    TimerRecord* timer = cells_[heap_.front().cell];
    cells_[heap_.front().cell] = nullptr;
    pop();
    if (!timer) continue;
    --pending_;
    due_.push_back(timer);
  }
  std::sort(due_.begin() + first, due_.end(),
            [](const TimerRecord* a, const TimerRecord* b) { return a->place_ < b->place_; });
  // Set after the sort, when positions are final: index 2 becomes 0x80000002.
  for (size_t i = first; i < due_.size(); ++i) due_[i]->slot_ = uint32_t(i) | kDue;
}

void TimerOrder::clearDue() {
  for (TimerRecord* timer : due_)
    if (timer) insert(timer);
  due_.clear();
}

void TimerOrder::reorder(TimerRecord* timer) {
  leave(timer);
  // The place is kept, so a new fire time does not change the timer's rank among due ones.
  insert(timer);
}

void TimerOrder::remove(TimerRecord* timer) {
  leave(timer);
  timer->order_ = nullptr;
}

void TimerOrder::leave(TimerRecord* timer) {
  if (timer->slot_ & kDue) {
    due_[timer->slot_ & ~kDue] = nullptr;
  } else {
    cells_[timer->slot_] = nullptr;
    --pending_;
  }
}
