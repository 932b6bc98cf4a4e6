// The per-frame resource work with 10,000 and 100,000 nodes, the mean and the worst
// frame of each phase: draining asynchronous loads of every node through the file
// loader at the load rate, every node in use, every node going idle at once (the
// demotion, the frames until the first unload, the unloading over a budget), and a
// frame that catches up after 40 frames without resource work; beside the ns per
// lock (the median of 21 passes over every node) and the plain rescan of the idle
// list for every unload that the ranked choice stands in for.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/async_loader.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/timer.h"
#include "render/scene/render_memory.h"
#include "resources/resource_engine.h"
#include "tools/rpk/pack_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr uint32_t kPerPack = 50000;
constexpr uint64_t kNodeCost = 1000;

// A mesh whose loading adds to the vertex memory, as the renderer would count it.
class BenchNode : public res::ResourceNode {
public:
  explicit BenchNode(const res::NodeInfo& info) : ResourceNode(info) {}
  void load(const uint8_t* data, uint32_t, int) override {
    if (!data || loaded()) return;
    scene::vertexMemory += kNodeCost;
    setLoaded(1);
    detail = 1.0f;
  }
  int unload(uint32_t) override {
    if (loaded()) scene::vertexMemory -= kNodeCost;
    setLoaded(0);
    return 0;
  }
};

res::ResourceNode* makeBench(const res::NodeInfo& info, const BoundingVolume*, res::ResourceNode*) {
  return new BenchNode(info);
}

// Packs of at most kPerPack meshes below one holder mesh, 32 bytes of data each.
std::vector<std::string> writePacks(uint32_t count) {
  std::vector<std::string> names;
  for (uint32_t first = 0; first < count; first += kPerPack) {
    rpk::PackWriter writer;
    uint32_t n = std::min(kPerPack, count - first);
    for (uint32_t k = 0; k <= n; ++k) {
      rpk::Node node;
      node.id = k + 1;
      node.parent = k == 0 ? 0 : 1;
      node.type = res::RESOURCE_MESH;
      node.data.assign(32, uint8_t(k));
      writer.addNode(node);
    }
    char name[16];
    std::snprintf(name, sizeof name, "p%d.rpk", static_cast<int>(names.size()));
    names.push_back(name);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!writer.build(bytes, &error) || RLSaveFile(names.back().c_str(), bytes.data(), int(bytes.size())) != int(bytes.size())) {
      std::fprintf(stderr, "bench_resload: cannot write %s %s\n", names.back().c_str(), error.c_str());
      std::exit(1);
    }
  }
  return names;
}

struct FrameTimes {
  double total = 0;
  double worst = 0;
  uint32_t frames = 0;
  void add(double ms) {
    total += ms;
    worst = std::max(worst, ms);
    ++frames;
  }
  double mean() const { return frames ? total / frames : 0; }
};

volatile int gSink;

void printPhase(uint32_t count, const char* phase, const FrameTimes& t, const char* note = "") {
  std::printf("%7u  %-10s %8u %10.4f %10.4f  %s\n", count, phase, t.frames, t.mean(), t.worst, note);
}

// One frame of resource work as the main loop runs it.
double frameWork(res::ResourceEngine& engine) {
  auto start = Clock::now();
  engine.processLoadQueue();
  engine.update();
  return msSince(start);
}

// Every node loaded (at once where needed) and touched in this frame; no budget.
void touchAll(res::ResourceEngine& engine, const std::vector<res::ResourceNode*>& nodes) {
  engine.settings().vertexMax = ~uint64_t(0);
  for (res::ResourceNode* n : nodes) n->lock(res::LOCK_DEFAULT, res::LOCK_WAIT);
}

// The budget well below the usage from now on.
void overBudget(res::ResourceEngine& engine) {
  engine.settings().vertexMax = scene::vertexMemory / 2;
  engine.settings().vertexMin = scene::vertexMemory / 4;
}

