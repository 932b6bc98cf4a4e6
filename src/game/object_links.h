#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/intrusive_list.h"
#include "resources/resource_node.h"

class TimerOrder;

// The small records that hold game objects in lists: the world's object lists and
// timers, and each object's `links` (its notifications among them). They come from
// one pool of blocks of 1024 records that is never given back before the process ends,
// so that making and dropping them every frame does not reach the heap (only their
// texts do).
//
// Rule for walks: a list of links may change while it is walked (a script run from a
// walk may add, remove or delete records, or destroy the object that owns the list).
// Such walks go through LinkWalk; every link that leaves a list, deleted or moved,
// first moves on the cursors of the walks over that list.

enum class LinkKind : uint8_t { object, timer, notification, notify };

// A list record with a handle to a game object. The destructor, shared by every record
// kind: moves on the walks that stand on the record, releases the handle and leaves
// the list.
class ObjectLink : public IntrusiveListNode {
public:
  explicit ObjectLink(const res::ResRef& object, LinkKind kind = LinkKind::object);
  ~ObjectLink() override;

  static void* operator new(size_t size);
  static void operator delete(void* record);

  res::ResRef handle;
  const LinkKind kind;
};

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
  const char* methodName() const { return methodName_.get(); }
  // The record's place among the timers of its order, by when it was added.
  uint64_t place() const { return place_; }

  float fireTime;
  float period;
  uint32_t mask;
  int32_t timerId;

private:
  friend class TimerOrder;
  std::unique_ptr<char[]> methodName_;
  TimerOrder* order_ = nullptr;
  uint64_t place_ = 0;
  size_t slot_ = 0;
  bool inDue_ = false;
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

// A walk over a list of links that stays valid while the list changes under it: a link
// that leaves the list moves the cursor on (Rule for walks above). Walks nest.
class LinkWalk {
public:
  explicit LinkWalk(IntrusiveList& list);
  // A walk that begins at `from`, a member of the list.
  LinkWalk(IntrusiveList& list, IntrusiveListNode* from);
  ~LinkWalk();
  LinkWalk(const LinkWalk&) = delete;
  LinkWalk& operator=(const LinkWalk&) = delete;

  // The next link of the list (the first one at the start), null at the end.
  ObjectLink* next();
  // Whether the link that next answered last is still in the list.
  bool currentStays() const { return current_ != nullptr; }
  // Every walk standing on this link moves on; the link is about to leave its list.
  static void leaving(IntrusiveListNode* link);

private:
  IntrusiveList& list_;
  IntrusiveListNode* current_ = nullptr;
  IntrusiveListNode* next_ = nullptr;
  bool started_ = false;
  LinkWalk* outer_;
  static LinkWalk* innermost_;
};

// The pool of link records.
class LinkPool {
public:
  static constexpr size_t kBlockRecords = 1024;
  static LinkPool& instance();
  void* take();
  void give(void* record);
  // Records handed out and not given back.
  size_t inUse() const { return inUse_; }
  size_t capacity() const { return blocks_.size() * kBlockRecords; }

private:
  LinkPool() = default;
  struct FreeRecord {
    FreeRecord* next;
  };
  FreeRecord* free_ = nullptr;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t usedInLast_ = kBlockRecords;
  size_t inUse_ = 0;
};
