#include "ai/spline_text.h"

#include <algorithm>
#include <cstdio>

#include "ai/spline.h"
#include "platform/strings.h"

namespace {

constexpr int kLineCapacity = 1023;

// One text line into a segment; false for a line that makes none.
bool parseSegment(const char* text, cSplineSegment& s) {
  s.init();
  Vec3 p0{}, p1{}, d0{}, d1{};
  float limits[4] = {};
  // The standard scanf: file lines use ordinary decimal floats and bare hex flags.
  const int fields = std::sscanf(text, "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %x %d %f %f %f %f",
                                 &p0.x, &p0.y, &p0.z, &d0.x, &d0.y, &d0.z, &p1.x, &p1.y, &p1.z, &d1.x, &d1.y, &d1.z,
                                 &s.widthA0, &s.widthB0, &s.widthA1, &s.widthB1, &s.rake0, &s.rake1, &s.flags, &s.type,
                                 &limits[0], &limits[1], &limits[2], &limits[3]);
  if (fields < 12) return false;
  s.limitA0 = fields > 20 ? limits[0] : s.widthA0;
  s.limitB0 = fields > 21 ? limits[1] : s.widthB0;
  s.limitA1 = fields > 22 ? limits[2] : s.widthA1;
  s.limitB1 = fields > 23 ? limits[3] : s.widthB1;
  return s.set(p0, p1, d0, d1, false);
}

}  // namespace

bool loadAISplineText(const char* text, int32_t length, cSpline& line) {
  if (!text || length <= 0) return false;
  char buffer[kLineCapacity + 1];
  bool appended = false;
  for (int32_t at = 0; at < length;) {
    const int used = RLReadLine(buffer, text + at, std::min(kLineCapacity, length - at));
    if (used <= 0) break;
    at += used;
    cSplineSegment s;
    if (!parseSegment(buffer, s)) continue;
    line.appendSegment(s);
    appended = true;
  }
  return appended;
}
