/*
 * Starts the layer and resets its random seed before a test and shuts the layer down after it,
 * with small builders and tolerance comparisons for the tests to share.
 */
#pragma once
#include <gtest/gtest.h>

#include "physics/ode_ext.h"
#include "platform/messages.h"
#include "testsupport/physics/meshes.h"
#include "testsupport/test_support.h"

namespace ode_ext::testing {

// A fresh layer for every test, with ODE's random seed reset.
class LayerTest : public ::testing::Test {
public:
  void SetUp() override {
    startLayer();
    resetRandomSeed();
  }
  void TearDown() override { shutdownLayer(); }

  static WorldRef zeroGravityWorld() {
    WorldParams p;
    return createWorld(p);
  }
  static BodyRef boxBody(WorldRef w, const Vector& at, double size = 1) {
    BodyRef b = createBody(w);
    setMass(b, boxMass(1, size, size, size));
    setPosition(b, at);
    return b;
  }
  static MeshRef mesh(const crvn::test::GeneratedMesh& m) {
    return createMesh(m.vertices, m.indices, m.surfaces);
  }
};

inline void expectNear(const Vector& a, const Vector& b, double tol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

inline void expectSamePose(const Pose& a, const Pose& b, double tol) {
  expectNear(a.position, b.position, tol);
  // q and -q are the same rotation.
  double s = a.rotation[0] * b.rotation[0] + a.rotation[1] * b.rotation[1] +
             a.rotation[2] * b.rotation[2] + a.rotation[3] * b.rotation[3];
  // The sign of the dot product picks the nearer form of b: (1, 0, 0, 0) against (-1, 0, 0, 0)
  // gives s = -1, so b is negated and the two match.
  double sign = s < 0 ? -1 : 1;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.rotation[i], sign * b.rotation[i], tol) << "q" << i;
}

// Scalar part first. The axis may have any length but zero, since s divides by it: (0, 2, 0) with
// angle pi gives n = 2, s = 0.5 and about (0, 0, 1, 0).
inline Quaternion axisAngle(const Vector& axis, double angle) {
  double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  double s = std::sin(angle / 2) / n;
  return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

}  // namespace ode_ext::testing
