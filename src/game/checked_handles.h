#pragma once
#include <cstdint>
#include <vector>

// Live records of one type by handle: an event text carries a record as a 32-bit
// handle, never as an address. A handle names a slot and the slot's generation, so one
// that was removed, or never given, resolves to nothing; a table holds one record type,
// so a handle never resolves to a record of another.
template <typename Record>
class CheckedHandles {
public:
  // A handle valid until it is removed; 0 when the table is full.
  uint32_t enter(Record* record) {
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
  void remove(uint32_t handle) {
    if (!slotOf(handle)) return;
    const uint32_t index = (handle & kIndexMask) - 1;
    Slot& slot = slots_[index];
    slot.record = nullptr;
    // Generations wrap within 16 bits and skip 0, so that no handle is 0.
    slot.generation = (slot.generation & 0xFFFF) == 0xFFFF ? 1 : slot.generation + 1;
    free_.push_back(index);
  }
  // Null for a stale or unknown handle.
  Record* find(uint32_t handle) const {
    const Slot* slot = slotOf(handle);
    return slot ? slot->record : nullptr;
  }

private:
  static constexpr uint32_t kIndexBits = 16;
  static constexpr uint32_t kIndexMask = 0xFFFF;
  struct Slot {
    Record* record = nullptr;
    uint32_t generation = 1;
  };
  const Slot* slotOf(uint32_t handle) const {
    const uint32_t index = (handle & kIndexMask) - 1;
    if ((handle & kIndexMask) == 0 || index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[index];
    return slot.record && slot.generation == handle >> kIndexBits ? &slot : nullptr;
  }
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};
