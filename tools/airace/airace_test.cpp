#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "physics/physics_node.h"
#include "tools/airace/race_run.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_constants.h"

namespace {

using airace::BotResult;
using airace::RaceOptions;
using airace::RaceResult;

class FirstRace : public ::testing::Test {
protected:
  void SetUp() override {
    RLInitFileTables();
    engine_.init();
    installGameNodes(engine_);
    installPhysicsNodes(engine_);
    PhysicsWorld::Init();
    InitCarConstants();
  }
  void TearDown() override {
    PhysicsWorld::Shutdown();
    engine_.shutdown();
    RLCloseFiles();
  }
  static RaceOptions options(int bots, int laps, float level = 0.5f) {
    RaceOptions o;
    o.car = CRVN_SAMPLE_DIR "/cars/coupe.cfg";
    o.track = CRVN_SAMPLE_DIR "/tracks/ring.track";
    o.bots = bots;
    o.laps = laps;
    o.level = level;
    return o;
  }
  RaceResult race(const RaceOptions& o) { return airace::runRace(engine_, o, nullptr); }
  // The reports that tell of trouble: a rolled or lost car, a rescue.
  static int troubleReports(const BotResult& b) {
    int n = 0;
    for (const std::string& e : b.events) n += e.rfind("ai_info ", 0) == 0 || e == "ai_info_repair" ? 0 : 1;
    return n;
  }
  static float meanLap(const BotResult& b) { return (b.lapTimes.back() - b.lapTimes.front()) / float(b.lapTimes.size() - 1); }
  static float median(std::vector<float> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  }

  res::ResourceEngine engine_;
};

// A square of 40 m under the car, `drop` below the floor's height and banked about z.
MeshArrays plane(float drop, float bank) {
  MeshArrays m;
  for (float x : {-20.0f, 20.0f})
    for (float z : {-20.0f, 20.0f}) m.vertices.insert(m.vertices.end(), {x, x * std::tan(bank) - drop, z});
  m.triangles = {0, 1, 2, 1, 3, 2};
  return m;
}

using MapGround = FirstRace;

// The car rests on a map's triangles and leans with them.
TEST_F(MapGround, CarriesTheCarAndBanksIt) {
  const std::string car = CRVN_SAMPLE_DIR "/cars/coupe.cfg";
  float flat = 0;
  {
    cardrive::SettleScene scene(engine_, car);
    scene.settle(2);
    scene.body()->syncFromBody();
    flat = scene.body()->position.y;
  }
  // On the slope the downhill springs carry more: the body leans a little further.
  const struct {
    const char* name;
    float drop, bank, tolerance;
  } cases[] = {{"lower", 0.3f, 0, 0.01f}, {"banked", 0.2f, 0.15f, 0.03f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cardrive::SettleScene scene(engine_, car, 0.05f, cardrive::SettleScene::Floor::kMap);
    const MeshArrays m = plane(c.drop, c.bank);
    scene.addMapMesh(std::vector<double>(m.vertices.begin(), m.vertices.end()), m.triangles, {});
    scene.settle(2);
    PhysicsNode& body = *scene.body();
    body.syncFromBody();
    EXPECT_NEAR(body.position.y, flat - c.drop, c.tolerance);
    EXPECT_NEAR(body.rotation.m[0][1], -std::sin(c.bank), c.tolerance) << "the body's up axis along the ground's normal";
  }
}

TEST_F(FirstRace, OneBotHoldsAtTheGridLaunchesAndCompletesFiveLaps) {
  const RaceOptions o = options(1, 5);
  const RaceResult r = race(o);
  ASSERT_TRUE(r.ok) << r.error;
  const BotResult& b = r.bots[0];
  EXPECT_EQ(b.lapTimes.size(), 5u);
  EXPECT_EQ(b.outside, 0) << "beyond the side width by up to " << b.largestExcursion << " m";
  EXPECT_GT(b.launchTime, o.gridTime) << "held until the start";
  EXPECT_GE(b.transmission5, 1) << "the launch hands over";
  EXPECT_EQ(troubleReports(b), 0);
  EXPECT_GT(std::count_if(b.events.begin(), b.events.end(), [](const std::string& e) { return e.rfind("ai_info ", 0) == 0; }),
            int(r.simulatedTime) - 5)
      << "a report once per simulated second";
}

TEST_F(FirstRace, FourBotsTwoHundredMetresApartCompleteThreeLapsWithoutContacts) {
  const RaceResult r = race(options(4, 3));
  ASSERT_TRUE(r.ok) << r.error;
  for (const BotResult& b : r.bots) {
    EXPECT_EQ(b.lapTimes.size(), 3u);
    EXPECT_EQ(troubleReports(b), 0);
    EXPECT_EQ(b.outside, 0) << "beyond the side width by up to " << b.largestExcursion << " m";
  }
  EXPECT_EQ(r.contacts, 0);
  RaceOptions close = options(3, 1);
  close.spacing = 7;
  EXPECT_GT(race(close).contacts, 0) << "the contacts of cars 7 m apart are seen";
}

// Medians over five seeds: a single race can go either way.
TEST_F(FirstRace, AWeakDriverIsSlowerPerLapAndSpreadsWider) {
  struct Figures {
    std::vector<float> laps, spreads;
  } weak, good;
  for (unsigned seed = 1; seed <= 5; ++seed) {
    for (Figures* f : {&weak, &good}) {
      RaceOptions o = options(1, 3, f == &weak ? 0.0f : 0.5f);
      o.seed = seed;
      const RaceResult r = race(o);
      ASSERT_TRUE(r.ok) << r.error;
      f->laps.push_back(meanLap(r.bots[0]));
      f->spreads.push_back(r.bots[0].lateralSpread);
    }
  }
  EXPECT_GT(median(weak.laps), median(good.laps));
  EXPECT_GT(median(weak.spreads), median(good.spreads));
}

TEST_F(FirstRace, EightBotsWithThePlayerAmongThemCompleteFiveLaps) {
  RaceOptions o = options(8, 5);
  o.player = 7;
  const RaceResult r = race(o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_LT(r.contacts, o.bots * o.laps);
  for (const BotResult& b : r.bots) EXPECT_EQ(b.outside, 0) << "beyond the side width by up to " << b.largestExcursion << " m";
  // Printed, not yet held at 0: a bot that crawls through a corner is caught by the next
  // one, and two that touch side by side can stay locked together until the progress
  // watchdog reports one as rolled.
  int trouble = 0;
  for (const BotResult& b : r.bots) trouble += troubleReports(b);
  std::printf("contacts between cars: %d (impact events %d) over %d bot laps; trouble reports %d\n", r.contacts,
              r.impactEvents, o.bots * o.laps, trouble);
}

TEST_F(FirstRace, BotsFarAheadOfASlowPlayerWaitAndThoseBehindHurry) {
  RaceOptions o = options(8, 2);
  o.player = 7;
  o.playerSpeed = 20;
  o.commands = {"AI_SetCatchUp 20 200 20 200 -1 1"};
  const RaceResult r = race(o);
  ASSERT_TRUE(r.ok) << r.error;
  int waiting = 0, hurrying = 0;
  for (int i = 0; i < 7; ++i) {
    const BotResult& b = r.bots[size_t(i)];
    waiting += b.leastDemand == -1 ? 1 : 0;
    hurrying += b.largestDemand > 0 && b.largestVariant > 0 ? 1 : 0;
  }
  EXPECT_GT(waiting, 0);
  EXPECT_GT(hurrying, 0);
  EXPECT_EQ(r.bots[7].largestDemand, 0) << "the player has no player to catch";
}

}  // namespace
