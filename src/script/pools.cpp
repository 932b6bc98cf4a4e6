/*
 * Interns two kinds of text. 8-bit names go through a keyed table and stay as long as their pool,
 * so their pointers can be kept and compared. UTF-16 texts are reference counted: a lookup hashes
 * the text and probes for its slot, and interning either counts a reference there or fills the
 * empty slot where the probe ended. Dropping the last reference frees the entry's place, keeps a
 * short block for reuse and closes the gap in the probe run.
 */
#include "script/pools.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace script {

namespace {

bool sameText(const StringEntry& e, const char16_t* text, size_t length) {
  return e.text.size() == length && std::memcmp(e.text.data(), text, length * 2) == 0;
}

}  // namespace

uint32_t nameKey(const char* text, size_t n) {
  const signed char* s = reinterpret_cast<const signed char*>(text);
  if (n == 0) return 0;
  if (n < 4) return uint32_t(s[0]) + uint32_t(n);
  // The four letters of "main" give (109 + 110) * 73 + 105 + 4 = 16096. Different names can share
  // a key, so the callers also compare the text.
  return (uint32_t(s[n - 4]) + uint32_t(s[3])) * 73u + uint32_t(s[n - 2]) + uint32_t(n);
}

const char* NamePool::intern(const char* text, size_t length) {
  uint32_t key = nameKey(text, length);
  std::string_view name(text, length);
  Entry* e = table_.findIf(key, [&](Entry* v) { return v->text == name; });
  if (!e) {
    // Each entry has its own allocation, so the returned c_str() stays valid when entries_
    // reallocates, even for a short string stored inside its std::string.
    entries_.push_back(std::make_unique<Entry>(Entry{std::string(name)}));
    e = entries_.back().get();
    table_.insert(key, e);
  }
  return e->text.c_str();
}

const char* NamePool::find(const char* text) const {
  std::string_view name(text);
  Entry* e = table_.findIf(nameKey(text, name.size()), [&](Entry* v) { return v->text == name; });
  return e ? e->text.c_str() : nullptr;
}

StringPool::~StringPool() {
  // Has to come before the loop below, because deleting short entries adds their blocks to
  // spareBlocks_.
  clear();
  for (void* block : spareBlocks_) ::operator delete(block);
}

void StringPool::clear() {
  for (StringEntry* entry : entries_)
    if (entry) deleteEntry(entry);
  entries_.clear();
  freeIndices_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot());
  count_ = 0;
}

uint32_t StringPool::hashOf(const char16_t* text, size_t length) {
  // FNV-1a over the units, then a final mix so that the low bits index well.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ uint32_t(text[i])) * 16777619u;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h;
}

size_t StringPool::probe(const char16_t* text, size_t length, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  // Ends without a bound on the steps because the table is at most half full, so an empty slot is
  // always met.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.entry || (slot.hash == hash && sameText(*entries_[slot.entry - 1], text, length))) return i;
  }
}

void StringPool::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.entry) continue;
    // Stored hashes are enough here, since the entries are already distinct. Hash 0x1005 sits at 5
    // among 4096 slots and at 4101 among 8192.
    size_t i = slot.hash & mask;
    while (slots_[i].entry) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

StringEntry* StringPool::newEntry(const char16_t* text, size_t length, uint32_t hash, Ref owner) {
  static_assert(alignof(StringEntry) >= alignof(char16_t));
  void* block;
  // A text of exactly 23 units still takes a short block; every short block has the full size, so
  // it fits any later short text.
  if (length > kShortUnits) {
    block = ::operator new(sizeof(StringEntry) + (length + 1) * sizeof(char16_t));
  } else if (spareBlocks_.empty()) {
    block = ::operator new(kShortBlockBytes);
  } else {
    block = spareBlocks_.back();
    spareBlocks_.pop_back();
  }
  auto* units = reinterpret_cast<char16_t*>(static_cast<char*>(block) + sizeof(StringEntry));
  std::copy_n(text, length, units);
  units[length] = u'\0';
  return new (block) StringEntry{std::u16string_view(units, length), 1, owner, hash};
}

void StringPool::deleteEntry(StringEntry* entry) {
  // Read before the destructor ends the entry's life; the length alone tells which size the block
  // was allocated with.
  const bool isShort = entry->text.size() <= kShortUnits;
  entry->~StringEntry();
  if (isShort && spareBlocks_.size() < kMaxSpareBlocks)
    spareBlocks_.push_back(entry);
  else
    ::operator delete(entry);
}

StringEntry* StringPool::find(const char16_t* text, size_t length, uint32_t hash) {
  return entryOf(slots_[probe(text, length, hash)]);
}

StringEntry* StringPool::intern(const char16_t* text, size_t length, uint32_t hash, Ref owner) {
  size_t i = probe(text, length, hash);
  if (StringEntry* e = entryOf(slots_[i])) {
    ++e->refs;
    return e;
  }
  return insertAt(i, text, length, hash, owner);
}

StringEntry* StringPool::add(const char16_t* text, size_t length, uint32_t hash, Ref owner) {
  // The probe for an absent text ends at the first empty slot of its run.
  const size_t mask = slots_.size() - 1;
  // Compares no text, so adding a text that is already pooled would make a second entry for it.
  size_t i = hash & mask;
  while (slots_[i].entry) i = (i + 1) & mask;
  return insertAt(i, text, length, hash, owner);
}

StringEntry* StringPool::insertAt(size_t i, const char16_t* text, size_t length, uint32_t hash, Ref owner) {
  StringEntry* e = newEntry(text, length, hash, owner);
  if (freeIndices_.empty()) {
    e->index = uint32_t(entries_.size());
    entries_.push_back(e);
  } else {
    e->index = freeIndices_.back();
    freeIndices_.pop_back();
    entries_[e->index] = e;
  }
  slots_[i] = Slot{hash, e->index + 1};
  // Checked after the insertion: with 4096 slots, the 2049th entry doubles the table. Growing
  // moves slots, so i is stale afterwards, while e stays valid.
  if (++count_ * 2 > slots_.size()) grow();
  return e;
}

void StringPool::release(StringEntry* entry) {
  if (--entry->refs > 0) return;
  const size_t mask = slots_.size() - 1;
  // The entry itself is looked for, so no text is compared on the way.
  size_t hole = entry->hash & mask;
  while (slots_[hole].entry != entry->index + 1) hole = (hole + 1) & mask;
  entries_[entry->index] = nullptr;
  freeIndices_.push_back(entry->index);
  deleteEntry(entry);
  slots_[hole] = Slot();
  --count_;
  // Later members of the probe run move up into the hole unless they belong
  // after it, so that every probe still meets its entry before an empty slot.
  for (size_t i = (hole + 1) & mask; slots_[i].entry; i = (i + 1) & mask) {
    size_t home = slots_[i].hash & mask;
    // Compares distances back from i, masked so that they survive the wrap. With the hole at 5 and
    // i at 7, a home of 5 moves (2 >= 2), but a home of 6 stays (1 < 2), as a probe from 6 would
    // never see slot 5.
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      slots_[i] = Slot();
      hole = i;
    }
  }
}

}  // namespace script
