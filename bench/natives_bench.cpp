// The cost of one native call, beside Lua's call of a C function in the same run
// (bench/natives/natives.lua): per row, ns per call of
// - a compiled script loop of 10^6 ResourceRef.type() calls (bench/natives/Loop.java),
// - the engine's work behind that native (the handle's target's type) called 10^6
//   times from C++,
// - lua5.4 calling rawlen 10^6 times;
// with the script's figure over Lua's (target: at most 2). Processor time; medians of
// the rounds with their range. Later bindings add their rows.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "platform/timer.h"
#include "resources/resource_engine.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/natives/engine_packages.h"
#include "script/script_thread.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr uint32_t kCalls = 1000000;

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

double scriptLoop(script::JavaMachine& vm, script::Class* loop, res::ResourceId id, uint32_t* sum) {
  double start = cpuNs();
  *sum = callStatic(vm, loop, "types", "(II)I", {id, kCalls});
  return (cpuNs() - start) / kCalls;
}

// The engine's side of ResourceRef.type(), kept from being folded away.
__attribute__((noinline)) uint32_t targetType(const res::ResRef* handle) {
  return handle->target() ? handle->target()->type() : 0;
}

double engineLoop(const res::ResRef& handle, uint32_t* sum) {
  const res::ResRef* volatile h = &handle;
  uint32_t s = 0;
  double start = cpuNs();
  for (uint32_t i = 0; i < kCalls; ++i) s += targetType(h);
  *sum = s;
  return (cpuNs() - start) / kCalls;
}

void print(const char* row, const std::vector<double>& v) {
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::printf("%-34s %10.2f %10.2f-%.2f\n", row, median(v), *lo, *hi);
}

}  // namespace

int main() {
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
    script::JavaMachine vm;
    vm.init(script::enginePackages());
    script::Class* loop = vm.findClass("bench.Loop");
    if (!loop) {
      std::fprintf(stderr, "bench.Loop did not load\n");
      failed = 1;
    } else {
      std::vector<double> script, engineSide, lua, ratio;
      uint32_t scriptSum = 0, engineSum = 0;
      for (int round = 0; round < kRounds; ++round) {
        script.push_back(scriptLoop(vm, loop, info.id, &scriptSum));
        engineSide.push_back(engineLoop(mesh, &engineSum));
        lua.push_back(bench::lua((sources / "natives.lua").string(), std::to_string(kCalls)));
        ratio.push_back(lua.back() > 0 ? script.back() / lua.back() : 0);
      }
      if (scriptSum != engineSum) {
        std::fprintf(stderr, "the loops disagree: %u and %u\n", scriptSum, engineSum);
        failed = 1;
      }
      std::printf("%d rounds of %u calls; ns per call, median and min-max; script/lua round by round (target <= 2)\n",
                  kRounds, kCalls);
      print("ResourceRef.type() script loop", script);
      print("ResourceRef.type() engine, C++", engineSide);
      print("lua5.4 rawlen() C function", lua);
      print("script / lua", ratio);
      std::vector<double> overEngine;
      for (size_t i = 0; i < script.size(); ++i) overEngine.push_back(script[i] / std::max(engineSide[i], 1e-3));
      print("script / engine", overEngine);
    }
    vm.shutdown();
    engine.shutdown();
  }
  RLCloseFiles();
  fs::current_path(home);
  fs::remove_all(dir);
  return failed;
}
