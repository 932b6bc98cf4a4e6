#include "resources/node_pool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace res {

namespace {

constexpr size_t kSlotAlignment = 16;
constexpr size_t kLargestSlot = NodePool::kChunkBytes / 16;

std::mutex& poolMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

size_t gInUse = 0;

// Under AddressSanitizer a slot is poisoned while no node holds it, so that a node used
// after its delete is reported as it would be from the heap; the tables stay readable.
// Elsewhere these are no-ops.
void poison(const void* slot, size_t bytes) { ASAN_POISON_MEMORY_REGION(slot, bytes); }
void unpoison(const void* slot, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(slot, bytes); }

}  // namespace

// The chunks of one slot size: free slots in a list through their first bytes, then
// the untouched rest of the newest chunk.
class NodePool::SizeClass {
public:
  explicit SizeClass(size_t slotSize) : slotSize_(slotSize) {}
  size_t slotSize() const { return slotSize_; }

  void* take() {
    if (free_) {
      void* slot = free_;
      unpoison(slot, slotSize_);
      free_ = *static_cast<void**>(slot);
      return slot;
    }
    if (next_ == end_) addChunk();
    void* slot = next_;
    next_ += slotSize_;
    unpoison(slot, slotSize_);
    return slot;
  }
  void put(void* slot) {
    *static_cast<void**>(slot) = free_;
    free_ = slot;
    poison(slot, slotSize_);
  }

private:
  void addChunk() {
    auto* base = static_cast<std::byte*>(host::os::allocLargePages(kChunkBytes));
    if (!base) throw std::bad_alloc();
    chunks_.push_back(base);
    // The header and one table entry per slot, then the slots, aligned to a cache line.
    const size_t header = sizeof(Chunk);
    const size_t count = (kChunkBytes - header - 64) / (slotSize_ + sizeof(NodeLockState));
    const size_t first = (header + count * sizeof(NodeLockState) + 63) & ~size_t{63};
    auto* chunk = reinterpret_cast<Chunk*>(base);
    chunk->firstSlot = static_cast<uint32_t>(first);
    chunk->slotSize = static_cast<uint32_t>(slotSize_);
    chunk->reciprocal = ((uint64_t{1} << kReciprocalShift) + slotSize_ - 1) / slotSize_;
    next_ = base + first;
    end_ = next_ + count * slotSize_;
    poison(next_, end_ - next_);
  }

  size_t slotSize_;
  // Held here as well, since a chunk whose every slot is free is named only from slots,
  // which the leak check does not read while they are poisoned.
  std::vector<std::byte*> chunks_;
  void* free_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
};

NodePool::SizeClass& NodePool::sizeClass(size_t slotSize) {
  static auto* classes = new std::vector<std::unique_ptr<SizeClass>>;
  for (auto& c : *classes) {
    if (c->slotSize() == slotSize) return *c;
  }
  classes->push_back(std::make_unique<SizeClass>(slotSize));
  return *classes->back();
}

void* NodePool::alloc(size_t size, size_t alignment) {
  // Slots begin on a cache line in each chunk, so a slot size that is a multiple of the
  // alignment keeps every slot aligned.
  alignment = std::max(alignment, kSlotAlignment);
  const size_t slotSize = (std::max(size, sizeof(void*)) + alignment - 1) & ~(alignment - 1);
  if (slotSize > kLargestSlot) throw std::bad_alloc();
  std::lock_guard lock(poolMutex());
  void* node = sizeClass(slotSize).take();
  stateOf(node) = NodeLockState{};
  ++gInUse;
  return node;
}

void NodePool::giveBack(void* node) {
  if (!node) return;
  std::lock_guard lock(poolMutex());
  const auto* chunk = reinterpret_cast<const Chunk*>(reinterpret_cast<uintptr_t>(node) & ~uintptr_t{kChunkBytes - 1});
  sizeClass(chunk->slotSize).put(node);
  --gInUse;
}

size_t NodePool::inUse() {
  std::lock_guard lock(poolMutex());
  return gInUse;
}

}  // namespace res
