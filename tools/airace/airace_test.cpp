#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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
#include "tools/racingline/track.h"
#include "vehicles/car_constants.h"

namespace {

using airace::BotResult;
using airace::RaceLine;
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
  // The race's trace, as the tool prints it, and its result when asked.
  std::string trace(const RaceOptions& o, RaceResult* result = nullptr) {
    std::FILE* f = std::tmpfile();
    const RaceResult r = airace::runRace(engine_, o, f);
    EXPECT_TRUE(r.ok) << r.error;
    if (result) *result = r;
    std::string text(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
  }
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
  close.spacing = 4.5f;
  EXPECT_GT(race(close).contacts, 0) << "the contacts of cars 4.5 m apart (0.3 m between them) are seen";
}

// Medians over five seeds: a single race can go either way. A weak driver's plan is on
// less grip and its noise takes it at most to a good driver's plan: it laps slower and
// stays on the road. (Its lateral aim is clamped to lines without limit widths, so it
// no longer spreads wider: 0.54 m against 0.63.)
TEST_F(FirstRace, AWeakDriverIsSlowerPerLapAndStaysInsideTheWidth) {
  struct Figures {
    std::vector<float> laps;
  } weak, good;
  for (unsigned seed = 1; seed <= 5; ++seed) {
    for (Figures* f : {&weak, &good}) {
      RaceOptions o = options(1, 3, f == &weak ? 0.0f : 0.5f);
      o.seed = seed;
      const RaceResult r = race(o);
      ASSERT_TRUE(r.ok) << r.error;
      f->laps.push_back(meanLap(r.bots[0]));
      EXPECT_EQ(r.bots[0].outside, 0) << "seed " << seed << (f == &weak ? " weak" : " good")
                                      << ": beyond the side width by up to " << r.bots[0].largestExcursion << " m";
    }
  }
  EXPECT_GT(median(weak.laps), median(good.laps));
}

TEST_F(FirstRace, EightBotsWithThePlayerAmongThemCompleteFiveLaps) {
  RaceOptions o = options(8, 5);
  o.player = 7;
  const RaceResult r = race(o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_LT(r.contacts, o.bots * o.laps);
  for (const BotResult& b : r.bots) EXPECT_EQ(b.outside, 0) << "beyond the side width by up to " << b.largestExcursion << " m";
  int trouble = 0;
  for (const BotResult& b : r.bots) trouble += troubleReports(b);
  EXPECT_EQ(trouble, 0) << "no car rolled, lost or rescued";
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

// The traced steps of a bot: time, line distance and lateral offset on the first line.
struct Traced {
  float t, d, lat;
};

std::map<int, std::vector<Traced>> tracedSteps(const std::string& trace) {
  std::map<int, std::vector<Traced>> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    Traced s{};
    int bot = 0;
    if (std::sscanf(line.c_str(), "%f bot %d lap %*d d %f lat %f", &s.t, &bot, &s.d, &s.lat) == 4) out[bot].push_back(s);
  }
  return out;
}

// Each bot's line-switch states in order, with the race-line entry at each.
std::map<int, std::vector<std::pair<int, int>>> switches(const std::string& trace) {
  std::map<int, std::vector<std::pair<int, int>>> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    int bot = 0, state = 0, entry = 0;
    if (std::sscanf(line.c_str(), "switch %*f bot %d state %d entry %d", &bot, &state, &entry) == 3)
      out[bot].push_back({state, entry});
  }
  return out;
}

// The lap times of each bot, from its lap lines.
std::map<int, std::vector<float>> lapTimes(const std::string& trace) {
  std::map<int, std::vector<float>> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    int lap = 0, bot = 0;
    float t = 0;
    if (std::sscanf(line.c_str(), "lap %d bot %d at %f", &lap, &bot, &t) == 3) out[bot].push_back(t);
  }
  return out;
}

RaceOptions shortcutRace(float chance) {
  RaceOptions o;
  o.car = CRVN_SAMPLE_DIR "/cars/coupe.cfg";
  o.track = CRVN_SAMPLE_DIR "/tracks/ring.track";
  o.bots = 2;
  o.laps = 3;
  o.lines = {{"race", -1, 0.5f}, {"shortcut", 1, 0}};
  char text[64];
  std::snprintf(text, sizeof text, "AI_SetShortCut 0 1000 0 1000 %g %g", double(chance), double(chance));
  o.commands = {text};
  return o;
}

using Shortcut = FirstRace;

