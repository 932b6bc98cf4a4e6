#include "resources/hash_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "resources/resource_engine.h"

namespace res {
namespace {

// A key named by a number that answers a bucket of its own choosing (by default the
// number), and counts the keys alive.
class CountedKey : public HashKey {
public:
  explicit CountedKey(uint32_t name, uint32_t bucket) : name(name), bucket(bucket) { ++alive; }
  explicit CountedKey(uint32_t name) : CountedKey(name, name) {}
  ~CountedKey() override { --alive; }
  uint32_t hash(uint32_t) const override { return bucket; }
  int equals(const HashKey& other) const override { return static_cast<const CountedKey&>(other).name == name; }

  uint32_t name;
  uint32_t bucket;
  static inline int alive = 0;
};

void* value(uintptr_t v) { return reinterpret_cast<void*>(v); }

class HashIndexTest : public ::testing::Test {
protected:
  void SetUp() override { CountedKey::alive = 0; }
  HashIndex index{100, 100};
};

TEST_F(HashIndexTest, TheFirstInsertPastABlockAddsTheNextBlock) {
  EXPECT_EQ(index.blockCount(), 1u);
  EXPECT_EQ(index.freeCount(), 100u);
  EXPECT_EQ(index.freeHead(), 0u);
  for (uint32_t i = 0; i < 100; ++i) index.insert(new CountedKey(i), value(i + 1));
  EXPECT_EQ(index.blockCount(), 1u);
  EXPECT_EQ(index.freeCount(), 0u);
  EXPECT_EQ(index.freeHead(), HashIndex::kNone);
  index.insert(new CountedKey(1000, 7), value(1001));
  EXPECT_EQ(index.blockCount(), 2u);
  EXPECT_EQ(index.bucketHead(7), 100u);
  EXPECT_EQ(index.freeCount(), 99u);
  EXPECT_EQ(index.freeHead(), 101u);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(index.find(CountedKey(i)), value(i + 1)) << i;
  EXPECT_EQ(index.find(CountedKey(1000, 7)), value(1001));
}

TEST_F(HashIndexTest, RemovingReusesTheMostRecentlyFreedNumberFirst) {
  for (uint32_t i = 0; i < 5; ++i) index.insert(new CountedKey(i), value(i + 1));
  EXPECT_EQ(index.remove(CountedKey(99)), nullptr);  // never inserted
  EXPECT_EQ(index.freeCount(), 95u);
  EXPECT_EQ(index.freeHead(), 5u);
  EXPECT_EQ(CountedKey::alive, 5);

  EXPECT_EQ(index.remove(CountedKey(1)), value(2));
  EXPECT_EQ(CountedKey::alive, 4);  // the stored key is deleted
  EXPECT_EQ(index.remove(CountedKey(3)), value(4));
  EXPECT_EQ(index.remove(CountedKey(3)), nullptr);
  EXPECT_EQ(index.freeCount(), 97u);
  EXPECT_EQ(index.find(CountedKey(1)), nullptr);
  index.insert(new CountedKey(10, 0), value(11));
  EXPECT_EQ(index.bucketHead(0), 3u);
  index.insert(new CountedKey(11, 0), value(12));
  EXPECT_EQ(index.bucketHead(0), 1u);
  index.insert(new CountedKey(12, 0), value(13));
  EXPECT_EQ(index.bucketHead(0), 5u);
}

TEST_F(HashIndexTest, KeysOfOneBucketAreToldApartByEquals) {
  for (uint32_t name : {1u, 2u, 3u}) index.insert(new CountedKey(name, 4), value(name));
  for (uint32_t name : {1u, 2u, 3u}) EXPECT_EQ(index.find(CountedKey(name, 4)), value(name));
  EXPECT_EQ(index.find(CountedKey(4, 4)), nullptr);
  // The middle and the last of the chain, then the first.
  EXPECT_EQ(index.remove(CountedKey(2, 4)), value(2));
  EXPECT_EQ(index.remove(CountedKey(1, 4)), value(1));
  EXPECT_EQ(index.find(CountedKey(3, 4)), value(3));
  EXPECT_EQ(index.remove(CountedKey(3, 4)), value(3));
  EXPECT_EQ(index.bucketHead(4), HashIndex::kNone);
}

TEST_F(HashIndexTest, AnEqualKeyInsertedAgainHidesTheOlderUntilRemoved) {
  index.insert(new CountedKey(5), value(1));
  index.insert(new CountedKey(5), value(2));
  EXPECT_EQ(index.find(CountedKey(5)), value(2));
  EXPECT_EQ(index.remove(CountedKey(5)), value(2));
  EXPECT_EQ(index.find(CountedKey(5)), value(1));
  EXPECT_EQ(index.remove(CountedKey(5)), value(1));
  EXPECT_EQ(index.find(CountedKey(5)), nullptr);
}

TEST_F(HashIndexTest, BucketAnswersOutOfRangeStayInTheTable) {
  for (uint32_t bucket : {100u, 0xFFFFFFFFu, 250u}) index.insert(new CountedKey(bucket, bucket), value(bucket));
  EXPECT_EQ(index.bucketHead(0), 0u);
  EXPECT_EQ(index.bucketHead(95), 1u);
  EXPECT_EQ(index.bucketHead(50), 2u);
  for (uint32_t bucket : {100u, 0xFFFFFFFFu, 250u}) EXPECT_EQ(index.find(CountedKey(bucket, bucket)), value(bucket));
}

// A key of the bone-name cache's kind: its number modulo what it is asked for. It counts
// the comparisons it is asked to make.
class ModuloKey : public HashKey {
public:
  explicit ModuloKey(uint64_t v) : v(v) {}
  uint32_t hash(uint32_t range) const override { return static_cast<uint32_t>(v % range); }
  int equals(const HashKey& other) const override {
    ++compared;
    return static_cast<const ModuloKey&>(other).v == v;
  }
  uint64_t v;
  static inline int compared = 0;
};

TEST(HashIndexModuloKeys, KeysLandInTheirNumberModuloTheCountAndOnlyMatchingNumbersAreCompared) {
  HashIndex index(100, 100);
  const uint64_t values[] = {5, 105, 5 + (100ull << 40), 1234};
  for (uint64_t v : values) index.insert(new ModuloKey(v), value(v));
  EXPECT_EQ(index.bucketHead(34), 3u);
  EXPECT_EQ(index.bucketHead(5), 2u);  // the newest of the three in bucket 5
  for (uint64_t v : values) {
    ModuloKey::compared = 0;
    EXPECT_EQ(index.find(ModuloKey(v)), value(v)) << v;
    EXPECT_EQ(ModuloKey::compared, 1) << v;
  }
  ModuloKey::compared = 0;
  EXPECT_EQ(index.find(ModuloKey(205)), nullptr);
  EXPECT_EQ(index.remove(ModuloKey(305)), nullptr);
  EXPECT_EQ(ModuloKey::compared, 0);
  EXPECT_EQ(index.remove(ModuloKey(105)), value(105));
  EXPECT_EQ(index.find(ModuloKey(5)), value(5));
}

// Forty keys of one bucket, whose numbers above the bucket wrap the 32 tag bits: after
// each removal every key left is found and every key removed is not.
TEST(HashIndexModuloKeys, RemovalsKeepEveryKeyLeftInItsBucketFindable) {
  HashIndex index(100, 100);
  auto number = [](uint64_t q) { return 7 + 100 * q; };
  for (uint64_t q = 0; q < 40; ++q) index.insert(new ModuloKey(number(q)), value(number(q)));
  std::vector<bool> kept(40, true);
  for (uint64_t q : {39u, 0u, 32u, 5u, 37u, 20u, 1u, 33u}) {
    EXPECT_EQ(index.remove(ModuloKey(number(q))), value(number(q))) << q;
    kept[q] = false;
    for (uint64_t k = 0; k < 40; ++k)
      EXPECT_EQ(index.find(ModuloKey(number(k))), kept[k] ? value(number(k)) : nullptr) << q << " " << k;
  }
  // Tag bit 0 now belongs to no key of the bucket (0 and 32 are gone): nothing is compared.
  ModuloKey::compared = 0;
  EXPECT_EQ(index.find(ModuloKey(number(64))), nullptr);
  EXPECT_EQ(ModuloKey::compared, 0);
  for (uint64_t q = 0; q < 40; ++q) index.remove(ModuloKey(number(q)));
  EXPECT_EQ(index.bucketHead(7), HashIndex::kNone);
  EXPECT_EQ(index.freeCount(), 100u);
}

// Inserts, finds and removals in a random order on few buckets, against a list per key
// of the values it was inserted with, newest last.
TEST(HashIndexModuloKeys, AgreesWithAListOfValuesPerKeyThroughRandomChanges) {
  HashIndex index(7, 5);
  std::vector<std::vector<uintptr_t>> held(60);
  uint64_t seed = 12345;
  auto next = [&seed](uint64_t range) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % range;
  };
  for (uintptr_t step = 1; step <= 4000; ++step) {
    const uint64_t k = next(held.size());
    const uint64_t v = k * 7 * 64 + k % 7;  // many keys share a bucket and the bits above it
    switch (next(3)) {
      case 0:
        index.insert(new ModuloKey(v), value(step));
        held[k].push_back(step);
        break;
      case 1:
        EXPECT_EQ(index.find(ModuloKey(v)), held[k].empty() ? nullptr : value(held[k].back())) << step;
        break;
      default:
        EXPECT_EQ(index.remove(ModuloKey(v)), held[k].empty() ? nullptr : value(held[k].back())) << step;
        if (!held[k].empty()) held[k].pop_back();
    }
  }
}

TEST(HashIndexLifetime, DestroyingTheIndexDeletesTheKeysItHolds) {
  CountedKey::alive = 0;
  {
    HashIndex index(3, 2);
    for (uint32_t i = 0; i < 7; ++i) index.insert(new CountedKey(i), value(i + 1));
    EXPECT_EQ(index.blockCount(), 4u);
    index.remove(CountedKey(2));
    EXPECT_EQ(CountedKey::alive, 6);
  }
  EXPECT_EQ(CountedKey::alive, 0);
  HashIndex degenerate(0, 0);
  degenerate.insert(new CountedKey(1), value(1));
  degenerate.insert(new CountedKey(2), value(2));
  EXPECT_EQ(degenerate.find(CountedKey(1)), value(1));
  EXPECT_EQ(degenerate.blockCount(), 2u);
}

TEST(HashIndexEngine, InitMakesTheEnginesIndexAndShutdownDeletesIt) {
  ResourceEngine engine;
  EXPECT_EQ(engine.hashIndex(), nullptr);
  engine.init();
  ASSERT_NE(engine.hashIndex(), nullptr);
  EXPECT_EQ(engine.hashIndex()->bucketCount(), 100u);
  EXPECT_EQ(engine.hashIndex()->freeCount(), 100u);
  CountedKey::alive = 0;
  engine.hashIndex()->insert(new CountedKey(1), value(1));
  engine.shutdown();
  EXPECT_EQ(engine.hashIndex(), nullptr);
  EXPECT_EQ(CountedKey::alive, 0);
}

}  // namespace
}  // namespace res
