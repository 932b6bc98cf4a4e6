// The shadow renderer's geometry: planes, caster tests, the visible caster volume,
// the fits and the receive tests. No device calls: everything here is plain math
// over the renderer's fields, and nothing allocates.
#include <algorithm>
#include <cmath>

#include "host/gfxu/matrix.h"
#include "render/device/point_transform.h"
#include "render/device/shadow.h"

namespace gfxu = host::gfxu;
using Bounds = ShadowRenderer::Bounds;
using Rect = ShadowRenderer::Rect;

namespace {

constexpr float kScriptToRenderer = 10;
// How far the planes that face along the light widen the caster volume.
constexpr float kLightGrowth = 50;
// FitLightView picks the map's rotation from this much depth past the nearest caster; the fits
// then measure their own deeper volume in it.
constexpr float kLightViewSlice = 100;
constexpr float kPerspectiveDepth = 250;
// Moves the near side of the depth range towards the light, so casters between the light and the
// visible volume still get a depth of 0 or more.
constexpr float kPullBack = 200;
// Counts in z / y, the depth after the perspective divide, not in renderer units as kPullBack
// does.
constexpr float kPerspectivePullBack = 2;
constexpr float kMinWarpDepth = 1;
// Steps of 0.2 below a quarter turn give eight angles, 0 to 1.4. A quarter turn merely swaps a
// rectangle's sides, so going further would repeat the same areas.
constexpr float kRotationStep = 0.2f;
constexpr float kRotationLimit = 1.57f;
constexpr float kDeterminantTolerance = 1e-6f;
// One cell of the tile map on each side: a volume 64 units wide grows by 0.5 at both ends to 65,
// and 65 / 130 cells is again 0.5.
constexpr float kBorderShare = 1.0f / 128;
constexpr float kMinCoveredShare = 1.0f / 4096;
constexpr float kPi = 3.14f;
// Makes an inverted rectangle (minimum above maximum) that no finite point is inside of.
constexpr float kEmpty = 1e30f;

// Corner numbers are bit sets: bit 0 picks the x side, bit 1 the y side, bit 2 the z side. An edge
// joins two corners that differ in one bit; box and frustum corners must both be numbered this
// way.
constexpr int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                               {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Two triangles per face, in mixed winding, which works because SegmentCrossesTriangle accepts
// both sides.
constexpr int kTriangles[12][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7},
                                   {0, 1, 4}, {1, 4, 5}, {3, 1, 5}, {3, 5, 7},
                                   {3, 2, 7}, {2, 6, 7}, {0, 4, 2}, {2, 4, 6}};

float planeDistance(const float p[4], const Vec3& v) {
  return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3];
}

// The fourth component that transformPoint leaves out; points sent through a projection must be
// divided by it.
float transformW(const Mat44& m, const Vec3& v) {
  return v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
}

// The bounds of point(0) .. point(count - 1), all zero for none.
template <typename Point>
Bounds boundsOf(int count, Point point) {
  // An empty volume must not read point(0). The zero box it gets has no width, which extent() then
  // raises to the least one.
  if (count == 0) return {0, 0, 0, 0, 0, 0};
  Vec3 p = point(0);
  Bounds b{p.x, p.y, p.z, p.x, p.y, p.z};
  for (int i = 1; i < count; ++i) {
    p = point(i);
    b.minX = std::min(b.minX, p.x), b.maxX = std::max(b.maxX, p.x);
    b.minY = std::min(b.minY, p.y), b.maxY = std::max(b.maxY, p.y);
    b.minZ = std::min(b.minZ, p.z), b.maxZ = std::max(b.maxZ, p.z);
  }
  return b;
}

float extent(float lo, float hi) { return std::max(hi - lo, ShadowRenderer::kMinExtent); }

// x and y to -1..1, z to 0..1.
Mat44 orthographic(const Bounds& b) {
  float w = extent(b.minX, b.maxX), h = extent(b.minY, b.maxY), d = extent(b.minZ, b.maxZ);
  Mat44 p;
  p.zero();
  p.m[0][0] = 2 / w;
  p.m[1][1] = 2 / h;
  p.m[2][2] = 1 / d;
  p.m[3][0] = -(b.minX + b.maxX) / w;
  p.m[3][1] = -(b.minY + b.maxY) / h;
  p.m[3][2] = -b.minZ / d;
  p.m[3][3] = 1;
  return p;
}