// With every chance taken, each lap leaves the race line at the branch: free, take it,
// on the branch entry; with none, the branch is declined and never raced. The state
// "a branch is near" (1) lives inside one tick: the line's choice sets it and the
// opponent pass of the same tick decides.
TEST_F(Shortcut, IsTakenWithChanceOneAndNeverWithChanceMinusOne) {
  const RaceOptions always = shortcutRace(1);
  for (const auto& [bot, states] : switches(trace(always))) {
    SCOPED_TRACE(bot);
    int taken = 0;
    for (size_t k = 0; k + 2 < states.size(); ++k) {
      const bool branch =
          states[k] == std::pair{0, 0} && states[k + 1] == std::pair{2, 0} && states[k + 2] == std::pair{4, 1};
      taken += branch ? 1 : 0;
    }
    EXPECT_GE(taken, always.laps);
  }
  const RaceOptions never = shortcutRace(-1);
  const auto declined = switches(trace(never));
  EXPECT_EQ(declined.size(), size_t(never.bots));
  for (const auto& [bot, states] : declined) {
    SCOPED_TRACE(bot);
    EXPECT_TRUE(std::count(states.begin(), states.end(), std::pair{3, 0}) > 0);
    EXPECT_TRUE(std::none_of(states.begin(), states.end(), [](const std::pair<int, int>& s) { return s.second != 0; }));
  }
}

// Each bot's mean lap over three seeds: the branch's median is the shorter. (A grid
// place the branch bypasses is passed, for the lap count, where the car's projection
// onto the race line jumps across the infield: at the same place every lap.)
TEST_F(Shortcut, LapsFasterThanTheRaceLine) {
  std::map<int, std::vector<float>> branch, line;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (float chance : {1.0f, -1.0f}) {
      RaceOptions o = shortcutRace(chance);
      o.seed = seed;
      for (const auto& [bot, laps] : lapTimes(trace(o)))
        (chance > 0 ? branch : line)[bot].push_back((laps.back() - laps.front()) / float(laps.size() - 1));
    }
  }
  for (const auto& [bot, means] : branch) {
    SCOPED_TRACE(bot);
    EXPECT_LT(median(means), median(line.at(bot)));
  }
}

// What the avoidance weighed at each traced step of a bot: line distance and obstacles.
std::map<int, std::vector<std::pair<float, int>>> avoided(const std::string& trace) {
  std::map<int, std::vector<std::pair<float, int>>> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    int bot = 0, count = 0;
    float d = 0;
    const size_t at = line.find(" avoid ");
    if (at != std::string::npos && std::sscanf(line.c_str(), "%*f bot %d lap %*d d %f", &bot, &d) == 2 &&
        std::sscanf(line.c_str() + at, " avoid %d", &count) == 1)
      out[bot].push_back({d, count});
  }
  return out;
}

using Obstacles = FirstRace;

// A heavy box where the bots drive and, 600 m on, a light crate where they drive: each
// bot steers round the box without touching it, and leaves the crate to be hit.
TEST_F(Obstacles, EveryBotPassesAHeavyBoxWithoutContactAndIgnoresALightCrate) {
  constexpr float kBox = 400, kCrate = 1000, kInView = 100;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    RaceOptions o = options(4, 2);
    o.seed = seed;
    o.obstacles = {{true, kBox, 0.6f}, {false, kCrate, 2.25f}};
    RaceResult r;
    const std::string text = trace(o, &r);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.obstacleContacts[0], 0) << "the box is touched";
    EXPECT_GT(r.obstacleContacts[1], 0) << "the crate is driven into";
    const auto steps = avoided(text);
    ASSERT_EQ(steps.size(), size_t(o.bots));
    for (const auto& [bot, seen] : steps) {
      SCOPED_TRACE(bot);
      auto ahead = [&seen](float place) {
        int most = 0;
        for (const auto& [d, count] : seen)
          if (d >= place && d < place + kInView) most = std::max(most, count);
        return most;
      };
      EXPECT_GT(ahead(kBox), 0) << "the box is avoided";
      EXPECT_EQ(ahead(kCrate), 0) << "the crate is weighed";
    }
  }
}

// A race's result depends on its options alone: run again in the same process after
// another race, it traces the same, byte for byte. The other race has a player and is
// cut short after its start.
TEST_F(FirstRace, ARaceRunAgainAfterAnotherTracesTheSame) {
  RaceOptions o = options(2, 1);
  o.levels = {0, 1};
  o.spacing = 30;
  o.seed = 2;
  RaceOptions other = options(4, 1);
  other.obstacles = {{true, 400, 0.6f}};
  other.player = 3;
  other.timeLimit = o.gridTime + 0.5f;
  const std::string first = trace(o);
  race(other);
  EXPECT_TRUE(trace(o) == first) << "the race traces differently after another";
}

