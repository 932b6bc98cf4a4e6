#pragma once
#include <cstdint>

#include "ai/spline.h"

// The track's driving lines that cameras follow, by index. The table holds lines that
// others own (the AI drivers' track, or a test's line); an empty slot is no line.
constexpr int32_t kDrivingLineCount = 32;
// Null outside 0..31 or for an empty slot.
cSpline* drivingLine(int32_t index);
// Answers the line that held the slot; nothing outside 0..31.
cSpline* setDrivingLine(int32_t index, cSpline* line);
// The width of the line at the position on the side of the sign: its A width for a
// side of 0 or more, its B width for a negative one.
float getSplineSideWidth(cSpline& line, float position, float side);
