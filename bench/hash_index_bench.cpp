// The hash index at 1,000, 10,000 and 100,000 entries beside std::unordered_map with the
// same keys and the same hash: insert, find (hit and miss) and remove, ns per operation.
// Keys are the bone-name cache's kind (two addresses, hashed by exclusive-or); the index
// has as many buckets as the map makes for that many entries and the engine's 100
// entries per block. The key
// objects are made before the insert is timed (the index takes them, the map copies
// their values); a removal deletes the index's key and the map's node. Each side keeps
// one table through its rounds, as the engine keeps its index, and its first round is
// not timed: neither then pays for the first touch of fresh memory (expensive on a
// virtual machine) while the other reuses what the first freed. Each figure is the median
// of its rounds, so that a round disturbed by another process does not count.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "resources/hash_index.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pair {
  uintptr_t skeleton;
  uintptr_t names;
  bool operator==(const Pair& o) const { return skeleton == o.skeleton && names == o.names; }
};
struct PairHash {
  size_t operator()(const Pair& p) const { return p.skeleton ^ p.names; }
};

class BoneKey : public res::HashKey {
public:
  explicit BoneKey(const Pair& p) : pair(p) {}
  uint32_t hash(uint32_t bucketCount) const override {
    return static_cast<uint32_t>(PairHash{}(pair) % bucketCount);
  }
  int equals(const res::HashKey& other) const override { return static_cast<const BoneKey&>(other).pair == pair; }
  Pair pair;
};

// Addresses as the cache sees them: a few skeletons, many name lists, 16-byte aligned.
std::vector<Pair> makePairs(size_t count, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Pair> pairs(count);
  for (Pair& p : pairs) {
    p.skeleton = 0x7f0000000000ull + (rng() % 64) * 4096;
    p.names = 0x550000000000ull + (rng() % (1ull << 32)) * 16;
  }
  return pairs;
}

double nsPer(Clock::time_point start, size_t ops) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(ops);
}

struct Figures {
  double insert, hit, miss, remove;
};

class Rounds {
public:
  void add(const Figures& f) { rounds_.push_back(f); }
  Figures median() const {
    return Figures{of(&Figures::insert), of(&Figures::hit), of(&Figures::miss), of(&Figures::remove)};
  }

private:
  double of(double Figures::*field) const {
    std::vector<double> v;
    for (const Figures& f : rounds_) v.push_back(f.*field);
    return bench::median(v);
  }
  std::vector<Figures> rounds_;
};

uint32_t mapBuckets(size_t count) { return static_cast<uint32_t>(std::unordered_map<Pair, void*, PairHash>(count).bucket_count()); }

Figures runIndex(const std::vector<Pair>& keys, const std::vector<Pair>& absent, int count) {
  Rounds rounds;
  uintptr_t sink = 0;
  res::HashIndex index(mapBuckets(keys.size()), 100);
  for (int r = -1; r < count; ++r) {
    Figures f{};
    std::vector<BoneKey*> made;
    made.reserve(keys.size());
    for (const Pair& p : keys) made.push_back(new BoneKey(p));
    auto t = Clock::now();
    for (size_t i = 0; i < keys.size(); ++i) index.insert(made[i], reinterpret_cast<void*>(i + 1));
    f.insert = nsPer(t, keys.size());
    t = Clock::now();
    for (const Pair& p : keys) sink += reinterpret_cast<uintptr_t>(index.find(BoneKey(p)));
    f.hit = nsPer(t, keys.size());
    t = Clock::now();
    for (const Pair& p : absent) sink += reinterpret_cast<uintptr_t>(index.find(BoneKey(p)));
    f.miss = nsPer(t, absent.size());
    t = Clock::now();
    for (const Pair& p : keys) sink += reinterpret_cast<uintptr_t>(index.remove(BoneKey(p)));
    f.remove = nsPer(t, keys.size());
    if (r >= 0) rounds.add(f);
  }
  if (sink == 1) std::puts("");
  return rounds.median();
}

Figures runMap(const std::vector<Pair>& keys, const std::vector<Pair>& absent, int count) {
  Rounds rounds;
  uintptr_t sink = 0;
  std::unordered_map<Pair, void*, PairHash> map(keys.size());
  for (int r = -1; r < count; ++r) {
    Figures f{};
    auto t = Clock::now();
    for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], reinterpret_cast<void*>(i + 1));
    f.insert = nsPer(t, keys.size());
    t = Clock::now();
    for (const Pair& p : keys) {
      auto it = map.find(p);
      sink += it == map.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
    }
    f.hit = nsPer(t, keys.size());
    t = Clock::now();
    for (const Pair& p : absent) sink += map.find(p) == map.end() ? 0 : 1;
    f.miss = nsPer(t, absent.size());
    t = Clock::now();
    for (const Pair& p : keys) {
      auto it = map.find(p);
      if (it == map.end()) continue;
      sink += reinterpret_cast<uintptr_t>(it->second);
      map.erase(it);
    }
    f.remove = nsPer(t, keys.size());
    if (r >= 0) rounds.add(f);
  }
  if (sink == 1) std::puts("");
  return rounds.median();
}

void print(const char* what, size_t n, const Figures& f) {
  std::printf("%-14s %7zu  insert %7.1f  find hit %7.1f  find miss %7.1f  remove %7.1f ns\n", what, n, f.insert,
              f.hit, f.miss, f.remove);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  Figures small{};
  for (size_t n : {1000u, 10000u, 100000u}) {
    std::vector<Pair> keys = makePairs(n, 1), absent = makePairs(n, 2);
    const int r = std::max(1, rounds * 1000 / int(n));
    Figures index = runIndex(keys, absent, std::max(r, 9));
    Figures map = runMap(keys, absent, std::max(r, 9));
    print("HashIndex", n, index);
    print("unordered_map", n, map);
    std::printf("ratio index/map %7zu  insert %.2f  find hit %.2f  find miss %.2f  remove %.2f\n", n,
                index.insert / map.insert, index.hit / map.hit, index.miss / map.miss, index.remove / map.remove);
    if (n == 1000) small = index;
    else
      std::printf("ratio to 1000 %9zu  insert %.2f  find hit %.2f  find miss %.2f\n", n, index.insert / small.insert,
                  index.hit / small.hit, index.miss / small.miss);
  }
  return 0;
}
