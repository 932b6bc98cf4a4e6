#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace script {

// The machine's one hash-table shape: a fixed array of buckets, each holding its
// first entry inline; further entries of a bucket are overflow records inserted
// directly behind the inline entry, so the first entry ever stored stays first and
// the others follow newest first. Overflow records come from blocks and are
// recycled through a free list. The table keeps a cursor on the entry last found,
// from which findNext continues to the next entry with the same key. Values are
// not owned.
template <typename V>
class VmHashTable {
public:
  explicit VmHashTable(uint32_t bucketCount, uint32_t blockSize = 59)
      : buckets_(bucketCount), blockSize_(blockSize) {}
  VmHashTable(const VmHashTable&) = delete;
  VmHashTable& operator=(const VmHashTable&) = delete;

  uint32_t bucketCount() const { return uint32_t(buckets_.size()); }

  void insert(uint32_t key, V* value) {
    Entry& head = buckets_[key % bucketCount()];
    if (!head.value) {
      head.key = key;
      head.value = value;
      return;
    }
    Entry* e = takeRecord();
    e->key = key;
    e->value = value;
    e->next = head.next;
    head.next = e;
  }

  // The first entry of the key's bucket with that key.
  V* find(uint32_t key) {
    cursor_ = &buckets_[key % bucketCount()];
    cursorKey_ = key;
    if (!cursor_->value) return cursor_ = nullptr, nullptr;
    return cursor_->key == key ? cursor_->value : findNext();
  }
  V* findNext() {
    if (!cursor_) return nullptr;
    uint32_t key = cursorKey_;
    for (Entry* e = cursor_->next; e; e = e->next)
      if (e->key == key) return (cursor_ = e)->value;
    cursor_ = nullptr;
    return nullptr;
  }
  // The first entry with the key for which match(value) holds.
  template <typename Match>
  V* findIf(uint32_t key, Match match) {
    for (V* v = find(key); v; v = findNext())
      if (match(v)) return v;
    return nullptr;
  }

  // Unlinks the entry holding the value; an inline entry is replaced by its successor.
  bool remove(uint32_t key, const V* value) {
    Entry& head = buckets_[key % bucketCount()];
    cursor_ = nullptr;
    if (!head.value) return false;
    if (head.value == value) {
      if (Entry* next = head.next) {
        head.key = next->key;
        head.value = next->value;
        head.next = next->next;
        giveRecord(next);
      } else {
        head.value = nullptr;
      }
      return true;
    }
    for (Entry* prev = &head; prev->next; prev = prev->next)
      if (prev->next->value == value) {
        Entry* e = prev->next;
        prev->next = e->next;
        giveRecord(e);
        return true;
      }
    return false;
  }

  // Forgets every entry; the overflow blocks are kept for reuse.
  void clear() {
    for (Entry& head : buckets_) {
      while (Entry* e = head.next) {
        head.next = e->next;
        giveRecord(e);
      }
      head = Entry();
    }
    cursor_ = nullptr;
  }

  // Every value, buckets in order, each chain in order.
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const Entry& head : buckets_) {
      if (!head.value) continue;
      for (const Entry* e = &head; e; e = e->next) visit(e->value);
    }
  }

private:
  struct Entry {
    uint32_t key = 0;
    V* value = nullptr;
    Entry* next = nullptr;
  };
  Entry* takeRecord() {
    if (!free_) {
      blocks_.push_back(std::make_unique<Entry[]>(blockSize_));
      Entry* block = blocks_.back().get();
      for (uint32_t i = 0; i < blockSize_; ++i) giveRecord(&block[i]);
    }
    Entry* e = free_;
    free_ = e->next;
    e->next = nullptr;
    return e;
  }
  void giveRecord(Entry* e) {
    e->value = nullptr;
    e->next = free_;
    free_ = e;
  }

  std::vector<Entry> buckets_;
  uint32_t blockSize_;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  Entry* free_ = nullptr;
  Entry* cursor_ = nullptr;
  uint32_t cursorKey_ = 0;
};

}  // namespace script
