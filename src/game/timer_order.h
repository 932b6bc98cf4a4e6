#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class TimerRecord;

// The world's pending timers by fire time, so that finding the due ones costs nothing
// for the timers that are not due. Each timer keeps the place it was added in (its
// place in the world's `timers`), and the due ones come out in that order, as a walk
// of the list would fire them. A record leaves the order when it is deleted.
class TimerOrder {
public:
  // The bit of a record's slot that says the slot is in the due list.
  static constexpr uint32_t kDue = 0x80000000;

  TimerOrder() = default;
  TimerOrder(const TimerOrder&) = delete;
  TimerOrder& operator=(const TimerOrder&) = delete;
  ~TimerOrder();

  // A timer that has just been added to the end of the list.
  void add(TimerRecord* timer);
  // Takes out every timer whose fire time is not after `now` into the due list, in
  // the order they were added.
  void takeDue(float now);
  size_t dueCount() const { return due_.size(); }
  // Null for a due timer that was deleted meanwhile.
  TimerRecord* due(size_t i) const { return due_[i]; }
  void clearDue();
  // Puts a timer back by its (new) fire time, from the due list or from its place.
  void reorder(TimerRecord* timer);
  // Called by a record that is deleted.
  void remove(TimerRecord* timer);
  size_t pending() const { return heap_.size(); }

private:
  static bool earlier(const TimerRecord* a, const TimerRecord* b);
  void place(size_t slot, TimerRecord* timer);
  void insert(TimerRecord* timer);
  // Out of the heap or the due list.
  void leave(TimerRecord* timer);
  void takeOut(size_t slot);
  void siftUp(size_t slot);
  void siftDown(size_t slot);

  std::vector<TimerRecord*> heap_;
  std::vector<TimerRecord*> due_;
  uint64_t nextPlace_ = 0;
};
