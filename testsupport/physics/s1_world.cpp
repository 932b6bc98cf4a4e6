/*
 * Runs the S1 layout through the game's physics world instead of the bare layer. Each entry
 * becomes a type with a mass from the shared density and a node under the ground's top node, added
 * in layout order, which is also the order of the hash.
 */
#include "testsupport/physics/s1_world.h"

#include "physics/physics_node.h"

namespace crvn::test {

using namespace ode_ext;

namespace {

// Box and capsule lengths are halved for CreateType, so a 0.8 box side is passed as 0.4. A
// capsule's half length goes before its radius, the reverse of S1Body.
PhysicsType* typeOf(PhysicsWorld& w, const S1Body& b) {
  switch (b.kind) {
    case S1Kind::Sphere:
      return w.CreateType(float(sphereMass(kS1Density, b.size[0]).mass), kShapeSphere, float(b.size[0]), 0, 0,
                          nullptr);
    case S1Kind::Box:
      return w.CreateType(float(boxMass(kS1Density, b.size[0], b.size[1], b.size[2]).mass), kShapeBox,
                          float(b.size[0] / 2), float(b.size[1] / 2), float(b.size[2] / 2), nullptr);
    case S1Kind::Capsule:
      return w.CreateType(float(capsuleMass(kS1Density, 3, b.size[0], b.size[1]).mass), kShapeCapsule,
                          float(b.size[1] / 2), float(b.size[0]), 0, nullptr);
  }
  return nullptr;
}

Mat34 rotationOf(const double q[4]) {
  const Rotation r = toRotation({q[0], q[1], q[2], q[3]});
  Mat34 m = Mat34::identity();
  for (int i = 0; i < 3; ++i) {
    // The rotation is stored in rows of four, hence the stride; the fourth entry is skipped, and
    // the identity supplies the rest of the matrix.
    for (int j = 0; j < 3; ++j) m.m[i][j] = float(r[4 * i + j]);
  }
  return m;
}

}  // namespace

S1WorldScene::S1WorldScene(const std::vector<S1Body>& layout, bool autoDisable)
    : GroundScene(autoDisable, 0.5, 64) {
  addMesh(s1Ground());
  for (const S1Body& b : layout) {
    const Mat34 rot = rotationOf(b.rotation);
    addNode(typeOf(ground(), b), Vec3{float(b.position[0]), float(b.position[1]), float(b.position[2])}, &rot);
  }
}

void S1WorldScene::step() { GroundScene::step(float(kS1Step)); }

}  // namespace crvn::test
