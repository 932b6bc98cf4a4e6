#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm_hash_table.h"

namespace script {

using Ref = uint32_t;

// The name pool's key of a text of n bytes (taken signed): 0 for none, s[0] + n up
// to 3 bytes, else (s[n-4] + s[3]) x 73 + s[n-2] + n, in 32-bit arithmetic.
uint32_t nameKey(const char* text, size_t n);

// The 8-bit name pool: class names, member names, native names and descriptors are
// interned once, so equal names are the same pointer and descriptors compare by
// pointer.
class NamePool {
public:
  NamePool() : table_(2711) {}
  const char* intern(const char* text) { return intern(text, std::char_traits<char>::length(text)); }
  const char* intern(const char* text, size_t length);
  const char* find(const char* text) const;

private:
  struct Entry {
    std::string text;
  };
  mutable VmHashTable<Entry> table_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// A pooled UTF-16 text: one java.lang.String object (its owner) per distinct text.
// The units (NUL-terminated) sit right behind the entry, in the same allocation.
struct StringEntry {
  std::u16string_view text;
  int32_t refs = 0;
  Ref owner = 0;
  uint32_t hash = 0;
  uint32_t index = 0;  // the pool's own: its place in the pool's entry list
};

// Script texts are many and alike (numbered names, concatenations), and a key
// over a few of their units would chain them by the thousand; so the pool hashes
// every unit and grows, which keeps a lookup at a probe or two at any size.

class StringPool {
public:
  StringPool() : slots_(kFirstCapacity) {}
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  StringEntry* find(const char16_t* text, size_t length) { return find(text, length, hashOf(text, length)); }
  StringEntry* find(const char16_t* text, size_t length, uint32_t hash);
  // An existing entry gains a reference; a new one starts at 1 with the owner given.
  StringEntry* intern(const char16_t* text, size_t length, Ref owner) {
    return intern(text, length, hashOf(text, length), owner);
  }
  StringEntry* intern(const char16_t* text, size_t length, uint32_t hash, Ref owner);
  // A new entry for a text that find has just not found.
  StringEntry* add(const char16_t* text, size_t length, uint32_t hash, Ref owner);
  // Drops a reference; the entry goes at 0.
  void release(StringEntry* entry);
  size_t size() const { return count_; }
  void clear();
  static uint32_t hashOf(const char16_t* text, size_t length);

private:
  static constexpr size_t kFirstCapacity = 4096;
  // The slot holding the text, or the empty slot where it belongs.
  size_t probe(const char16_t* text, size_t length, uint32_t hash) const;
  StringEntry* insertAt(size_t slot, const char16_t* text, size_t length, uint32_t hash, Ref owner);
  StringEntry* newEntry(const char16_t* text, size_t length, uint32_t hash, Ref owner);
  void deleteEntry(StringEntry* entry);
  void grow();

  // Most script texts are short and die young (numbered names, joins): their blocks
  // are kept for the next short text instead of going back to the heap.
  static constexpr size_t kShortUnits = 23;
  static constexpr size_t kShortBlockBytes = sizeof(StringEntry) + (kShortUnits + 1) * sizeof(char16_t);
  static constexpr size_t kMaxSpareBlocks = 16384;
  std::vector<void*> spareBlocks_;

  // Open addressing with linear probing over a power-of-two table at most half full.
  // A slot keeps its entry's hash, so that probing past other entries and moving
  // them up after a removal reads no entry; it names the entry by its place in
  // entries_ (+1, 0 for empty), which keeps a slot at 8 bytes and the table
  // that much more in cache.
  struct Slot {
    uint32_t hash = 0;
    uint32_t entry = 0;
  };
  StringEntry* entryOf(const Slot& slot) const { return slot.entry ? entries_[slot.entry - 1] : nullptr; }
  std::vector<Slot> slots_;
  std::vector<StringEntry*> entries_;
  std::vector<uint32_t> freeIndices_;
  size_t count_ = 0;
};

}  // namespace script
