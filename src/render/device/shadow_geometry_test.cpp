// The shadow renderer's geometry, with no device.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "host/gfxu/matrix.h"
#include "render/device/shadow.h"

namespace {

namespace gfxu = host::gfxu;
namespace sg = shadow_geometry;

constexpr float kPi = 3.14159265f;
const Vec3 kDown{0, -1, 0};

// A camera at the origin looking along -z: 90 degrees, square, 1..1000 renderer units.
void lookDownZ(ShadowRenderer& r, int mode, const Vec3& light = kDown) {
  // At 90 degrees and a square aspect the side planes are |x| = |z| and |y| = |z|, so expected
  // values can be read off directly.
  r.SetCamera(mode, gfxu::MatrixIdentity(), kPi / 2, 1, 1, 1000, light);
}

// Renderer units to the script units the caster tests take.
Vec3 script(const Vec3& v) { return v * 0.1f; }

TEST(ShadowPlanes, PlanesOfAProjectionAreTheAnalyticPlanes) {
  struct Case {
    float fov, aspect, zn, zf;
    Vec3 eye;
  };
  for (Case c : {Case{kPi / 2, 1, 1, 100, {0, 0, 0}}, Case{1.0f, 1.5f, 2, 500, {5, 2, 3}},
                 Case{0.3f, 0.75f, 10, 20, {-40, 7, 100}}}) {
    Mat44 view = gfxu::MatrixIdentity();
    // The view only shifts, so its axes stay those of the world.
    view.m[3][0] = -c.eye.x, view.m[3][1] = -c.eye.y, view.m[3][2] = -c.eye.z;
    float planes[6][4];
    sg::FrustumPlanes(
        gfxu::MatrixMultiply(view, gfxu::MatrixPerspectiveFovRH(c.fov, c.aspect, c.zn, c.zf)),
        planes);
    float ty = std::tan(c.fov / 2), tx = ty * c.aspect;
    // Lengths of the side planes' normals before scaling, as (1, 0, -tx) has length sqrt(1 + tx *
    // tx).
    float nx = std::sqrt(1 + tx * tx), ny = std::sqrt(1 + ty * ty);
    // In camera space, inward: left, right, top, bottom, near, far.
    const float camera[6][4] = {{1 / nx, 0, -tx / nx, 0},  {-1 / nx, 0, -tx / nx, 0},
                                {0, -1 / ny, -ty / ny, 0}, {0, 1 / ny, -ty / ny, 0},
                                {0, 0, -1, -c.zn},         {0, 0, 1, c.zf}};
    for (int p = 0; p < 6; ++p) {
      const float* e = camera[p];
      // Moving a plane from camera space to the world leaves its normal alone and takes normal
      // times eye off d.
      float d = e[3] - (e[0] * c.eye.x + e[1] * c.eye.y + e[2] * c.eye.z);
      const float expected[4] = {e[0], e[1], e[2], d};
      for (int i = 0; i < 4; ++i) {
        // The tolerance grows with the value, since d reaches the hundreds where the other
        // elements stay within 1.
        EXPECT_NEAR(planes[p][i], expected[i], 1e-5f * std::max(1.0f, std::fabs(expected[i])))
            << "plane " << p << " element " << i << " fov " << c.fov;
      }
    }
  }
}

TEST(ShadowPlanes, PlanesFacingAlongTheLightWiden) {
  ShadowRenderer r;
  lookDownZ(r, 0);
  // Top faces along a downward light: it moves out by 50 x cos 45.
  EXPECT_NEAR(r.planes[2][3], 50 * std::sqrt(0.5f), 1e-4f);
  // The left and right normals have no y part, the bottom one points up against the light, and the
  // far one is level, so none of them gains anything.
  for (int p : {0, 1, 3, 5}) EXPECT_NEAR(r.planes[p][3], p == 5 ? 1000.0f : 0.0f, 1e-3f) << p;
  EXPECT_NEAR(r.planes[4][3], -1, 1e-5f);
}

TEST(ShadowCasters, ASphereCastsWhenItsCentreLiesLessThanItsRadiusOutside) {
  ShadowRenderer r;
  lookDownZ(r, 0);
  // The left plane x = z does not face the downward light.
  Vec3 onPlane{-500, 0, -500}, outward = Vec3{-1, 0, 1} * std::sqrt(0.5f);
  EXPECT_EQ(r.SphereCastsShadow(script(onPlane + outward * 15).x, 0,
                                script(onPlane + outward * 15).z, 1, 1),
            1);
  // The call above passed the add flag, yet a sphere that was turned away leaves the box empty.
  EXPECT_EQ(r.boxEmpty, 1);
  Vec3 centre = onPlane + outward * 5;
  EXPECT_EQ(r.SphereCastsShadow(centre.x / 10, 0, centre.z / 10, 1, 0), 0);
  EXPECT_EQ(r.boxEmpty, 1) << "without the add flag";
  EXPECT_EQ(r.SphereCastsShadow(centre.x / 10, 0, centre.z / 10, 1, 1), 0);
  ASSERT_EQ(r.boxEmpty, 0);
  const float expected[6] = {centre.x - 10, centre.x + 10, -10, 10, centre.z - 10, centre.z + 10};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.casterBox[i], expected[i], 1e-3f) << i;
}

