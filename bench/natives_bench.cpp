// The cost of one native call, beside Lua's call of a C function in the same run
// (bench/natives/natives.lua): per row, ns per call of
// - a compiled script loop of 10^6 calls (bench/natives/Loop.java),
// - the engine's work behind that native called 10^6 times from C++,
// - lua5.4 calling a C function 10^6 times;
// with the script's figure over Lua's (target: at most 2). Processor time; medians of
// the rounds with their range. The natives: ResourceRef.type() (the handle's target's
// type; Lua: rawlen) and GameRef.getPos() (the handle, the kind's position and a new
// Vector3; Lua: table.pack of three numbers, a new table), the latter with the heap
// allocations per call, and RenderRef.setMatrix(pos, ypr) (two field reads of each
// argument, the bone search and the queued matrix; Lua: rawequal of two tables), with
// its allocations per call, and Chassis.getRPM() (the handle, the locked car's engine
// speed; Lua: rawlen). Later bindings add their rows.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "game/game_nodes.h"
#include "game/game_packages.h"
#include "game/game_ref.h"
#include "game/game_type.h"
#include "game/render_ref.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "platform/timer.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/natives/engine_packages.h"
#include "script/script_thread.h"
#include "testsupport/allocation_counter.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/vehicle_instances.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr uint32_t kCalls = 1000000;
constexpr uint32_t kChunk = 10000;

using bench::cpuNs;
using bench::median;

// A static method run to its end on a system thread, as engine code calls scripts.
uint32_t callStatic(script::JavaMachine& vm, script::Class* cls, const char* name, const char* signature,
                    std::vector<uint32_t> args) {
  auto* t = new script::Thread(vm, 10, script::kThreadSystem, "BENCH");
  t->pushValues(&args);
  if (!t->callmethod(cls, name, signature, script::kCallStatic)) t->run(0);
  uint32_t result = t->flags & script::kThreadFinished ? t->pop() : 0;
  t->kill();
  delete t;
  return result;
}

// In runs of kChunk calls with a whole collection after each, counted in, as the frame
// loop collects between script slices: one run that makes 10^6 objects measures the
// growth of the machine's object pool instead.
double scriptLoop(script::JavaMachine& vm, script::Class* loop, const char* method, res::ResourceId id,
                  uint32_t* sum) {
  double start = cpuNs();
  *sum = 0;
  for (uint32_t done = 0; done < kCalls; done += kChunk) {
    *sum += callStatic(vm, loop, method, "(II)I", {id, kChunk});
    do vm.gcStep();
    while (vm.gcState != 0);
  }
  return (cpuNs() - start) / kCalls;
}

// A kind whose objects stand at x = 1.
class StandingKind : public GameType {
public:
  uint32_t getInfo(GameTypeInstance*, int32_t kind, void* out) override {
    if (kind != 2) return 0;
    *static_cast<Vec3*>(out) = Vec3{1, 0, 0};
    return 1;
  }
};

res::ResourceNode* addNode(res::ResourceEngine& engine, uint32_t type) {
  res::NodeInfo info;
  info.type = type;
  info.id = engine.allocId();
  res::ResourceNode* node = engine.registerNode(0, info, nullptr, nullptr, engine.root());
  node->setLoaded(1);
  return node;
}

// A game object of a StandingKind type.
res::ResourceNode* standingObject(res::ResourceEngine& engine) {
  auto* type = static_cast<GameTypeNode*>(addNode(engine, res::RESTYPE_GAME));
  type->part().gameType = new StandingKind;
  auto* object = static_cast<GameInstanceNode*>(addNode(engine, res::INSTANCE_GAME));
  res::ResRef handle;
  handle.setNode(object);
  object->part().typeRef.setNode(type);
  object->part().instance = type->part().gameType->createInstance(handle, nullptr);
  return object;
}

// The engine's side of GameRef.getPos().
double positionLoop(const res::ResRef& handle, uint32_t* sum) {
  const res::ResRef* volatile h = &handle;
  float s = 0;
  double start = cpuNs();
  for (uint32_t i = 0; i < kCalls; ++i) {
    Vec3 p;
    GameRef::getPos(*h, p);
    s += p.x;
  }
  *sum = uint32_t(s);
  return (cpuNs() - start) / kCalls;
}

// The engine's side of RenderRef.setMatrix(pos, ypr), as the native calls it: the root
// bone placed at x = i.
double placementLoop(const res::ResRef& handle, uint32_t* sum) {
  const res::ResRef* volatile h = &handle;
  const Vec3 ypr{0, 0, 0};
  double start = cpuNs();
  for (uint32_t i = 0; i < kCalls; ++i) {
    const Vec3 p{float(i), 0, 0};
    RenderRef::setRootMatrix(*h, nullptr, &p, &ypr);
  }
  *sum = kCalls;
  return (cpuNs() - start) / kCalls;
}

// A game object of a StandingKind type with a car's record whose engine turns
// backwards; the caller deletes the record.
res::ResourceNode* turningCar(res::ResourceEngine& engine, CarInstance& record) {
  auto* object = static_cast<GameInstanceNode*>(standingObject(engine));
  delete object->part().instance;
  record.smoothedEngineSpeed = -100;
  record.object.setNode(object);
  object->part().instance = &record;
  return object;
}

// The engine's side of Chassis.getRPM(): the node locked, the car found, its speed read.
__attribute__((noinline)) float engineRpm(const res::ResRef* handle) {
  res::ResourceNode* node = handle->target();
  if (!node || node->lock(kCarLock, 1) < 0) return 0;
  const CarInstance* c = instanceOf<CarInstance>(node);
  return c ? std::fabs(c->smoothedEngineSpeed) * kRadToRpm : 0;
}

