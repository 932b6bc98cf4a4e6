#include "resources/hash_index.h"

namespace res {

HashIndex::HashIndex(uint32_t bucketCount, uint32_t perBlock)
    : bucketCount_(bucketCount ? bucketCount : 1),
      hashRange_(UINT32_MAX / bucketCount_ * bucketCount_),
      bucketDivisor_(UINT64_MAX / bucketCount_ + 1),
      buckets_(std::make_unique<Bucket[]>(bucketCount_)),
      perBlock_(perBlock ? perBlock : 1),
      blockDivisor_(UINT64_MAX / perBlock_ + 1) {
  for (uint32_t b = 0; b < bucketCount_; ++b) buckets_[b] = Bucket{kNone, 0, 0};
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
  freeHead_ = l.next;
  l = Link{b.first, hash};
  item(p) = Item{key, value};
  b.rest |= tagOf(static_cast<uint8_t>(b.prints >> 8));  // the second becomes the third
  b.prints = static_cast<uint16_t>(b.prints << 8 | bin.print);
  b.first = number;
  --freeCount_;
}

// Which of the first two entries to compare is chosen without a branch on the chain: at
// large sizes a mispredicted chain step costs a cache miss, and hits stand mostly there.
void* HashIndex::find(const HashKey& probe) const {
  const uint32_t hash = probe.hash(hashRange_);
  const Bin bin = binOf(hash);
  const Bucket& b = buckets_[bin.bucket];
  const uint32_t differ = frontDiffer(b, bin.print);
  if (!eitherByteZero(differ)) {
    // Tags stand only in chains of three or more.
    if (!(b.rest & tagOf(bin.print))) return nullptr;
    return findFrom(link(place(link(place(b.first)).next)).next, hash, probe);
  }
  const uint32_t second = link(place(b.first)).next;
  const uint32_t pickFirst = 0u - ((differ & 0xFF) == 0);
  const Place p = place((b.first & pickFirst) | (second & ~pickFirst));
  const Link& l = link(p);
  if (l.hash == hash && probe.equals(*item(p).key)) return item(p).value;
  return findFrom(l.next, hash, probe);
}

void* HashIndex::findFrom(uint32_t number, uint32_t hash, const HashKey& probe) const {
  while (number != kNone) {
    const Place p = place(number);
    const Link& l = link(p);
    if (l.hash == hash && probe.equals(*item(p).key)) return item(p).value;
    number = l.next;
  }
  return nullptr;
}

void HashIndex::summarise(Bucket& b) const {
  b.prints = 0;
  b.rest = 0;
  uint32_t at = 0;
  for (uint32_t n = b.first; n != kNone; ++at) {
    const Link& l = link(place(n));
    const uint8_t print = binOf(l.hash).print;
    if (at < 2) b.prints |= static_cast<uint16_t>(print << (8 * at));
    else b.rest |= tagOf(print);
    n = l.next;
  }
}

void* HashIndex::remove(const HashKey& probe) {
  const uint32_t hash = probe.hash(hashRange_);
  const Bin bin = binOf(hash);
  Bucket& b = buckets_[bin.bucket];
  if (!eitherByteZero(frontDiffer(b, bin.print)) && !(b.rest & tagOf(bin.print))) return nullptr;
  for (uint32_t* prior = &b.first; *prior != kNone;) {
    const uint32_t number = *prior;
    const Place p = place(number);
    Link& l = link(p);
    Item& it = item(p);
    if (l.hash != hash || !probe.equals(*it.key)) {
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
    summarise(b);
    return value;
  }
  return nullptr;
}

}  // namespace res
