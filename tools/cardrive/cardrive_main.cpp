// cardrive --settle CAR.cfg: drops the car 5 cm above a flat ground and prints, per
// wheel, the suspension compression against m g / (n k), the sum of the tyre loads
// over m g and the time until the body rests.
#include <cstdio>
#include <cstring>

#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/cardrive/settle_scene.h"
#include "tools/tool_fatal.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kSettleTime = 5;

void print(const cardrive::SettleReport& r) {
  std::printf("mass %.1f kg, %zu wheels\n", double(r.mass), r.wheels.size());
  for (size_t i = 0; i < r.wheels.size(); ++i) {
    const auto& w = r.wheels[i];
    std::printf("wheel %zu: compression %.4f m, m*g/(n*k) %.4f m (%+.2f%%), load %.1f N\n", i, double(w.compression),
                double(w.expected), 100.0 * (w.compression / w.expected - 1), double(w.load));
  }
  std::printf("sum of loads / (m*g): %.4f\n", double(r.loadRatio));
  if (r.restTime >= 0) {
    std::printf("at rest after %.2f s\n", double(r.restTime));
  } else {
    std::printf("not at rest within %.0f s\n", double(kSettleTime));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--settle") != 0) {
    std::fprintf(stderr, "usage: cardrive --settle CAR.cfg\n");
    return 2;
  }
  endToolOnFatal("cardrive");
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  installGameNodes(engine);
  installPhysicsNodes(engine);
  PhysicsWorld::Init();
  {
    cardrive::SettleScene scene(engine, argv[2]);
    if (scene.instance().wheelCount == 0) {
      std::fprintf(stderr, "cardrive: %s: the car has no wheels\n", argv[2]);
      return 1;
    }
    print(scene.settle(kSettleTime));
  }
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return 0;
}
