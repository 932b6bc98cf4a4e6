// The byte-code interpreter on four kernels (recursive fib(30), the same through
// virtual calls, a 30-million-iteration integer loop, a sieve over int[]) beside the
// same algorithms in lua5.4 and in java -Xint, run in the same job. The kernels are
// class files assembled here and loaded by the machine like any other; the outside
// programs time themselves (their start-up is not counted). Best of three rounds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/flzd.h"
#include "platform/timer.h"
#include "script/class_output.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/script_thread.h"
#include "script/test_class_assembler.h"

namespace {

using namespace script;
using script::test::ClassAssembler;
using script::test::CodeBuilder;
namespace fs = std::filesystem;

constexpr int kRuns = 3;
constexpr int kFibN = 30;
constexpr int kLoopN = 30000000;
constexpr int kSieveN = 2000000;
constexpr int kSieveRounds = 5;

// Each class as its own class file in its package folder, with its line map.
void write(std::vector<ClassAssembler*> all) {
  for (ClassAssembler* k : all) {
    std::string name = k->ccd().name;
    std::string folder = "./" + name.substr(0, name.rfind('.'));
    for (char& c : folder)
      if (c == '.' && &c != &folder[0]) c = '/';
    fs::create_directories(folder);
    writeClassFiles(folder, simpleName(name), {&k->ccd()});
  }
}

void writeClasses() {
  ClassAssembler object("java.lang.Object", nullptr);
  object.method(0x0001, "<init>", "()").op(Op::RETURN);
  object.method(0, "finalize", "()V");
  ClassAssembler string("java.lang.String");
  ClassAssembler thread("java.lang.Thread");

  ClassAssembler k("bench.Kernels");
  k.method(0, "<init>", "()").op(Op::RETURN);
  // static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
  {
    uint32_t fib = k.member("bench.Kernels", "fib", "(I)I");
    CodeBuilder& b = k.method(kFlagStatic, "fib", "(I)I", 1);
    int rec = b.label();
    b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 2).op(Op::ILT).jump(Op::JMP_NE, rec);
    b.op(Op::LOCAL_LOAD, 0).op(Op::RETURN);
    b.bind(rec).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 1).op(Op::ISUB).op(Op::INVOKESTATIC, int32_t(fib));
    b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 2).op(Op::ISUB).op(Op::INVOKESTATIC, int32_t(fib));
    b.op(Op::IADD).op(Op::RETURN);
  }
  // int vfib(int n) { return n < 2 ? n : this.vfib(n - 1) + this.vfib(n - 2); }
  {
    uint32_t vfib = k.member("bench.Kernels", "vfib", "(I)I");
    CodeBuilder& b = k.method(0, "vfib", "(I)I", 2);
    int rec = b.label();
    b.op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 2).op(Op::ILT).jump(Op::JMP_NE, rec);
    b.op(Op::LOCAL_LOAD, 1).op(Op::RETURN);
    b.bind(rec).op(Op::LOCAL_LOAD, 0).op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 1).op(Op::ISUB);
    b.op(Op::INVOKE, int32_t(vfib));
    b.op(Op::LOCAL_LOAD, 0).op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 2).op(Op::ISUB);
    b.op(Op::INVOKE, int32_t(vfib)).op(Op::IADD).op(Op::RETURN);
  }
  // static int vcall(int n) { return new Kernels().vfib(n); }
  {
    CodeBuilder& b = k.method(kFlagStatic, "vcall", "(I)I", 1);
    b.op(Op::NEW, int32_t(k.cls("bench.Kernels"))).op(Op::LOCAL_LOAD, 0);
    b.op(Op::INVOKE, int32_t(k.member("bench.Kernels", "vfib", "(I)I"))).op(Op::RETURN);
  }
  // static int loop(int n) { int s = 0; for (int i = 0; i < n; i++) s = (s + i) & 0xFFFFFF; return s; }
  {
    CodeBuilder& b = k.method(kFlagStatic, "loop", "(I)I", 3);
    int top = b.label(), end = b.label();
    b.op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 1).op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 2);
    b.bind(top).op(Op::LOCAL_LOAD, 2).op(Op::LOCAL_LOAD, 0).op(Op::ILT).jump(Op::JMP_NE, end);
    b.op(Op::LOCAL_LOAD, 1).op(Op::LOCAL_LOAD, 2).op(Op::IADD).op(Op::INT_LITERAL, 0xFFFFFF).op(Op::AND);
    b.op(Op::LOCAL_STORE, 1);
    b.op(Op::LOCAL_LOAD, 2).op(Op::IINC).op(Op::LOCAL_STORE, 2).jump(Op::JMP, top);
    b.bind(end).op(Op::LOCAL_LOAD, 1).op(Op::RETURN);
  }
  // static int sieve(int n): the primes below n, by crossing out multiples in an int[].
  {
    // locals: 0 n, 1 flags, 2 count, 3 i, 4 j
    CodeBuilder& b = k.method(kFlagStatic, "sieve", "(I)I", 5);
    int outer = b.label(), done = b.label(), skip = b.label(), inner = b.label(), innerEnd = b.label();
    b.op(Op::LOCAL_LOAD, 0).op(Op::NEWARRAY, int32_t(k.text("[I"))).op(Op::LOCAL_STORE, 1);
    b.op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 2).op(Op::INT_LITERAL, 2).op(Op::LOCAL_STORE, 3);
    b.bind(outer).op(Op::LOCAL_LOAD, 3).op(Op::LOCAL_LOAD, 0).op(Op::ILT).jump(Op::JMP_NE, done);
    b.op(Op::LOCAL_LOAD, 3).op(Op::LOCAL_LOAD, 1).op(Op::ARRAY_ACCESS).jump(Op::JMP_EQ, skip);
    b.op(Op::LOCAL_LOAD, 2).op(Op::IINC).op(Op::LOCAL_STORE, 2);
    b.op(Op::LOCAL_LOAD, 3).op(Op::LOCAL_LOAD, 3).op(Op::IADD).op(Op::LOCAL_STORE, 4);
    b.bind(inner).op(Op::LOCAL_LOAD, 4).op(Op::LOCAL_LOAD, 0).op(Op::ILT).jump(Op::JMP_NE, innerEnd);
    b.op(Op::LOCAL_LOAD, 4).op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 1).op(Op::ARRAY_STORE);
    b.op(Op::LOCAL_LOAD, 4).op(Op::LOCAL_LOAD, 3).op(Op::IADD).op(Op::LOCAL_STORE, 4).jump(Op::JMP, inner);
    b.bind(innerEnd);
    b.bind(skip).op(Op::LOCAL_LOAD, 3).op(Op::IINC).op(Op::LOCAL_STORE, 3).jump(Op::JMP, outer);
    b.bind(done).op(Op::LOCAL_LOAD, 2).op(Op::RETURN);
  }
  write({&object, &string, &thread, &k});
}

