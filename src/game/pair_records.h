#pragma once
#include <cstdint>
#include <vector>

class NodePairLink;

// Live pair records by handle: an event text carries a pair record as a 32-bit handle,
// never as an address. A handle names a slot and the slot's generation, so one that
// was removed, or never given, resolves to nothing.
class PairRecordTable {
public:
  // A handle valid until it is removed; 0 when the table is full.
  uint32_t enter(NodePairLink* record);
  void remove(uint32_t handle);
  // Null for a stale or unknown handle.
  NodePairLink* find(uint32_t handle) const;

private:
  static constexpr uint32_t kIndexBits = 16;
  struct Slot {
    NodePairLink* record = nullptr;
    uint32_t generation = 1;
  };
  const Slot* slotOf(uint32_t handle) const;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

// The text of a pair event, "%f,%x": a value and a pair-record handle in hexadecimal,
// with or without "0x". False when either is missing or the handle is too long.
bool scanPairValue(const char* text, float* value, uint32_t* handle);
