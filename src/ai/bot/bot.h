#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ai/car_performance_model.h"
#include "ai/spline.h"
#include "game/player_kind.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "resources/resource_node.h"

// The control axes a bot writes, on the scale -127..127.
namespace bot_axis {
constexpr int kCount = 84;
// An axis at its full scale.
constexpr float kFull = 127;
constexpr int kSteering = 1, kLook = 7, kThrottle = 28, kBrake = 29, kBoost = 31, kSecondBrake = 48, kClutch = 49,
              kShift = 50, kHorn = 54;
}  // namespace bot_axis

// The bot's states (`state`).
enum BotState : int32_t {
  kBotStopped = 0,
  kBotSuspended = 1,
  kBotRace = 2,
  kBotCruise = 3,
  kBotRaceLine = 4,
  kBotFollow = 5,
  kBotTrafficSlow = 6,
  kBotTraffic = 7,
  kBotGoToTarget = 8,
  kBotGrid = 9,
};

// sideHit: a hit on the left or right half, the backing-out manoeuvres, their end.
constexpr int32_t kHitLeft = 1, kHitRight = 3, kBackingFirst = 4, kBackingLast = 6, kBackedOut = 7;

// One wheel of the car as the controller sees it.
struct BotWheel {
  float angularVelocity = 0, force = 0, grip = 0, slipForce = 0, slipAngle = 0, damage = 0;
  int32_t surface = -1;
  Vec3 vector{0, 0, 0};
};

// The car state one control tick gathers for the driving logic and the controller.
struct BotCarState {
  static constexpr int kWheels = 4;

  int32_t gear = 0;
  Vec3 position{0, 0, 0};
  Vec3 velocityDir{0, 0, 0};
  Vec3 forward{0, 0, 0};
  Vec3 angular{0, 0, 0};
  Vec3 attitude{0, 0, 0};
  int32_t wheelCount = 0;
  BotWheel wheel[kWheels];
  float speed = 0;
  float dt = 0;
  float rpm = 0;
  float rpmLimit = 7000;
  float wheelbase = 0;
  float ratioFraction = 0;
  float shiftRequest = 0;
  // Set by the driving logic before the controller runs.
  bool steerFlag = false;
  float logicValue = 0;
  bool throttleFlag = false, lateralFlag = false;
  float slope = 0;
  bool noRepairFlag = false;
  float lateralFit = 1.0f;
  float noiseScale = 1.0f;
};

// A value with noise: the value, its amplitude and its rate.
struct BotNoise {
  float value = 0, amplitude = 0, rate = 0;
};

// A racing line with its speed plan for one skill level; it owns its copy of the line.
struct RaceVariant {
  std::unique_ptr<cSpline> spline;
  float level = 0, frontStaticLoad = 0, rearStaticLoad = 0;
  // The lap time of variant 0 over this one's.
  float ratio = 1;
};
constexpr int kRaceVariants = 5;
using RaceVariants = std::array<RaceVariant, kRaceVariants>;

// A further racing line, used while `catchUpLineDemand` lies in from..to.
struct RaceLineEntry {
  float from = 0, to = 0;
  CarPerformanceModel setup{};
  std::unique_ptr<RaceVariants> variants;
};

struct Bot;
class AvoidanceMap;

// A car the bot races against.
struct Opponent {
  res::ResRef car;
  float avoidWeight = 0, param1 = 0, param2 = 1, param3 = 0;
  // The opponent treated as the human player.
  bool playerFlag = false;
  CarPerformanceModel setup{};
  std::unique_ptr<RaceVariants> variants;
  float lastGap = 0;
  int32_t lapFlag = 0, lapDelta = 0;
};

// The AI driver: a player record without a human, and the driver's own state.
struct Bot : PlayerInstance {
  static constexpr float kDefaultTopSpeed = 97.22222f;
  // The share of the tyres' grip a plan at `level` assumes: less for a weak driver.
  static float levelGripShare(float level);

  Bot();
  ~Bot() override;
  // Back to a neutral state; the commands' parameters and `state` stay.
  void reset();
  // The last controlled entry moves into the freed place; `current` follows its object
  // (0 when that was the removed one).
  void removeControlled(int index);
  // controlled[current] while its object lives, else null.
  const res::ResRef* driven() const;

