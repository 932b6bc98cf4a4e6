#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// A chained hash table from key objects to pointers. Keys are objects of the caller's
// classes that hash themselves, compare themselves with another key and are destroyed
// through their virtual destructor; the index owns every key it stores and deletes it
// when its entry is removed or the index is destroyed.
//
// Entries live in blocks of `perBlock` and are named by number: entry e is in block
// e / perBlock at position e mod perBlock. The blocks are kept in an array, so that a
// number reaches its entry in constant time however many blocks there are. Blocks are
// never freed before the index; a removed entry is reused before any other, the most
// recently freed first. Once a block has room, inserting and removing allocate nothing.
// Main thread only.
namespace res {

class HashKey {
public:
  // A bucket number; the index reduces it modulo bucketCount before using it, so a key
  // that answers a number out of range cannot reach outside the table.
  virtual uint32_t hash(uint32_t bucketCount) const = 0;
  // Non-zero when the two keys name the same thing.
  virtual int equals(const HashKey& other) const = 0;
  virtual ~HashKey() = default;
};

class HashIndex {
public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // All buckets empty and one block added. Counts of 0 are taken as 1.
  HashIndex(uint32_t bucketCount, uint32_t perBlock);
  virtual ~HashIndex();
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;

  // Stores a new entry first in its bucket; the index owns `key` from then on. Equal
  // keys are not looked for: a key inserted again hides the older entry until removed.
  void insert(HashKey* key, void* value);
  // The value of the newest entry whose key equals the probe, or null. The caller keeps
  // the probe.
  void* find(const HashKey& probe) const;
  // Deletes the stored key of that entry, frees the entry and answers its value (now
  // the caller's), or null when no key equals the probe.
  void* remove(const HashKey& probe);

  uint32_t freeCount() const { return freeCount_; }
  uint32_t blockCount() const { return static_cast<uint32_t>(blocks_.size()); }
  uint32_t freeHead() const { return freeHead_; }
  uint32_t bucketCount() const { return bucketCount_; }
  // The number of the first entry of a bucket, or kNone.
  uint32_t bucketHead(uint32_t bucket) const { return buckets_[bucket]; }

private:
  struct Entry {
    uint32_t next;
    HashKey* key;
    void* value;
  };

  // number / perBlock and its remainder by multiplication: a division would cost more
  // than the rest of a lookup. Exact for every 32-bit number and divisor from 2 on (the
  // constant of 1 does not fit 64 bits).
  Entry& entry(uint32_t number) const {
    if (perBlock_ == 1) return blocks_[number][0];
    const uint64_t low = divisor_ * number;
    const auto block = static_cast<uint32_t>((static_cast<unsigned __int128>(divisor_) * number) >> 64);
    const auto at = static_cast<uint32_t>((static_cast<unsigned __int128>(low) * perBlock_) >> 64);
    return blocks_[block][at];
  }
  uint32_t bucketOf(const HashKey& key) const {
    const uint32_t b = key.hash(bucketCount_);
    return b < bucketCount_ ? b : b % bucketCount_;
  }
  void addBlock();

  uint32_t freeCount_ = 0;
  uint32_t freeHead_ = kNone;
  uint32_t bucketCount_;
  std::unique_ptr<uint32_t[]> buckets_;
  uint32_t perBlock_;
  uint64_t divisor_;  // 2^64 / perBlock, rounded up (0 for 1)
  std::vector<std::unique_ptr<Entry[]>> blocks_;
};

}  // namespace res
