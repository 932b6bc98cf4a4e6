#pragma once
#include <cstdint>

#include "ai/spline.h"

// The racing lines that scripts load and cameras follow: 32 process-wide slots shared
// by all maps. A slot is in use while its line has a segment.
constexpr int32_t kDrivingLineCount = 32;
// The slot's line; null outside 0..31.
cSpline* drivingLine(int32_t index);
// The width of the line at the position on the side of the sign: its A width for a
// negative side, its B width otherwise.
float getSplineSideWidth(cSpline& line, float position, float side);
// The slot of first..last (limited to 0..31) whose line the position lies best on:
// inside a line by its share of the width, else by how far outside; ties go to the
// lower slot. -1 when no slot in the range is in use.
int32_t findNearestSpline(const Vec3& position, int32_t first, int32_t last);
