/*
 * Keeps walks over link lists valid while links leave them, and hands out the records that links
 * live in. Running walks form a stack through innermost_ and outer_; a departing link goes down
 * that stack and corrects each cursor that stands on it. The stack head is one plain static
 * without a lock, so links and walks must not be used from two threads at once. Records come from
 * blocks whose free bits are searched from the lowest block up.
 */
#include "resources/object_link.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

#include "host/os/memory.h"

ObjectLink::ObjectLink(const res::ResRef& object, LinkKind kind) : kind(kind) { handle.setNode(object.target()); }

ObjectLink::~ObjectLink() {
  // Must come before the release, since walks that keep objects copy the target out of the handle,
  // and while the link is still in its list, since the cursors step on from it.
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
  // The first next() moves these cursors too, so they start one link short: with lookahead 4 this
  // is the link at index 3, and index 4 once the walk stands on index 0.
  ahead_ = linkBefore(list, lookahead);
  halfway_ = linkBefore(list, lookahead / 2);
}

// Where a cursor `distance` links ahead starts: next() moves it to its first place.
IntrusiveListNode* LinkWalk::linkBefore(IntrusiveList& list, int distance) {
  IntrusiveListNode* link = distance > 0 ? list.first() : nullptr;
  for (int i = 1; i < distance && link; ++i) link = list.next(link);
  return link;
}

// Walks must end in the reverse order of their start, or the stack would lose one still running.
LinkWalk::~LinkWalk() { innermost_ = outer_; }

void LinkWalk::leaving(IntrusiveListNode* link) {
  // Goes first because it finds the walks by current_, which the loop below clears.
  letGo(link);
  for (LinkWalk* walk = innermost_; walk; walk = walk->outer_) {
    if (walk->current_ == link) walk->current_ = nullptr;
    if (walk->next_ == link) walk->next_ = walk->list_.next(link);
    if (walk->ahead_ == link) walk->ahead_ = walk->list_.next(link);
    if (walk->halfway_ == link) walk->halfway_ = walk->list_.next(link);
  }
}

void LinkWalk::letGo(IntrusiveListNode* link) {
  for (LinkWalk* walk = innermost_; walk; walk = walk->outer_) {
    if (!walk->keepsObjects_ || walk->current_ != link) continue;
    if (res::ResourceNode* object = static_cast<ObjectLink*>(link)->handle.target()) walk->kept_.setNode(object);
  }
}

namespace {

// Blocks are laid in chunks of this many bytes, or of one block when it is larger.
constexpr size_t kChunkBytes = 8 * host::os::kLargePage;

}  // namespace

BlockPool::BlockPool(size_t slotSize, size_t alignment) : slotSize_((slotSize + alignment - 1) & ~(alignment - 1)) {}

void BlockPool::FreeChunk::operator()(std::byte* chunk) const { std::free(chunk); }

void BlockPool::addBlock() {
  const size_t bytes = kBlockRecords * slotSize_;
  if (chunkRestBytes_ < bytes) {
    const size_t chunkBytes = std::max(bytes, kChunkBytes);
    chunkRest_ = static_cast<std::byte*>(host::os::allocLargePages(chunkBytes));
    if (!chunkRest_) throw std::bad_alloc();
    chunks_.emplace_back(chunkRest_);
    chunkRestBytes_ = chunkBytes;
  }
  Block block;
  block.records = chunkRest_;
  chunkRest_ += bytes;
  chunkRestBytes_ -= bytes;
  std::fill(std::begin(block.free), std::end(block.free), ~uint64_t{0});
  block.freeCount = kBlockRecords;
  blocks_.push_back(block);
  // New chunks can lie at any address, so the index is inserted in address order while blocks_
  // keeps the order of creation.
  auto place = std::lower_bound(byAddress_.begin(), byAddress_.end(), block.records,
                                [&](size_t b, const std::byte* r) { return blocks_[b].records < r; });
  byAddress_.insert(place, blocks_.size() - 1);
}

size_t BlockPool::blockOf(const std::byte* record) const {
  auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), record,
                                [&](const std::byte* r, size_t b) { return r < blocks_[b].records; });
  assert(after != byAddress_.begin());
  return *(after - 1);
}

void* BlockPool::alloc() {
  while (firstFree_ < blocks_.size() && blocks_[firstFree_].freeCount == 0) ++firstFree_;
  if (firstFree_ == blocks_.size()) addBlock();
  // Taken only after addBlock, whose push_back may move the blocks.
  Block& block = blocks_[firstFree_];
  size_t word = 0;
  while (block.free[word] == 0) ++word;
  const size_t slot = word * 64 + size_t(std::countr_zero(block.free[word]));
  // Clears the lowest set bit, the slot just chosen: 0b1100 gives slot 2 and leaves 0b1000.
  block.free[word] &= block.free[word] - 1;
  --block.freeCount;
  ++inUse_;
  return block.records + slot * slotSize_;
}

void BlockPool::giveBack(void* record) {
  if (!record) return;
  const auto* r = static_cast<const std::byte*>(record);
  const size_t b = blockOf(r);
  Block& block = blocks_[b];
  // With 64-byte slots, a record 4800 bytes in is slot 75: word 1, bit 11.
  const size_t slot = size_t(r - block.records) / slotSize_;
  block.free[slot / 64] |= uint64_t{1} << (slot % 64);
  ++block.freeCount;
  --inUse_;
  // Lowering the index keeps the rule that no earlier block has a free record.
  firstFree_ = std::min(firstFree_, b);
}
