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
//
// Laid out for large tables, where each random read costs more than the rest of a find:
// an entry's link (next and hash) lies apart from its key and value, so that a chain
// walk reads a third of the bytes, and each bucket keeps a 32-bit mask of its chain's
// hashes (bit hash / bucketCount mod 32), so that most misses read the bucket alone.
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
  uint32_t bucketHead(uint32_t bucket) const { return buckets_[bucket].first; }

private:
  struct Link {
    uint32_t next;
    uint32_t hash;  // the key's answer for hashRange_
  };
  struct Item {
    HashKey* key;
    void* value;
  };
  struct Block {
    std::unique_ptr<Link[]> links;
    std::unique_ptr<Item[]> items;
  };
  struct Place {
    uint32_t block;
    uint32_t at;
  };
  struct Bucket {
    uint32_t first;
    uint32_t tags;  // the tag bits of the chain's hashes
  };
  struct Bin {
    uint32_t bucket;
    uint32_t tag;
  };

  // number / perBlock by multiplication: a division would cost more than the rest of a
  // lookup. Exact for every 32-bit number and divisor from 2 on (the constant of 1 does
  // not fit 64 bits).
  Place place(uint32_t number) const {
    const uint32_t block =
        perBlock_ == 1 ? number : static_cast<uint32_t>((static_cast<unsigned __int128>(blockDivisor_) * number) >> 64);
    return Place{block, number - block * perBlock_};
  }
  Link& link(Place p) const { return blocks_[p.block].links[p.at]; }
  Item& item(Place p) const { return blocks_[p.block].items[p.at]; }
  // hash mod bucketCount and hash / bucketCount by multiplication, exact for every
  // 32-bit number and count (a count of 1 gives every hash tag bit 0).
  Bin binOf(uint32_t hash) const {
    const unsigned __int128 product = static_cast<unsigned __int128>(bucketDivisor_) * hash;
    const uint64_t fraction = static_cast<uint64_t>(product);
    const uint32_t quotient = static_cast<uint32_t>(product >> 64);
    return Bin{static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * bucketCount_) >> 64),
               1u << (quotient & 31)};
  }
  // The tags of the chain from that entry on.
  uint32_t chainTags(uint32_t number) const;
  void addBlock();

  uint32_t freeCount_ = 0;
  uint32_t freeHead_ = kNone;
  uint32_t bucketCount_;
  uint32_t hashRange_;        // the largest multiple of bucketCount_ below 2^32
  uint64_t bucketDivisor_;    // 2^64 / bucketCount_, rounded up (0 for 1)
  std::unique_ptr<Bucket[]> buckets_;
  uint32_t perBlock_;
  uint64_t blockDivisor_;     // 2^64 / perBlock, rounded up (0 for 1)
  std::vector<Block> blocks_;
};

// Defined here so that it inlines into its caller: that halves the instructions of a
// find, and at large sizes lets more finds overlap their cache misses.
inline void* HashIndex::find(const HashKey& probe) const {
  const uint32_t hash = probe.hash(hashRange_);
  const Bin bin = binOf(hash);
  const Bucket& b = buckets_[bin.bucket];
  if (!(b.tags & bin.tag)) return nullptr;
  for (uint32_t n = b.first; n != kNone;) {
    const Place p = place(n);
    const Link& l = link(p);
    if (l.hash == hash && probe.equals(*item(p).key)) return item(p).value;
    n = l.next;
  }
  return nullptr;
}

}  // namespace res
