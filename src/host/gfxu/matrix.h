/*
 * Builds transform, projection and view matrices by value, and multiplies and inverts them. The
 * builders start from a zeroed or an identity matrix and write just the entries that differ. The
 * left-handed projection is the right-handed one with its depth entries rewritten, and both
 * look-at functions share one routine, differing in the sign of the z axis they pass. Angles are
 * in radians, as the standard trigonometric functions take them.
 */
#pragma once
#include <cmath>

#include "platform/math.h"

// The device's matrix helpers over Mat44 (row vectors, v' = v M, translation in row 3).
// Plain value functions: nothing here allocates.
namespace host::gfxu {

inline Mat44 MatrixIdentity() {
  Mat44 m;
  m.zero();
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

// a x b; either may be the matrix the result is stored into.
inline Mat44 MatrixMultiply(const Mat44& a, const Mat44& b) {
  // Row vectors make v(ab) = (va)b, so a's transform applies first. The local result lets a and b
  // be read in full before the caller stores over either.
  Mat44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

inline Mat44 MatrixRotationZ(float angle) {
  Mat44 m = MatrixIdentity();
  float c = std::cos(angle), s = std::sin(angle);
  m.m[0][0] = c;
  m.m[0][1] = s;
  m.m[1][0] = -s;
  m.m[1][1] = c;
  return m;
}

// Right-handed projections map z = -near to 0 and z = -far to 1; left-handed ones
// z = near to 0 and z = far to 1.
inline Mat44 MatrixPerspectiveOffCenterRH(float left, float right, float bottom, float top,
                                          float zn, float zf) {
  Mat44 m;
  m.zero();
  m.m[0][0] = 2 * zn / (right - left);
  m.m[1][1] = 2 * zn / (top - bottom);
  // Row 2 shifts x and y in proportion to z, which centres a lopsided window after the divide by
  // w. With left -1, right 2 and zn 0.5, the point x = 2, z = -0.5 gives 2/3 - 1/6 = 0.5 over w =
  // 0.5, so 1.
  m.m[2][0] = (left + right) / (right - left);
  m.m[2][1] = (top + bottom) / (top - bottom);
  m.m[2][2] = zf / (zn - zf);
  // w becomes -z, positive for points in front of a right-handed camera.
  m.m[2][3] = -1;
  m.m[3][2] = zn * zf / (zn - zf);
  return m;
}

inline Mat44 MatrixPerspectiveFovRH(float fovY, float aspect, float zn, float zf) {
  Mat44 m;
  m.zero();
  // The cotangent of half the full vertical angle; x is scaled by it over aspect, so aspect is
  // width over height.
  float yScale = 1 / std::tan(fovY / 2);
  m.m[0][0] = yScale / aspect;
  m.m[1][1] = yScale;
  m.m[2][2] = zf / (zn - zf);
  m.m[2][3] = -1;
  m.m[3][2] = zn * zf / (zn - zf);
  return m;
}

inline Mat44 MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  // Scales are the same for both hands. The z and w factors change sign; m[3][2] is only written
  // in another form and keeps its value.
  Mat44 m = MatrixPerspectiveFovRH(fovY, aspect, zn, zf);
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

inline Mat44 MatrixOrthoOffCenterRH(float left, float right, float bottom, float top, float zn,
                                    float zf) {
  // The identity leaves w at 1, so x, y and z are final without a divide.
  Mat44 m = MatrixIdentity();
  m.m[0][0] = 2 / (right - left);
  m.m[1][1] = 2 / (top - bottom);
  m.m[2][2] = 1 / (zn - zf);
  m.m[3][0] = (left + right) / (left - right);
  m.m[3][1] = (top + bottom) / (bottom - top);
  m.m[3][2] = zn / (zn - zf);
  return m;
}

namespace detail {
inline Vec3 normalised(const Vec3& v) {
  float l = length(v);
  // A zero vector is returned as it is, which avoids dividing by zero.
  return l > 0 ? v * (1 / l) : v;
}

// The view of a camera at eye whose local z axis is `back`.
inline Mat44 viewFromAxes(const Vec3& eye, const Vec3& back, const Vec3& up) {
  Vec3 z = normalised(back);
  Vec3 x = normalised(cross(up, z));
  // z and x are already perpendicular unit vectors, so y needs no normalising. An up parallel to
  // the view direction leaves x and y zero and the matrix singular.
  Vec3 y = cross(z, x);
  Mat44 m = MatrixIdentity();
  const Vec3 axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    m.m[0][c] = axes[c].x;
    m.m[1][c] = axes[c].y;
    m.m[2][c] = axes[c].z;
    // The axes stand in the columns, so each output coordinate is dot(axis, v) - dot(axis, eye),
    // and the eye itself lands on the origin.
    m.m[3][c] = -dot(axes[c], eye);
  }
  return m;
}
}  // namespace detail

inline Mat44 MatrixLookAtRH(const Vec3& eye, const Vec3& at, const Vec3& up) {
  return detail::viewFromAxes(eye, eye - at, up);
}

inline Mat44 MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up) {
  return detail::viewFromAxes(eye, at - eye, up);
}

// False for a singular matrix (determinant 0 or not finite); out is then all zero.
// out may be m.
inline bool MatrixInverse(Mat44& out, const Mat44& m) {
  const float(&a)[4][4] = m.m;
  // The s terms are the 2 x 2 minors of rows 0 and 1, the c terms those of rows 2 and 3. The
  // determinant pairs minors of complementary columns: s0 (columns 0, 1) goes with c5 (columns 2,
  // 3).
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The test is for exactly 0, so a nearly singular matrix still passes and gives large, imprecise
  // entries.
  if (det == 0 || !std::isfinite(det)) {
    out.zero();
    return false;
  }
  float k = 1 / det;
  // `a` refers to m's own storage, which may also be out, so the transposed cofactors are gathered
  // here and stored last.
  Mat44 r;
  r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
  r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
  r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
  r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
  r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
  r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
  r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
  r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
  r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
  r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
  r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
  r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
  r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
  r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
  r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
  r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
  out = r;
  return true;
}

}  // namespace host::gfxu
