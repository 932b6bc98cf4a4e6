// The sample race of tools/airace with 1, 2, 4, 8 and 16 bots, 5 laps, every bot
// registering the others and the last car as the player: simulated seconds per wall
// second, the step split into the bots' control ticks (AI), the cars' control and animate
// passes and the physics step, the AI's mean and largest tick per bot, projections,
// obstacles and clusters per bot tick, the race set-up ("AI_RaceSpline": the line read
// and five plans) per bot, and the log-log slope of the AI's time per step against the
// number of bots. Three runs each; medians with min-max. No outside program drives such
// a race.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ai/bot/bot_entry_points.h"
#include "bench/bench_support.h"
#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/airace/race_run.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_constants.h"

namespace {

constexpr int kRuns = 3, kLaps = 5;
// The ring is about 1600 m: sixteen cars stand closer.
constexpr float kRingLength = 1600;

void print(const char* what, const char* unit, std::vector<double> v) {
  const bench::Figures f = bench::figures(v);
  std::printf("  %-34s %10.2f %s (%.2f-%.2f)\n", what, f.median, unit, f.min, f.max);
}

}  // namespace

int main() {
  res::ResourceEngine engine;
  cardrive::startCarWorld(engine);
  std::vector<double> counts, aiMedians;
  for (int bots : {1, 2, 4, 8, 16}) {
    std::vector<double> rate, ai, cars, physics, perBot, largest, setup, projections, obstacles, clusters;
    for (int run = 0; run < kRuns; ++run) {
      airace::RaceOptions o;
      o.car = CRVN_SAMPLE_DIR "/cars/coupe.cfg";
      o.track = CRVN_SAMPLE_DIR "/tracks/ring.track";
      o.bots = bots;
      o.laps = kLaps;
      o.player = bots > 1 ? bots - 1 : -1;
      o.spacing = std::min(200.0f, kRingLength / float(bots));
      airace::StepTimes t;
      aiCounters() = AiCounters{};
      const airace::RaceResult r = airace::runRace(engine, o, nullptr, &t);
      if (!r.ok) std::fprintf(stderr, "bench_ai_race: %d bots: %s\n", bots, r.error.c_str());
      const double steps = double(t.steps);
      rate.push_back(double(r.simulatedTime) / (t.ai + t.cars + t.physics));
      ai.push_back(t.ai / steps * 1e6);
      cars.push_back(t.cars / steps * 1e6);
      physics.push_back(t.physics / steps * 1e6);
      perBot.push_back(t.ai / double(t.botTicks) * 1e6);
      largest.push_back(t.aiLargest * 1e6);
      setup.push_back(t.setup / bots * 1e3);
      const double ticks = double(t.botTicks);
      projections.push_back(double(aiCounters().projections) / ticks);
      obstacles.push_back(double(aiCounters().obstacles) / ticks);
      clusters.push_back(double(aiCounters().clusters) / ticks);
    }
    counts.push_back(std::log(double(bots)));
    aiMedians.push_back(std::log(bench::figures(ai).median));
    std::printf("%d bot(s), %d laps:\n", bots, kLaps);
    print("simulated s per wall s", "", rate);
    print("AI per step", "us", ai);
    print("cars per step", "us", cars);
    print("physics per step", "us", physics);
    print("AI per bot per tick, mean", "us", perBot);
    print("AI per bot per tick, largest", "us", largest);
    print("projections per bot tick", "", projections);
    print("obstacles per bot tick", "", obstacles);
    print("clusters per bot tick", "", clusters);
    print("race set-up per bot", "ms", setup);
  }
  // Least squares of log(AI per step) on log(bots).
  const double n = double(counts.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    sx += counts[i];
    sy += aiMedians[i];
    sxx += counts[i] * counts[i];
    sxy += counts[i] * aiMedians[i];
  }
  std::printf("log-log slope of AI per step against bots: %.2f\n", (n * sxy - sx * sy) / (n * sxx - sx * sx));
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return 0;
}
