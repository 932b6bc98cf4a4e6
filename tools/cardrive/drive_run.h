#pragma once
// A drive of cardrive: the car's seated player follows a schedule through its
// controller, with a trace row every physics step and the summary of the phases.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cardrive {

class SettleScene;
struct Schedule;

// A throttle phase levels off when its speed rises by no more than kLevelGain over
// kLevelTime: the car is at its top speed.
constexpr float kLevelTime = 5;
constexpr float kLevelGain = 0.1f / 3.6f;
// The top-speed drive gives up after this much full throttle.
constexpr float kTopSpeedLimit = 600;

struct DriveSummary {
  std::vector<float> sag;          // per wheel, at the end of the settle phase
  float loadRatio = 0;             // the sum of the tyre loads over m g, then
  float mass = 0;                  // m: the simulated body's, which the springs carry
  float zeroTo100 = -1;            // s from the throttle phase's start; -1 when never reached
  // The highest speed of the throttle phases (m/s), when (s from its phase's start), and
  // whether that phase levelled off before it ended.
  float throttleSpeed = 0, throttleSpeedTime = -1;  // -1: no throttle phase
  bool levelled = false;
  std::vector<std::string> shifts;  // "t from->to"
  float brakingDistance = 0;       // m, over the brake phase
  float circleRadius = 0;          // m, over the circle phase's last 5 s
  float lateralG = 0;
  // When the run ended because the car was about to leave the floor (-1: it did not),
  // and where; the figures are of the drive until then.
  float leftFloorTime = -1, leftFloorX = 0, leftFloorZ = 0;
  uint64_t traceHash = 0;          // of every trace row's bytes
  bool finite = true;
};

// Runs the schedule on the scene's car. trace: a CSV row per step (may be null);
// golden: position, speed, gear and rpm every 0.5 s (may be null).
DriveSummary driveSchedule(SettleScene& scene, const Schedule& schedule, std::FILE* trace, std::FILE* golden);
// The car's top speed: on a scene of its own, full throttle in mode C with the automatic
// clutch from gear 1 after 2 s to settle, until the throttle phase levels off (at most
// kTopSpeedLimit s). Levelled, its throttle speed is the top speed.
DriveSummary driveToTopSpeed(SettleScene& scene);
// The summary of a drive, with the top speed when a top-speed drive is given.
void printSummary(const DriveSummary& summary, const DriveSummary* topSpeed = nullptr);

}  // namespace cardrive