uint32_t callStatic(JavaMachine& vm, Class* c, const char* name, uint32_t arg) {
  auto* t = new Thread(vm, 10, kThreadSystem, "BENCH");
  t->push(arg);
  if (!t->callmethod(c, name, "(I)I", kCallStatic)) t->run(0);
  uint32_t r = t->pop();
  t->kill();
  delete t;
  return r;
}

const char* kLua = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local K = {} K.__index = K
function K:vfib(n) if n < 2 then return n end return self:vfib(n - 1) + self:vfib(n - 2) end
local function loop(n) local s = 0 for i = 0, n - 1 do s = (s + i) & 0xFFFFFF end return s end
local function sieve(n)
  local flags, count = {}, 0
  for i = 0, n - 1 do flags[i] = 0 end
  for i = 2, n - 1 do
    if flags[i] == 0 then
      count = count + 1
      for j = i + i, n - 1, i do flags[j] = 1 end
    end
  end
  return count
end
local function timed(name, f)
  local best, r = 1e9
  for _ = 1, RUNS do local t = os.clock() r = f() best = math.min(best, os.clock() - t) end
  print(name .. " " .. string.format("%.3f", best * 1000) .. " " .. r)
end
timed("fib", function() return fib(FIBN) end)
timed("virtual", function() return setmetatable({}, K):vfib(FIBN) end)
timed("loop", function() return loop(LOOPN) end)
timed("sieve", function() local r for _ = 1, ROUNDS do r = sieve(SIEVEN) end return r end)
)";

