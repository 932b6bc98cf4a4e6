// airace [--quiet] CAR.cfg TRACK [--bots N] [--laps N] [--level X] [--levels X,X...] [--grid M] [--spacing M]
//   [--seed S] [--opponents 0|1] [--player I] [--player-level X] [--player-speed V]
//   [--line NAME:FROM:TO]... [--command TEXT]... [--obstacle box|crate:D:LAT]...:
// a headless race of bots on the track's racing line; the trace goes to standard output.
// The engine's warnings go to stderr (--quiet: none).
// TRACK is a .track description or a racing-line file; a --line NAME that is no line of
// the description is a racing-line file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/airace/race_run.h"
#include "tools/cardrive/settle_scene.h"
#include "tools/tool_fatal.h"
#include "tools/tool_messages.h"
#include "vehicles/car_constants.h"

namespace {

bool parse(int argc, char** argv, airace::RaceOptions& o) {
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    char* end = nullptr;
    if (a[0] != '-') {
      (given++ == 0 ? o.car : o.track) = a;
      continue;
    }
    if (!v) return false;
    ++i;
    if (std::strcmp(a, "--bots") == 0) {
      o.bots = int(std::strtol(v, &end, 10));
    } else if (std::strcmp(a, "--laps") == 0) {
      o.laps = int(std::strtol(v, &end, 10));
    } else if (std::strcmp(a, "--level") == 0) {
      o.level = std::strtof(v, &end);
    } else if (std::strcmp(a, "--levels") == 0) {
      // A comma-separated list: the bots' skills in grid order.
      for (const char* from = v;; from = end + 1) {
        o.levels.push_back(std::strtof(from, &end));
        if (end == from || *end != ',') break;
      }
      if (end == v || end[-1] == ',') return false;
    } else if (std::strcmp(a, "--grid") == 0) {
      o.grid = std::strtof(v, &end);
    } else if (std::strcmp(a, "--spacing") == 0) {
      o.spacing = std::strtof(v, &end);
    } else if (std::strcmp(a, "--seed") == 0) {
      o.seed = unsigned(std::strtoul(v, &end, 10));
    } else if (std::strcmp(a, "--opponents") == 0) {
      o.opponents = std::strtol(v, &end, 10) != 0;
    } else if (std::strcmp(a, "--player") == 0) {
      o.player = int(std::strtol(v, &end, 10));
    } else if (std::strcmp(a, "--player-level") == 0) {
      o.playerLevel = std::strtof(v, &end);
    } else if (std::strcmp(a, "--player-speed") == 0) {
      o.playerSpeed = std::strtof(v, &end);
    } else if (std::strcmp(a, "--line") == 0) {
      // NAME:FROM:TO, the window of the catch-up line wish (from > to: a branch). NAME
      // (a line of the description or a line file's path) ends at the last colon but one.
      const std::string_view text(v);
      const size_t last = text.rfind(':');
      if (last == 0 || last == std::string_view::npos) return false;
      const size_t first = text.rfind(':', last - 1);
      if (first == std::string_view::npos) return false;
      const char* colon = v + first;
      airace::RaceLine& l = o.lines.emplace_back();
      l.name.assign(v, colon);
      l.from = std::strtof(colon + 1, &end);
      if (*end != ':') return false;
      l.to = std::strtof(end + 1, &end);
    } else if (std::strcmp(a, "--obstacle") == 0) {
      // box:D:LAT or crate:D:LAT, placed on the first line.
      const char* colon = std::strchr(v, ':');
      if (!colon) return false;
      const std::string kind(v, colon);
      if (kind != "box" && kind != "crate") return false;
      airace::RaceObstacle& b = o.obstacles.emplace_back();
      b.heavy = kind == "box";
      b.d = std::strtof(colon + 1, &end);
      if (*end != ':') return false;
      b.lat = std::strtof(end + 1, &end);
    } else if (std::strcmp(a, "--command") == 0) {
      // Only the bots' own commands: a race script's texts, nothing else.
      if (std::strncmp(v, "AI_", 3) != 0) return false;
      o.commands.push_back(v);
      continue;
    } else {
      return false;
    }
    if (!end || *end) return false;
  }
  return given == 2 && o.bots >= 1 && o.bots <= 16 && o.laps >= 1 && o.laps <= 100 && o.level >= 0 &&
         o.level <= 1 &&
         std::all_of(o.levels.begin(), o.levels.end(), [](float l) { return l >= 0 && l <= 1; }) && o.spacing > 0 && o.grid >= 0 && o.player >= -1 && o.player < o.bots && o.playerLevel <= 1 &&
         o.playerSpeed >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quiet = tools::takeQuietOption(argc, argv);
  airace::RaceOptions options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: airace [--quiet] CAR.cfg TRACK [--bots 1..16] [--laps 1..100] [--level 0..1] [--levels X,X...] [--grid M] "
                 "[--spacing M] [--seed S] [--opponents 0|1] [--player I] [--player-level 0..1] [--player-speed M/S] "
                 "[--line NAME:FROM:TO]... [--command AI_...]... [--obstacle box|crate:D:LAT]...\n");
    return 2;
  }
  endToolOnFatal("airace");
  tools::printEngineWarnings("airace", quiet);
  res::ResourceEngine engine;
  cardrive::startCarWorld(engine);
  const airace::RaceResult result = airace::runRace(engine, options, stdout);
  for (size_t i = 0; i < result.bots.size(); ++i) {
    const airace::BotResult& b = result.bots[i];
    std::printf("bot %zu: launched at %.2f (\"transmission 5\" %d), %zu laps, lateral mean %.3f spread %.3f, %d traced "
                "steps outside (largest excursion %.2f m), demand %.2f..%.2f, variants %d..%d\n",
                i, double(b.launchTime), b.transmission5, b.lapTimes.size(), double(b.meanLateral),
                double(b.lateralSpread), b.outside, double(b.largestExcursion), double(b.leastDemand),
                double(b.largestDemand), b.leastVariant, b.largestVariant);
  }
  std::printf("contacts %d (impact events %d), simulated %.2f s\n", result.contacts, result.impactEvents,
              double(result.simulatedTime));
  for (size_t k = 0; k < result.obstacleContacts.size(); ++k)
    std::printf("obstacle %zu (%s): %d contacts\n", k, options.obstacles[k].heavy ? "box" : "crate",
                result.obstacleContacts[k]);
  if (!result.ok) std::fprintf(stderr, "airace: %s\n", result.error.c_str());
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return result.ok ? 0 : 1;
}
