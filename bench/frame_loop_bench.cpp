// The game world's per-frame work on many objects, beside the same work in lua5.4 in
// the same run (bench/frame_loop/frame_loop.lua):
// - passes: 1,000, 10,000 and 100,000 objects on the control, drive and animate lists,
//   each frame a control pass, two drive passes (two sub-steps) and an animate pass;
//   once with a native kind whose operations update a few floats of its instance,
//   once with the same operations in a script class compiled by our compiler and
//   called through callGameScriptMethod;
// - timers: 1,000 and 100,000 periodic timers, about 1% of them due per sub-step;
// - churn: 1% of 100,000 objects destroyed (destroyObject, flushDeletions) and made
//   again per frame.
// Lua keeps lists of tables with one function per object per pass, scans its whole
// timer list every sub-step and flushes a deletion queue once per frame. Figures are
// processor time per object and pass, per fired timer and per deletion: the median of
// the rounds with their range, and Lua's median over ours (above 1: ours is faster).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "game/object_links.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "platform/timer.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "script/java_class.h"
#include "script/java_machine.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 3;
constexpr int kFrames = 200;
constexpr float kFrameStep = 0.02f;
constexpr float kSubStep = 0.01f;
constexpr float kTimerPeriod = 2.0f;  // 100 sub-steps of 0.02 s: 1% due per sub-step
constexpr int kTimerOwners = 1000;
constexpr int kChurnObjects = 100000;
constexpr uint32_t kDestroyEvent = 2;

using bench::cpuNs;

struct Mover : GameTypeInstance {
  float x = 0, v = 0, t = 0;
};

// The native kind: its operations update a few floats; its events are counted, and
// the destroy event gives the instance back.
class MoverKind : public GameType {
public:
  GameTypeInstance* createInstance(const res::ResRef& object, const char*) override {
    auto* m = new Mover;
    m->object.setNode(object.target());
    ++instanceCount;
    return m;
  }
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t) override {
    delete instance;
    --instanceCount;
    return 1;
  }
  void control(GameTypeInstance* i, float dt) override { static_cast<Mover*>(i)->v += dt * 0.5f; }
  void drive(GameTypeInstance* i, float) override {
    auto* m = static_cast<Mover*>(i);
    m->x += m->v * 0.02f;
  }
  void animate(GameTypeInstance* i, float dt) override { static_cast<Mover*>(i)->t += dt; }
  int32_t handleEvent(GameTypeInstance* i, const res::ResRef*, uint32_t kind, intptr_t) override {
    if (kind != kDestroyEvent) {
      ++fired;
      return 1;
    }
    res::ResourceNode* node = i->object.target();
    if (GameObjectPart* part = node ? gameObjectPart(node) : nullptr) part->instance = nullptr;
    destroyInstance(i, 0);
    return 1;
  }
  long fired = 0;
};

// The engine, the world and a machine with the benchmark's script class.
class Bench {
public:
  Bench() {
    engine.init();
    installGameNodes(engine);
    vm.init();
    vm.nonFatalErrors = 1;
    moverClass = vm.findClass("bench.Mover");
    if (!moverClass) {
      std::fprintf(stderr, "bench_frame_loop: bench.Mover did not load\n");
      std::exit(1);
    }
    auto* type = static_cast<GameTypeNode*>(addNode(res::RESTYPE_GAME));
    type->part().gameType = &kind;
    kind.owner.setNode(type);
    typeNode = type;
  }
  ~Bench() {
    clearLists();
    typeNode->part().gameType = nullptr;
    engine.shutdown();
  }

  res::ResourceNode* addNode(uint32_t type) {
    res::NodeInfo info;
    info.type = type;
    info.id = engine.allocId();
    info.flags = type == res::INSTANCE_GAME ? res::RIF_INSTANCE | res::RIF_OBJECT : 0;
    res::ResourceNode* node = engine.registerNode(0, info, nullptr, nullptr, engine.root());
    node->setLoaded(1);
    return node;
  }