TEST(ShadowCasters, TheCasterBoxGrowsByEveryAddedCaster) {
  ShadowRenderer r;
  lookDownZ(r, 0);
  // In renderer units this sphere spans z -210 to -190 and x -10 to 10; the box below adds x 20 to
  // 30, y -30 to 40 and z -400 to -300.
  r.SphereCastsShadow(0, 0, -20, 1, 1);
  r.BoxCastsShadow(2, -3, -40, 3, 4, -30, 1);
  const float expected[6] = {-10, 30, -30, 40, -400, -190};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.casterBox[i], expected[i], 1e-3f) << i;
  lookDownZ(r, 0);
  EXPECT_EQ(r.boxEmpty, 1) << "a new frame starts empty";
}

TEST(ShadowCasters, ABoxBecomesACapsuleAlongItsLongestAxis) {
  struct Case {
    float box[6];  // minimum x, maximum x, minimum y, ...
    Vec3 p0, p1;
    float radius;
  };
  const float r2 = std::sqrt(2.0f);
  // The last two cases pin the ties: a cube runs along z, and equal x and y run along y with
  // radius sqrt((36 + 4) / 4).
  for (const Case& c : {Case{{-5, 5, -1, 1, -1, 1}, {-5, 0, 0}, {5, 0, 0}, r2},
                        Case{{0, 2, 0, 10, 0, 2}, {1, 0, 1}, {1, 10, 1}, r2},
                        Case{{0, 2, 0, 2, 0, 10}, {1, 1, 0}, {1, 1, 10}, r2},
                        Case{{0, 4, 0, 4, 0, 4}, {2, 2, 0}, {2, 2, 4}, std::sqrt(8.0f)},
                        Case{{0, 6, 0, 6, 0, 2}, {3, 0, 1}, {3, 6, 1}, std::sqrt(10.0f)}}) {
    Vec3 p0, p1;
    float radius;
    sg::BoxCapsule(c.box, p0, p1, radius);
    EXPECT_NEAR(length(p0 - c.p0), 0, 1e-6f);
    EXPECT_NEAR(length(p1 - c.p1), 0, 1e-6f);
    EXPECT_NEAR(radius, c.radius, 1e-6f);
  }
}

