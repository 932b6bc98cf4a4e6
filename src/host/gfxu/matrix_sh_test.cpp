/*
 * Checks the matrix helpers and the spherical-harmonic functions by their effect on points and
 * directions instead of by comparing stored matrices. Points go through a small row-vector
 * transform, and coefficient sets are evaluated in a direction and compared as functions. Random
 * cases use fixed seeds, so a failure comes back on the next run with the same library.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "host/gfxu/matrix.h"
#include "host/gfxu/sh.h"

namespace host::gfxu {
namespace {

// (x, y, z, 1) M.
void transform(const Mat44& m, const float in[3], float out[4]) {
  // The input's w is taken as 1. The output is not divided by its w, so perspective tests divide
  // by o[3] themselves.
  for (int j = 0; j < 4; ++j)
    out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + m.m[3][j];
}

Mat44 randomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-3, 3);
  Mat44 m = MatrixIdentity();
  // Column 3 is left at (0, 0, 0, 1), which keeps the matrix affine; row 3 gets a random
  // translation.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = u(rng);
  return m;
}

TEST(GfxuMatrix, InverseOfRandomAffineMatricesGivesIdentity) {
  std::mt19937 rng(74);
  for (int n = 0; n < 200; ++n) {
    Mat44 m = randomAffine(rng);
    Mat44 inv;
    if (std::fabs(m.determinant()) < 0.05f) continue;  // too close to singular for 1e-5
    ASSERT_TRUE(MatrixInverse(inv, m));
    Mat44 p = MatrixMultiply(inv, m);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) ASSERT_NEAR(p.m[i][j], i == j ? 1 : 0, 1e-5) << n;
  }
}

TEST(GfxuMatrix, SingularInverseIsFalseAndZero) {
  Mat44 m = MatrixIdentity();
  // Clearing row 2's first three entries flattens z, so the determinant is 0.
  m.m[2][0] = m.m[2][1] = m.m[2][2] = 0;
  // Starts as the identity so that the zeros below must have been written by the call.
  Mat44 inv = MatrixIdentity();
  EXPECT_FALSE(MatrixInverse(inv, m));
  for (auto& row : inv.m)
    for (float e : row) EXPECT_EQ(e, 0);
  // In place too.
  EXPECT_FALSE(MatrixInverse(m, m));
  // This entry was 1 before the call.
  EXPECT_EQ(m.m[0][0], 0);
}

// Depths are negative in the right-handed rows and positive in the left-handed one, because the
// two look along opposite z directions.
TEST(GfxuMatrix, ProjectionsMapNearAndFarToTheDepthRange) {
  struct Row {
    const char* name;
    Mat44 m;
    float nearZ, farZ;
  } rows[] = {
      {"fov LH", MatrixPerspectiveFovLH(1.5f, 1, 0.1f, 1000), 0.1f, 1000},
      {"fov RH", MatrixPerspectiveFovRH(1.5f, 1, 0.1f, 1000), -0.1f, -1000},
      {"off-centre RH", MatrixPerspectiveOffCenterRH(-1, 2, -1, 3, 0.5f, 80), -0.5f, -80},
      {"ortho RH", MatrixOrthoOffCenterRH(-4, 4, -3, 3, 1, 50), -1, -50},
  };
  for (const Row& r : rows) {
    float n[3] = {0, 0, r.nearZ}, f[3] = {0, 0, r.farZ}, o[4];
    transform(r.m, n, o);
    EXPECT_NEAR(o[2] / o[3], 0, 1e-6) << r.name;
    transform(r.m, f, o);
    EXPECT_NEAR(o[2] / o[3], 1, 1e-5) << r.name;
  }
  // The off-centre corners land on the clip rectangle's corners.
  Mat44 oc = MatrixPerspectiveOffCenterRH(-1, 2, -1, 3, 0.5f, 80);
  // The right and top edges on the near plane: x = 2, y = 3 at z = -0.5 must come out as (1, 1).
  float corner[3] = {2, 3, -0.5f}, o[4];
  transform(oc, corner, o);
  EXPECT_NEAR(o[0] / o[3], 1, 1e-6);
  EXPECT_NEAR(o[1] / o[3], 1, 1e-6);
  Mat44 ortho = MatrixOrthoOffCenterRH(-4, 4, -3, 3, 1, 50);
  float left[3] = {-4, -3, -1};
  transform(ortho, left, o);
  // No divide here: the orthographic matrix keeps w at 1.
  EXPECT_NEAR(o[0], -1, 1e-6);
  EXPECT_NEAR(o[1], -1, 1e-6);
}

TEST(GfxuMatrix, LookAtPutsTheTargetOnTheViewAxis) {
  Vec3 eye{3, 4, 5}, at{-1, 2, 0}, up{0, 1, 0};
  float target[3] = {at.x, at.y, at.z}, o[4];
  float dist = length(at - eye);
  transform(MatrixLookAtRH(eye, at, up), target, o);
  EXPECT_NEAR(o[0], 0, 1e-5);
  EXPECT_NEAR(o[1], 0, 1e-5);
  // The right-handed view looks along -z, so the target is at minus its distance; the left-handed
  // view below puts it at plus the same distance.
  EXPECT_NEAR(o[2], -dist, 1e-5);
  transform(MatrixLookAtLH(eye, at, up), target, o);
  EXPECT_NEAR(o[2], dist, 1e-5);
}

TEST(GfxuMatrix, RotationZTurnsXTowardsY) {
  Mat44 r = MatrixRotationZ(std::numbers::pi_v<float> / 2);
  float x[3] = {1, 0, 0}, o[4];
  transform(r, x, o);
  EXPECT_NEAR(o[0], 0, 1e-6);
  EXPECT_NEAR(o[1], 1, 1e-6);
}

float evalSH(const float c[kSHCount], const Vec3& d) {
  float y[kSHCount];
  SHEvalDirection(y, d);
  float s = 0;
  // The function's value in direction d is the sum of the coefficients times the basis functions
  // there.
  for (int i = 0; i < kSHCount; ++i) s += c[i] * y[i];
  return s;
}

Vec3 randomDirection(std::mt19937& rng) {
  // Three independent normal values, scaled to unit length, favour no direction.
  std::normal_distribution<float> g;
  Vec3 v{g(rng), g(rng), g(rng)};
  return v * (1 / length(v));
}

TEST(GfxuSH, HemisphereLightIsTopAlongDirAndBottomAgainstIt) {
  // Length 2 on purpose: the results must not depend on the length of dir.
  Vec3 dir{0, 2, 0};
  gfx::ColorValue top{1, 0.5f, 0.25f, 1}, bottom{0.2f, 0, 0.75f, 1};
  float r[9], g[9], b[9];
  SHEvalHemisphereLight(dir, top, bottom, r, g, b);
  Vec3 up{0, 1, 0}, down{0, -1, 0}, side{1, 0, 0};
  EXPECT_NEAR(evalSH(r, up), 1, 1e-5);
  EXPECT_NEAR(evalSH(g, up), 0.5f, 1e-5);
  EXPECT_NEAR(evalSH(b, down), 0.75f, 1e-5);
  // Sideways the light is halfway between the two colours: red (1 + 0.2) / 2 = 0.6.
  EXPECT_NEAR(evalSH(r, side), 0.6f, 1e-5);
  // The blend is linear in direction, so the second-order coefficients 4 to 8 stay exactly 0.
  for (int i = 4; i < 9; ++i) EXPECT_EQ(r[i], 0);
}

TEST(GfxuSH, RotateTurnsTheFunction) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int n = 0; n < 20; ++n) {
    float in[9], out[9];
    for (float& c : in) c = u(rng);
    Vec3 axis = randomDirection(rng);
    Mat34 r = Mat34::identity();
    r.fromAxisAngle(axis.x, axis.y, axis.z, u(rng) * 3);
    Mat44 m;
    m.fromRotPos(r, {0, 0, 0});
    SHRotate(out, m, in);
    for (int k = 0; k < 10; ++k) {
      Vec3 d = randomDirection(rng);
      // d is turned by the matrix as a row vector. The rotated function at the turned direction
      // must equal the original function at d; using the transpose here would test the opposite
      // rotation.
      Vec3 dm{d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
              d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
              d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
      ASSERT_NEAR(evalSH(out, dm), evalSH(in, d), 1e-5) << n;
    }
  }
  // In place.
  float c[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, copy[9];
  SHRotate(copy, MatrixIdentity(), c);
  SHRotate(c, MatrixIdentity(), c);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(c[i], copy[i], 1e-5);
  // Compares with the input as well, since the loop above would pass if both calls were wrong
  // alike.
  EXPECT_NEAR(copy[4], 5, 1e-5);
}

}  // namespace
}  // namespace host::gfxu
