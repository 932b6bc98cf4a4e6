// The script machine on the kernels of bench/script, compiled from their script
// sources by our compiler: recursive fib(30), the same through virtual calls, a
// 30-million-iteration integer loop, a sieve over int[] and two frame-driven
// kernels (100,000 three-field nodes built twenty times with a list walk, 200,000
// string concatenations) that wait for the next frame on a lock, as engine scripts
// wait for the vertical blank. Beside them the same algorithms in lua5.4 (frames
// as coroutine yields, its collector stopped and stepped once per frame) and the
// same kernel source under java -Xint, in the same job. Each frame runs one
// collector step, timed alone, and then the threads. The outside programs time
// themselves (their start-up is not counted). Best of three rounds, for the time
// and for the longest collector step alike.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/flzd.h"
#include "platform/timer.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/script_thread.h"

namespace {

using namespace script;
namespace fs = std::filesystem;

constexpr int kRounds = 3;
constexpr int kFibN = 30;
constexpr int kLoopN = 30000000;
constexpr int kSieveRounds = 5;
constexpr int kNodeRounds = 20;
constexpr int kConcats = 200000;
// Lua's collector step per frame, in KB of allocation it pays for: enough to keep
// its heap from growing over the run.
constexpr int kLuaStepKb = 20;
constexpr double kFrameBudgetMs = 10;

struct Kernel {
  const char* name;
  const char* method;
  const char* descriptor;
  int argument;
  bool framed;
};
const Kernel kKernels[] = {
    {"fib", "fib", "(I)I", kFibN, false},
    {"virtual", "vcall", "(I)I", kFibN, false},
    {"loop", "loop", "(I)I", kLoopN, false},
    {"sieve", "sieves", "(I)I", kSieveRounds, false},
    {"nodes", "nodes", "(I)I", kNodeRounds, true},
    {"concat", "concat", "(I)Ljava.lang.String;", kConcats, true},
};

struct Figures {
  double ms = 0;
  std::string result;
  long frames = 0;
  double longestStepUs = 0;
  double peak = 0;  // records for ours, KB for Lua
};
using Table = std::map<std::string, Figures>;

// The best of the rounds, each figure on its own: the shortest time and the
// shortest longest collector step (a shared machine stretches single steps now and
// then, as it stretches whole runs), with the largest peak.
void keepBest(Table& best, const Table& round) {
  for (auto& [name, f] : round) {
    auto it = best.find(name);
    if (it == best.end()) {
      best[name] = f;
      continue;
    }
    Figures& b = it->second;
    if (f.ms < b.ms) b.ms = f.ms;
    b.longestStepUs = std::min(b.longestStepUs, f.longestStepUs);
    b.peak = std::max(b.peak, f.peak);
  }
}

std::string textOf(JavaMachine& vm, Ref s) {
  std::string out;
  if (const StringEntry* e = vm.stringOf(s))
    for (char16_t u : e->text) out += u < 0x80 ? char(u) : '?';
  return out;
}

// One kernel on a fresh machine, so that its peak records are its own. The kernel
// runs on a system thread; every frame wakes what waits on the frame lock, runs a
// collector step and then the threads, until the kernel has finished.
Figures runOurs(const Kernel& k) {
  JavaMachine vm;
  vm.init();
  Class* kernels = vm.findClass("bench.Kernels");
  Class* clock = vm.findClass("bench.Clock");
  if (!kernels || !clock) {
    std::fprintf(stderr, "bench_interp: the kernels did not load\n");
    std::exit(1);
  }
  kernels->init();
  clock->init();
  auto* lockReader = new Thread(vm, 10, kThreadSystem, "LOCK");
  if (!lockReader->callmethod(clock, "frameLock", "()Ljava.lang.Object;", kCallStatic)) lockReader->run(0);
  Ref lock = lockReader->pop();
  lockReader->kill();
  delete lockReader;

  Figures f;
  auto start = std::chrono::steady_clock::now();
  auto* t = new Thread(vm, 0, kThreadSystem, "BENCH");
  t->push(uint32_t(k.argument));
  t->callmethod(kernels, k.method, k.descriptor, kCallStatic);
  while (!(t->flags & kThreadFinished)) {
    vm.waiters.notifyAll(lock);
    auto before = std::chrono::steady_clock::now();
    vm.gcStep();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count();
    f.longestStepUs = std::max(f.longestStepUs, us);
    vm.runThreads(kFrameBudgetMs, -10);
    ++f.frames;
  }
  f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  uint32_t r = t->pop();
  f.result = k.descriptor[3] == 'I' ? std::to_string(int32_t(r)) : textOf(vm, r);
  f.peak = vm.instances().handedOut();
  t->kill();
  delete t;
  return f;
}

// "name ms result [frames longest-step-us peak-kb]" lines of an outside program;
// empty when it could not run.
Table runOutside(const std::string& command) {
  Table times;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return times;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string name;
    Figures f;
    if (in >> name >> f.ms >> f.result) {
      in >> f.frames >> f.longestStepUs >> f.peak;
      times[name] = f;
    }
  }
  pclose(p);
  return times;
}