TEST(ShadowCasters, ABoxIsTestedAsItsCapsule) {
  ShadowRenderer r;
  lookDownZ(r, 0);
  // A 10 x 2 x 2 box beyond the far plane (z = -1000): its corners lie 3 units past it
  // at 1013, but the capsule of radius sqrt(2) x 10 still reaches in; at 1015 not.
  EXPECT_EQ(r.BoxCastsShadow(-5, -1, -101.3f - 1, 5, 1, -101.3f + 1, 0), 0);
  // The centre is 15 units beyond the plane and the radius is about 14.1, so both ends are out.
  EXPECT_EQ(r.BoxCastsShadow(-5, -1, -101.5f - 1, 5, 1, -101.5f + 1, 0), 1);
  // Clipped by one plane, the segment is still tested against the others.
  EXPECT_EQ(r.BoxCastsShadow(-300, -1, -21, 300, 1, -19, 0), 0);
  EXPECT_EQ(r.BoxCastsShadow(-1, -1, 10, 1, 1, 30, 0), 1) << "behind the camera";
}

// The vertices of box and frustum clipped against each other: every point where three
// of their twelve planes meet that lies inside all of them.
std::vector<Vec3> bruteForceHull(const float box[6], const float frustum[6][4]) {
  // Doubles keep the solving error well below the 1e-3 at which the points are compared later.
  std::array<std::array<double, 4>, 12> planes{};
  for (int i = 0; i < 3; ++i) {
    // Inward planes like those of the frustum: x - minimum >= 0, and below it maximum - x >= 0.
    planes[2 * i] = {0, 0, 0, -double(box[2 * i])};
    planes[2 * i][i] = 1;
    planes[2 * i + 1] = {0, 0, 0, double(box[2 * i + 1])};
    planes[2 * i + 1][i] = -1;
  }
  for (int p = 0; p < 6; ++p) {
    for (int i = 0; i < 4; ++i) planes[6 + p][i] = frustum[p][i];
  }
  std::vector<Vec3> out;
  for (int a = 0; a < 12; ++a) {
    for (int b = a + 1; b < 12; ++b) {
      for (int c = b + 1; c < 12; ++c) {
        const auto &A = planes[a], &B = planes[b], &C = planes[c];
        auto det3 = [](double m[3][3]) {
          return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        double m[3][3] = {{A[0], A[1], A[2]}, {B[0], B[1], B[2]}, {C[0], C[1], C[2]}};
        double det = det3(m);
        // Planes that are parallel, or nearly so, share no single point.
        if (std::fabs(det) < 1e-9) continue;
        double rhs[3] = {-A[3], -B[3], -C[3]}, x[3];
        // Cramer's rule: column k of the matrix is swapped for the right-hand side.
        for (int k = 0; k < 3; ++k) {
          double mk[3][3];
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? rhs[i] : m[i][j];
          x[k] = det3(mk) / det;
        }
        bool inside = true;
        // The point lies on three of these planes, so a little slack is needed or rounding would
        // throw it out.
        for (const auto& p : planes)
          inside = inside && p[0] * x[0] + p[1] * x[1] + p[2] * x[2] + p[3] > -1e-6;
        if (inside) out.push_back({float(x[0]), float(x[1]), float(x[2])});
      }
    }
  }
  return out;
}

float nearestDistance(const Vec3& p, const Vec3* points, int n) {
  // With no points to compare the answer stays huge, so a volume that is empty on one side alone
  // fails the test.
  float best = 1e30f;
  for (int i = 0; i < n; ++i) best = std::min(best, length(p - points[i]));
  return best;
}

TEST(ShadowVolume, TheVisibleCasterVolumeIsTheHullOfBoxAndFrustum) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 random(82);
  std::uniform_real_distribution<float> unit(0, 1);
  int compared = 0;
  for (int round = 0; round < 200; ++round) {
    ShadowRenderer r;
    Vec3 eye{unit(random) * 40 - 20, unit(random) * 10, unit(random) * 40 - 20};
    // The step in x is at least 0.2, which keeps the view direction from being vertical, where the
    // up vector would fail.
    Vec3 at = eye + Vec3{unit(random) + 0.2f, unit(random) - 0.7f, unit(random) - 0.5f};
    float zn = 1 + unit(random) * 5, zf = zn + 10 + unit(random) * 60;
    r.SetCamera(0, gfxu::MatrixLookAtRH(eye, at, {0, 1, 0}), 0.5f + unit(random),
                0.6f + unit(random), zn, zf, kDown);
    // A box around one of the slice's corners.
    Mat44 inverse;
    gfxu::MatrixInverse(inverse, r.cameraViewProjection);
    // The bits pick the corner's sides as in VisibleCasterVolume; the mask covers a draw that
    // rounds up to 1.
    int i = int(unit(random) * 8) & 7;
    float cx = (i & 1) ? 1.0f : -1.0f, cy = (i & 2) ? 1.0f : -1.0f, cz = (i & 4) ? 1.0f : 0.0f;
    // The divisor that brings the corner back from clip space to the world.
    float w = cx * inverse.m[0][3] + cy * inverse.m[1][3] + cz * inverse.m[2][3] + inverse.m[3][3];
    Vec3 corner{
        (cx * inverse.m[0][0] + cy * inverse.m[1][0] + cz * inverse.m[2][0] + inverse.m[3][0]) / w,
        (cx * inverse.m[0][1] + cy * inverse.m[1][1] + cz * inverse.m[2][1] + inverse.m[3][1]) / w,
        (cx * inverse.m[0][2] + cy * inverse.m[1][2] + cz * inverse.m[2][2] + inverse.m[3][2]) / w};
    for (int a = 0; a < 3; ++a) {
      // The shift is at most half of `half`, so the corner stays inside the box, at least half / 2
      // away from each face.
      float c = (&corner.x)[a], half = 0.5f + unit(random) * 5,
            shift = (unit(random) - 0.5f) * half;
      r.casterBox[2 * a] = c + shift - half;
      r.casterBox[2 * a + 1] = c + shift + half;
    }
    // The box was written directly, so the flag has to be cleared by hand; otherwise the volume
    // would be the whole frustum.
    r.boxEmpty = 0;
    int n = r.VisibleCasterVolume(zn, zf);
    float planes[6][4];
    sg::FrustumPlanes(r.cameraViewProjection, planes);
    std::vector<Vec3> hull = bruteForceHull(r.casterBox, planes);
    // Checked both ways: no vertex may be missing, and no point may be extra. Points found twice
    // do no harm, since only distances are compared.
    for (const Vec3& v : hull) {
      EXPECT_LT(nearestDistance(v, r.volumePoints, n), 1e-3f)
          << "round " << round << ": a hull vertex is missing";
    }
    for (int k = 0; k < n; ++k) {
      EXPECT_LT(nearestDistance(r.volumePoints[k], hull.data(), int(hull.size())), 1e-3f)
          << "round " << round << ": a point off the hull's vertices";
    }
    compared += !hull.empty();
  }
  // Guards against rounds that pass merely because both sides are empty.
  EXPECT_GT(compared, 150) << "most boxes straddle the corner";
}