  // A game object with a native instance, or with a script object and no instance.
  GameInstanceNode* addObject(bool script) {
    auto* node = static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME));
    GameObjectPart& part = node->part();
    part.eventMask = ~0u;
    if (script) {
      part.scriptObject = moverClass->newInstance();
      vm.addRoot(part.scriptObject);
    } else {
      res::ResRef handle;
      handle.setNode(node);
      part.typeRef.setNode(typeNode);
      part.instance = kind.createInstance(handle, nullptr);
    }
    return node;
  }
  void registerAll(GameInstanceNode* node) {
    res::ResRef handle;
    handle.setNode(node);
    for (int32_t k : {8, 9, 28}) world.registerCallback(handle, k);
  }
  void dropObject(GameInstanceNode* node) {
    GameObjectPart& part = node->part();
    if (part.instance) kind.destroyInstance(part.instance, 0);
    part.instance = nullptr;
    if (part.scriptObject) vm.removeRoot(part.scriptObject);
    part.scriptObject = 0;
    delete node;
  }
  void clearLists() {
    for (IntrusiveList* list : {&world.controlList, &world.driveList, &world.animateList, &world.timers,
                                &world.deleteQueue, &world.deleteQueueDynamic})
      list->release();
    world.controlCount = world.driveCount = world.animateCount = world.timerCount = 0;
    world.deleteCount = world.deleteDynamicCount = 0;
  }

  // ns per object and pass.
  double passes(int objects, bool script, int frames) {
    std::vector<GameInstanceNode*> nodes;
    for (int i = 0; i < objects; ++i) {
      nodes.push_back(addObject(script));
      registerAll(nodes.back());
    }
    double start = cpuNs();
    for (int f = 0; f < frames; ++f) {
      world.controlPass(kFrameStep);
      world.drivePass(kSubStep, nullptr);
      world.drivePass(kSubStep, nullptr);
      world.animatePass(kFrameStep);
    }
    double ns = (cpuNs() - start) / (double(frames) * objects * 4);
    clearLists();
    for (GameInstanceNode* n : nodes) dropObject(n);
    return ns;
  }

  // ns per fired timer.
  double timers(int count, int subSteps) {
    PhysicsWorld::Init();
    std::vector<GameInstanceNode*> owners;
    std::vector<std::unique_ptr<res::ResRef>> handles;
    for (int i = 0; i < kTimerOwners; ++i) {
      owners.push_back(addObject(false));
      handles.push_back(std::make_unique<res::ResRef>());
      handles.back()->setNode(owners.back());
    }
    for (int i = 0; i < count; ++i)
      world.addTimer(new TimerRecord(*handles[i % kTimerOwners], float(i) * kTimerPeriod / float(count), kTimerPeriod,
                                     0x80, i, nullptr));
    kind.fired = 0;
    double spent = 0;
    for (int s = 0; s < subSteps; ++s) {
      PhysicsWorld::instance().Step(2 * kSubStep);
      double start = cpuNs();
      world.runTimers();
      spent += cpuNs() - start;
    }
    double ns = kind.fired ? spent / double(kind.fired) : 0;
    clearLists();
    handles.clear();
    for (GameInstanceNode* n : owners) dropObject(n);
    PhysicsWorld::Shutdown();
    return ns;
  }

  // ns per deletion.
  double churn(int objects, int frames) {
    std::deque<std::unique_ptr<res::ResRef>> live;
    auto make = [&] {
      GameInstanceNode* node = addObject(false);
      registerAll(node);
      live.push_back(std::make_unique<res::ResRef>());
      live.back()->setNode(node);
    };
    for (int i = 0; i < objects; ++i) make();
    const int per = objects / 100;
    double spent = 0;
    long deleted = 0;
    for (int f = 0; f < frames; ++f) {
      double start = cpuNs();
      for (int k = 0; k < per; ++k) world.destroyObject(*live[size_t(k)]);
      world.flushDeletions();
      spent += cpuNs() - start;
      deleted += per;
      live.erase(live.begin(), live.begin() + per);
      for (int k = 0; k < per; ++k) make();
    }
    clearLists();
    for (auto& ref : live)
      if (auto* node = static_cast<GameInstanceNode*>(ref->target())) dropObject(node);
    return spent / double(deleted);
  }

  res::ResourceEngine engine;
  script::JavaMachine vm;
  script::Class* moverClass = nullptr;
  MoverKind kind;
  GameTypeNode* typeNode = nullptr;
  GameWorld& world = GameWorld::instance();
};

using bench::lua;
using bench::median;

struct Row {
  std::string name;
  int objects;
  std::string unit;
  int frames;
  std::vector<double> ours, theirs;
};

}  // namespace

