#pragma once
// Scene S1: mixed boxes, spheres and capsules dropped on a 64 x 64-quad trimesh,
// through the physics layer. The benchmark builds the same layout on plain ODE.
#include <array>
#include <cstdint>
#include <vector>

#include "physics/ode_ext.h"
#include "testsupport/physics/meshes.h"

namespace crvn::test {

enum class S1Kind { Sphere, Box, Capsule };
struct S1Body {
  S1Kind kind;
  double size[3];  // sphere radius; box lengths; capsule radius and length
  double position[3];
  double rotation[4];  // w, x, y, z
};
// The same layout for the same count, from a fixed generator.
std::vector<S1Body> s1Layout(int count);
GeneratedMesh s1Ground();  // 8192 triangles
constexpr double kS1Step = 0.02;
constexpr double kS1Density = 500;
constexpr double kS1Friction = 0.8;
// Contact points asked of a pair, by engine class (7: a triangle mesh).
int s1ContactLimit(int classA, int classB);

// FNV-1a over 64-bit words.
class Fnv1a {
public:
  void add(double d);
  uint64_t value() const { return h_; }

private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

// Every body's position, quaternion and velocities, bit for bit.
uint64_t hashBodies(const std::vector<ode_ext::BodyRef>& bodies);

class S1LayerScene {
public:
  S1LayerScene(const std::vector<S1Body>& layout, bool autoDisable);
  ~S1LayerScene();
  S1LayerScene(const S1LayerScene&) = delete;
  S1LayerScene& operator=(const S1LayerScene&) = delete;

  // World step, space collision with the per-geom pass, contact-joint pass.
  void step();
  // Every body's position, quaternion and velocities, bit for bit.
  uint64_t hash() const;
  // Each body's one geom, in layout order.
  const std::vector<ode_ext::GeomRef>& geoms() const { return geoms_; }
  const std::vector<ode_ext::BodyRef>& bodies() const { return bodies_; }
  long contacts = 0;     // made, over all steps
  long jointsUsed = 0;   // contact joints the steps used

private:
  static void nearCallback(void* user, ode_ext::GeomRef a, ode_ext::GeomRef b);
  static void perGeom(void* user, ode_ext::GeomRef g);
  static void usedHook(void* user, ode_ext::JointRef j);

  ode_ext::WorldRef world_;
  ode_ext::SpaceRef space_;
  ode_ext::MeshRef mesh_;
  std::vector<ode_ext::BodyRef> bodies_;
  std::vector<ode_ext::GeomRef> geoms_;
  std::array<ode_ext::ContactRecord, 25> records_;  // one pair's contacts, reused
  long visited_ = 0;
};

}  // namespace crvn::test
