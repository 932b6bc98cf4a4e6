#pragma once
// The drive schedule of cardrive: timed rows that set the player's controller axes, the
// gearbox mode and the assists, hold a speed, and name the phases whose figures the
// summary prints. The text format is in the README ("cardrive --schedule").
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardrive {

enum class Phase { kNone, kSettle, kThrottle, kBrake, kCircle };

struct ScheduleRow {
  // When the row fires, after the row before it: at an absolute time, some time after
  // that row, or once the car stands still (at most kStopWait seconds later).
  enum class When { kAt, kAfter, kStop };
  enum class Action { kAxis, kSpeed, kTransmission, kAbs, kAsr, kEsp, kPhase, kEnd };
  When when = When::kAt;
  float time = 0;
  Action action = Action::kEnd;
  int32_t axis = 0;    // kAxis: the controller axis; kTransmission: the mask
  float value = 0;     // kAxis: the value; kSpeed: km/h, below 0 off; assists: the command value
  Phase phase = Phase::kNone;
  int32_t line = 0;
};

struct Schedule {
  std::vector<ScheduleRow> rows;
};

constexpr float kStopWait = 30;
constexpr float kMaxScheduleTime = 3600;
constexpr size_t kMaxScheduleRows = 10000;

// Reads a schedule text of `size` bytes (no terminating zero needed). On bad input
// answers false with a message that names the line; `out` is then left empty.
bool readSchedule(const char* text, size_t size, Schedule& out, std::string& error);

// Settle 2 s, full throttle in mode C with the automatic clutch to 20 s, brake to a stop,
// a circle at 40 km/h for 20 s.
extern const char kDefaultSchedule[];

}  // namespace cardrive