TEST(ShadowVolume, AnEmptyCasterBoxLeavesTheFrustumCorners) {
  ShadowRenderer r;
  lookDownZ(r, 0);
  ASSERT_EQ(r.VisibleCasterVolume(10, 20), 8);
  ShadowRenderer::Bounds b = sg::PointBounds(r.volumePoints, 8);
  EXPECT_NEAR(b.minZ, -20, 1e-3f);
  EXPECT_NEAR(b.maxZ, -10, 1e-3f);
  // At 90 degrees the half width equals the depth, so it is 20 at the far end.
  EXPECT_NEAR(b.maxX, 20, 1e-3f);
  // Without casters the frustum's own corners count, and the nearest of them are on the near
  // plane.
  EXPECT_NEAR(r.NearestCasterDistance(), 1, 1e-4f);
}

TEST(ShadowVolume, TheNearestCasterDistanceIsTheCasterVolumesNearestDepth) {
  ShadowRenderer r;
  lookDownZ(r, 0);
  r.BoxCastsShadow(-1, -1, -30, 1, 1, -12.5f, 1);
  EXPECT_NEAR(r.NearestCasterDistance(), 125, 1e-2f);
  // The box now reaches behind the camera, and the part of it in view begins at the near plane.
  r.BoxCastsShadow(-100, -1, -20, 100, 1, 80, 1);
  EXPECT_NEAR(r.NearestCasterDistance(), 1, 1e-4f) << "not less than near";
}

