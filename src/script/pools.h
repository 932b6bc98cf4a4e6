#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/vm_hash_table.h"

namespace script {

using Ref = uint32_t;

// Pool keys of a text of n units: 0 for none, s[0] + n up to 3 units, else
// (s[n-4] + s[3]) x 73 + s[n-2] + n, in 32-bit arithmetic. Names take their bytes
// signed, strings their units unsigned.
uint32_t nameKey(const char* text, size_t n);
uint32_t stringKey(const char16_t* text, size_t n);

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
struct StringEntry {
  std::u16string text;
  int32_t refs = 0;
  Ref owner = 0;
};

class StringPool {
public:
  StringPool() : table_(2711) {}
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  StringEntry* find(const char16_t* text, size_t length);
  // An existing entry gains a reference; a new one starts at 1 with the owner given.
  StringEntry* intern(const char16_t* text, size_t length, Ref owner);
  // Drops a reference; the entry goes at 0.
  void release(StringEntry* entry);
  size_t size() const { return count_; }
  void clear();

private:
  // The table holds the entries under their pool keys; lookups go through an index
  // of the whole text, because a pool key reads only three units and the length, so
  // numbered texts ("item1234", "item1334", ...) would share one long chain.
  VmHashTable<StringEntry> table_;
  std::unordered_map<std::u16string_view, StringEntry*> index_;
  size_t count_ = 0;
};

}  // namespace script
