/*
 * Keeps a fixed table of driving lines and finds the one that best fits a position, judged by its
 * sideways offset relative to the line's width on that side.
 */
#include "game/driving_lines.h"

#include <algorithm>
#include <cmath>

namespace {
cSpline gLines[kDrivingLineCount];
}

cSpline* drivingLine(int32_t index) { return index >= 0 && index < kDrivingLineCount ? &gLines[index] : nullptr; }

float getSplineSideWidth(cSpline& line, float position, float side) {
  if (line.segmentCount() == 0) return 0;
  return side < 0 ? line.getSideWidthA(position) : line.getSideWidthB(position);
}

int32_t findNearestSpline(const Vec3& position, int32_t first, int32_t last) {
  float best = 100000000.0f;
  int32_t result = -1;
  for (int32_t i = std::max(first, 0); i <= std::min(last, kDrivingLineCount - 1); ++i) {
    cSpline& line = gLines[i];
    if (line.segmentCount() < 1) continue;
    float along = 0, lateral = 0;
    line.project(position, along, lateral);
    const float width = std::fabs(getSplineSideWidth(line, along, lateral));
    const float l = std::fabs(lateral);
    // Inside the width the score is a fraction below 1; outside, it is 1 plus the distance past
    // the edge. For a width of 4, an offset of 1 scores 0.25 and an offset of 6 scores 3.
    const float score = width > l && width > 0.001f ? l / width : l + 1 - width;
    // On a tie the lower index stays.
    if (score < best) best = score, result = i;
  }
  return result;
}
