#pragma once
#include <cstdint>

#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class VertexData;
struct GenericVertex;

// Collision damage: a free-form deformation by a cubic Bezier lattice of 4 x 4 x 4
// control points laid around the impact point, whose eight inner points are pushed
// along the impact direction (mode 0), or a shift of the points by a fall-off weight
// (mode 1); any other mode changes nothing. Only points inside the sphere inscribed in
// the lattice cube are touched. Built on the stack for one deformation.
class LatticeDeformer {
public:
  static constexpr float kMeshScale = 10.0f;  // renderer units per script unit
  static constexpr float kPointScale = 1.0f;
  static constexpr float kWrittenWeight = 0.01f;

  void setup(const Vec3& impact, float radius, const Vec3& direction, int32_t mode, float scale);
  // The lattice coordinates and weight of q; false when q is not affected.
  bool affected(const Vec3& q, Vec3& uvw, float& weight) const;
  // The lattice mapping at lattice coordinates.
  Vec3 evaluate(const Vec3& uvw) const;

  // A single point (and the frame's first two columns, when given), in script units:
  // the weight in mode 1, 1 in mode 0 when the point was affected, else 0.
  static float deformPoint(Vec3& point, Mat34* frame, const Vec3& impact, float radius, const Vec3& direction,
                           int32_t mode);
  // A mesh vertex and its normal (a unit normal stays unit, a zero one zero); the same
  // answer as deformPoint. `weight`, when given, receives the fall-off weight.
  float deformVertex(Vec3& normal, Vec3& position, float* weight = nullptr) const;
  // Every affected vertex of every mesh of the render instance; the vertices changed.
  static int32_t deformMesh(const res::ResRef& target, const Vec3& impact, float radius, const Vec3& direction,
                            int32_t mode, int32_t tintColours);
  // The vertices of the render instance's meshes that lie inside the sphere.
  static int32_t countAffected(const res::ResRef& target, const Vec3& impact, float radius, const Vec3& direction,
                               int32_t mode);

  Vec3 controlPoints[64];
  Vec3 boxMin{0, 0, 0};
  Vec3 boxMax{0, 0, 0};
  Vec3 invSize{0, 0, 0};
  Vec3 offset{0, 0, 0};
  int32_t mode = 0;

private:
  // The point moved as the mode says, given the weight of the point it goes with.
  Vec3 moved(const Vec3& q, float weight) const;
  int32_t deformPart(VertexData& data, bool tintColours) const;
  bool inBox(const Vec3& q) const;
  // The vertex read at the index, deformed and written back when its result exceeds
  // kWrittenWeight.
  bool deformStored(VertexData& data, int32_t index, GenericVertex& vertex, bool grid, bool tintColours) const;

  // False for a lattice of zero, negative or not finite size, which affects nothing.
  bool usable_ = false;
};

// A mesh deformation waiting in the game world's queue (one runs per frame).
struct DeformationJob : IntrusiveListNode {
  res::ResRef target;  // a render instance
  Vec3 impactPoint{0, 0, 0};
  float radius = 0;
  Vec3 direction{0, 0, 0};
  int32_t mode = 0;
  int32_t tintColours = 0;
};
