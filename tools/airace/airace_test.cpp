#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/airace/race_run.h"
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

  res::ResourceEngine engine_;
};

TEST_F(FirstRace, OneBotHoldsAtTheGridLaunchesAndCompletesFiveLaps) {
  const RaceOptions o = options(1, 5);
  const RaceResult r = race(o);
  ASSERT_TRUE(r.ok) << r.error;
  const BotResult& b = r.bots[0];
  EXPECT_EQ(b.lapTimes.size(), 5u);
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
  }
  EXPECT_EQ(r.contacts, 0);
  RaceOptions close = options(3, 1);
  close.spacing = 7;
  EXPECT_GT(race(close).contacts, 0) << "the contacts of cars 7 m apart are seen";
}

TEST_F(FirstRace, AWeakDriverIsSlowerPerLap) {
  const RaceResult weak = race(options(1, 3, 0.0f)), good = race(options(1, 3, 0.5f));
  ASSERT_TRUE(weak.ok && good.ok);
  EXPECT_GT(meanLap(weak.bots[0]), meanLap(good.bots[0]));
}

}  // namespace
