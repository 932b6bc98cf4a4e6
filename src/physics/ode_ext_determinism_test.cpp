// Scene S1 hashed after 500 steps, with the world-tree placement of its objects, and
// scene S4 (convex boxes of the collision bridge) after its 300: the same in two
// start-ups of the layer, in another process, and different after a one-ulp change of
// one start position.
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "physics/ode_ext_test_support.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "testsupport/physics/s1_objects.h"
#include "testsupport/physics/s1_scene.h"
#include "testsupport/physics/s4_convex.h"

namespace ode_ext::testing {
namespace {

constexpr const char* kChildVariable = "CRVN_S1_HASH_CHILD";
constexpr int kBodies = 200;
constexpr int kSteps = 500;

// The bodies' state and where each body's game object hangs in the world tree.
uint64_t runS1(const std::vector<crvn::test::S1Body>& layout) {
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  PhysicsWorld::Init();
  resetRandomSeed();
  crvn::test::Fnv1a hash;
  {
    crvn::test::S1LayerScene scene(layout, true);
    crvn::test::S1ObjectTree objects(engine, scene);
    for (int i = 0; i < kSteps; ++i) {
      scene.step();
      objects.queueMoved();
      PhysicsWorld::FlushMoved();
    }
    EXPECT_GT(scene.contacts, kSteps);
    EXPECT_GT(objects.movedSinceStart(), 0);
    hash.add(double(scene.hash() >> 32));
    hash.add(double(scene.hash() & 0xFFFFFFFF));
    hash.add(double(objects.placementHash() >> 32));
    hash.add(double(objects.placementHash() & 0xFFFFFFFF));
  }
  {
    crvn::test::S4Scene convex(true);
    for (int i = 0; i < crvn::test::kS4Steps; ++i) convex.step();
    EXPECT_GT(convex.contacts, crvn::test::kS4Steps);
    hash.add(std::bit_cast<double>(convex.hash()));
  }
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return hash.value();
}

uint64_t hashInChild() {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command = std::string(kChildVariable) + "=1 '" + self +
                        "' --gtest_filter=S1Determinism.ChildPrintsHash 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  char line[256];
  uint64_t hash = 0;
  while (std::fgets(line, sizeof line, p)) std::sscanf(line, "S1 hash %" SCNx64, &hash);
  pclose(p);
  return hash;
}

TEST(S1Determinism, ChildPrintsHash) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by SameHashEverywhere";
  std::printf("S1 hash %016" PRIx64 "\n", runS1(crvn::test::s1Layout(kBodies)));
}

TEST(S1Determinism, SameHashEverywhere) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  std::vector<crvn::test::S1Body> layout = crvn::test::s1Layout(kBodies);
  uint64_t first = runS1(layout);
  EXPECT_EQ(runS1(layout), first);
  EXPECT_EQ(hashInChild(), first);
  layout[0].position[0] = std::nextafter(layout[0].position[0], 1e9);
  EXPECT_NE(runS1(layout), first);
}

}  // namespace
}  // namespace ode_ext::testing
