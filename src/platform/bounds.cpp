/*
 * Grows a bounding volume in place until it encloses another shape. add picks addSphere or addBox
 * by the other volume's kind, and a box added to a sphere goes on to addSphere as the sphere
 * around its corners.
 */
#include "platform/bounds.h"

#include <algorithm>

namespace {

// The box spanning both boxes' corners, per axis.
void spanBoxes(Vec3& centre, Vec3& extent, const Vec3& c, const Vec3& e) {
  Vec3 lo = {std::min(centre.x - extent.x, c.x - e.x), std::min(centre.y - extent.y, c.y - e.y),
             std::min(centre.z - extent.z, c.z - e.z)};
  Vec3 hi = {std::max(centre.x + extent.x, c.x + e.x), std::max(centre.y + extent.y, c.y + e.y),
             std::max(centre.z + extent.z, c.z + e.z)};
  centre = (lo + hi) * 0.5f;
  extent = hi - centre;
}

}  // namespace

void BoundingVolume::addSphere(const Vec3& p, float s) {
  if (kind == Box) {
    spanBoxes(centre, extent, p, {s, s, s});
    return;
  }
  if (kind != Sphere) return;
  float r = radius();
  float d2 = lengthSq(centre - p);
  // Equality counts as holding, so equal concentric spheres skip the division by d.
  if (d2 > (r - s) * (r - s)) {
    // Neither sphere holds the other: the new one touches both far sides.
    float d = std::sqrt(d2);
    float grown = (r + s + d) / 2.0f;
    // For unit spheres 4 apart, grown is 3 and the centre lies (3 - 1) / 4, or half, of the way
    // from p.
    setCentreExtent(p + (centre - p) * ((grown - s) / d), grown);
  } else if (s > r) {
    setCentreExtent(p, s);
  }
}

void BoundingVolume::addBox(const Vec3& c, const Vec3& halfExtents) {
  if (kind == Box)
    spanBoxes(centre, extent, c, halfExtents);
  else if (kind == Sphere)
    addSphere(c, length(halfExtents));
}

void BoundingVolume::add(const BoundingVolume& other) {
  switch (other.kind) {
    case Sphere: addSphere(other.centre, other.radius()); break;
    case Box: addBox(other.centre, other.extent); break;
    default: kind = Everything; break;
  }
}