// Arguments: "quick" for one round with a tenth of the frames (a smoke run), and the
// works to run ("passes", "timers", "churn"; all when none is named).
int main(int argc, char** argv) {
  std::vector<std::string> only(argv + 1, argv + argc);
  bool quick = std::count(only.begin(), only.end(), "quick") > 0;
  std::erase(only, "quick");
  const int rounds = quick ? 1 : kRounds;
  const int frames = quick ? kFrames / 10 : kFrames;
  RLTimerInit();
  InitLZW();
  const fs::path sources = fs::absolute(CRVN_BENCH_FRAME_LOOP_DIR);
  const std::string luaScript = (sources / "frame_loop.lua").string();
  fs::path dir = fs::temp_directory_path() / ("crvn_frame_loop_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "bench");
  fs::path home = fs::current_path();
  fs::current_path(dir);
  fs::copy(sources / "Mover.java", "bench/Mover.java");
  for (const char* package : {"java/lang", "java/util", "java/util/resource"}) {
    fs::create_directories(package);
    fs::copy(fs::path(CRVN_SAMPLE_DIR) / package, package);
  }
  RLInitFileTables();

  // 100,000 script objects take a tenth of the frames: the same figure in a tenth of the time.
  std::vector<Row> rows;
  for (int n : {1000, 10000, 100000}) rows.push_back({"passes native", n, "ns/object/pass", frames, {}, {}});
  for (int n : {1000, 10000, 100000})
    rows.push_back({"passes script", n, "ns/object/pass", n == 100000 ? frames / 10 : frames, {}, {}});
  for (int n : {1000, 100000}) rows.push_back({"timers", n, "ns/fired timer", frames, {}, {}});
  rows.push_back({"churn 1%/frame", kChurnObjects, "ns/deletion", frames, {}, {}});

  auto mode = [](const Row& row) { return row.name.substr(0, row.name.find(' ')); };
  std::erase_if(rows, [&](const Row& row) { return !only.empty() && !std::count(only.begin(), only.end(), mode(row)); });
  for (int round = 0; round < rounds; ++round) {
    for (Row& row : rows) {
      const std::string n = std::to_string(row.objects);
      {
        Bench bench;
        if (row.name == "passes native") row.ours.push_back(bench.passes(row.objects, false, row.frames));
        else if (row.name == "passes script") row.ours.push_back(bench.passes(row.objects, true, row.frames));
        else if (row.name == "timers") row.ours.push_back(bench.timers(row.objects, 2 * row.frames));
        else row.ours.push_back(bench.churn(row.objects, row.frames));
      }
      const int count = mode(row) == "timers" ? 2 * row.frames : row.frames;
      row.theirs.push_back(lua(luaScript, mode(row) + " " + n + " " + std::to_string(count)));
    }
  }

  // A round runs ours and then Lua's: the ratio is taken round by round, so that a
  // change of the machine's load between rounds does not enter it.
  std::printf("frames of two sub-steps; medians of %d rounds with min-max; lua/crvn (round by round) above 1: "
              "crvn is faster\n",
              rounds);
  std::printf("%-15s %8s %6s %-15s %10s %19s %10s %19s %9s %15s\n", "work", "objects", "frames", "unit", "crvn",
              "crvn min-max", "lua", "lua min-max", "lua/crvn", "ratio min-max");
  for (const Row& r : rows) {
    std::vector<double> ratios;
    for (size_t i = 0; i < r.ours.size(); ++i) ratios.push_back(r.ours[i] > 0 ? r.theirs[i] / r.ours[i] : 0);
    auto [omin, omax] = std::minmax_element(r.ours.begin(), r.ours.end());
    auto [lmin, lmax] = std::minmax_element(r.theirs.begin(), r.theirs.end());
    auto [rmin, rmax] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-15s %8d %6d %-15s %10.1f %9.1f-%-9.1f %10.1f %9.1f-%-9.1f %9.2f %7.2f-%-7.2f\n", r.name.c_str(),
                r.objects, r.frames, r.unit.c_str(), median(r.ours), *omin, *omax, median(r.theirs), *lmin, *lmax,
                median(ratios), *rmin, *rmax);
  }
  RLCloseFiles();
  fs::current_path(home);
  fs::remove_all(dir);
  return 0;
}