void run(uint32_t count) {
  scene::vertexMemory = 0;
  res::ResourceEngine engine;
  engine.init();
  engine.setNodeFactory(res::RESOURCE_MESH, makeBench);
  engine.settings().vertexMax = ~uint64_t(0);
  std::vector<std::string> packs = writePacks(count);
  std::vector<res::ResourceNode*> nodes;
  for (const std::string& name : packs) {
    uint32_t n = std::min(kPerPack, count - uint32_t(nodes.size()));
    for (uint32_t k = 0; k < n; ++k) nodes.push_back(engine.findNode(engine.findByName(name.c_str(), k + 2)));
  }
  uint32_t frame = 1;
  engine.setFrame(frame);

  // Asynchronous loads of every node, at most the load rate completing per frame.
  for (res::ResourceNode* n : nodes) n->lock(res::LOCK_DEFAULT, 0);
  FrameTimes drain;
  while (engine.pendingLoads() > 0 && drain.frames < 1000000) {
    engine.setFrame(++frame);
    drain.add(frameWork(engine));
    // The frame's other work, during which the loader thread reads.
    if (engine.pendingLoads() > 0) RLSleep(1);
  }
  uint32_t loaded = uint32_t(std::count_if(nodes.begin(), nodes.end(), [](auto* n) { return n->loaded(); }));
  printPhase(count, "drain", drain, "(frames to load every node at 16 per frame)");

  // Locks of loaded nodes: the first of a frame touches the node, later ones do not.
  // The median of the passes, as a pass disturbed by other work on the machine counts
  // for one only.
  std::vector<double> touchNs, repeatNs;
  for (int p = 0; p < 21; ++p) {
    engine.setFrame(++frame);
    auto start = Clock::now();
    for (res::ResourceNode* n : nodes) gSink = n->lock();
    touchNs.push_back(msSince(start) * 1e6 / double(nodes.size()));
    start = Clock::now();
    for (res::ResourceNode* n : nodes) gSink = n->lock();
    repeatNs.push_back(msSince(start) * 1e6 / double(nodes.size()));
  }
  FrameTimes inUse;
  for (int p = 0; p < 20; ++p) {
    engine.setFrame(++frame);
    for (res::ResourceNode* n : nodes) n->lock();
    inUse.add(frameWork(engine));
  }
  printPhase(count, "in use", inUse, "(every node locked in every frame)");

  // The main loop's flow: nothing is touched after frame `last`; the frame 17 later
  // demotes every node, and from 33 frames later the budget unloads.
  // Three times, as one frame's figures vary much from run to run: the phases are
  // those of the first time, the frame that wants every node again the median.
  char note[160];
  std::vector<double> againMs, idleLocksMs, loadsMs;
  size_t loadCount = 0;
  for (int round = 0; round < 3; ++round) {
    touchAll(engine, nodes);
    uint32_t last = frame;
    overBudget(engine);
    FrameTimes demotion, settle, unloading;
    uint32_t unloadedNodes = 0;
    while (unloading.frames < 30) {
      engine.setFrame(++frame);
      double ms = frameWork(engine);
      uint32_t age = frame - last;
      (age == 17 ? demotion : age <= 32 ? settle : unloading).add(ms);
      unloadedNodes += engine.flushStats().unloaded;
    }
    if (round == 0) {
      printPhase(count, "demotion", demotion, "(the frame that demotes every node)");
      printPhase(count, "settle", settle, "(the other frames before the first unload)");
      std::snprintf(note, sizeof note, "(over the budget: %u nodes unloaded)", unloadedNodes);
      printPhase(count, "unloading", unloading, note);
    }

    // Every idle node wanted again in one frame: the locks that touch them and the
    // frame's resource work; the loaded ones first, so that the loads of the unloaded
    // ones are timed apart.
    engine.setFrame(++frame);
    engine.settings().vertexMax = ~uint64_t(0);
    std::vector<res::ResourceNode*> unloaded;
    unloaded.reserve(nodes.size());
    auto start = Clock::now();
    for (res::ResourceNode* n : nodes) {
      if (n->loaded())
        n->lock(res::LOCK_DEFAULT, res::LOCK_WAIT);
      else
        unloaded.push_back(n);
    }
    idleLocksMs.push_back(msSince(start));
    start = Clock::now();
    for (res::ResourceNode* n : unloaded) n->lock(res::LOCK_DEFAULT, res::LOCK_WAIT);
    loadsMs.push_back(msSince(start));
    againMs.push_back(idleLocksMs.back() + loadsMs.back() + frameWork(engine));
    loadCount = unloaded.size();
  }
  FrameTimes again;
  for (double ms : againMs) again.add(ms);
  std::snprintf(note, sizeof note,
                "(one frame locks every node again, the median of 3: %.4f ms, %.4f ms the loaded, %.4f ms loading %zu)",
                bench::median(againMs), bench::median(idleLocksMs), bench::median(loadsMs), loadCount);
  printPhase(count, "wanted", again, note);

  // Catching up: no resource work for 40 frames, then one frame demotes every node
  // and chooses among them at once.
  frame += 40;
  overBudget(engine);
  FrameTimes catchUp, after;
  engine.setFrame(frame);
  catchUp.add(frameWork(engine));
  uint32_t unloadedNodes = engine.flushStats().unloaded;
  for (int p = 0; p < 30; ++p) {
    engine.setFrame(++frame);
    after.add(frameWork(engine));
    unloadedNodes += engine.flushStats().unloaded;
  }
  printPhase(count, "catch-up", catchUp, "(40 frames without resource work, then one)");
  std::snprintf(note, sizeof note, "(the 30 frames after it: %u nodes unloaded in all 31)", unloadedNodes);
  printPhase(count, "after it", after, note);

  // The plain choice: a scan of the idle list for each of a frame's 17 unloads.
  auto start = Clock::now();
  for (int k = 0; k < 17; ++k) gSink = engine.scanForUnload(res::RESOURCE_MESH, 32) != nullptr;
  std::printf("%7u  lock: %.1f ns the frame's first (it touches), %.1f ns later; plain scans: %.3f ms per 17\n",
              count, bench::median(touchNs), bench::median(repeatNs), msSince(start));
  if (loaded != count) std::printf("        (only %u of %u nodes loaded)\n", loaded, count);
}

}  // namespace

int main() {
  char folder[] = "/tmp/crvn-bench-resload-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return 1;
  RLSemInit();
  RLTimerInit();
  RLInitFileTables();
  AsyncLoader::instance().start();
  // Only the main thread: the loader thread reads while the main thread sleeps.
  bench::stayOnThisCore();
  std::printf("%7s  %-10s %8s %10s %10s\n", "nodes", "phase", "frames", "mean ms", "worst ms");
  for (uint32_t count : {10000u, 100000u}) run(count);
  std::printf("(ms: the resource work of one frame, processLoadQueue and update; plain scans: the 17\n"
              " idle-list scans of one unloading frame without the ranked choice)\n");
  AsyncLoader::instance().stop();
  RLCloseFiles();
  std::filesystem::remove_all(folder);
  return 0;
}
