#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class TimerRecord;

// The world's pending timers by fire time, so that finding the due ones costs nothing
// for the timers that are not due. Each timer keeps the place it was added in (its
// place in the world's `timers`), and the due ones come out in that order, as a walk
// of the list would fire them. A record leaves the order when it is deleted.
//
// The heap holds copies of the keys and a cell per entry, so that ordering never
// reads the records; a cell names its record, or nothing once the record left (the
// entry is then dropped when it reaches the top).
class TimerOrder {
public:
  // The bit of a record's slot that says the slot is in the due list, not a cell.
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
  // Puts the due timers that are left back by their fire times.
  void clearDue();
  // Puts a timer back by its (new) fire time, from the due list or from the heap.
  void reorder(TimerRecord* timer);
  // Called by a record that is deleted.
  void remove(TimerRecord* timer);
  // The timers in the heap.
  size_t pending() const { return pending_; }

private:
  struct Entry {
    float key;
    uint32_t cell;
    uint64_t place;
  };
  static bool earlier(const Entry& a, const Entry& b) {
    return a.key < b.key || (a.key == b.key && a.place < b.place);
  }
  void insert(TimerRecord* timer);
  // Out of the heap (its cell emptied) or the due list.
  void leave(TimerRecord* timer);
  void pop();

  std::vector<Entry> heap_;
  std::vector<TimerRecord*> cells_;
  std::vector<uint32_t> freeCells_;
  std::vector<TimerRecord*> due_;
  size_t pending_ = 0;
  uint64_t nextPlace_ = 0;
};
