// ns per call of RLFormat("%d %f %s") and RLScan beside snprintf/sscanf, same run.
#include <chrono>
#include <cstdio>

#include "platform/format.h"
#include "platform/scan.h"

namespace {

// The mean includes the loop and the call of the body, on both sides alike: 400 ms over 2,000,000
// iterations gives 200 ns.
template <typename F>
double nsPerCall(int iterations, F&& body) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) body(i);
  auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
}

// A volatile store cannot be dropped, so each call keeps a used result.
volatile int gSink;

}  // namespace

int main() {
  const int n = 2'000'000;
  char buffer[1024];
  double ours = nsPerCall(n, [&](int i) {
    // RLFormat gets no buffer size. The longest text here, for i = 1999999, takes 28 bytes with
    // its terminator.
    RLFormat(buffer, "%d %f %s", i, i * 0.37, "wheel");
    gSink = buffer[0];
  });
  double theirs = nsPerCall(n, [&](int i) {
    snprintf(buffer, sizeof buffer, "%d %f %s", i, i * 0.37, "wheel");
    gSink = buffer[0];
  });
  const char* line = "1234 56.75 tyre_front";
  double scanOurs = nsPerCall(n, [&](int) {
    int a;
    float b;
    char s[32];
    // The width 31 leaves room for the terminator in s.
    gSink = RLScan(line, "%d %f %31s", &a, &b, s);
  });
  double scanTheirs = nsPerCall(n, [&](int) {
    int a;
    float b;
    char s[32];
    gSink = sscanf(line, "%d %f %31s", &a, &b, s);
  });
  std::printf("%-28s %10s %10s %8s\n", "operation", "ours ns", "libc ns", "ratio");
  // The quoted format is an argument for %s, so its percent signs print literally.
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "format \"%d %f %s\"", ours, theirs, theirs / ours);
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "scan \"%d %f %s\"", scanOurs, scanTheirs,
              scanTheirs / scanOurs);
  std::printf("(ratio = libc time / our time; above 1 means ours is faster)\n");
  return 0;
}
