#include "resources/hash_index.h"

namespace res {

HashIndex::HashIndex(uint32_t bucketCount, uint32_t perBlock)
    : bucketCount_(bucketCount ? bucketCount : 1),
      hashRange_(UINT32_MAX / bucketCount_ * bucketCount_),
      bucketDivisor_(UINT64_MAX / bucketCount_ + 1),
      buckets_(std::make_unique<uint32_t[]>(bucketCount_)),
      perBlock_(perBlock ? perBlock : 1),
      blockDivisor_(UINT64_MAX / perBlock_ + 1) {
  for (uint32_t b = 0; b < bucketCount_; ++b) buckets_[b] = kNone;
  addBlock();
}

// The keys still stored are deleted with the index: nothing else holds them.
HashIndex::~HashIndex() {
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    for (uint32_t e = buckets_[b]; e != kNone; e = entry(e).next) delete entry(e).key;
  }
}

void HashIndex::addBlock() {
  auto block = std::make_unique<Entry[]>(perBlock_);
  const uint32_t first = blockCount() * perBlock_;
  for (uint32_t j = 0; j < perBlock_; ++j) block[j] = Entry{first + j + 1, 0, nullptr, nullptr};
  block[perBlock_ - 1].next = freeHead_;
  freeHead_ = first;
  blocks_.push_back(std::move(block));
  freeCount_ += perBlock_;
}

void HashIndex::insert(HashKey* key, void* value) {
  if (freeCount_ == 0) addBlock();
  const uint32_t hash = key->hash(hashRange_);
  const uint32_t b = bucketOf(hash);
  const uint32_t number = freeHead_;
  Entry& e = entry(number);
  freeHead_ = e.next;
  e = Entry{buckets_[b], hash, key, value};
  buckets_[b] = number;
  --freeCount_;
}

void* HashIndex::find(const HashKey& probe) const {
  const uint32_t hash = probe.hash(hashRange_);
  for (uint32_t n = buckets_[bucketOf(hash)]; n != kNone;) {
    const Entry& e = entry(n);
    if (e.hash == hash && probe.equals(*e.key)) return e.value;
    n = e.next;
  }
  return nullptr;
}

void* HashIndex::remove(const HashKey& probe) {
  const uint32_t hash = probe.hash(hashRange_);
  uint32_t* link = &buckets_[bucketOf(hash)];
  while (*link != kNone) {
    const uint32_t number = *link;
    Entry& e = entry(number);
    if (e.hash != hash || !probe.equals(*e.key)) {
      link = &e.next;
      continue;
    }
    delete e.key;
    *link = e.next;
    void* value = e.value;
    e = Entry{freeHead_, 0, nullptr, nullptr};
    freeHead_ = number;
    ++freeCount_;
    return value;
  }
  return nullptr;
}

}  // namespace res
