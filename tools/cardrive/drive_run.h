#pragma once
// The default drive of cardrive: the car settles, accelerates at full throttle in mode C,
// brakes to a stop and drives a circle at 40 km/h, with a trace row every physics step.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cardrive {

class SettleScene;

struct DriveSummary {
  std::vector<float> sag;          // per wheel, after the settling
  float loadRatio = 0;             // the sum of the tyre loads over m g, after the settling
  float zeroTo100 = -1;            // s; -1 when never reached
  float maxSpeed = 0;              // m/s, under full throttle
  std::vector<std::string> shifts;  // "t from->to"
  float brakingDistance = 0;       // m, from the brake to the stop
  float circleRadius = 0;          // m, over the circle's last 5 s
  float lateralG = 0;
  uint64_t traceHash = 0;          // of every trace row's bytes
  bool finite = true;
};

// Runs the default schedule on the scene's car. trace: a CSV row per step (may be null);
// golden: position, speed, gear and rpm every 0.5 s (may be null).
DriveSummary driveDefaultSchedule(SettleScene& scene, std::FILE* trace, std::FILE* golden);
void printSummary(const DriveSummary& summary);

}  // namespace cardrive
