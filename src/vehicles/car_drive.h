#pragma once
#include <cstdint>

// Where the drive steps' time went, summed over every car and step since the last
// reset (main thread).
struct DriveProfile {
  enum Stage { kSuspension, kEngine, kTyres, kDrivetrain, kAero, kWear, kOther, kStages };
  double seconds[kStages] = {};
  int64_t steps = 0;
  void reset() { *this = DriveProfile{}; }
};

DriveProfile& driveProfile();
