// Opening packs of 1,000 to 100,000 nodes and finding their nodes, for three parent
// orders: parents in order (runs of siblings), interleaved (successive entries under
// more parents than the lookup cache holds) and chains (each node below the one four
// entries back). The tree walk that the id index replaces is timed beside it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/rpk/pack_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class Order { kInOrder, kInterleaved, kChain };
const char* orderName(Order order) {
  return order == Order::kInOrder ? "in order" : order == Order::kInterleaved ? "interleaved" : "chain";
}

constexpr uint8_t kTypes[4] = {res::RESOURCE_MESH, res::RESOURCE_TEXTURE, res::RESTYPE_GAME, res::RESOURCE_SOUND};

// Node j (0-based) has the pack-local id below: a pack holds 65535 indexes, so larger
// packs name the records of empty dependency packs in the high half.
uint32_t localId(uint32_t j) { return ((j / 65535) << 16) | (j % 65535 + 1); }

struct Pack {
  std::vector<uint32_t> ids;    // pack-local
  std::vector<uint8_t> types;
};

// Through the file API, so that its cache of open files forgets the old file.
void save(const rpk::PackWriter& writer, const char* path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!writer.build(bytes, &error) || RLSaveFile(path, bytes.data(), int(bytes.size())) != int(bytes.size())) {
    std::fprintf(stderr, "bench_resources: cannot write %s %s\n", path, error.c_str());
    std::exit(1);
  }
}

Pack writePack(uint32_t count, Order order, const char* path) {
  rpk::PackWriter writer;
  for (uint32_t d = 1; d <= count / 65535; ++d) writer.addDependency({"dep" + std::to_string(d) + ".rpk"});
  Pack pack;
  const uint32_t folders = count / 20 > 64 ? count / 20 : 64;
  for (uint32_t j = 0; j < count; ++j) {
    rpk::Node node;
    node.id = localId(j);
    uint32_t parent = j;  // index of the parent entry; j itself means the root
    if (j >= 4) {
      switch (order) {
        case Order::kInOrder: parent = (j / 16) * 4 % j; break;
        case Order::kInterleaved: parent = j < folders ? j % 4 : (j % folders) & ~3u; break;
        case Order::kChain: parent = j - 4; break;
      }
      parent -= parent % 4 - j % 4;  // the same type as the node
      if (parent >= j) parent = j % 4;
    }
    node.type = kTypes[j % 4];
    node.parent = parent == j ? 0 : localId(parent);
    writer.addNode(node);
    pack.ids.push_back(node.id);
    pack.types.push_back(node.type);
  }
  save(writer, path);
  for (uint32_t d = 1; d <= count / 65535; ++d) save(rpk::PackWriter(), ("dep" + std::to_string(d) + ".rpk").c_str());
  return pack;
}

template <typename F>
double nsPerCall(int iterations, F&& body) {
  auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) body(i);
  return msSince(start) * 1e6 / iterations;
}

volatile uintptr_t gSink;

void run(uint32_t count, Order order) {
  Pack pack = writePack(count, order, "big.rpk");
  // The best of three opens, each into a fresh engine.
  double openMs = 1e9;
  for (int k = 0; k < 3; ++k) {
    res::ResourceEngine fresh;
    fresh.init();
    auto start = Clock::now();
    fresh.findByName("big.rpk", 1);
    double ms = msSince(start);
    openMs = ms < openMs ? ms : openMs;
  }
  res::ResourceEngine engine;
  engine.init();
  res::ResourceId first = engine.findByName("big.rpk", 1);
  res::ResourcePack* file = engine.packOf(first);
  if (!engine.findNode(first) || engine.nodeCount() != count + 1) {
    std::fprintf(stderr, "bench_resources: the pack did not open\n");
    std::exit(1);
  }
  std::mt19937 random(11);
  const int n = 200000;
  std::vector<res::ResourceId> ids(n);
  std::vector<uint32_t> types(n);
  for (int i = 0; i < n; ++i) {
    uint32_t j = random() % count;
    ids[i] = file->translateId(pack.ids[j]);
    types[i] = pack.types[j];
  }
  double byName = nsPerCall(n, [&](int i) { gSink = engine.findByName("big.rpk", pack.ids[i % count]); });
  double typedHit = nsPerCall(n, [&](int i) { gSink = uintptr_t(engine.findNode(ids[i], types[i])); });
  double anyHit = nsPerCall(n, [&](int i) { gSink = uintptr_t(engine.findNode(ids[i])); });
  double typedMiss = nsPerCall(n, [&](int i) { gSink = uintptr_t(engine.findNode(ids[i] | 0x8000, types[i])); });
  double anyMiss = nsPerCall(n, [&](int i) { gSink = uintptr_t(engine.findNode(res::makeId(200, i % 60000 + 1))); });
  const int walks = count > 10000 ? 20 : 200;
  double walk = nsPerCall(walks, [&](int i) { gSink = uintptr_t(engine.root()->findById(ids[i])); });
  std::printf("%7u %-12s %9.2f %9.1f %9.1f %9.1f %9.1f %9.1f %12.0f\n", count, orderName(order), openMs, byName,
              typedHit, anyHit, typedMiss, anyMiss, walk);
}

}  // namespace

int main() {
  char folder[] = "/tmp/crvn-bench-resources-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return 1;
  RLInitFileTables();
  std::printf("%7s %-12s %9s %9s %9s %9s %9s %9s %12s\n", "nodes", "parents", "open ms", "name ns", "typed ns",
              "any ns", "t.miss ns", "miss ns", "tree walk ns");
  for (uint32_t count : {1000u, 10000u, 100000u}) {
    for (Order order : {Order::kInOrder, Order::kInterleaved, Order::kChain}) run(count, order);
  }
  std::printf("(lookups: random ids of the pack, beyond the 32-entry cache; the tree walk is the search\n"
              " from the root that the id index stands in for)\n");
  RLCloseFiles();
  std::filesystem::remove_all(folder);
  return 0;
}