// Every point of the caster volume maps into the map: x, y in -1..1 and z in 0..1.
void expectInsideMap(const ShadowRenderer& r, int n) {
  // Checked first and with ASSERT, so a broken matrix ends the helper before its points are
  // compared.
  for (const auto& row : r.shadowMatrix.m) {
    for (float e : row) ASSERT_TRUE(std::isfinite(e));
  }
  const Mat44& m = r.shadowMatrix;
  for (int i = 0; i < n; ++i) {
    const Vec3& p = r.volumePoints[i];
    // Multiplied out by hand to have w as well, which differs from 1 after the perspective fit.
    float v[4];
    for (int c = 0; c < 4; ++c)
      v[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    ASSERT_GT(v[3], 0);
    EXPECT_LE(std::fabs(v[0] / v[3]), 1.001f);
    EXPECT_LE(std::fabs(v[1] / v[3]), 1.001f);
    EXPECT_GE(v[2] / v[3], -0.001f);
    EXPECT_LE(v[2] / v[3], 1.001f);
  }
  for (float h : r.heightVector) EXPECT_TRUE(std::isfinite(h));
}

struct FitCase {
  const char* name;
  int mode;
  Vec3 light;
  float box[6];  // the caster box in renderer units as the renderer keeps it; all 0: none
};

void fit(ShadowRenderer& r, const FitCase& c) {
  lookDownZ(r, c.mode, c.light);
  // Set as it stands, also where no caster test would have let it grow.
  for (int i = 0; i < 6; ++i) {
    r.casterBox[i] = c.box[i];
    // A box with any nonzero number counts as present; one of zeros leaves the flag set and the
    // volume falls back to the frustum.
    if (c.box[i] != 0) r.boxEmpty = 0;
  }
  if (c.mode == 1) {
    r.PerspectiveFit();
  } else {
    // Depth and border go with the mode: 250 without a border for the single map, the whole
    // cascade depth with a border for the tiles.
    r.UniformFit(c.mode == 0 ? 250 : 1250 * r.cascadeScale, c.mode == 2);
  }
}

TEST(ShadowFit, FitsKeepTheCasterVolumeInsideTheMapWithFiniteMatrices) {
  const Vec3 slanted = gfxu::detail::normalised({0.3f, -1, -0.4f});
  const FitCase cases[] = {
      {"a caster", 0, slanted, {-20, 30, -10, 20, -150, -80}},
      {"a caster, perspective", 1, slanted, {-20, 30, -10, 20, -150, -80}},
      {"a caster, cascades", 2, slanted, {-20, 30, -10, 20, -150, -80}},
      {"one point", 0, slanted, {10, 10, 10, 10, -100, -100}},
      {"one point, perspective", 1, slanted, {10, 10, 10, 10, -100, -100}},
      {"one point, cascades", 2, slanted, {10, 10, 10, 10, -100, -100}},
      {"no caster", 0, slanted, {0, 0, 0, 0, 0, 0}},
      {"no caster, perspective", 1, slanted, {0, 0, 0, 0, 0, 0}},
      {"an empty volume", 0, slanted, {-10, 10, -10, 10, 500, 600}},
      {"an empty volume, perspective", 1, slanted, {-10, 10, -10, 10, 500, 600}},
      {"an empty volume, cascades", 2, slanted, {-10, 10, -10, 10, 500, 600}},
      {"light along the view, perspective", 1, {0, 0, -1}, {-20, 30, -10, 20, -150, -80}},
      {"light along the view", 0, {0, 0, -1}, {-20, 30, -10, 20, -150, -80}},
      {"light against the view, cascades", 2, {0, 0, 1}, {-20, 30, -10, 20, -150, -80}},
  };
  // The boxes at z 500 to 600 lie behind the camera, so their volume has no points and only the
  // finiteness checks have something to test. The single point has no width in any direction and
  // relies on the least extent.
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowRenderer r;
    fit(r, c);
    // The fit's own volume: the last one it took.
    int n =
        r.VisibleCasterVolume(r.nearestCasterDistance,
                              r.nearestCasterDistance + (c.mode == 0 || c.mode == 1 ? 250 : 1250));
    expectInsideMap(r, n);
    EXPECT_TRUE(std::isfinite(r.inverseArea));
    EXPECT_TRUE(std::isfinite(r.depthRange));
  }
}

