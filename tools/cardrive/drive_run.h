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

struct DriveSummary {
  std::vector<float> sag;          // per wheel, at the end of the settle phase
  float loadRatio = 0;             // the sum of the tyre loads over m g, then
  float zeroTo100 = -1;            // s from the throttle phase's start; -1 when never reached
  float maxSpeed = 0;              // m/s, in the throttle phase
  std::vector<std::string> shifts;  // "t from->to"
  float brakingDistance = 0;       // m, over the brake phase
  float circleRadius = 0;          // m, over the circle phase's last 5 s
  float lateralG = 0;
  uint64_t traceHash = 0;          // of every trace row's bytes
  bool finite = true;
};

// Runs the schedule on the scene's car. trace: a CSV row per step (may be null);
// golden: position, speed, gear and rpm every 0.5 s (may be null).
DriveSummary driveSchedule(SettleScene& scene, const Schedule& schedule, std::FILE* trace, std::FILE* golden);
void printSummary(const DriveSummary& summary);

}  // namespace cardrive
