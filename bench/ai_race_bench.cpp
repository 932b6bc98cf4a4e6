// The sample race of tools/airace with 1, 4 and 8 bots, 3 laps, no opponents registered:
// simulated seconds per wall second, the step split into the bots' control ticks (AI),
// the cars' control and animate passes and the physics step, the AI's mean and largest
// tick per bot, and the race set-up ("AI_RaceSpline": the line read and five plans) per
// bot. Three runs each; medians with min-max. No outside program drives such a race.

#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/airace/race_run.h"
#include "vehicles/car_constants.h"

namespace {

constexpr int kRuns = 3, kLaps = 3;

void print(const char* what, const char* unit, std::vector<double> v) {
  const bench::Figures f = bench::figures(v);
  std::printf("  %-34s %10.2f %s (%.2f-%.2f)\n", what, f.median, unit, f.min, f.max);
}

}  // namespace

int main() {
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  installGameNodes(engine);
  installPhysicsNodes(engine);
  PhysicsWorld::Init();
  InitCarConstants();
  for (int bots : {1, 4, 8}) {
    std::vector<double> rate, ai, cars, physics, perBot, largest, setup;
    for (int run = 0; run < kRuns; ++run) {
      airace::RaceOptions o;
      o.car = CRVN_SAMPLE_DIR "/cars/coupe.cfg";
      o.track = CRVN_SAMPLE_DIR "/tracks/ring.track";
      o.bots = bots;
      o.laps = kLaps;
      airace::StepTimes t;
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
    }
    std::printf("%d bot(s), %d laps:\n", bots, kLaps);
    print("simulated s per wall s", "", rate);
    print("AI per step", "us", ai);
    print("cars per step", "us", cars);
    print("physics per step", "us", physics);
    print("AI per bot per tick, mean", "us", perBot);
    print("AI per bot per tick, largest", "us", largest);
    print("race set-up per bot", "ms", setup);
  }
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return 0;
}