// Corner 5 (binary 101) is maximum x, minimum y, maximum z.
Vec3 boxCorner(const float box[6], int i) {
  return {box[(i & 1) ? 1 : 0], box[(i & 2) ? 3 : 2], box[(i & 4) ? 5 : 4]};
}

bool strictlyInside(const float box[6], const Vec3& p) {
  return p.x > box[0] && p.x < box[1] && p.y > box[2] && p.y < box[3] && p.z > box[4] &&
         p.z < box[5];
}

bool insidePlanes(const float planes[6][4], const Vec3& p) {
  for (int i = 0; i < 6; ++i) {
    if (planeDistance(planes[i], p) < 0) return false;
  }
  return true;
}

// The crossings of every edge of `from` with every triangle of `to`.
int addCrossings(const Vec3 (&from)[8], const Vec3 (&to)[8], Vec3* out) {
  int n = 0;
  for (const auto& e : kEdges) {
    for (const auto& t : kTriangles) {
      // A hit is written straight into the next free slot, and n moves on only then. A crossing on
      // an edge shared by two triangles is stored twice, which leaves bounds unchanged.
      if (shadow_geometry::SegmentCrossesTriangle(from[e[0]], from[e[1]], to[t[0]], to[t[1]],
                                                  to[t[2]], out[n])) {
        ++n;
      }
    }
  }
  return n;
}

// True when a disc of radius `margin` around the point lies wholly inside the rectangle.
bool insideShrunk(const Rect& r, float x, float y, float margin) {
  return x >= r.minX + margin && x <= r.maxX - margin && y >= r.minY + margin &&
         y <= r.maxY - margin;
}

}  // namespace

namespace shadow_geometry {

void FrustumPlanes(const Mat44& m, float planes[6][4]) {
  // With row vectors a clip coordinate is the point times a matrix column, so the clip condition
  // -w <= x becomes column 4 + column 1 >= 0, which is already an inward plane.
  auto column = [&](int c, float out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = m.m[r][c];
  };
  float c1[4], c2[4], c3[4], c4[4];
  column(0, c1);
  column(1, c2);
  column(2, c3);
  column(3, c4);
  for (int i = 0; i < 4; ++i) {
    planes[0][i] = c4[i] + c1[i];
    planes[1][i] = c4[i] - c1[i];
    planes[2][i] = c4[i] - c2[i];
    planes[3][i] = c4[i] + c2[i];
    // Clip depth starts at 0, not at -w, so the near plane is the third column alone.
    planes[4][i] = c3[i];
    planes[5][i] = c4[i] - c3[i];
  }
  // Scaling d along with the normal makes planeDistance a length in renderer units, which the
  // caster tests compare with radii.
  for (int p = 0; p < 6; ++p) {
    float length = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] +
                             planes[p][2] * planes[p][2]);
    if (length <= 0) continue;
    for (float& e : planes[p]) e /= length;
  }
}

Bounds PointBounds(const Vec3* points, int count) {
  return boundsOf(count, [&](int i) { return points[i]; });
}

// Solves p0 + t * direction = a + u * e1 + v * e2. For a (0,0,0), b (4,0,0), c (0,4,0) and the
// segment (1,1,-1) to (1,1,3), u, v and t are all 0.25 and the crossing is (1,1,0). Limits are
// inclusive, so touching an edge or an end counts; `at` is written only on a hit.
bool SegmentCrossesTriangle(const Vec3& p0, const Vec3& p1, const Vec3& a, const Vec3& b,
                            const Vec3& c, Vec3& at) {
  Vec3 direction = p1 - p0, e1 = b - a, e2 = c - a;
  Vec3 p = cross(direction, e2);
  float det = dot(e1, p);
  if (std::fabs(det) < kDeterminantTolerance) return false;
  float inverse = 1 / det;
  Vec3 s = p0 - a;
  float u = dot(s, p) * inverse;
  if (u < 0 || u > 1) return false;
  Vec3 q = cross(s, e1);
  float v = dot(direction, q) * inverse;
  if (v < 0 || v > 1 || u + v > 1) return false;
  float t = dot(e2, q) * inverse;
  if (t < 0 || t > 1) return false;
  at = p0 + direction * t;
  return true;
}

