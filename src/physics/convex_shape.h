#pragma once
#include <cstdint>
#include <vector>

#include "physics/ode_ext.h"
#include "platform/math.h"

// A convex point shape: a geom of the collision bridge (class 8) in a collision space,
// whose surface is the convex hull of its points. Unless static it rides on a body of
// its world whose mass is the points' weights, each weight a point mass at its point.
// Destroyed by its owner.
class ConvexShape {
public:
  static constexpr uint32_t kStatic = 1;

  // points: count x (x, y, z, unused) in the shape's frame; weights: count point
  // masses. A static shape (flag kStatic), or one whose weights add up to no mass,
  // has no body.
  ConvexShape(ode_ext::WorldRef world, ode_ext::SpaceRef space, const Vec3& position, const Mat34& rotation,
              const float* points, int count, const float* weights, uint32_t flags);
  ~ConvexShape();
  ConvexShape(const ConvexShape&) = delete;
  ConvexShape& operator=(const ConvexShape&) = delete;

  // A static shape keeps its pose and collides as a static geom; leaving static gives
  // it its body again.
  void setStatic(bool on);
  // New points (and weights): the hull and the mass are made again.
  void setPoints(const float* points, int count, const float* weights);
  // The hull: four floats a vertex (x, y, z, 0), an index triple a triangle. Answers
  // the triangle count; 0 without a hull.
  int getTriangles(std::vector<float>& vertices, std::vector<int>& indices) const;

  ode_ext::GeomRef geom() const { return geom_; }
  ode_ext::BodyRef body() const { return body_; }
  bool isStatic() const { return flags_ & kStatic; }

private:
  void fitBody();

  ode_ext::WorldRef world_;
  ode_ext::GeomRef geom_;
  ode_ext::BodyRef body_;
  ode_ext::Mass mass_;
  uint32_t flags_;
};
