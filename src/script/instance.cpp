/*
 * Keeps script objects in blocks of records that stay at their addresses until the pool is
 * destroyed; released indexes are cleared and reused before new ones are taken.
 */
#include "script/instance.h"

#include <algorithm>

#include "platform/messages.h"

namespace script {

static_assert(sizeof(Instance) == 64);

namespace {
// The highest index handed out is 503316478, whose reference 0xFFFFFFF0 still fits in 32 bits.
constexpr uint32_t kMaxRecords = (0xFFFFFFFFu - kRefBase) / kRefStride;
}

void Instance::makeSlots(int32_t count) {
  // Must come first: it tells from the old slots pointer whether a heap block needs deleting.
  freeSlots();
  slotCount = count;
  if (count <= 0) {
    slots = nullptr;
  } else if (count <= kInlineSlots) {
    slots = inlineSlots;
    std::fill_n(inlineSlots, count, 0u);
  } else {
    slots = new uint32_t[size_t(count)]();
  }
}

void Instance::clear() {
  makeSlots(0);
  cls = nullptr;
  elements.reset();
  elementCount = 0;
  native = NativeBox{};
  flags = 0;
}

InstancePool::~InstancePool() {
  for (size_t i = 0; i < records_.size(); i += kPoolBlockRecords) delete[] records_[i];
}

uint32_t InstancePool::allocate() {
  if (!free_.empty()) {
    uint32_t index = free_.back();
    free_.pop_back();
    return index;
  }
  if (handedOut_ >= kMaxRecords) RLFatal("%s", "!InstancePool: out of script objects");
  if (handedOut_ == capacity()) {
    reserveResident(records_, records_.size() + kPoolBlockRecords);
    Instance* block = new Instance[kPoolBlockRecords];
    for (uint32_t i = 0; i < kPoolBlockRecords; ++i) records_.push_back(block + i);
    // The free list never grows inside a collector step (it is empty here).
    reserveResident(free_, capacity());
  }
  return handedOut_++;
}

void InstancePool::release(uint32_t index) {
  // Clearing the flags drops kObjLive, so get() answers null for stale references while the index
  // is free.
  record(index).clear();
  free_.push_back(index);
}

}  // namespace script
