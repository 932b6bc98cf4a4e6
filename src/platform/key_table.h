#pragma once
#include <cstdint>

// A counted array of (key, value) entries; several entries may share a key, and their
// order is the array's. Render types keep their mesh parts in one, keyed by material.
struct KeyTable {
  struct Entry {
    int32_t key;
    void* value;
  };

  // The number of entries with the key.
  static int32_t countKey(const KeyTable& table, int32_t key) {
    int32_t n = 0;
    for (int32_t i = 0; i < table.count; ++i) n += table.entries[i].key == key;
    return n;
  }
  // The value of the n-th entry (from 0) with the key; null when there are n or fewer.
  static void* findNth(const KeyTable& table, int32_t key, int32_t n) {
    for (int32_t i = 0; i < table.count; ++i)
      if (table.entries[i].key == key && n-- == 0) return table.entries[i].value;
    return nullptr;
  }

  int32_t count = 0;
  const Entry* entries = nullptr;
};
