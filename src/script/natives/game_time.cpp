/*
 * Keeps the time of day and the distance unit in process-wide variables; unusable input leaves the
 * last good value.
 */
#include "script/natives/game_time.h"

#include <cmath>

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kNightStart = 75600;
constexpr int kNightEnd = 21600;

int gTimeOfDay = 0;
DistanceMeasure gMeasure;

}  // namespace

int timeOfDay() { return gTimeOfDay; }

void syncGameTime(float seconds) {
  if (!std::isfinite(seconds)) return;
  // In double the remainder is exact for every float, however large.
  double day = std::fmod(std::trunc(double(seconds)), double(kSecondsPerDay));
  // The remainder keeps the sign of the input, so -1 second becomes 86399.
  gTimeOfDay = int(day < 0 ? day + kSecondsPerDay : day);
}

int isTimeOfDayBetween(int from, int to) {
  if (from < to) return gTimeOfDay >= from && gTimeOfDay < to;
  // With 75600 to 21600, 80000 passes by the first test and 3000 by the second; equal bounds cover
  // the whole day.
  return gTimeOfDay >= from || gTimeOfDay < to;
}

int isNight() { return isTimeOfDayBetween(kNightStart, kNightEnd); }

const DistanceMeasure& distanceMeasure() { return gMeasure; }

void setMeasure(float unit) {
  if (!std::isfinite(unit) || unit <= 0.0f) return;
  gMeasure = {unit, unit * 0.00027777778f, 10.0f / unit};
}
