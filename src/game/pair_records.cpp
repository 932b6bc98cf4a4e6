#include "game/pair_records.h"

#include <cctype>
#include <cstring>

#include "platform/scan.h"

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

// The engine's scanner wants "0x", the engine's formatter does not write it.
bool scanPairValue(const char* text, float* value, uint32_t* handle) {
  const char* comma = text ? std::strchr(text, ',') : nullptr;
  if (!comma || RLScan(text, "%f", value) != 1) return false;
  const char* digits = comma + 1;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  uint32_t h = 0;
  int count = 0;
  for (; std::isxdigit(static_cast<unsigned char>(digits[count])); ++count) {
    if (count == 8) return false;
    h = h << 4 | uint32_t(std::isdigit(static_cast<unsigned char>(digits[count])) ? digits[count] - '0'
                                                                                    : (digits[count] | 0x20) - 'a' + 10);
  }
  *handle = h;
  return count > 0;
}