// The radius is half the diagonal of the cross-section, so the capsule holds the whole box and
// bulges past its ends. Ties leave x first: equal x and y above z run along y, a cube along z.
void BoxCapsule(const float box[6], Vec3& p0, Vec3& p1, float& radius) {
  float ex = box[1] - box[0], ey = box[3] - box[2], ez = box[5] - box[4];
  Vec3 centre{(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
  p0 = p1 = centre;
  float e1, e2;
  if (ex > ey && ex > ez) {
    p0.x = box[0];
    p1.x = box[1];
    e1 = ey;
    e2 = ez;
  } else if (ey > ez) {
    p0.y = box[2];
    p1.y = box[3];
    e1 = ex;
    e2 = ez;
  } else {
    p0.z = box[4];
    p1.z = box[5];
    e1 = ex;
    e2 = ey;
  }
  radius = std::sqrt((e1 * e1 + e2 * e2) / 4);
}

}  // namespace shadow_geometry

// x, y, width, height in texels. The areas must not overlap and must stay inside the atlas: the
// second and fourth tiles end at 1664 across, the third at 1024 down.
const int ShadowRenderer::kTileViewports[kTiles][4] = {
    {0, 0, 1024, 1024}, {1024, 0, 640, 640}, {1024, 640, 384, 384}, {1408, 640, 256, 380}};
// Distances behind the nearest caster, each slice beginning where the one before ends. With a
// cascade scale of 0.2 they become 0-20, 20-50, 50-110 and 110-250.
const float ShadowRenderer::kTileSlices[kTiles][2] = {
    {0, 100}, {100, 250}, {250, 550}, {550, 1250}};

void ShadowRenderer::SetCamera(int newMode, const Mat44& view, float newFov, float newAspect,
                               float newNear, float newFar, const Vec3& light) {
  // Emptying the flag is enough: the first caster added overwrites the old numbers in casterBox.
  boxEmpty = 1;
  cameraView = view;
  fov = newFov;
  aspect = newAspect;
  zNear = newNear;
  zFar = newFar;
  lightDirection = light;
  mode = newMode;
  Mat44 inverse;
  gfxu::MatrixInverse(inverse, view);
  cameraPosition = {inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]};
  // The inverse view holds the camera's axes in its rows; in a right-handed view the third points
  // backwards, hence the signs.
  cameraForward = {-inverse.m[2][0], -inverse.m[2][1], -inverse.m[2][2]};
  cameraViewProjection = sliceViewProjection(zNear, zFar);
  shadow_geometry::FrustumPlanes(cameraViewProjection, planes);
  // A caster outside a plane can still throw its shadow in when the light travels inwards through
  // that plane. Such a plane moves out by 50 times the cosine between its normal and a unit light,
  // 30 units at 0.6; planes the light leaves through stay put.
  for (auto& p : planes) {
    p[3] += std::max(0.0f, p[0] * light.x + p[1] * light.y + p[2] * light.z) * kLightGrowth;
  }
}

Vec3 ShadowRenderer::cameraUp() const {
  Mat44 inverse;
  gfxu::MatrixInverse(inverse, cameraView);
  return {inverse.m[1][0], inverse.m[1][1], inverse.m[1][2]};
}

// A slice that would be empty or begin behind the eye is widened to the least extent.
Mat44 ShadowRenderer::sliceViewProjection(float sliceNear, float sliceFar) const {
  // The near distance is raised first, since the far one is measured from the result: 5 to 5
  // becomes 5 to 5.001.
  sliceNear = std::max(sliceNear, kMinExtent);
  sliceFar = std::max(sliceFar, sliceNear + kMinExtent);
  return gfxu::MatrixMultiply(cameraView,
                              gfxu::MatrixPerspectiveFovRH(fov, aspect, sliceNear, sliceFar));
}

void ShadowRenderer::addToCasterBox(const Vec3& lo, const Vec3& hi) {
  if (boxEmpty) {
    casterBox[0] = lo.x, casterBox[1] = hi.x;
    casterBox[2] = lo.y, casterBox[3] = hi.y;
    casterBox[4] = lo.z, casterBox[5] = hi.z;
    boxEmpty = 0;
    return;
  }
  casterBox[0] = std::min(casterBox[0], lo.x), casterBox[1] = std::max(casterBox[1], hi.x);
  casterBox[2] = std::min(casterBox[2], lo.y), casterBox[3] = std::max(casterBox[3], hi.y);
  casterBox[4] = std::min(casterBox[4], lo.z), casterBox[5] = std::max(casterBox[5], hi.z);
}