  // The low-level control: the driver's wish into the axes, gearbox modes, driver aids
  // and cheat factors for the car, reports for the scripts.
  void sendDriverAids();
  // "ai_cheat" with cheat[0..6], when a factor changed or the car is another.
  void sendCheat();
  // The standing start while launchPhase is set.
  void launchControl(const BotCarState& car);
  // Gear direction, engine start and the damage report; true when the car can be driven
  // this tick.
  bool prepareDrive(const BotCarState& car, float steer, float targetSpeed);
  // Steering wish (radian, positive to the right) and target speed (m/s); `avoiding`
  // when the wish turns away from an obstacle.
  void driveTowards(const BotCarState& car, float steer, float targetSpeed, bool avoiding = false);
  void reverseOut(const BotCarState& car, float steer);
  // The race set-up's measure of the driven car: `setup` and its rolling resistance from
  // the car, the peak grip of each tyre table into `grip`. False, `setup` kept, when the
  // car does not lock; false too when it gave no mass (it cannot be measured).
  bool measureCar(float grip[CarPerformanceModel::kTyreGripCount]);
  // Measures the car and builds the five variants of `spline`; with `force`, the car is
  // measured even without a line.
  void buildRaceSetup(bool force);
  // With hit and swap, the first opponent in the driven car, when it has variants: its
  // set-up is taken over.
  Opponent* takeOverSource();
  // Moves between the variants by `catchUpDemand`, and `variantScale` towards it.
  void adjustVariant(float dt);
  // Chooses the race-line entry by the car's place, `catchUpLineDemand` and branch points.
  void selectRaceLine(const BotCarState& car);
  // Writes an axis within its range; a value that is not finite is written as 0.
  void setAxis(int index, float value);
  // The command text to the driven car, the report to the scripts.
  void sendCar(const char* text);
  void report(const char* text);
  // The car's distance and lateral offset on `spline` into projDist and projLateral,
  // once per physics time and line; false without a line.
  bool projectCar(const Vec3& position);

  // The driving logic: the task of `state`, then horn, noise and rate limits.
  void driveTick(BotCarState& car);
  void holdAtGrid(const BotCarState& car);
  // State 8: towards (goToTarget[0], goToTarget[1]).
  void driveToTarget(BotCarState& car);
  // States 2 and 3: no route is ever built, so both hold the car.
  void waypointRace(BotCarState& car);
  void waypointCruise(BotCarState& car);
  // Rolled, manoeuvre and stuck handling, the drive layout, then the controller.
  void applyDrive(BotCarState& car, float steer, float targetSpeed, bool avoiding = false);
  void raceOnLine(BotCarState& car);
  // The steering towards the aim around the obstacles, then applyDrive.
  void steerTowards(BotCarState& car, float aimX, float aimZ, float targetSpeed);
  // The trigger sphere under the car's parent, made again whenever it has gone.
  void ensureTrigger(const BotCarState& car);
  // The outlines of the obstacles into the map, looking from (ox, oz).
  void addObstacles(AvoidanceMap& map, const BotCarState& car, float ox, float oz);
  // How much of an opponent's outline counts (its avoidWeight); 1 for other things.
  float obstacleScale(const res::ResourceNode* thing) const;
  // Parts of raceOnLine. The factor of the plan speeds, noise for a weak driver.
  float speedFactor(float dt);
  // The lateral aim before the opponents: the line itself from level 0.4 up.
  float lateralAim(float lateral, float ahead, float dt);
  // How far along the line the car aims, at least 10 m; the result is the aim's distance.
  // Looks at every opponent along the line: lap tracking, catch-up wishes, shortcut
  // choice, the lateral aim L and the plan speed N around them; answers the distance
  // of the nearest thing reacted to (0 for none). f is the plan speeds' factor.
  float opponentPass(BotCarState& car, float d, float lat, float f, float& N, float& L);
  void trackLap(Opponent& o, float ahead);
  // The look axis towards the opponent the pass chose to look at, while the look timer runs.
  void lookAtTarget(const BotCarState& car);
  // The length laps are counted on: the first race-line entry's, else the line's.
  float lapLength() const;
  // The catch-up demands from the effective gaps to the player (A ahead, B behind).
  void catchUpFrom(float A, float B);
  float aimSearch(const BotCarState& car, float d, float lateral, float O, float G, float T, float N);

