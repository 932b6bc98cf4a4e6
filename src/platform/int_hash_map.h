#pragma once
#include <cassert>

#include "platform/chained_hash_map.h"

// A chained hash map from unsigned 32-bit keys to signed 32-bit values; -1 answers
// "absent", so a stored -1 cannot be told from a missing key.
class IntHashMap : public ChainedHashMap<int32_t, -1> {
public:
  IntHashMap(uint32_t buckets, int32_t nodesPerChunk)
      : ChainedHashMap(buckets, static_cast<uint32_t>(checkedChunk(nodesPerChunk))) {}
  virtual ~IntHashMap() = default;

  // Removes the newest entry with the key; answers its value, or -1.
  int32_t remove(uint32_t key) {
    return removeFirst(key, [](int32_t) { return true; });
  }
  // Removes the newest entry holding exactly this key and value; answers the value,
  // or -1 when there is none.
  int32_t remove(uint32_t key, int32_t value) {
    return removeFirst(key, [value](int32_t v) { return v == value; });
  }

private:
  static int32_t checkedChunk(int32_t n) {
    assert(n >= 1);
    return n >= 1 ? n : 1;
  }
};
