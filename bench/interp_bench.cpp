// The script machine on the kernels of bench/script, compiled from their script
// sources by our compiler: recursive fib(30), the same through virtual calls, a
// 30-million-iteration integer loop, a sieve over int[] and two frame-driven
// kernels (100,000 three-field nodes built twenty times with a list walk, 200,000
// string concatenations) that wait for the next frame on a lock, as engine scripts
// wait for the vertical blank; then four kernels as a user writes them, not tuned
// for: Takeuchi's three-argument recursion, a 2-D int array, object fields updated
// through a method call and an insertion sort over an int[]. Beside them the same algorithms in lua5.4 and in
// luajit -joff (frames as coroutine yields, the collector stopped and stepped once
// per frame) and the same kernel source under java -Xint, in the same job. Each
// frame runs one collector step, timed alone, and then the threads. The outside
// programs time themselves (their start-up is not counted). All times are the
// process's (Java: the thread's) processor time, since a loaded machine stretches
// wall time by whatever else runs. Every figure is the
// median of the rounds, ratios are ratios of medians; the longest collector step
// is also given as its maximum over the rounds, since one slow step is what a
// player sees. The bench and the programs it starts stay on one core.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/flzd.h"
#include "platform/timer.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/script_thread.h"

namespace {

using namespace script;
namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr int kFibN = 30;
constexpr int kLoopN = 30000000;
constexpr int kSieveRounds = 5;
constexpr int kNodeRounds = 20;
constexpr int kConcats = 200000;
constexpr int kTakN = 24;
constexpr int kGridRounds = 20;
constexpr int kFieldUpdates = 1000000;
constexpr int kSortRounds = 2;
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
    {"tak", "takes", "(I)I", kTakN, false},
    {"grid", "grid", "(I)I", kGridRounds, false},
    {"fields", "fields", "(I)I", kFieldUpdates, false},
    {"sort", "sorts", "(I)I", kSortRounds, false},
};

struct Figures {
  double ms = 0;
  std::string result;
  long frames = 0;
  double longestStepUs = 0;
  double peak = 0;  // records for ours, KB for Lua
};
using Table = std::map<std::string, Figures>;

// Every round's figures of one program, per kernel.
struct Rounds {
  std::vector<double> ms, stepUs;
  Figures last;
};
using History = std::map<std::string, Rounds>;

void record(History& history, const Table& round) {
  for (auto& [name, f] : round) {
    Rounds& r = history[name];
    r.ms.push_back(f.ms);
    r.stepUs.push_back(f.longestStepUs);
    r.last = f;
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double cpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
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
  double start = cpuMs();
  auto* t = new Thread(vm, 0, kThreadSystem, "BENCH");
  t->push(uint32_t(k.argument));
  t->callmethod(kernels, k.method, k.descriptor, kCallStatic);
  while (!(t->flags & kThreadFinished)) {
    vm.waiters.notifyAll(lock);
    double before = cpuMs();
    vm.gcStep();
    double us = (cpuMs() - before) * 1e3;
    f.longestStepUs = std::max(f.longestStepUs, us);
    vm.runThreads(kFrameBudgetMs, -10);
    ++f.frames;
  }
  f.ms = cpuMs() - start;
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
                  " " + std::to_string(kNodeRounds) + " " + std::to_string(kConcats) + " " + std::to_string(kTakN) +
                  " " + std::to_string(kGridRounds) + " " + std::to_string(kFieldUpdates) + " " +
                  std::to_string(kSortRounds);
  return luaStep ? a + " " + std::to_string(luaStep) : a;
}

const Rounds* find(const History& h, const std::string& name) {
  auto it = h.find(name);
  return it == h.end() ? nullptr : &it->second;
}

double medianMs(const History& h, const std::string& name) {
  const Rounds* r = find(h, name);
  return r ? median(r->ms) : 0;
}

// The outside program's median time over ours: above 1 means ours is faster.
double ratio(const History& h, const std::string& name, double ours) {
  double theirs = medianMs(h, name);
  return theirs <= 0 || ours <= 0 ? 0 : theirs / ours;
}

}  // namespace

// Arguments: the kernels to run (all when none is named).
int main(int argc, char** argv) {
  std::vector<std::string> only(argv + 1, argv + argc);
  auto chosen = [&](const Kernel& k) { return only.empty() || std::count(only.begin(), only.end(), k.name); };
  bench::stayOnThisCore();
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

  bool haveLuajit = std::system("luajit -v >/dev/null 2>&1") == 0;

  // Rounds alternate between the programs so that each meets the same load on a
  // shared machine.
  History ours, lua, luajit, java;
  for (int round = 0; round < kRounds; ++round) {
    Table times;
    for (const Kernel& k : kKernels)
      if (chosen(k)) times[k.name] = runOurs(k);
    record(ours, times);
    record(lua, runOutside("lua5.4 " + s + "/kernels.lua" + arguments(kLuaStepKb) + " 2>/dev/null"));
    if (haveLuajit) record(luajit, runOutside("luajit -joff " + s + "/kernels.lua" + arguments(kLuaStepKb) + " 2>/dev/null"));
    if (haveJava) record(java, runOutside("java -Xint -cp jvm Main" + arguments(0) + " 2>/dev/null"));
  }

  std::printf("medians of %d rounds; ratios are outside median / crvn median (above 1: crvn is faster)\n", kRounds);
  std::printf("%-8s %10s %17s %9s %9s %9s %8s %8s %8s  %s\n", "kernel", "crvn ms", "crvn min-max", "lua ms",
              "luajit ms", "java ms", "lua/", "luajit/", "java/", "result");
  for (const Kernel& k : kKernels) {
    if (!chosen(k)) continue;
    const Rounds& r = ours[k.name];
    double m = median(r.ms);
    std::printf("%-8s %10.1f %8.1f-%-8.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f  %s\n", k.name, m, minimum(r.ms),
                maximum(r.ms), medianMs(lua, k.name), medianMs(luajit, k.name), medianMs(java, k.name),
                ratio(lua, k.name, m), ratio(luajit, k.name, m), ratio(java, k.name, m), r.last.result.c_str());
  }
  if (!haveLuajit) std::printf("(luajit is not installed: its columns are 0; tools/install-deps installs it)\n");
  std::printf("\n%-8s %8s %20s %20s %20s %13s %12s\n", "framed", "frames", "crvn gc step us", "lua gc step us",
              "luajit gc step us", "crvn records", "lua peak KB");
  std::printf("%-8s %8s %20s %20s %20s\n", "", "", "median / max", "median / max", "median / max");
  auto steps = [](const History& h, const std::string& name) {
    const Rounds* r = find(h, name);
    char text[48];
    std::snprintf(text, sizeof text, "%.0f / %.0f", r ? median(r->stepUs) : 0, r ? maximum(r->stepUs) : 0);
    return std::string(text);
  };
  for (const Kernel& k : kKernels) {
    if (!k.framed || !chosen(k)) continue;
    const Figures& f = ours[k.name].last;
    const Rounds* l = find(lua, k.name);
    std::printf("%-8s %8ld %20s %20s %20s %13.0f %12.0f\n", k.name, f.frames, steps(ours, k.name).c_str(),
                steps(lua, k.name).c_str(), steps(luajit, k.name).c_str(), f.peak, l ? l->last.peak : 0);
  }
  fs::current_path(home);
  fs::remove_all(dir);
  return 0;
}