int ShadowRenderer::SphereCastsShadow(float x, float y, float z, float radius, int add) {
  Vec3 centre = Vec3{x, y, z} * kScriptToRenderer;
  float r = radius * kScriptToRenderer;
  for (const auto& p : planes) {
    // Only a sphere wholly beyond a single plane is turned away. One that lies outside near a
    // corner, but beyond no plane by itself, still counts as a caster.
    if (planeDistance(p, centre) < -r) return 1;
  }
  if (add) addToCasterBox(centre - Vec3{r, r, r}, centre + Vec3{r, r, r});
  return 0;
}

int ShadowRenderer::BoxCastsShadow(float minX, float minY, float minZ, float maxX, float maxY,
                                   float maxZ, int add) {
  const float k = kScriptToRenderer;
  const float box[6] = {minX * k, maxX * k, minY * k, maxY * k, minZ * k, maxZ * k};
  Vec3 p0, p1;
  float r;
  shadow_geometry::BoxCapsule(box, p0, p1, r);
  for (const auto& p : planes) {
    float s0 = planeDistance(p, p0) + r, s1 = planeDistance(p, p1) + r;
    if (s0 < 0 && s1 < 0) return 1;
    // The radius is already in s0 and s1, so this cuts the segment at the plane moved out by r:
    // with s0 = -2 and s1 = 6, p0 moves a quarter of the way. Their signs let at most one end move
    // per plane, and the later planes test what is left.
    if (s0 < 0 && s1 > 0) p0 = p0 + (p1 - p0) * (-s0 / (s1 - s0));
    if (s0 > 0 && s1 < 0) p1 = p0 + (p1 - p0) * (-s0 / (s1 - s0));
  }
  // The full box joins, not the part of the segment that survived the cutting.
  if (add) addToCasterBox({box[0], box[2], box[4]}, {box[1], box[3], box[5]});
  return 0;
}

// The slice's view-projection stays the current one, as the fits leave it.
int ShadowRenderer::VisibleCasterVolume(float sliceNear, float sliceFar) {
  // m refers to the member itself, so cameraViewProjection must not change until slicePlanes have
  // been taken from it.
  const Mat44& m = cameraViewProjection = sliceViewProjection(sliceNear, sliceFar);
  Mat44 inverse;
  gfxu::MatrixInverse(inverse, m);
  Vec3 frustum[8];
  for (int i = 0; i < 8; ++i) {
    // Numbered like boxCorner, so both solids can share kEdges and kTriangles.
    Vec3 clip{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f};
    float w = transformW(inverse, clip);
    frustum[i] = transformPoint(inverse, clip) * (w != 0 ? 1 / w : 0);
  }
  int n = 0;
  if (boxEmpty) {
    std::copy(frustum, frustum + 8, volumePoints);
    return 8;
  }
  float slicePlanes[6][4];
  shadow_geometry::FrustumPlanes(m, slicePlanes);
  Vec3 box[8];
  for (int i = 0; i < 8; ++i) box[i] = boxCorner(casterBox, i);
  // The corners of the common part of two convex solids are the corners of one inside the other,
  // plus the points where an edge of one pierces a face of the other. A box that misses the slice
  // yields none, and the count is 0.
  for (const Vec3& p : frustum) {
    if (strictlyInside(casterBox, p)) volumePoints[n++] = p;
  }
  for (const Vec3& p : box) {
    if (insidePlanes(slicePlanes, p)) volumePoints[n++] = p;
  }
  n += addCrossings(box, frustum, volumePoints + n);
  n += addCrossings(frustum, box, volumePoints + n);
  return n;
}

// Refills volumePoints and cameraViewProjection for the whole view range, so a caller must take
// its own volume afterwards. Without any point the answer is zFar.
float ShadowRenderer::NearestCasterDistance() {
  int n = VisibleCasterVolume(zNear, zFar);
  float nearest = zFar;
  for (int i = 0; i < n; ++i) {
    nearest = std::min(nearest, dot(volumePoints[i] - cameraPosition, cameraForward));
  }
  return std::max(nearest, zNear);
}

