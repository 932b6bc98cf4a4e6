#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/intrusive_list.h"
#include "resources/resource_node.h"

// The small records that hold game objects in lists: the game world's object lists
// and timers, each object's `links` (its notifications among them), and the physics
// world's list of grounds. Each record kind comes from a pool of its own, of blocks of
// 1024 records that are never given back before the process ends, so that making and
// dropping them every frame does not reach the heap (only their texts do).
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

  // Empties the handle while the link stays in its list (walks that keep objects are
  // told first).
  void dropObject();

  res::ResRef handle;
  const LinkKind kind;
};

// A walk over a list of links that stays valid while the list changes under it: a link
// that leaves the list moves the cursor on (Rule for walks above). Walks nest.
class LinkWalk {
public:
  explicit LinkWalk(IntrusiveList& list);
  // A walk that begins at `from`, a member of the list.
  LinkWalk(IntrusiveList& list, IntrusiveListNode* from);
  // A walk that keeps the object of its current link (object()) and cursors `lookahead`
  // links ahead of it (ahead()) and half as far (halfway()).
  LinkWalk(IntrusiveList& list, int lookahead);
  ~LinkWalk();
  LinkWalk(const LinkWalk&) = delete;
  LinkWalk& operator=(const LinkWalk&) = delete;

  // The next link of the list (the first one at the start), null at the end. Inline:
  // the game world's passes take every object's link through it.
  ObjectLink* next() {
    current_ = next_;
    next_ = current_ ? list_.next(current_) : nullptr;
    if (ahead_) ahead_ = list_.next(ahead_);
    if (halfway_) halfway_ = list_.next(halfway_);
    kept_.release();
    return static_cast<ObjectLink*>(current_);
  }
  // Whether the link that next answered last is still in the list.
  bool currentStays() const { return current_ != nullptr; }
  // A walk that keeps objects: the object of the link that next answered last, while
  // that link holds it and, once the link has let it go (left the list or dropped it),
  // until the walk moves on; null when the object is gone. Without a handle of the
  // walk's own while the link holds it: a pass over many objects links none.
  res::ResourceNode* object() const {
    res::ResourceNode* held = current_ ? static_cast<ObjectLink*>(current_)->handle.target() : nullptr;
    return held ? held : kept_.target();
  }
  // A link about `lookahead` places after the current one (fewer when links left the
  // list meanwhile), null near the end: for prefetching only.
  const ObjectLink* ahead() const { return static_cast<const ObjectLink*>(ahead_); }
  // The same at half that distance: the objects whose first lines were asked for
  // meanwhile, for prefetching what those lines point to.
  const ObjectLink* halfway() const { return static_cast<const ObjectLink*>(halfway_); }
  // Every walk standing on this link moves on; the link is about to leave its list.
  static void leaving(IntrusiveListNode* link);

private:
  friend class ObjectLink;
  // The walks that keep objects and stand on this link keep its object.
  static void letGo(IntrusiveListNode* link);
  static IntrusiveListNode* linkBefore(IntrusiveList& list, int distance);

  IntrusiveList& list_;
  IntrusiveListNode* current_ = nullptr;
  IntrusiveListNode* next_ = nullptr;
  IntrusiveListNode* ahead_ = nullptr;
  IntrusiveListNode* halfway_ = nullptr;
  res::ResRef kept_;
  bool keepsObjects_ = false;
  LinkWalk* outer_;
  static LinkWalk* innermost_;
};

// A pool of records of one slot size: blocks of 1024 records, laid one after another
// in large-page chunks that are never given back before the process ends, and a bit
// per record that says it is free. A record is handed out from the first free slot of
// the first block that has one, so that records made together lie together, in the
// order they were made, however many came and went before (a free list handed out
// last in, first out scatters them).
class BlockPool {
public:
  static constexpr size_t kBlockRecords = 1024;
  // Slots are rounded up to `alignment` bytes (a power of two, at least 16), which
  // keeps every record aligned to it.
  explicit BlockPool(size_t slotSize, size_t alignment = 16);
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  void* alloc();
  // Also for the storage of a record whose construction failed.
  void giveBack(void* record);
  // Records handed out and not given back.
  size_t inUse() const { return inUse_; }
  size_t capacity() const { return blocks_.size() * kBlockRecords; }

private:
  static constexpr size_t kWords = kBlockRecords / 64;
  struct Block {
    std::byte* records;
    uint64_t free[kWords];
    size_t freeCount;
  };
  struct FreeChunk {
    void operator()(std::byte* chunk) const;
  };
  void addBlock();
  // The block that holds the record.
  size_t blockOf(const std::byte* record) const;

  size_t slotSize_;
  std::vector<std::unique_ptr<std::byte, FreeChunk>> chunks_;
  std::byte* chunkRest_ = nullptr;
  size_t chunkRestBytes_ = 0;
  std::vector<Block> blocks_;
  // The blocks' indices by the address of their records, for giveBack.
  std::vector<size_t> byAddress_;
  // No block before this one has a free record.
  size_t firstFree_ = 0;
  size_t inUse_ = 0;
};

// The one pool of a record kind, made on first use and never destroyed: records may
// outlive every other static object.
template <class Kind, size_t SlotSize>
class RecordPool {
public:
  static constexpr size_t kSlotSize = SlotSize;
  static BlockPool& instance() {
    static BlockPool* pool = new BlockPool(SlotSize);
    return *pool;
  }
  static void* alloc([[maybe_unused]] size_t size) {
    assert(size <= SlotSize);
    return instance().alloc();
  }
  static void giveBack(void* record) { instance().giveBack(record); }
};

// Object links and the small link kinds that derive from it without a pool of their
// own (each checks that it fits where it is declared). A slot is one cache line: a
// pass over a list reads one line a link.
using ObjectLinkPool = RecordPool<ObjectLink, 64>;
