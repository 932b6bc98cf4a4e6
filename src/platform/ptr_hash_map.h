#pragma once
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

// A chained hash map from unsigned keys to pointers. The bucket count is fixed; a
// key lives in the chain of bucket key mod n. Entries come from blocks of a fixed
// number of entries (entry i in block i / b at slot i mod b), so inserting never
// allocates per entry; free entries are threaded through their next indices. A
// second insert of a key shadows the first rather than replacing it.
template <typename T = void>
class PtrHashMap {
public:
  PtrHashMap(uint32_t bucketCount, uint32_t blockSize)
      : buckets_(atLeastOne(bucketCount), kEnd), blockSize_(atLeastOne(blockSize)) {
    addBlock();
  }
  PtrHashMap(const PtrHashMap&) = delete;
  PtrHashMap& operator=(const PtrHashMap&) = delete;

  void insert(uint32_t key, T* value) {
    if (freeList_ == kEnd) addBlock();
    int32_t index = freeList_;
    Entry& e = entry(index);
    freeList_ = e.next;
    --freeCount_;
    int32_t& chain = buckets_[key % buckets_.size()];
    e = {chain, key, value};
    chain = index;
  }

  // The pointer of the newest entry with the key, or nullptr.
  T* find(uint32_t key) const {
    for (int32_t i = buckets_[key % buckets_.size()]; i != kEnd; i = entry(i).next) {
      if (entry(i).key == key) return entry(i).value;
    }
    return nullptr;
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

private:
  static constexpr int32_t kEnd = -1;
  struct Entry {
    int32_t next;
    uint32_t key;
    T* value;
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
      block[slot] = {slot + 1 < blockSize_ ? static_cast<int32_t>(base + slot + 1) : freeList_, 0,
                     nullptr};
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