TEST(ShadowFit, TheUniformFitBoundsTheVolumeInLightSpace) {
  ShadowRenderer r;
  fit(r, {"", 0, kDown, {-20, 30, -10, 20, -150, -80}});
  EXPECT_NEAR(r.nearestCasterDistance, 80, 1e-2f);
  // The map's width and height are the caster's, in one of the searched rotations.
  float w = r.mapRect.maxX - r.mapRect.minX, h = r.mapRect.maxY - r.mapRect.minY;
  // Seen from straight above, the box covers 50 in x by 70 in z; a turned rectangle around it
  // would be larger.
  EXPECT_NEAR(w * h, 50.0f * 70.0f, 1e-1f) << "the rotation search keeps the smallest area";
  // The caster's height of 30 is its depth along a downward light.
  EXPECT_NEAR(r.depthRange, 30 + 200, 1e-2f) << "pulled back towards the light by 200";
  // World height 0..1 over the volume's y range (-10..20).
  EXPECT_NEAR(r.heightVector[1] * 20 + r.heightVector[3], 1, 1e-5f);
  EXPECT_NEAR(r.heightVector[1] * -10 + r.heightVector[3], 0, 1e-5f);
}

TEST(ShadowTiles, CascadeSlicesFollowTheScaleFromTheNearestCaster) {
  struct Case {
    float scale, depth;  // the caster's depth behind its front at 100
    std::array<int32_t, 4> used;
  };
  for (Case c :
       {Case{0.2f, 19, {1, 0, 0, 0}}, Case{0.2f, 21, {1, 1, 0, 0}}, Case{0.2f, 49, {1, 1, 0, 0}},
        Case{0.2f, 51, {1, 1, 1, 0}}, Case{0.2f, 109, {1, 1, 1, 0}}, Case{0.2f, 111, {1, 1, 1, 1}},
        Case{1, 99, {1, 0, 0, 0}}, Case{1, 101, {1, 1, 0, 0}}, Case{1, 551, {1, 1, 1, 1}}}) {
    ShadowRenderer r;
    // SetCamera does not touch the scale, so it can be set before the camera.
    r.cascadeScale = c.scale;
    lookDownZ(r, 2, gfxu::detail::normalised({0.3f, -1, -0.4f}));
    // A thin box whose front is at depth 100. The depths chosen lie one unit on either side of a
    // slice boundary: 20, 50 and 110 at scale 0.2, and 100 at scale 1.
    r.BoxCastsShadow(-0.1f, -0.1f, -(100 + c.depth) / 10, 0.1f, 0.1f, -10, 1);
    r.UniformFit(1250 * c.scale, 1);
    ASSERT_NEAR(r.nearestCasterDistance, 100, 1e-2f);
    std::array<int32_t, 4> used{};
    for (int k = 0; k < 4; ++k) {
      Mat44 projection;
      r.passIndex = k;
      EXPECT_EQ(r.CascadeTile(k, projection), c.used[k]) << "tile " << k;
      used[k] = r.tileUsed[k];
    }
    EXPECT_EQ(used, c.used) << "scale " << c.scale << " depth " << c.depth;
  }
}

