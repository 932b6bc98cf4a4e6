#include "game/pair_records.h"

namespace {

constexpr uint32_t kIndexMask = 0xFFFF;

}  // namespace

uint32_t PairRecordTable::enter(NodePairLink* record) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= kIndexMask) return 0;
    index = uint32_t(slots_.size());
    slots_.emplace_back();
  }
  slots_[index].record = record;
  return (slots_[index].generation << kIndexBits) | (index + 1);
}

const PairRecordTable::Slot* PairRecordTable::slotOf(uint32_t handle) const {
  uint32_t index = (handle & kIndexMask) - 1;
  if ((handle & kIndexMask) == 0 || index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[index];
  return slot.record && slot.generation == handle >> kIndexBits ? &slot : nullptr;
}

void PairRecordTable::remove(uint32_t handle) {
  if (!slotOf(handle)) return;
  uint32_t index = (handle & kIndexMask) - 1;
  Slot& slot = slots_[index];
  slot.record = nullptr;
  // Generations wrap within 16 bits and skip 0, so that no handle is 0.
  slot.generation = (slot.generation & 0xFFFF) == 0xFFFF ? 1 : slot.generation + 1;
  free_.push_back(index);
}

NodePairLink* PairRecordTable::find(uint32_t handle) const {
  const Slot* slot = slotOf(handle);
  return slot ? slot->record : nullptr;
}
