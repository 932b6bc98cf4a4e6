/*
 * Keeps a hull geom and, when wanted, a body that carries it. The constructor and setPoints turn
 * the raw floats into points and a mass, and fitBody then makes, updates or removes the body to
 * match. The pose lives in the geom while there is no body, so each switch hands it across.
 */
#include "physics/convex_shape.h"

#include <cmath>

namespace {

using ode_ext::Vector;

std::vector<Vector> pointsOf(const float* p, int count) {
  std::vector<Vector> out;
  for (int i = 0; p && i < count; ++i) out.push_back({p[4 * i], p[4 * i + 1], p[4 * i + 2]});
  return out;
}

// Point masses about the shape's origin.
ode_ext::Mass pointMass(const std::vector<Vector>& points, const float* weights) {
  ode_ext::Mass m;
  for (size_t i = 0; weights && i < points.size(); ++i) {
    const double w = weights[i];
    // A NaN weight let through would spoil the whole sum, so such points add no mass but still
    // shape the hull.
    if (!std::isfinite(w) || w <= 0) continue;
    const Vector& r = points[i];
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    m.mass += w;
    for (int a = 0; a < 3; ++a) {
      // A weight of 2 at (1, 0, 0) adds 0 about x and 2 about y and z.
      for (int b = 0; b < 3; ++b) m.inertia[3 * a + b] += w * ((a == b ? r2 : 0) - r[a] * r[b]);
    }
  }
  return m;
}

}  // namespace

ConvexShape::ConvexShape(ode_ext::WorldRef world, ode_ext::SpaceRef space, const Vec3& position,
                         const Mat34& rotation, const float* points, int count, const float* weights, uint32_t flags)
    : world_(world), flags_(flags) {
  const std::vector<Vector> p = pointsOf(points, count);
  mass_ = pointMass(p, weights);
  geom_ = ode_ext::createConvexBridge(space, p);
  Quat q;
  q.fromMat34(rotation);
  ode_ext::setGeomPose(geom_, {{position.x, position.y, position.z}, {q.w, q.x, q.y, q.z}});
  fitBody();
}

ConvexShape::~ConvexShape() {
  // The geom goes first, while the body it refers to still exists.
  ode_ext::destroyGeom(geom_);
  ode_ext::destroyBody(body_);
}

void ConvexShape::setStatic(bool on) {
  flags_ = on ? flags_ | kStatic : flags_ & ~kStatic;
  fitBody();
}

void ConvexShape::setPoints(const float* points, int count, const float* weights) {
  const std::vector<Vector> p = pointsOf(points, count);
  mass_ = pointMass(p, weights);
  ode_ext::setConvexPoints(geom_, p);
  fitBody();
}

int ConvexShape::getTriangles(std::vector<float>& vertices, std::vector<int>& indices) const {
  return ode_ext::convexTriangles(geom_, vertices, indices);
}

// A body at the geom's pose while the shape is not static and has mass; none else.
void ConvexShape::fitBody() {
  const bool wanted = !isStatic() && mass_.mass > 0;
  if (!wanted) {
    if (body_) {
      // The pose is read while the geom still follows the body, and written back once it stands
      // alone.
      const ode_ext::Pose pose = ode_ext::geomPose(geom_);
      ode_ext::setGeomBody(geom_, {});
      ode_ext::destroyBody(body_);
      body_ = {};
      ode_ext::setGeomPose(geom_, pose);
    }
    return;
  }
  if (!body_) {
    const ode_ext::Pose pose = ode_ext::geomPose(geom_);
    body_ = ode_ext::createBody(world_);
    ode_ext::setPosition(body_, pose.position);
    ode_ext::setQuaternion(body_, pose.rotation);
    ode_ext::setGeomBody(geom_, body_);
  }
  // An existing body gets the mass too, so setPoints takes effect without a new body.
  ode_ext::setMass(body_, mass_);
}
