#pragma once
#include <cstdint>

#include "platform/math.h"

// The engine's one bounding shape and the region tests the renderer, the physics
// and the game world classify with. Every test answers one result bit; a volume
// of kind Everything is unbounded and answers 0 to each of them.

// The volume lies wholly outside the other shape (for a plane: wholly on the side
// its normal points to).
constexpr int kBoundsOutside = 1;
constexpr int kBoundsIntersects = 2;
// The volume lies wholly inside the other shape (for a plane: wholly behind it).
constexpr int kBoundsInside = 4;
constexpr int kBoundsContains = 8;
// classify's answer when either side is unbounded.
constexpr int kBoundsUnbounded = kBoundsIntersects | kBoundsInside | kBoundsContains;

// A point p is on the positive side when a px + b py + c pz - d > 0.
struct Plane {
  float a, b, c, d;

  float valueAt(const Vec3& p) const { return a * p.x + b * p.y + c * p.z - d; }
};

struct BoundingVolume {
  enum Kind : int32_t { Sphere = 0, Box = 1, Everything = 2 };

  Kind kind = Sphere;
  Vec3 centre = {0.0f, 0.0f, 0.0f};
  // Half extents of a box; a sphere keeps its radius in all three.
  Vec3 extent = {0.0f, 0.0f, 0.0f};

  float radius() const { return extent.x; }

  void setBox(const Vec3& c, const Vec3& halfExtents) {
    kind = Box;
    centre = c;
    extent = halfExtents;
  }
  // A sphere of that radius.
  void setCentreExtent(const Vec3& c, float value) {
    kind = Sphere;
    centre = c;
    extent = {value, value, value};
  }
  // Writes the centre; answers the sphere's radius, the length of the box's half
  // extents, or 0 when unbounded.
  float centerRadius(Vec3& outCentre) const {
    outCentre = centre;
    switch (kind) {
      case Sphere: return radius();
      case Box: return length(extent);
      default: return 0.0f;
    }
  }
  void get(Vec3& outCentre, Vec3& outExtent) const {
    outCentre = centre;
    outExtent = extent;
  }

  // Grow the volume to enclose the shape; an unbounded volume never changes.
  void addSphere(const Vec3& c, float r);
  void addBox(const Vec3& c, const Vec3& halfExtents);
  void add(const BoundingVolume& other);

  int testSphere(const Vec3& p, float s) const {
    if (kind == Sphere) {
      float d2 = lengthSq(centre - p);
      float r = radius();
      if (d2 > (r + s) * (r + s)) return kBoundsOutside;
      if (d2 < (r - s) * (r - s)) return s > r ? kBoundsInside : kBoundsContains;
      return kBoundsIntersects;
    }
    if (kind == Box) {
      Vec3 d = absDistance(p);
      if (d.x > s + extent.x || d.y > s + extent.y || d.z > s + extent.z) return kBoundsOutside;
      if (d.x < extent.x - s && d.y < extent.y - s && d.z < extent.z - s) return kBoundsContains;
      if (s * s > farCornerSq(d, extent)) return kBoundsInside;
      return kBoundsIntersects;
    }
    return 0;
  }

  int testBox(const Vec3& p, const Vec3& e) const {
    if (kind == Box) {
      Vec3 d = absDistance(p);
      if (d.x > extent.x + e.x || d.y > extent.y + e.y || d.z > extent.z + e.z) return kBoundsOutside;
      if (d.x < e.x - extent.x && d.y < e.y - extent.y && d.z < e.z - extent.z) return kBoundsInside;
      if (d.x < extent.x - e.x && d.y < extent.y - e.y && d.z < extent.z - e.z) return kBoundsContains;
      return kBoundsIntersects;
    }
    if (kind == Sphere) {
      Vec3 d = absDistance(p);
      float r = radius();
      if (d.x > r + e.x || d.y > r + e.y || d.z > r + e.z) return kBoundsOutside;
      if (d.x < e.x - r && d.y < e.y - r && d.z < e.z - r) return kBoundsInside;
      if (r * r > farCornerSq(d, e)) return kBoundsContains;
      return kBoundsIntersects;
    }
    return 0;
  }

  int testPlane(const Plane& plane) const {
    if (kind == Sphere) {
      float t = plane.valueAt(centre);
      if (t > radius()) return kBoundsOutside;
      if (t < -radius()) return kBoundsInside;
      return kBoundsIntersects;
    }
    if (kind == Box) {
      // The half extents turned towards the normal: centre - h is the corner
      // furthest behind the plane, centre + h the one furthest in front.
      Vec3 h = {plane.a < 0.0f ? -extent.x : extent.x, plane.b < 0.0f ? -extent.y : extent.y,
                plane.c < 0.0f ? -extent.z : extent.z};
      if (plane.valueAt(centre - h) > 0.0f) return kBoundsOutside;
      if (plane.valueAt(centre + h) < 0.0f) return kBoundsInside;
      return kBoundsIntersects;
    }
    return 0;
  }

  // This volume against another bounded one; kBoundsUnbounded when either is not.
  int classify(const BoundingVolume& other) const {
    if (kind == Everything || other.kind == Everything) return kBoundsUnbounded;
    switch (other.kind) {
      case Sphere: return testSphere(other.centre, other.radius());
      case Box: return testBox(other.centre, other.extent);
      default: return 0;
    }
  }

private:
  Vec3 absDistance(const Vec3& p) const {
    return {std::fabs(centre.x - p.x), std::fabs(centre.y - p.y), std::fabs(centre.z - p.z)};
  }
  // Squared distance from the other shape's centre to the far corner of a box
  // whose centre is d away per axis: the box lies in a sphere exactly when this
  // is below the sphere's squared radius.
  static float farCornerSq(const Vec3& d, const Vec3& halfExtents) {
    return lengthSq(d + halfExtents);
  }
};

static_assert(sizeof(BoundingVolume) == 28);

// The shape a render camera tests volumes against: a sphere, or up to six planes
// bounding a convex region (the view frustum).
struct RegionProbe {
  enum Kind : int32_t { Sphere = 0, Planes = 3 };
  static constexpr int kMaxPlanes = 6;

  Kind kind = Sphere;
  int32_t planeCount = 0;
  Plane planes[kMaxPlanes] = {};
  Vec3 centre = {0.0f, 0.0f, 0.0f};
  float radius = 0.0f;

  void setSphere(const Vec3& c, float r) {
    kind = Sphere;
    centre = c;
    radius = r;
  }
  // Takes the first count planes, at most six.
  void setPlanes(int count, const Plane* source) {
    kind = Planes;
    planeCount = count < 0 ? 0 : count > kMaxPlanes ? kMaxPlanes : count;
    for (int i = 0; i < planeCount; i++) planes[i] = source[i];
  }
};