// The sample ring's lines as racingline writes them, NAME.txt in a folder of their own.
class LineFiles : public FirstRace {
protected:
  void SetUp() override {
    FirstRace::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("airace_test_lines_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::ifstream in(CRVN_SAMPLE_DIR "/tracks/ring.track", std::ios::binary);
    std::stringstream description;
    description << in.rdbuf();
    std::vector<racingline::TrackLine> lines;
    std::string error;
    ASSERT_TRUE(racingline::buildTrack(description.str(), lines, error)) << error;
    for (const racingline::TrackLine& l : lines) std::ofstream(file(l.name), std::ios::binary) << racingline::lineText(l.records);
    std::ofstream(file("description"), std::ios::binary) << description.str();
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    FirstRace::TearDown();
  }
  std::string file(const std::string& name) const { return (folder_ / (name + ".txt")).string(); }

  std::filesystem::path folder_;
};

// Raced from the files, the lines are turned and grounded as from the description: the
// same line switches in the same order and lap times within the last digits' drift
// (the files' directions are read back as the bots read them).
TEST_F(LineFiles, RaceAsTheirDescription) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {{"the first line alone", {}}, {"with the shortcut", {"race", "shortcut"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceOptions description = c.lines.empty() ? options(2, 2) : shortcutRace(1);
    description.laps = 2;
    RaceOptions files = description;
    files.track = file("race");
    for (RaceLine& l : files.lines) l.name = file(l.name);
    const std::string a = trace(description), b = trace(files);
    EXPECT_EQ(switches(b), switches(a));
    const auto lapsA = lapTimes(a), lapsB = lapTimes(b);
    ASSERT_EQ(lapsB.size(), lapsA.size());
    for (const auto& [bot, laps] : lapsA) {
      SCOPED_TRACE(bot);
      ASSERT_EQ(lapsB.at(bot).size(), laps.size());
      for (size_t k = 0; k < laps.size(); ++k) EXPECT_NEAR(lapsB.at(bot)[k], laps[k], 0.5f) << "lap " << k + 1;
    }
  }
}

// What is not a line file, or no line at all, is named.
TEST_F(LineFiles, WhatIsNoLineIsNamed) {
  const std::string ring = CRVN_SAMPLE_DIR "/tracks/ring.track";
  const struct {
    std::string track;
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {file("description"), {}, file("description") + ": no racing-line segment (a track description's name ends in .track)"},
      {file("missing"), {}, "cannot read " + file("missing")},
      {file("race"), {file("race"), file("missing")}, "cannot read " + file("missing")},
      {file("race"), {"shortcut"}, "cannot read shortcut"},
      {ring, {"race", "pitlane"}, ring + ": no line 'pitlane'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    RaceOptions o = options(1, 1);
    o.track = c.track;
    for (const std::string& l : c.lines) o.lines.push_back({l});
    const RaceResult r = race(o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
}

// Races of the coupe on its stock wheels, as the tools race it: in the built sample
// working folder, whose "system.rpk" (with the wheel's type) the car world opens first.
class WholeCoupeRace : public FirstRace {
protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(CRVN_SAMPLE_WORKING_DIR);
    cardrive::startCarWorld(engine_);
  }
  void TearDown() override {
    FirstRace::TearDown();
    std::filesystem::current_path(previous_);
  }
  static RaceOptions options(int bots, int laps) {
    RaceOptions o = FirstRace::options(bots, laps);
    o.car = "cars/coupe.cfg";
    return o;
  }

  std::filesystem::path previous_;
};

using Overtaking = WholeCoupeRace;

// A level-1 bot started 30 m behind a level-0 one passes it within its first lap, in
// every seed. The passer aims 2.64 m beside the other car; how close the centres come
// (in line coordinates, at the traced steps) and the contacts are printed: steering at
// a point 15-40 m ahead, every car cuts into a corner and swings out of it by up to
// 1.2 m, and the two swings differ.
TEST_F(Overtaking, TheStrongerBotPassesWithinItsFirstLap) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    RaceOptions o = options(2, 1);
    o.levels = {0, 1};  // the stronger one 30 m behind
    o.spacing = 30;
    o.seed = seed;
    RaceResult r;
    const auto steps = tracedSteps(trace(o, &r));
    ASSERT_EQ(r.bots.size(), 2u);
    ASSERT_FALSE(r.bots[1].lapTimes.empty());
    const float lap = r.bots[1].lapTimes.front();
    const std::vector<Traced>&weak = steps.at(0), &strong = steps.at(1);
    float passedAt = -1, closest = 1e9f;
    for (size_t k = 0; k < std::min(weak.size(), strong.size()); ++k) {
      // Positive: the weak bot is ahead (cars drive towards smaller distances).
      const float gap = std::remainder(strong[k].d - weak[k].d, 1590.67f);
      if (passedAt < 0 && gap < -5) passedAt = strong[k].t;
      closest = std::min(closest, std::hypot(gap, strong[k].lat - weak[k].lat));
    }
    EXPECT_GE(passedAt, 0) << "not passed";
    EXPECT_LT(passedAt, lap) << "passed after its first lap";
    std::printf("seed %u: passed at %.1f s, its first lap at %.1f s; centres at least %.2f m apart; %d contacts (%d "
                "impact events)\n",
                seed, double(passedAt), double(lap), double(closest), r.contacts, r.impactEvents);
  }
}

}  // namespace