double rpmLoop(const res::ResRef& handle, uint32_t* sum) {
  const res::ResRef* volatile h = &handle;
  uint32_t turning = 0;
  double start = cpuNs();
  for (uint32_t i = 0; i < kCalls; ++i) turning += engineRpm(h) > 0;
  *sum = turning;
  return (cpuNs() - start) / kCalls;
}

// The engine's side of ResourceRef.type(), kept from being folded away.
__attribute__((noinline)) uint32_t targetType(const res::ResRef* handle) {
  return handle->target() ? handle->target()->type() : 0;
}

double targetLoop(const res::ResRef& handle, uint32_t* sum) {
  const res::ResRef* volatile h = &handle;
  uint32_t s = 0;
  double start = cpuNs();
  for (uint32_t i = 0; i < kCalls; ++i) s += targetType(h);
  *sum = s;
  return (cpuNs() - start) / kCalls;
}

void print(const std::string& row, const std::vector<double>& v) {
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::printf("%-34s %10.2f %10.2f-%.2f\n", row.c_str(), median(v), *lo, *hi);
}

// The rounds of one native: the script loop, the engine loop and Lua's with the mode;
// 1 when the script's and the engine's sums disagree.
int rows(script::JavaMachine& vm, script::Class* loop, const char* method, const res::ResRef& handle,
         double (*engineLoop)(const res::ResRef&, uint32_t*), const std::string& luaMode, const std::string& native,
         const std::string& luaFunction) {
  const std::string luaScript = (fs::absolute(CRVN_BENCH_NATIVES_DIR) / "natives.lua").string();
  std::vector<double> script, engineSide, lua, ratio, overEngine;
  uint32_t scriptSum = 0, engineSum = 0;
  for (int round = 0; round < kRounds; ++round) {
    script.push_back(scriptLoop(vm, loop, method, handle.target()->id(), &scriptSum));
    engineSide.push_back(engineLoop(handle, &engineSum));
    lua.push_back(bench::lua(luaScript, std::to_string(kCalls) + " " + luaMode));
    ratio.push_back(lua.back() > 0 ? script.back() / lua.back() : 0);
    overEngine.push_back(script.back() / std::max(engineSide.back(), 1e-3));
  }
  std::printf("%d rounds of %u calls; ns per call, median and min-max; script/lua round by round (target <= 2)\n",
              kRounds, kCalls);
  print(native + " script loop", script);
  print(native + " engine, C++", engineSide);
  print("lua5.4 " + luaFunction + " C function", lua);
  print("script / lua", ratio);
  print("script / engine", overEngine);
  if (scriptSum == engineSum) return 0;
  std::fprintf(stderr, "the %s loops disagree: %u and %u\n", native.c_str(), scriptSum, engineSum);
  return 1;
}

void printAllocations(script::JavaMachine& vm, script::Class* loop, const char* method, const res::ResRef& handle,
                      const char* native) {
  crvn::test::gAllocations = 0;
  crvn::test::gCounting = true;
  uint32_t sum = 0;
  scriptLoop(vm, loop, method, handle.target()->id(), &sum);
  crvn::test::gCounting = false;
  std::printf("%s heap allocations per call: %.3f\n", native, double(crvn::test::gAllocations) / kCalls);
}

}  // namespace

int main() {
  // The script's loops and Lua's run on one core.
  bench::stayOnThisCore();
  RLTimerInit();
  InitLZW();
  const fs::path sources = fs::absolute(CRVN_BENCH_NATIVES_DIR);
  fs::path dir = fs::temp_directory_path() / ("crvn_natives_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "bench");
  fs::path home = fs::current_path();
  fs::current_path(dir);
  fs::copy(sources / "Loop.java", "bench/Loop.java");
  fs::copy(fs::path(CRVN_SAMPLE_DIR) / "java", "java", fs::copy_options::recursive);
  RLInitFileTables();
  int failed = 0;
  {
    res::ResourceEngine engine;
    engine.init();
    res::NodeInfo info;
    info.type = res::RESOURCE_MESH;
    info.id = engine.allocId();
    res::ResRef mesh;
    mesh.setNode(engine.registerNode(0, info, nullptr, nullptr, engine.root()));
    installGameNodes(engine);
    res::ResRef object, instance;
    object.setNode(standingObject(engine));
    instance.setNode(res::createRenderInstance(res::ResRef(), res::ResRef(), "bench", 0, nullptr));
    script::JavaMachine vm;
    vm.init(script::enginePackages());
    vm_register_game(vm);
    InitChassisNatives(vm);
    CarInstance carRecord;
    res::ResRef carObject;
    carObject.setNode(turningCar(engine, carRecord));
    script::Class* loop = vm.findClass("bench.Loop");
    if (!loop) {
      std::fprintf(stderr, "bench.Loop did not load\n");
      failed = 1;
    } else {
      failed |= rows(vm, loop, "types", mesh, targetLoop, "", "ResourceRef.type()", "rawlen()");
      failed |= rows(vm, loop, "positions", object, positionLoop, "vector", "GameRef.getPos()", "table.pack()");
      printAllocations(vm, loop, "positions", object, "GameRef.getPos()");
      failed |= rows(vm, loop, "placements", instance, placementLoop, "tables", "RenderRef.setMatrix()", "rawequal()");
      printAllocations(vm, loop, "placements", instance, "RenderRef.setMatrix()");
      failed |= rows(vm, loop, "rpms", carObject, rpmLoop, "", "Chassis.getRPM()", "rawlen()");
    }
    gameObjectPart(carObject.target())->instance = nullptr;
    vm.shutdown();
    engine.shutdown();
  }
  RLCloseFiles();
  fs::current_path(home);
  fs::remove_all(dir);
  return failed;
}
