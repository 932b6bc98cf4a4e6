// N = 1, 10 and 100 sample cars on one flat ground, 10 m apart, 60 s of simulated time
// at the physics rate under full throttle in gearbox mode C (after 2 s of settling):
// simulated seconds per wall second, the cost per car and step split into the test
// driver (the control), the drive stages and the rest of the physics step, and the
// growth of the per-step time with N. Three runs each; medians with min-max.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_drive.h"
#include "vehicles/gearbox.h"
#include "vehicles/test_driver.h"
#include "vehicles/vehicle_instances.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kSimulated = 60, kSettle = 2, kSpacing = 10;
constexpr int kRuns = 3;
const char* const kStageNames[DriveProfile::kStages] = {"suspension", "engine", "tyres", "drivetrain",
                                                        "aero", "wear", "other"};

struct RunFigures {
  double wallSeconds = 0, controlSeconds = 0;
  DriveProfile profile;
};

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

RunFigures runCars(res::ResourceEngine& engine, int n) {
  cardrive::SettleScene scene(engine, CRVN_SAMPLE_CAR);
  std::vector<CarInstance*> cars{&scene.instance()};
  for (int i = 1; i < n; ++i) cars.push_back(scene.addCar(kSpacing * float(i)));
  std::vector<std::unique_ptr<TestDriver>> drivers;
  for (CarInstance* c : cars) drivers.push_back(std::make_unique<TestDriver>(scene.type(), *c));
  const float dt = PhysicsWorld::kStepLength;
  PhysicsWorld& world = PhysicsWorld::instance();
  for (int s = 0; s < int(kSettle / dt); ++s) world.Step(dt);
  for (CarInstance* c : cars) requestShift(*c->params, *c, kShiftDirect, 1);
  const DriverInput full{1, 0, 0, 0, kStatusGearboxModes};
  driveProfile().reset();
  RunFigures f;
  const Clock::time_point start = Clock::now();
  for (int s = 0; s < int(kSimulated / dt); ++s) {
    const Clock::time_point control = Clock::now();
    for (auto& d : drivers) d->control(full, dt);
    f.controlSeconds += seconds(control);
    world.Step(dt);
  }
  f.wallSeconds = seconds(start);
  f.profile = driveProfile();
  return f;
}

}  // namespace

int main() {
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  installGameNodes(engine);
  installPhysicsNodes(engine);
  PhysicsWorld::Init();
  const double steps = double(kSimulated / PhysicsWorld::kStepLength);
  double perStepAt1 = 0, perStepAt10 = 0;
  for (int n : {1, 10, 100}) {
    std::vector<double> rate, perCar, perStep;
    RunFigures last;
    for (int r = 0; r < kRuns; ++r) {
      last = runCars(engine, n);
      rate.push_back(double(kSimulated) / last.wallSeconds);
      perCar.push_back(last.wallSeconds / steps / n * 1e6);
      perStep.push_back(last.wallSeconds / steps * 1e6);
    }
    const bench::Figures fr = bench::figures(rate), fc = bench::figures(perCar), fs = bench::figures(perStep);
    std::printf("N %3d: %.1f simulated s per wall s (%.1f-%.1f), %.2f us per car and step (%.2f-%.2f), "
                "%.1f us per step\n",
                n, fr.median, fr.min, fr.max, fc.median, fc.min, fc.max, fs.median);
    const double perCarStep = 1e6 / steps / n;
    double drive = 0;
    std::printf("  last run per car and step: control %.2f us", last.controlSeconds * perCarStep);
    for (int k = 0; k < DriveProfile::kStages; ++k) {
      std::printf(", %s %.2f", kStageNames[k], last.profile.seconds[k] * perCarStep);
      drive += last.profile.seconds[k];
    }
    std::printf(", physics step without the drive %.2f us\n",
                (last.wallSeconds - last.controlSeconds - drive) * perCarStep);
    if (n == 1) perStepAt1 = fs.median;
    if (n == 10) perStepAt10 = fs.median;
    if (n == 100) std::printf("growth of the step time: x%.1f from 1 to 10 cars, x%.1f from 10 to 100\n",
                              perStepAt10 / perStepAt1, fs.median / perStepAt10);
  }
  std::printf("plain ODE four-wheel vehicles: not measured yet\n");
  std::printf("drive steps counted in the last run: %lld\n", static_cast<long long>(driveProfile().steps));
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return 0;
}
