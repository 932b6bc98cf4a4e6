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
//
// A key is asked for its hash modulo the largest multiple of the bucket count that fits
// 32 bits, and its bucket is that number modulo the bucket count: for a key that hashes
// modulo the count it is asked for, the bucket is the same as asking with the count. The
// finer number is kept beside the entry, so that a chain walk reads only the keys whose
// numbers match; equal keys answer equal numbers.
// Main thread only.
namespace res {

class HashKey {
public:
  // A number below `range` (the index reduces it modulo the bucket count, so a key that
  // answers a number out of range cannot reach outside the table).
  virtual uint32_t hash(uint32_t range) const = 0;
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
    uint32_t hash;  // the key's answer for hashRange_
    HashKey* key;
    void* value;
  };

  // number / perBlock by multiplication: a division would cost more than the rest of a
  // lookup. Exact for every 32-bit number and divisor from 2 on (the constant of 1 does
  // not fit 64 bits).
  Entry& entry(uint32_t number) const {
    const uint32_t block =
        perBlock_ == 1 ? number : static_cast<uint32_t>((static_cast<unsigned __int128>(blockDivisor_) * number) >> 64);
    return blocks_[block][number - block * perBlock_];
  }
  // hash mod bucketCount by multiplication, exact for every 32-bit number and count.
  uint32_t bucketOf(uint32_t hash) const {
    const uint64_t low = bucketDivisor_ * hash;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * bucketCount_) >> 64);
  }
  void addBlock();

  uint32_t freeCount_ = 0;
  uint32_t freeHead_ = kNone;
  uint32_t bucketCount_;
  uint32_t hashRange_;        // the largest multiple of bucketCount_ below 2^32
  uint64_t bucketDivisor_;    // 2^64 / bucketCount_, rounded up (0 for 1)
  std::unique_ptr<uint32_t[]> buckets_;
  uint32_t perBlock_;
  uint64_t blockDivisor_;     // 2^64 / perBlock, rounded up (0 for 1)
  std::vector<std::unique_ptr<Entry[]>> blocks_;
};

}  // namespace res
