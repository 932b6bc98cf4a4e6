#pragma once

// The engine clock and calendar. RLTimeMs reads the host clock in force, so tests
// that install a test clock drive every timer built on it.

constexpr int kStopwatchCount = 16;

// Takes the current counter as the time base of RLTimeMs.
void RLTimerInit();
// Milliseconds since the time base.
double RLTimeMs();
// Stopwatch i (0..15): start / seconds since its start. Other indexes do nothing / 0.
void RLStopwatchStart(int i);
double RLStopwatchSeconds(int i);
// Sleeps the truncated whole number of milliseconds; a negative time sleeps 0.
void RLSleep(double ms);
// Seconds since 1970-01-01.
double RLTime();
// Local year, month (1-12), day, hour, minute, second.
void RLLocalTime(int* year, int* month, int* day, int* hour, int* minute, int* second);

// The game clock of the script scheduler: the physics world's simulation time
// (seconds) times 1000, truncated. The game world installs the source; without one
// the game clock stands at 0.
using RLGameTimeSource = float (*)();
void RLSetGameTimeSource(RLGameTimeSource source);
int GameTimeMs();
