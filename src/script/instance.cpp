#include "script/instance.h"

#include "platform/messages.h"

namespace script {

namespace {
constexpr uint32_t kMaxRecords = (0xFFFFFFFFu - kRefBase) / kRefStride;
}

uint32_t InstancePool::allocate() {
  if (!free_.empty()) {
    uint32_t index = free_.back();
    free_.pop_back();
    return index;
  }
  if (handedOut_ >= kMaxRecords) RLFatal("%s", "!InstancePool: out of script objects");
  if (handedOut_ == blocks_.size() * kPoolBlockRecords) {
    blocks_.push_back(std::make_unique<Instance[]>(kPoolBlockRecords));
    // The free list never grows inside a collector step (it is empty here).
    free_.reserve(blocks_.size() * kPoolBlockRecords);
  }
  return handedOut_++;
}

void InstancePool::release(uint32_t index) {
  record(index) = Instance();
  free_.push_back(index);
}

}  // namespace script
