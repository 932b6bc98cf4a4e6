// Scenes S1 (bodies on a mesh) and S3 (a car on springs across mesh tiles) stepped by
// PhysicsWorld::Step, hashed after 500 steps over every body state and node cache: the
// same after two start-ups in one process and in another process, and different after
// a one-ulp change of one start position in either scene.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/physics/s1_world.h"
#include "testsupport/physics/s3_car.h"

namespace {

constexpr const char* kChildVariable = "CRVN_S1_WORLD_HASH_CHILD";
constexpr int kBodies = 200;
constexpr int kSteps = 500;

// Steps a scene, checking that contacts were made all along.
template <typename Scene>
uint64_t run(Scene& scene) {
  long made = 0;
  for (int i = 0; i < kSteps; ++i) {
    scene.step();
    made += PhysicsWorld::instance().profile.joints;
  }
  EXPECT_GT(made, kSteps);
  return scene.hash();
}

uint64_t runScenes(const std::vector<crvn::test::S1Body>& layout, const Vec3& carStart = crvn::test::s3Start()) {
  crvn::test::Fnv1a h;
  {
    crvn::test::S1WorldScene bodies(layout, true);
    h.add(std::bit_cast<double>(run(bodies)));
  }
  crvn::test::S3WorldScene car(carStart);
  h.add(std::bit_cast<double>(run(car)));
  return h.value();
}

uint64_t hashInChild() {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(kChildVariable) + "=1 '" + self +
                              "' --gtest_filter=S1WorldDeterminism.ChildPrintsHash 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  char line[256];
  uint64_t hash = 0;
  while (std::fgets(line, sizeof line, p)) std::sscanf(line, "S1 world hash %" SCNx64, &hash);
  pclose(p);
  return hash;
}

TEST(S1WorldDeterminism, ChildPrintsHash) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by SameHashEverywhere";
  std::printf("S1 world hash %016" PRIx64 "\n", runScenes(crvn::test::s1Layout(kBodies)));
}

TEST(S1WorldDeterminism, SameHashEverywhere) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  std::vector<crvn::test::S1Body> layout = crvn::test::s1Layout(kBodies);
  const uint64_t first = runScenes(layout);
  EXPECT_EQ(runScenes(layout), first);
  EXPECT_EQ(hashInChild(), first);
  // Nodes take their start positions in f32: one ulp of that.
  Vec3 carStart = crvn::test::s3Start();
  carStart.z = std::nextafter(carStart.z, 1e9f);
  EXPECT_NE(runScenes(layout, carStart), first);
  layout[0].position[0] = std::nextafter(float(layout[0].position[0]), 1e9f);
  EXPECT_NE(runScenes(layout), first);
}

}  // namespace
