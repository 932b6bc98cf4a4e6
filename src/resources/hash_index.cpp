/*
 * Stores pairs of key and value in numbered entries, chained by bucket through their links; unused
 * entries form one more chain from freeHead_. insert moves the head of the free chain to the front
 * of a bucket, and remove moves an entry back. A bucket's tags must cover every hash in its chain,
 * because find and remove give up at once when the tag bit is clear.
 */
#include "resources/hash_index.h"

namespace res {

HashIndex::HashIndex(uint32_t bucketCount, uint32_t perBlock)
    : bucketCount_(bucketCount ? bucketCount : 1),
      hashRange_(UINT32_MAX / bucketCount_ * bucketCount_),
      bucketDivisor_(UINT64_MAX / bucketCount_ + 1),
      buckets_(std::make_unique<Bucket[]>(bucketCount_)),
      perBlock_(perBlock ? perBlock : 1),
      blockDivisor_(UINT64_MAX / perBlock_ + 1) {
  for (uint32_t b = 0; b < bucketCount_; ++b) buckets_[b] = Bucket{kNone, 0};
  addBlock();
}

// The keys still stored are deleted with the index: nothing else holds them.
HashIndex::~HashIndex() {
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    for (uint32_t e = buckets_[b].first; e != kNone;) {
      const Place p = place(e);
      delete item(p).key;
      e = link(p).next;
    }
  }
}

void HashIndex::addBlock() {
  Block block{std::make_unique<Link[]>(perBlock_), std::make_unique<Item[]>(perBlock_)};
  const uint32_t first = blockCount() * perBlock_;
  for (uint32_t j = 0; j < perBlock_; ++j) {
    block.links[j] = Link{first + j + 1, 0};
    block.items[j] = Item{nullptr, nullptr};
  }
  // The loop left this link pointing past the block; it now leads to the old free head. With 4 per
  // block, the first block chains 0, 1, 2, 3, kNone.
  block.links[perBlock_ - 1].next = freeHead_;
  freeHead_ = first;
  blocks_.push_back(std::move(block));
  freeCount_ += perBlock_;
}

void HashIndex::insert(HashKey* key, void* value) {
  if (freeCount_ == 0) addBlock();
  const uint32_t hash = key->hash(hashRange_);
  const Bin bin = binOf(hash);
  Bucket& b = buckets_[bin.bucket];
  const uint32_t number = freeHead_;
  const Place p = place(number);
  Link& l = link(p);
  // The free chain's next has to be read before the link is reused for the bucket's chain.
  freeHead_ = l.next;
  l = Link{b.first, hash};
  item(p) = Item{key, value};
  b = Bucket{number, b.tags | bin.tag};
  --freeCount_;
}

uint32_t HashIndex::chainTags(uint32_t number) const {
  uint32_t tags = 0;
  while (number != kNone) {
    const Link& l = link(place(number));
    tags |= binOf(l.hash).tag;
    number = l.next;
  }
  return tags;
}

// The bucket's tags are those of the entries walked and of the rest of the chain.
void* HashIndex::remove(const HashKey& probe) {
  const uint32_t hash = probe.hash(hashRange_);
  const Bin bin = binOf(hash);
  Bucket& b = buckets_[bin.bucket];
  if (!(b.tags & bin.tag)) return nullptr;
  uint32_t tags = 0;
  // Points at the number that leads to the current entry, in the bucket or in the link before, so
  // that a first and a later entry are unlinked alike.
  uint32_t* prior = &b.first;
  while (*prior != kNone) {
    const uint32_t number = *prior;
    const Place p = place(number);
    Link& l = link(p);
    Item& it = item(p);
    if (l.hash != hash || !probe.equals(*it.key)) {
      tags |= binOf(l.hash).tag;
      prior = &l.next;
      continue;
    }
    delete it.key;
    *prior = l.next;
    void* value = it.value;
    l = Link{freeHead_, 0};
    it = Item{nullptr, nullptr};
    freeHead_ = number;
    ++freeCount_;
    // The removed tag cannot simply be cleared, since another entry may share it: with 10 buckets,
    // hashes 5 and 325 both fall in bucket 5 with tag bit 0.
    b.tags = tags | chainTags(*prior);
    return value;
  }
  return nullptr;
}

}  // namespace res