std::string arguments(int luaStep) {
  std::string a = " 1 " + std::to_string(kFibN) + " " + std::to_string(kLoopN) + " " + std::to_string(kSieveRounds) +
                  " " + std::to_string(kNodeRounds) + " " + std::to_string(kConcats);
  return luaStep ? a + " " + std::to_string(luaStep) : a;
}

double ratio(const Table& t, const std::string& name, double ours) {
  auto it = t.find(name);
  return it == t.end() || ours <= 0 ? 0 : it->second.ms / ours;
}

double figure(const Table& t, const std::string& name, double Figures::*field) {
  auto it = t.find(name);
  return it == t.end() ? 0 : it->second.*field;
}

}  // namespace

// Arguments: the kernels to run (all when none is named).
int main(int argc, char** argv) {
  std::vector<std::string> only(argv + 1, argv + argc);
  auto chosen = [&](const Kernel& k) { return only.empty() || std::count(only.begin(), only.end(), k.name); };
  RLTimerInit();
  InitLZW();
  const fs::path sources = fs::absolute(CRVN_BENCH_SCRIPT_DIR);
  fs::path dir = fs::temp_directory_path() / ("crvn_interp_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path home = fs::current_path();
  fs::current_path(dir);
  fs::copy(sources / "bench", "bench");
  fs::create_directories("java/lang");
  fs::copy(fs::path(CRVN_SAMPLE_DIR) / "java/lang", "java/lang");

  const std::string s = sources.string();
  bool haveJava = std::system(("javac -d jvm " + s + "/bench/Kernels.java " + s + "/jvm/bench/Clock.java " + s +
                               "/jvm/Main.java 2>/dev/null")
                                  .c_str()) == 0;

  // Rounds alternate between the three so that each meets the same load on a
  // shared machine; the best time of each kernel counts.
  Table ours, lua, java;
  for (int round = 0; round < kRounds; ++round) {
    Table times;
    for (const Kernel& k : kKernels)
      if (chosen(k)) times[k.name] = runOurs(k);
    keepBest(ours, times);
    keepBest(lua, runOutside("lua5.4 " + s + "/kernels.lua" + arguments(kLuaStepKb) + " 2>/dev/null"));
    if (haveJava) keepBest(java, runOutside("java -Xint -cp jvm Main" + arguments(0) + " 2>/dev/null"));
  }

  std::printf("%-8s %10s %10s %10s %9s %9s  %s\n", "kernel", "crvn ms", "lua ms", "java-Xint", "lua/crvn", "java/crvn",
              "result");
  for (const Kernel& k : kKernels) {
    if (!chosen(k)) continue;
    const Figures& f = ours[k.name];
    std::printf("%-8s %10.1f %10.1f %10.1f %9.2f %9.2f  %s\n", k.name, f.ms, figure(lua, k.name, &Figures::ms),
                figure(java, k.name, &Figures::ms), ratio(lua, k.name, f.ms), ratio(java, k.name, f.ms),
                f.result.c_str());
  }
  std::printf("\n%-8s %8s %16s %15s %13s %12s\n", "framed", "frames", "crvn gc step us", "lua gc step us",
              "crvn records", "lua peak KB");
  for (const Kernel& k : kKernels) {
    if (!k.framed || !chosen(k)) continue;
    const Figures& f = ours[k.name];
    std::printf("%-8s %8ld %16.0f %15.0f %13.0f %12.0f\n", k.name, f.frames, f.longestStepUs,
                figure(lua, k.name, &Figures::longestStepUs), f.peak, figure(lua, k.name, &Figures::peak));
  }
  fs::current_path(home);
  fs::remove_all(dir);
  return 0;
}
