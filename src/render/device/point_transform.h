#pragma once
#include "platform/math.h"

// `p` through the row-vector matrix `m`, without the divide by w.
inline Vec3 transformPoint(const Mat44& m, const Vec3& p) {
  return {m.m[0][0] * p.x + m.m[1][0] * p.y + m.m[2][0] * p.z + m.m[3][0],
          m.m[0][1] * p.x + m.m[1][1] * p.y + m.m[2][1] * p.z + m.m[3][1],
          m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z + m.m[3][2]};
}
