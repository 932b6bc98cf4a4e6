// Racing-line queries per call on the sample line "ring" and on a 1,000-segment
// line, for positions on the line and beside it, and the speed plan of the sample
// line. Nothing outside does this work; the figures stand alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/car_performance_model.h"
#include "ai/test_lines.h"
#include "tools/racingline/track.h"

namespace {

using Clock = std::chrono::steady_clock;
volatile float gSink;

cSpline buildLine(const std::string& description) {
  std::vector<racingline::TrackLine> lines;
  std::string error;
  if (!racingline::buildTrack(description, lines, error)) {
    std::fprintf(stderr, "bench_ai_spline: %s\n", error.c_str());
    std::exit(1);
  }
  return lines[0].spline;
}

std::string ringDescription() {
  std::ifstream in(RING_TRACK);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// 333 S-bends and straights: 1,000 segments.
std::string meanderDescription() {
  std::string text = "line meander\nstart 0 0 0 0\n";
  for (int i = 0; i < 333; ++i) text += "arc 80 20\narc 80 -20\nstraight 30\n";
  return text + "straight 30\n";
}

// Runs f over the inputs until 0.2 s have passed; ns per call.
template <typename Input, typename F>
double nsPerCall(const std::vector<Input>& inputs, F f) {
  size_t calls = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  do {
    float sum = 0;
    for (const Input& in : inputs) sum += f(in);
    gSink = sum;
    calls += inputs.size();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.2);
  return elapsed * 1e9 / double(calls);
}

void queries(const char* name, cSpline& line) {
  std::printf("%s: %d segments, %.1f m\n", name, line.segmentCount(), double(line.totalLength));
  // Successive distances as a driver samples them, and distances all over the line.
  std::vector<float> nearby, spread;
  for (int i = 0; i < 4096; ++i) {
    nearby.push_back(float(i) * 0.37f);
    spread.push_back(float((i * 7919) % 4096) / 4096.0f * line.totalLength);
  }
  std::vector<Vec3> on, beside;
  for (int i = 0; i < 1024; ++i) {
    const float d = float(i) / 1024.0f * line.totalLength;
    on.push_back(line.getPos(d, 0) + Vec3{0, 0.5f, 0});
    beside.push_back(line.getPos(d, i % 2 ? 4.5f : -9.0f) + Vec3{0, 0.5f, 0});
  }
  auto find = [&line](float d) { return float(line.findSegment(d)) + d; };
  auto pos = [&line](float d) { return line.getPos(d, 1.5f).x; };
  auto project = [&line](const Vec3& p) {
    float dist = 0, lateral = 0;
    line.project(p, dist, lateral);
    return dist + lateral;
  };
  auto nearest = [&line](const Vec3& p) {
    float dist = 0, lateral = 0;
    line.projectNearest(p, dist, lateral);
    return dist + lateral;
  };
  std::printf("  findSegment nearby %8.1f ns   spread %8.1f ns\n", nsPerCall(nearby, find), nsPerCall(spread, find));
  std::printf("  getPos      nearby %8.1f ns   spread %8.1f ns\n", nsPerCall(nearby, pos), nsPerCall(spread, pos));
  std::printf("  project         on %8.1f ns   beside %8.1f ns\n", nsPerCall(on, project), nsPerCall(beside, project));
  std::printf("  projectNearest  on %8.1f ns   beside %8.1f ns\n", nsPerCall(on, nearest), nsPerCall(beside, nearest));
}

}  // namespace

int main() {
  cSpline ring = buildLine(ringDescription()), meander = buildLine(meanderDescription());
  queries("ring", ring);
  queries("meander", meander);
  float grip[cSpline::kTypeGripCount];
  for (float& g : grip) g = 1.1f;
  const CarPerformanceModel car = ai_test::carModel(5, 13);
  std::vector<int> plans(16);
  const double ns = nsPerCall(plans, [&](int) {
    ring.buildSpeedProfile(grip, car, 1.0f);
    return ring.lapTime;
  });
  std::printf("buildSpeedProfile ring %.3f ms per plan (lap %.2f s)\n", ns / 1e6, double(ring.lapTime));
  return 0;
}