// A light along the view has no side from the camera's forward; its up is used then.
void ShadowRenderer::FitLightView() {
  // Needs nearestCasterDistance to be set already.
  int n = VisibleCasterVolume(nearestCasterDistance, nearestCasterDistance + kLightViewSlice);
  Vec3 up = cameraForward;
  // The cross product's length is the sine times the light's length, so this compares the sine
  // alone, whatever the light's length.
  if (length(cross(up, lightDirection)) < kMinPerspectiveSine * length(lightDirection)) {
    up = cameraUp();
  }
  // Looking against the light makes view z grow along its travel, so minimum z is the side nearest
  // the light.
  lightView = gfxu::MatrixLookAtRH(cameraPosition, cameraPosition - lightDirection, up);
  float best = 1e20f, bestAngle = 0;
  for (int i = 0; i * kRotationStep < kRotationLimit; ++i) {
    float angle = i * kRotationStep;
    Bounds b = lightBounds(gfxu::MatrixMultiply(lightView, gfxu::MatrixRotationZ(angle)), n);
    float area = (b.maxX - b.minX) * (b.maxY - b.minY);
    if (area < best) {
      best = area;
      bestAngle = angle;
    }
  }
  lightView = gfxu::MatrixMultiply(lightView, gfxu::MatrixRotationZ(bestAngle));
}

// Maps world y of the current volumePoints to 0..1: for heights 4 to 24 the scale is 0.05 and the
// offset -0.2, so 24 gives 1.2 - 0.2 = 1.
void ShadowRenderer::setHeightVector(int count) {
  Bounds b = shadow_geometry::PointBounds(volumePoints, count);
  float h = extent(b.minY, b.maxY);
  heightVector[0] = heightVector[2] = 0;
  heightVector[1] = 1 / h;
  heightVector[3] = -b.minY / h;
}

Bounds ShadowRenderer::lightBounds(const Mat44& m, int count) const {
  return boundsOf(count, [&](int i) { return transformPoint(m, volumePoints[i]); });
}

void ShadowRenderer::setPassRect(const Rect& r) {
  currentRect = r;
  inverseArea = 1 / (extent(r.minX, r.maxX) * extent(r.minY, r.maxY));
}

void ShadowRenderer::UniformFit(float depth, int border) {
  // The order matters: the light view needs the distance, and both steps overwrite volumePoints,
  // so the volume of the full depth is taken last.
  nearestCasterDistance = NearestCasterDistance();
  FitLightView();
  int n = VisibleCasterVolume(nearestCasterDistance, nearestCasterDistance + depth);
  setHeightVector(n);
  Bounds b = lightBounds(lightView, n);
  if (border) {
    float gx = (b.maxX - b.minX) * kBorderShare, gy = (b.maxY - b.minY) * kBorderShare;
    b.minX -= gx, b.maxX += gx;
    b.minY -= gy, b.maxY += gy;
  }
  b.minZ -= kPullBack;
  mapRect = {b.minX, b.minY, b.maxX, b.maxY};
  setPassRect(mapRect);
  depthRange = b.maxZ - b.minZ;
  // The receive tests measure in this view, against the rectangle set above.
  passLightView = lightView;
  shadowMatrix = gfxu::MatrixMultiply(lightView, orthographic(b));
}

