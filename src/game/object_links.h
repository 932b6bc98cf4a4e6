#pragma once
#include <cstdint>
#include <memory>

#include "resources/object_link.h"

class TimerOrder;

// A timer of an object (in the world's `timers`): at `fireTime` (simulation seconds)
// the object gets the event of the mask's low 28 bits with the timer id as argument.
class TimerRecord : public ObjectLink {
public:
  static constexpr uint32_t kOneShot = 0x80000000;
  // The mask of the timers that scripts make: one-shot, event 0x80.
  static constexpr uint32_t kScriptTimer = 0x80000080;

  TimerRecord(const res::ResRef& object, float fireTime, float period, uint32_t mask, int32_t timerId,
              const char* methodName);
  ~TimerRecord() override;
  static void* operator new(size_t size);
  static void operator delete(void* record);
  const char* methodName() const { return methodName_.get(); }
  // The record's place among the timers of its order, by when it was added.
  uint64_t place() const { return place_; }

  float fireTime;
  float period;
  uint32_t mask;
  int32_t timerId;

private:
  friend class TimerOrder;
  // The record's cell in its order, or with TimerOrder::kDue its place in the due list.
  uint32_t slot_ = 0;
  std::unique_ptr<char[]> methodName_;
  TimerOrder* order_ = nullptr;
  uint64_t place_ = 0;
};

// A listener's record on a watched object (in the object's `links`); the handle is the
// listener's.
class NotificationRecord : public ObjectLink {
public:
  // Mask bits: remove the record after its first matching event; forward only events
  // that have no sender.
  static constexpr uint32_t kOnce = 0x80000000;
  static constexpr uint32_t kNoSender = 0x40000000;
  // Message bit: the record's data replaces the event's argument.
  static constexpr uint32_t kUseData = 0x10000000;
  static constexpr uint32_t kEventBits = 0x0FFFFFFF;

  NotificationRecord(const res::ResRef& listener, uint32_t mask, uint32_t message, const char* data,
                     const char* methodName);
  static void* operator new(size_t size);
  static void operator delete(void* record);
  const char* data() const { return data_.get(); }
  const char* methodName() const { return methodName_.get(); }

  uint32_t mask;
  uint32_t message;

private:
  std::unique_ptr<char[]> data_;
  std::unique_ptr<char[]> methodName_;
};

// A car's record of an event bit (0 to 63) of a watched object, with a value.
class NotifyLink : public ObjectLink {
public:
  NotifyLink(const res::ResRef& watched, uint32_t eventBit, uint32_t value)
      : ObjectLink(watched, LinkKind::notify), eventBit(eventBit & 63), value(value) {}
  uint32_t eventBit;
  uint32_t value;
};

using TimerRecordPool = RecordPool<TimerRecord, sizeof(TimerRecord)>;
using NotificationRecordPool = RecordPool<NotificationRecord, sizeof(NotificationRecord)>;
static_assert(sizeof(NotifyLink) <= ObjectLinkPool::kSlotSize);
