#pragma once
// What the benchmarks share: processor time, medians and spreads, the figure a
// lua5.4 program prints, and staying on one core.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

// The calling thread, the threads it starts later and the programs it runs stay on the
// core it runs on: on a loaded machine cores differ in speed by up to 2x, and a ratio
// taken across two of them measures the cores; a migration also leaves the caches behind.
inline void stayOnThisCore() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

inline double cpuNs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t h = v.size() / 2;
  return v.empty() ? 0 : v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

struct Figures {
  double median, min, max;
};

// The middle run and the two extremes, as the figures are reported.
inline Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The figure of the line "<name> <ns>" that lua5.4 running the script prints; 0 when
// it did not run.
inline double lua(const std::string& script, const std::string& arguments) {
  std::string command = "lua5.4 " + script + " " + arguments + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  char name[32];
  double ns = 0;
  if (std::fscanf(p, "%31s %lf", name, &ns) != 2) ns = 0;
  pclose(p);
  return ns;
}

}  // namespace bench
