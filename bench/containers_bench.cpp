// IntHashMap beside std::unordered_map<uint32_t, int32_t> in the same run: insert,
// find (hits) and remove of the same random keys, ns an operation, median of rounds.
// Both get as many buckets as keys.
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "platform/int_hash_map.h"

namespace {

constexpr int kRounds = 5;
constexpr long kFinds = 2000000;

// The keys come from a 64-bit linear congruential generator with a fixed seed, so each run sees
// the same sequence and the 1000 keys are a prefix of the 100000. The upper half of the state is
// used because the low bits of such a generator repeat after short periods. Duplicates are not
// filtered out.
std::vector<uint32_t> randomKeys(int n) {
  std::vector<uint32_t> keys(n);
  uint64_t s = 0x5eed;
  for (uint32_t& k : keys) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    k = uint32_t(s >> 32);
  }
  return keys;
}

struct Times {
  double insert, find, remove;
  long checksum;
};

// The map must arrive empty. The phases depend on each other: insertion leaves the keys that the
// finds hit, and removal comes last.
template <typename Map>
Times timeMap(Map& map, const std::vector<uint32_t>& keys) {
  Times t{};
  double start = bench::cpuNs();
  for (size_t i = 0; i < keys.size(); ++i) {
    if constexpr (std::is_same_v<Map, IntHashMap>) {
      map.insert(keys[i], int32_t(i));
    } else {
      map.emplace(keys[i], int32_t(i));
    }
  }
  t.insert = (bench::cpuNs() - start) / double(keys.size());
  start = bench::cpuNs();
  for (long i = 0; i < kFinds; ++i) {
    // Lookups cycle through the keys in insertion order: 1000 keys are each visited 2000 times,
    // 100000 keys 20 times.
    const uint32_t k = keys[size_t(i) % keys.size()];
    if constexpr (std::is_same_v<Map, IntHashMap>) {
      t.checksum += map.find(k);
    } else {
      // There is no test against end(), which holds only because every key was inserted and none
      // has been erased yet.
      t.checksum += map.find(k)->second;
    }
  }
  t.find = (bench::cpuNs() - start) / double(kFinds);
  start = bench::cpuNs();
  for (uint32_t k : keys) {
    if constexpr (std::is_same_v<Map, IntHashMap>) {
      t.checksum += map.remove(k);
    } else {
      t.checksum += long(map.erase(k));
    }
  }
  t.remove = (bench::cpuNs() - start) / double(keys.size());
  return t;
}

}  // namespace

int main() {
  std::printf("IntHashMap against std::unordered_map, ns an operation, median of %d rounds\n", kRounds);
  std::printf("%8s %10s %10s %10s %10s %10s %10s %8s %8s %8s\n", "keys", "insert", "map", "find", "map", "remove",
              "map", "ins x", "find x", "rem x");
  long checksum = 0;
  for (int n : {1000, 100000}) {
    const std::vector<uint32_t> keys = randomKeys(n);
    std::vector<double> oi, of, orm, mi, mf, mr;
    for (int r = 0; r < kRounds; ++r) {
      IntHashMap ours(uint32_t(n), 4096);
      const Times a = timeMap(ours, keys);
      std::unordered_map<uint32_t, int32_t> theirs;
      // Reserving before the clock starts keeps rehashing out of the insert figure.
      theirs.reserve(size_t(n));
      const Times b = timeMap(theirs, keys);
      oi.push_back(a.insert);
      of.push_back(a.find);
      orm.push_back(a.remove);
      mi.push_back(b.insert);
      mf.push_back(b.find);
      mr.push_back(b.remove);
      // Printing the sum at the end gives the timed lookups and removals a visible use, so they
      // cannot be optimised away.
      checksum += a.checksum + b.checksum;
    }
    using bench::median;
    // Ratios divide the medians, theirs by ours: 30 ns against 20 ns prints 1.50.
    std::printf("%8d %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %8.2f %8.2f %8.2f\n", n, median(oi), median(mi),
                median(of), median(mf), median(orm), median(mr), median(mi) / median(oi), median(mf) / median(of),
                median(mr) / median(orm));
  }
  std::printf("x: the map's time over IntHashMap's (find target at least 1)  [checksum %ld]\n", checksum);
  return 0;
}