TEST(ShadowTiles, ATileMapsItsCellsOntoItsAtlasViewport) {
  ShadowRenderer r;
  lookDownZ(r, 2, gfxu::detail::normalised({0.3f, -1, -0.4f}));
  r.BoxCastsShadow(-3, -1, -40, 3, 1, -10, 1);
  r.UniformFit(1250, 1);
  for (int k = 0; k < 4; ++k) {
    Mat44 projection;
    if (!r.CascadeTile(k, projection)) continue;
    for (float e : {r.tileMinX[k], r.tileMaxX[k], r.tileMinY[k], r.tileMaxY[k]}) {
      EXPECT_GE(e, -1);
      EXPECT_LE(e, 1);
      // Undoing the mapping to -1..1 must give a whole cell number from 0 to 130.
      EXPECT_NEAR(std::round((e + 1) / 2 * 130), (e + 1) / 2 * 130, 1e-3f) << "on the cell grid";
    }
    // The rectangle's corners land on the viewport's corners (plus half a texel).
    const float* m = r.tileMapping[k];
    const int* v = ShadowRenderer::kTileViewports[k];
    // Map x to atlas u, and below it map y to atlas v, which runs the other way.
    auto u = [&](float x) { return (x + 1) / 2 * m[0] + m[3]; };
    auto t = [&](float y) { return (1 - (y + 1) / 2) * m[1] + m[2]; };
    EXPECT_NEAR(u(r.tileMinX[k]), (v[0] + 0.5f) / 1664, 1e-5f);
    EXPECT_NEAR(u(r.tileMaxX[k]), (v[0] + v[2] + 0.5f) / 1664, 1e-5f);
    EXPECT_NEAR(t(r.tileMinY[k]), (v[1] + v[3] + 0.5f) / 1024, 1e-5f);
    EXPECT_NEAR(t(r.tileMaxY[k]), (v[1] + 0.5f) / 1024, 1e-5f);
  }
}

TEST(ShadowTiles, WithoutAFinerTileDrawnACoarserOneKeepsItsObjects) {
  ShadowRenderer r;
  lookDownZ(r, 2, gfxu::detail::normalised({0.3f, -1, -0.4f}));
  r.BoxCastsShadow(-3, -1, -40, 3, 1, -10, 1);
  r.UniformFit(1250, 1);
  Mat44 projection;
  // Tile 0's slice moved past the casters: it is skipped.
  float nearest = r.nearestCasterDistance;
  // The slice 2000 to 2100 holds nothing of a caster that ends at depth 400.
  r.nearestCasterDistance = 2000;
  ASSERT_EQ(r.CascadeTile(0, projection), 0);
  r.nearestCasterDistance = nearest;
  r.passIndex = 1;
  ASSERT_EQ(r.CascadeTile(1, projection), 1);
  // A caster in the middle of the map: no finer tile has it.
  EXPECT_EQ(r.SphereReceivesShadow(0, 0, -25, 1), 1);
}

// A pass over the light-space square 0..1000 (light view identity).
void passOver(ShadowRenderer& r, float size) {
  r.passLightView = gfxu::MatrixIdentity();
  r.currentRect = {0, 0, size, size};
  // Set by hand because setPassRect is private; it must match the rectangle, or the size limit
  // would be off.
  r.inverseArea = 1 / (size * size);
}

TEST(ShadowReceivers, ASphereIsDrawnWhenItsDiscCoversMoreThanOne4096thOfThePass) {
  ShadowRenderer r;
  passOver(r, 1000);
  // The radius in script units of a disc with the given share of a 1000 x 1000 pass, using the
  // same 3.14 as the code under test.
  auto radius = [](float share) { return std::sqrt(1e6f * share / 3.14f) / 10; };
  EXPECT_EQ(r.SphereReceivesShadow(50, 50, 0, radius(1.0f / 5000)), 0);
  EXPECT_EQ(r.SphereReceivesShadow(50, 50, 0, radius(1.0f / 4000)), 1);
  // The centre is 200 units left of the edge, and the radii are 190 and 210.
  EXPECT_EQ(r.SphereReceivesShadow(-20, 50, 0, 19), 0)
      << "farther off the rectangle than its radius";
  EXPECT_EQ(r.SphereReceivesShadow(-20, 50, 0, 21), 1);
}