const char* kJava = R"(
public class Kernels {
  static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
  int vfib(int n) { return n < 2 ? n : vfib(n - 1) + vfib(n - 2); }
  static int loop(int n) { int s = 0; for (int i = 0; i < n; i++) s = (s + i) & 0xFFFFFF; return s; }
  static int sieve(int n) {
    int[] flags = new int[n]; int count = 0;
    for (int i = 2; i < n; i++) if (flags[i] == 0) { count++; for (int j = i + i; j < n; j += i) flags[j] = 1; }
    return count;
  }
  interface K { int run(); }
  static void timed(String name, K k) {
    double best = 1e9; int r = 0;
    for (int i = 0; i < RUNS; i++) { long t = System.nanoTime(); r = k.run(); best = Math.min(best, (System.nanoTime() - t) / 1e6); }
    System.out.println(name + " " + String.format("%.3f", best) + " " + r);
  }
  public static void main(String[] a) {
    timed("fib", () -> fib(FIBN));
    timed("virtual", () -> new Kernels().vfib(FIBN));
    timed("loop", () -> loop(LOOPN));
    timed("sieve", () -> { int r = 0; for (int i = 0; i < ROUNDS; i++) r = sieve(SIEVEN); return r; });
  }
}
)";

std::string fill(std::string text) {
  for (auto [key, value] : std::vector<std::pair<std::string, int>>{
           {"RUNS", 1}, {"FIBN", kFibN}, {"LOOPN", kLoopN}, {"SIEVEN", kSieveN}, {"ROUNDS", kSieveRounds}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), std::to_string(value));
  }
  return text;
}

// "name ms result" lines of an outside program; empty when it could not run.
std::map<std::string, double> runOutside(const std::string& command) {
  std::map<std::string, double> times;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return times;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string name;
    double ms;
    if (in >> name >> ms) times[name] = ms;
  }
  pclose(p);
  return times;
}

}  // namespace

int main() {
  RLTimerInit();
  InitLZW();
  fs::path dir = fs::temp_directory_path() / ("crvn_interp_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path home = fs::current_path();
  fs::current_path(dir);
  writeClasses();

  std::ofstream("kernels.lua") << fill(kLua);
  fs::create_directories("java");
  std::ofstream("java/Kernels.java") << fill(kJava);
  bool haveJava = std::system("javac -d java java/Kernels.java 2>/dev/null") == 0;

  // Rounds alternate between the three so that each meets the same load on a
  // shared machine; the best time of each kernel counts.
  std::map<std::string, double> ours, lua, java;
  std::map<std::string, uint32_t> results;
  auto keepBest = [](std::map<std::string, double>& best, const std::map<std::string, double>& round) {
    for (auto& [name, ms] : round)
      if (!best.count(name) || ms < best[name]) best[name] = ms;
  };
  JavaMachine vm;
  vm.init();
  Class* k = vm.findClass("bench.Kernels");
  for (int round = 0; round < kRuns; ++round) {
    std::map<std::string, double> times;
    auto timed = [&](const char* name, auto body) {
      auto start = std::chrono::steady_clock::now();
      results[name] = body();
      times[name] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    timed("fib", [&] { return callStatic(vm, k, "fib", kFibN); });
    timed("virtual", [&] { return callStatic(vm, k, "vcall", kFibN); });
    timed("loop", [&] { return callStatic(vm, k, "loop", kLoopN); });
    timed("sieve", [&] {
      uint32_t r = 0;
      for (int i = 0; i < kSieveRounds; ++i) r = callStatic(vm, k, "sieve", kSieveN);
      return r;
    });
    keepBest(ours, times);
    keepBest(lua, runOutside("lua5.4 kernels.lua 2>/dev/null"));
    if (haveJava) keepBest(java, runOutside("java -Xint -cp java Kernels 2>/dev/null"));
  }

  std::printf("%-8s %10s %10s %10s %9s %9s  %s\n", "kernel", "crvn ms", "lua ms", "java-Xint", "lua/crvn", "java/crvn",
              "result");
  for (const char* name : {"fib", "virtual", "loop", "sieve"}) {
    double l = lua.count(name) ? lua[name] : 0, j = java.count(name) ? java[name] : 0;
    std::printf("%-8s %10.1f %10.1f %10.1f %9.2f %9.2f  %u\n", name, ours[name], l, j, l / ours[name], j / ours[name],
                results[name]);
  }
  fs::current_path(home);
  fs::remove_all(dir);
  return 0;
}
