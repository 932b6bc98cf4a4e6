#pragma once
// A race of bots on a racing line, headless: the sample cars on the line's ground, each
// entered and started by the command texts a race script sends, stepped at the fixed
// physics step with the engine clock following simulation time.
#include <cstdio>
#include <string>
#include <vector>

namespace res {
class ResourceEngine;
}

namespace airace {

// A line of the track a bot races on: its name in the description and the window of
// the catch-up line wish in which it is the one to race (from > to: a branch).
struct RaceLine {
  std::string name;
  float from = -1, to = 0.5f;
};

// A box on the track's first line before the start, `d` metres along it and `lat` to
// the side: a heavy box (500 kg, the avoidance steers round it) or a light crate (10 kg,
// which the avoidance leaves to be pushed aside).
struct RaceObstacle {
  bool heavy = true;
  float d = 0, lat = 0;
};

struct RaceOptions {
  std::string car;    // the car's .cfg
  // A track description (.track, tools/racingline) or a racing-line file (what racingline
  // writes); either is turned so that the grid's first place is the origin.
  std::string track;
  int bots = 8;
  int laps = 5;
  // Every bot registers every other car as an opponent, the player's last.
  bool opponents = true;
  // The bot whose car plays the human player (-1: none); its level (-1: `level`) and
  // speed limit in m/s (0: none).
  int player = -1;
  float playerLevel = -1, playerSpeed = 0;
  // The lines every bot loads, the first active at the start; none: the track's first
  // line alone ("AI_RaceSpline"). A name that is no line of the description is a
  // racing-line file's path.
  std::vector<RaceLine> lines;
  // Command texts every bot gets after its line ("AI_SetCatchUp ...", "AI_SetShortCut ...").
  std::vector<std::string> commands;
  float level = 0.5f;      // every bot's skill, given in the creation text and "AI_level"
  // Skills of the first bots in grid order, in place of `level`.
  std::vector<float> levels;
  float spacing = 200.0f;  // metres of line between grid places
  float grid = 520.0f;     // the line distance of the first place
  float gridTime = 3.0f;   // seconds held at the grid before the start
  std::vector<RaceObstacle> obstacles;
  unsigned seed = 1;
  // The race ends when every bot has its laps or at this simulated time.
  float timeLimit = 900.0f;
};

// Seconds of wall time of the race's parts, summed over the steps.
struct StepTimes {
  double ai = 0, cars = 0, physics = 0;
  // The race set-ups ("AI_RaceSpline"), all bots.
  double setup = 0;
  // The largest single bot tick.
  double aiLargest = 0;
  long long botTicks = 0, steps = 0;
};

struct BotResult {
  std::vector<float> lapTimes;
  float launchTime = -1;
  int transmission5 = 0;
  // Traced steps where |lat| exceeded the side width on its side on every loaded line,
  // and by how much at most (negative: the least room left).
  int outside = 0;
  float largestExcursion = -1e9f;
  // The largest catch-up demands seen, and the variants stepped to.
  float leastDemand = 0, largestDemand = 0;
  int leastVariant = 0, largestVariant = 0;
  // Mean and spread of the traced lateral offsets.
  float meanLateral = 0, lateralSpread = 0;
  std::vector<std::string> events;
};

struct RaceResult {
  bool ok = false;
  std::string error;
  float simulatedTime = 0;
  // Touches between cars, and the impact events they made.
  int contacts = 0, impactEvents = 0;
  // Touches of cars with each obstacle.
  std::vector<int> obstacleContacts;
  std::vector<BotResult> bots;
};

// Needs the engine with the game and physics nodes installed and the physics world
// started. Writes the trace to `trace` when given; times the parts into `times` when given.
RaceResult runRace(res::ResourceEngine& engine, const RaceOptions& options, std::FILE* trace,
                   StepTimes* times = nullptr);

}  // namespace airace