TEST(ShadowReceivers, ObjectsInsideTheFinerTileAreLeftToIt) {
  ShadowRenderer r;
  passOver(r, 1000);
  // The sphere's centre is at 300, so radius 50 stays within 200 to 400 while radius 110 reaches
  // out.
  r.previousRect = {200, 200, 400, 400};
  r.passIndex = 1;
  EXPECT_EQ(r.SphereReceivesShadow(30, 30, 0, 5), 0);
  EXPECT_EQ(r.SphereReceivesShadow(30, 30, 0, 11), 1) << "reaches out of the finer tile";
  EXPECT_EQ(r.BoxReceivesShadow(25, 29, -1, 35, 31, 1), 0);
  // The far end is now at x = 450, outside the finer tile, so the capsule is no longer left to it.
  EXPECT_EQ(r.BoxReceivesShadow(25, 29, -1, 45, 31, 1), 1);
  r.passIndex = 0;
  EXPECT_EQ(r.SphereReceivesShadow(30, 30, 0, 5), 1) << "the first pass has no finer tile";
}

TEST(ShadowReceivers, ABoxIsDrawnWhenItsCapsuleCrossesThePass) {
  ShadowRenderer r;
  passOver(r, 100);
  struct Case {
    const char* name;
    // Minimum x, y, z, then maximum x, y, z, as BoxReceivesShadow takes them; casterBox is ordered
    // differently.
    float box[6];
    int expected;
  };
  // "inside" is a cube, so its capsule runs along z and is seen end on. "reaching in" starts at x
  // = 101 with a radius of about 1.41, enough to touch the edge at 100.
  for (const Case& c :
       {Case{"inside", {4, 4, -1, 6, 6, 1}, 1}, Case{"beyond one side", {12, 2, -1, 20, 4, 1}, 0},
        Case{"reaching in by its radius", {10.1f, 2, -0.1f, 20, 2.2f, 0.1f}, 1},
        Case{"too small", {4, 4, 0, 4.1f, 4.01f, 0.01f}, 0}}) {
    EXPECT_EQ(r.BoxReceivesShadow(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]),
              c.expected)
        << c.name;
  }
}

TEST(ShadowReceivers, ACapsuleWhoseLineMissesTheRectangleIsNotDrawn) {
  ShadowRenderer r;
  passOver(r, 100);
  // A rotated pass: the capsule runs along x' + y' = -10 in light space, past the
  // corner (0, 0), its ends beyond different sides.
  float c = std::sqrt(0.5f);
  Mat44 turn = gfxu::MatrixRotationZ(-kPi / 4);
  r.passLightView = turn;
  // In light space the ends are (-100, 90) and (90, -100): along the world x axis
  // after the turn back, at world y = -10 c.
  Vec3 a{-100, 90, 0}, b{90, -100, 0};
  // Caster and receiver boxes are aligned to the world's axes, so the slanted line is turned back
  // until it runs along x and a thin box can stand for it.
  Mat44 back = gfxu::MatrixRotationZ(kPi / 4);
  auto world = [&](const Vec3& p) {
    return Vec3{p.x * back.m[0][0] + p.y * back.m[1][0], p.x * back.m[0][1] + p.y * back.m[1][1],
                0};
  };
  Vec3 wa = world(a), wb = world(b);
  ASSERT_NEAR(wa.y, wb.y, 1e-3f);
  ASSERT_NEAR(wa.y, -10 * c, 1e-3f);
  // The line passes the corner (0, 0) at about 7.07 units, far more than the radius of about 0.14.
  // The area is above the least share, so it is the line test that answers 0.
  EXPECT_EQ(r.BoxReceivesShadow(wa.x / 10, wa.y / 10 - 0.01f, -0.01f, wb.x / 10, wa.y / 10 + 0.01f,
                                0.01f),
            0);
  r.passLightView = gfxu::MatrixIdentity();
  // The same length without the turn, at y = 50, runs through the middle of the pass.
  EXPECT_EQ(r.BoxReceivesShadow(wa.x / 10, 5 - 0.01f, -0.01f, wb.x / 10, 5 + 0.01f, 0.01f), 1);
}

}  // namespace
