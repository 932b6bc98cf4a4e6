#pragma once

// The process-wide game settings the scripts set through java.lang.System and the
// object, part and car kinds read.

// Seconds since midnight, 0..86399.
int timeOfDay();
// The time of day from a script's clock: the whole seconds modulo a day, never
// negative; a value that is not finite is ignored.
void syncGameTime(float seconds);
// With from < to, whether from <= time of day < to; otherwise the window runs across
// midnight: time of day >= from or < to.
int isTimeOfDayBetween(int from, int to);
// Night, for every kind that shows things by day or by night: from 75600 s (21:00) up
// to 21600 s (06:00).
int isNight();

// Metres per distance unit and what the car's animation and instruments derive
// from it.
struct DistanceMeasure {
  float unit = 1610.0f;
  float perHour = 1610.0f * 0.00027777778f;  // metres per second at one unit an hour
  float tenths = 10.0f / 1610.0f;           // 10 / unit
};
const DistanceMeasure& distanceMeasure();
// A unit that is not positive and finite is ignored.
void setMeasure(float unit);
