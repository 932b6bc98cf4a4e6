#pragma once
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

// The core of the chained hash maps from unsigned keys: a fixed bucket count, a key in
// the chain of bucket key mod n, newest entry first. Entries come from blocks of a
// fixed number of entries (entry i in block i / b at slot i mod b), so inserting never
// allocates per entry and never moves an entry; free entries are threaded through
// their next indices, newest freed first. A second insert of a key shadows the first.
// kAbsent is what a lookup answers for a missing key and what a free entry holds.
template <typename V, V kAbsent>
class ChainedHashMap {
public:
  ChainedHashMap(uint32_t bucketCount, uint32_t blockSize)
      : buckets_(atLeastOne(bucketCount), kEnd), blockSize_(atLeastOne(blockSize)) {
    addBlock();
  }
  ChainedHashMap(const ChainedHashMap&) = delete;
  ChainedHashMap& operator=(const ChainedHashMap&) = delete;

  void insert(uint32_t key, V value) {
    if (freeList_ == kEnd) addBlock();
    int32_t index = freeList_;
    Entry& e = entry(index);
    freeList_ = e.next;
    --freeCount_;
    int32_t& chain = buckets_[key % buckets_.size()];
    e = {chain, key, value};
    chain = index;
  }

  // The value of the newest entry with the key.
  V find(uint32_t key) const {
    for (int32_t i = buckets_[key % buckets_.size()]; i != kEnd; i = entry(i).next) {
      if (entry(i).key == key) return entry(i).value;
    }
    return kAbsent;
  }

  // Every value stored under the key, newest first, until visit answers false.
  template <typename F>
  void visit(uint32_t key, F visitor) const {
    for (int32_t i = buckets_[key % buckets_.size()]; i != kEnd; i = entry(i).next) {
      if (entry(i).key == key && !visitor(entry(i).value)) return;
    }
  }

  uint32_t bucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
  uint32_t blockSize() const { return blockSize_; }
  uint32_t blockCount() const { return static_cast<uint32_t>(blocks_.size()); }
  uint32_t freeCount() const { return freeCount_; }
  // Entries in the chain the key falls into, whatever their keys.
  uint32_t chainLength(uint32_t key) const {
    uint32_t n = 0;
    for (int32_t i = buckets_[key % buckets_.size()]; i != kEnd; i = entry(i).next) ++n;
    return n;
  }

protected:
  // Unlinks the newest entry with the key for which match(value) holds and puts it at
  // the head of the free list; answers its value.
  template <typename F>
  V removeFirst(uint32_t key, F match) {
    int32_t* link = &buckets_[key % buckets_.size()];
    for (int32_t i = *link; i != kEnd; link = &entry(i).next, i = *link) {
      Entry& e = entry(i);
      if (e.key != key || !match(e.value)) continue;
      *link = e.next;
      const V old = e.value;
      e = {freeList_, 0, kAbsent};
      freeList_ = i;
      ++freeCount_;
      return old;
    }
    return kAbsent;
  }

private:
  static constexpr int32_t kEnd = -1;
  struct Entry {
    int32_t next;
    uint32_t key;
    V value;
  };

  static uint32_t atLeastOne(uint32_t n) {
    assert(n > 0);
    return n ? n : 1;
  }
  Entry& entry(int32_t i) { return blocks_[i / blockSize_][i % blockSize_]; }
  const Entry& entry(int32_t i) const { return blocks_[i / blockSize_][i % blockSize_]; }

  // The new block's entries join the free list lowest index first.
  void addBlock() {
    int64_t base = static_cast<int64_t>(blocks_.size()) * blockSize_;
    assert(base + blockSize_ <= INT32_MAX);
    blocks_.push_back(std::make_unique<Entry[]>(blockSize_));
    Entry* block = blocks_.back().get();
    for (uint32_t slot = 0; slot < blockSize_; ++slot) {
      block[slot] = {slot + 1 < blockSize_ ? static_cast<int32_t>(base + slot + 1) : freeList_, 0, kAbsent};
    }
    freeList_ = static_cast<int32_t>(base);
    freeCount_ += blockSize_;
  }

  std::vector<int32_t> buckets_;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  uint32_t blockSize_;
  int32_t freeList_ = kEnd;
  uint32_t freeCount_ = 0;
};