  float swapBlockedUntil = -1, projTime = -1, projDist = 0, projLateral = 0;
  // The cSpline::lineId the projection was made on.
  uint32_t projLine = 0;
  float paramA = 6.0f, paramB = 0.4f, paramACopy = 6.0f, paramBCopy = 0.4f;
  int32_t driveMode = 0;
  float sideMargin = 1.1f;
  float smooth = 1275.0f;
  int32_t state = kBotStopped;
  res::ResRef followTarget;
  Vec3 followOffset{0, 0, 0};
  int32_t sideHit = 0;
  bool stampRequestA = false;
  float stampA = -1;
  bool stampRequestB = false;
  float stampB = -1;
  int32_t engineState = -1;
  float beginRace = -1;
  CarPerformanceModel setup{};
  float rolledTime = 0, progressDist = 0, progressTime = 0;
  res::ResRef raceTarget;
  // The racing line as loaded, until its variants copy it.
  std::unique_ptr<cSpline> loadedLine;
  // The variants of the primary line; entries own theirs.
  std::unique_ptr<RaceVariants> primaryVariants;
  std::vector<RaceLineEntry> raceLines;
  // The line raced on and its variants: references into the above.
  cSpline* spline = nullptr;
  RaceVariants* variants = nullptr;
  int32_t raceLineCount = 0;
  std::vector<std::unique_ptr<Opponent>> opponents;
  // How many opponents "AI_ResetOpponents" made room for.
  int32_t opponentRoom = 0;
  int32_t lineSwitchState = 0;
  float catchUp[6] = {100000, 100000, 100000, 100000, 0, 0};
  float shortCut[6] = {100000, 100000, 100000, 100000, -1, -1};
  float lastOpponentHitTime = -1000;
  float levelOption = 1.0f;
  uint8_t createFlag = 0;
  float goToTarget[4] = {};
  bool launchPhase = false, lineLoaded = false, checkpointMissed = false;
  Vec3 missedCheckpoint{0, 0, 0};
  float hitAndSwap = 0, lookTimer = 0;
  // The place of the opponent to look at, when the last pass found one.
  Vec3 lookTarget{};
  bool lookTargetFound = false;
  bool humanAhead = false;
  // The car's "ai_info" values by their place on the line.
  float aiInfo6 = 0.05f, aiInfo7 = 0.1f, aiInfo8 = 0.25f, aiInfo9 = 1.0f;
  float throttleMemory = 127;
  float aiInfo4 = 1.0f, aiInfo5 = 6.0f, aiInfo10 = 2.0f, aiInfo11 = 1000;
  float level = 0.5f, levelSpeedShare = 1.0f, variantRatio = -1, aiInfo3 = 5.5f;
  res::ResRef triggerObject;
  // The ObstacleRecords of what is in the trigger sphere, newest first.
  IntrusiveList obstacles;
  int32_t triggerMoveDelay = 0;
  // The obstacles and clusters the avoidance weighed at the last steering.
  int32_t avoidedObstacles = 0, avoidedClusters = 0;
  float cheat[7] = {1, 1, 1, 1, 1, 0, 0};
  // The factors the car has; sent again only when one changed.
  float sentCheat[7] = {};
  res::ResourceId cheatCar = 0;
  float smoothedLateral = 0;
  float maxSpeed = -1, variantScale = 1.0f, catchUpDemand = 0, catchUpLineDemand = 0;
  float catchUpLine[4] = {100000, 100000, 100000, 100000};
  float hornTimer = -1;
  BotNoise steerNoise, throttleNoise, brakeNoise;
  float speedNoise = 0, speedDrift = 0;

  float axis[bot_axis::kCount] = {};
  // The answer of info 67: this bot's axis value / 127.
  float axisAnswer = 0;
};

// Bots share the traffic budget: entering state 7 takes one unit, the next reset gives
// it back.
int32_t& trafficBudget();