void ShadowRenderer::PerspectiveFit() {
  float dn = std::max(NearestCasterDistance(), kMinExtent);
  nearestCasterDistance = dn;
  int n = VisibleCasterVolume(dn, dn + kPerspectiveDepth);
  setHeightVector(n);
  Vec3 sum{0, 0, 0};
  for (int i = 0; i < n; ++i) sum = sum + (volumePoints[i] - cameraPosition);
  Vec3 v = length(sum) > 0 ? gfxu::detail::normalised(sum) : cameraForward;
  Vec3 l = gfxu::detail::normalised(-lightDirection);
  float cosine = dot(l, v);
  float s = std::sqrt(std::max(0.0f, 1 - cosine * cosine));
  // This is the part of the view direction at right angles to the light, so y in the light view
  // runs away from the viewer and can serve as the axis of the warp.
  Vec3 up = gfxu::detail::normalised(cross(gfxu::detail::normalised(cross(l, v)), l));
  Mat44 view = gfxu::MatrixLookAtRH(cameraPosition, cameraPosition + l, up);
  Bounds b = lightBounds(view, n);
  // A light along the view has no warp, and a volume thinner than the least warp
  // depth would lose its precision to it.
  if (s < kMinPerspectiveSine || b.maxY - b.minY < kMinWarpDepth) {
    UniformFit(kPerspectiveDepth, 0);
    return;
  }
  // The receive tests and depthRange keep to this unwarped view; lightView itself is replaced
  // below by one with a moved eye.
  lightView = view;
  setPassRect({b.minX, b.minY, b.maxX, b.maxY});
  depthRange = b.maxZ - b.minZ;
  passLightView = lightView;

  // The smaller the sine, the larger zn and the weaker the warp. With dn = 10, s = 1 and d = 30, z
  // is 10, zn is 10 + sqrt(10 * 40) = 30 and zf is 60.
  float d = b.maxY - b.minY, z = dn / s;
  float zn = (z + std::sqrt(z * (d * s + z))) / s, zf = d + zn;
  // From this eye the volume's near edge lies at y = zn - dn. As zn is at least 2 * dn, y stays
  // positive for the whole volume and can be divided by.
  Vec3 eye = cameraPosition + up * (dn - zn + b.minY);
  lightView = gfxu::MatrixLookAtRH(eye, eye + l, up);
  Mat44 perspective;
  perspective.zero();
  perspective.m[0][0] = 1;
  perspective.m[1][1] = zf / (zn - zf);
  // w becomes y, so x and z shrink with distance from the viewer and near casters get more of the
  // map.
  perspective.m[1][3] = 1;
  perspective.m[2][2] = 1;
  perspective.m[3][1] = zn * zf / (zn - zf);
  Mat44 m = gfxu::MatrixMultiply(lightView, perspective);
  // lightBounds does not divide by w, so the warped points are bounded here.
  Bounds pb = boundsOf(n, [&](int i) {
    const Vec3& p = volumePoints[i];
    return transformPoint(m, p) * (1 / transformW(m, p));
  });
  pb.minZ -= kPerspectivePullBack;
  shadowMatrix =
      gfxu::MatrixMultiply(lightView, gfxu::MatrixMultiply(perspective, orthographic(pb)));
}

int ShadowRenderer::CascadeTile(int k, Mat44& projection) {
  const float* slice = kTileSlices[k];
  int n = VisibleCasterVolume(nearestCasterDistance + slice[0] * cascadeScale,
                              nearestCasterDistance + slice[1] * cascadeScale);
  if (n == 0) {
    // If a finer tile was drawn, currentRect keeps that tile's area and the next tile takes it
    // over as previousRect.
    tileUsed[k] = 0;
    // Without a finer tile drawn, no coarser one may leave its objects to one.
    if (std::none_of(tileUsed, tileUsed + k, [](int32_t used) { return used != 0; })) {
      currentRect = {kEmpty, kEmpty, -kEmpty, -kEmpty};
    }
    return 0;
  }
  tileUsed[k] = 1;
  Bounds b = lightBounds(lightView, n);
  // Must come before setPassRect overwrites currentRect. Tiles therefore have to be built in
  // rising order, after UniformFit has set the map.
  previousRect = currentRect;
  setPassRect({b.minX, b.minY, b.maxX, b.maxY});

  // Rounds outwards to whole cells, then maps to -1..1. On a map from 0 to 130, the range 32.5 to
  // 64.2 becomes cells 32 to 65, that is about -0.508 to 0.
  auto cells = [](float lo, float hi, float mapLo, float mapHi, float& outLo, float& outHi) {
    float scale = kMapCells / extent(mapLo, mapHi);
    outLo = std::clamp(std::floor((lo - mapLo) * scale) / kMapCells * 2 - 1, -1.0f, 1.0f);
    outHi = std::clamp(std::ceil((hi - mapLo) * scale) / kMapCells * 2 - 1, -1.0f, 1.0f);
  };
  cells(b.minX, b.maxX, mapRect.minX, mapRect.maxX, tileMinX[k], tileMaxX[k]);
  cells(b.minY, b.maxY, mapRect.minY, mapRect.maxY, tileMinY[k], tileMaxY[k]);
  float w = extent(tileMinX[k], tileMaxX[k]), h = extent(tileMinY[k], tileMaxY[k]);

  const int* v = kTileViewports[k];
  // The viewport's share of the atlas over the tile's share of the map: 640 texels for half the
  // map give 0.385 / 0.5 = 0.769.
  float scaleU = (float(v[2]) / kAtlasWidth) / (w / 2);
  float scaleV = (float(v[3]) / kAtlasHeight) / (h / 2);
  float* mapping = tileMapping[k];
  mapping[0] = scaleU;
  mapping[1] = scaleV;
  // Texture v runs down while map y runs up, so the tile's minimum y belongs to the viewport's
  // bottom edge, v[1] + v[3].
  mapping[2] = float(v[1] + v[3]) / kAtlasHeight - scaleV * (1 - (tileMinY[k] + 1) / 2) +
               0.5f / kAtlasHeight;
  mapping[3] = float(v[0]) / kAtlasWidth - scaleU * (tileMinX[k] + 1) / 2 + 0.5f / kAtlasWidth;

  // Stretches the tile's rectangle over the whole viewport and leaves depth alone: for 0 to 0.5
  // the scale is 4 and the offset -1, giving -1 to 1.
  Mat44 t = gfxu::MatrixIdentity();
  t.m[0][0] = 2 / w;
  t.m[3][0] = -(tileMaxX[k] + tileMinX[k]) / w;
  t.m[1][1] = 2 / h;
  t.m[3][1] = -(tileMinY[k] + tileMaxY[k]) / h;
  projection = gfxu::MatrixMultiply(shadowMatrix, t);
  return 1;
}

