#include "game/driving_lines.h"

namespace {
cSpline* gLines[kDrivingLineCount] = {};
}

cSpline* drivingLine(int32_t index) { return index >= 0 && index < kDrivingLineCount ? gLines[index] : nullptr; }

cSpline* setDrivingLine(int32_t index, cSpline* line) {
  if (index < 0 || index >= kDrivingLineCount) return nullptr;
  cSpline* previous = gLines[index];
  gLines[index] = line;
  return previous;
}

float getSplineSideWidth(cSpline& line, float position, float side) {
  if (line.segmentCount() == 0) return 0;
  return side >= 0 ? line.getSideWidthA(position) : line.getSideWidthB(position);
}