int ShadowRenderer::SphereReceivesShadow(float x, float y, float z, float radius) const {
  Vec3 c = transformPoint(passLightView, Vec3{x, y, z} * kScriptToRenderer);
  float r = radius * kScriptToRenderer;
  // The point of the rectangle nearest to the disc's centre; the disc misses the pass when that
  // point is farther away than r.
  float nx = std::min(std::max(c.x, currentRect.minX), currentRect.maxX);
  float ny = std::min(std::max(c.y, currentRect.minY), currentRect.maxY);
  if ((nx - c.x) * (nx - c.x) + (ny - c.y) * (ny - c.y) > r * r) return 0;
  // In pass 0 previousRect does not come from a finer tile, so it must not be asked.
  if (passIndex > 0 && insideShrunk(previousRect, c.x, c.y, r)) return 0;
  return kMinCoveredShare < r * r * kPi * inverseArea;
}

int ShadowRenderer::BoxReceivesShadow(float minX, float minY, float minZ, float maxX, float maxY,
                                      float maxZ) const {
  const float k = kScriptToRenderer;
  const float box[6] = {minX * k, maxX * k, minY * k, maxY * k, minZ * k, maxZ * k};
  Vec3 p0, p1;
  float r;
  shadow_geometry::BoxCapsule(box, p0, p1, r);
  // Taken in space, not in the map, so a capsule seen end on still counts with its full length
  // below.
  float segment = length(p1 - p0);
  Vec3 a = transformPoint(passLightView, p0), b = transformPoint(passLightView, p1);
  // The shrunk rectangle is convex, so with both ends inside it the whole capsule is.
  if (passIndex > 0 && insideShrunk(previousRect, a.x, a.y, r) &&
      insideShrunk(previousRect, b.x, b.y, r)) {
    return 0;
  }
  const Rect& cr = currentRect;
  if ((a.x < cr.minX - r && b.x < cr.minX - r) || (a.x > cr.maxX + r && b.x > cr.maxX + r) ||
      (a.y < cr.minY - r && b.y < cr.minY - r) || (a.y > cr.maxY + r && b.y > cr.maxY + r)) {
    return 0;
  }
  float dx = b.x - a.x, dy = b.y - a.y, projected = std::sqrt(dx * dx + dy * dy);
  // A capsule seen end on has no line to test. Otherwise the ends may lie beyond different sides
  // while the line still passes the rectangle by; that is so when the four corners are on one side
  // of it, farther away than r.
  if (projected > 0) {
    const float corners[4][2] = {
        {cr.minX, cr.minY}, {cr.maxX, cr.minY}, {cr.minX, cr.maxY}, {cr.maxX, cr.maxY}};
    int classes[4];
    for (int i = 0; i < 4; ++i) {
      float s = ((corners[i][0] - a.x) * -dy + (corners[i][1] - a.y) * dx) / projected;
      classes[i] = s < -r ? -1 : (s > r ? 1 : 0);
    }
    if (classes[0] != 0 &&
        std::all_of(classes, classes + 4, [&](int c) { return c == classes[0]; })) {
      return 0;
    }
  }
  // The capsule's area is taken as 2 * r by its length, without the round ends: in a pass of 1000
  // x 1000 a length of 30 with radius 5 gives 300, above the least area of about 244.
  return kMinCoveredShare < 2 * r * segment * inverseArea;
}
