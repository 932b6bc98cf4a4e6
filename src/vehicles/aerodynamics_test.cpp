/*
 * Checks each force law against figures worked by hand, then the handling of the body link. The
 * bodies are unrotated, so body frame and world agree, and the scene sets the air density to 1,
 * which drops it out of the sums. A test sets a velocity, calls computeAeroForce once and reads
 * the force gathered on the body.
 */
#include "vehicles/aerodynamics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "testsupport/physics/ground_scene.h"
#include "vehicles/vehicle_settings.h"

namespace {

// One free box body, no rotation, at the origin.
class AeroScene : public crvn::test::GroundScene {
public:
  AeroScene() : GroundScene(false, 4, 64) {
    body = add({0, 0, 0});
    vehicleSettings().airDensity = 1;
  }
  PhysicsNode* add(const Vec3& at) {
    return addNode(PhysicsWorld::instance().CreateType(100, kShapeBox, 1, 1, 1, nullptr), at, nullptr);
  }
  PhysicsNode* body = nullptr;
};

// One wing, one velocity and the expected outcome; c1 goes into the first coefficient, and answer
// is the return value, which only a flat plate makes non-zero.
struct AeroCase {
  const char* name;
  int32_t kind;
  Vec3 normal;
  float area, c1;
  Vec3 velocity;
  Vec3 force;      // world
  Vec3 torque;     // about the body origin
  float answer;
};

void expectNear(const Vec3& got, const Vec3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

TEST(Aerodynamics, LawsByKind) {
  // A speed of 10 split evenly between normal and surface. At 45 degrees, beyond the 30 of full
  // stall, the lift term is gone and only the normal term stays: 50 x -1 = -50.
  const float s45 = 10 * std::sqrt(0.5f);
  // Body drag at speed 20 is -0.05 x 20 = -1, and its arm of 0.1 along z makes the torque of -0.1
  // about y. Surface friction drops the 4 along the normal and keeps -3. At zero incidence the
  // lift is 10 squared x 2 = 200.
  const AeroCase cases[] = {
      {"flat plate facing the flow", 4, {0, 1, 0}, -1, -0.2f, {0, 10, 0}, {0, -100, 0}, {}, 100},
      {"flat plate seen from behind", 4, {0, 1, 0}, -1, -0.2f, {0, -10, 0}, {0, 20, 0}, {}, 20},
      {"body drag opposes the motion behind the origin", 1, {0, 1, 0}, -1, 0, {20, 0, 0}, {-1, 0, 0}, {0, -0.1f, 0}, 0},
      {"point drag", 2, {0, 1, 0}, -0.5f, 0, {0, 0, 4}, {0, 0, -2}, {}, 0},
      {"surface friction keeps the flow along the surface", 3, {0, 1, 0}, -1, 0, {3, 4, 0}, {-3, 0, 0}, {}, 0},
      {"lifting surface at zero incidence lifts", 5, {0, 1, 0}, -1, 2, {10, 0, 0}, {0, 200, 0}, {}, 0},
      {"lifting surface at 45 degrees has stalled", 5, {0, 1, 0}, -1, 2, {s45, s45, 0}, {0, -50, 0}, {}, 0},
      {"an unknown kind adds nothing", 6, {0, 1, 0}, -1, 2, {10, 10, 10}, {}, {}, 0},
      {"the kind's high bits are flags", 0x10004, {0, 1, 0}, -1, -0.2f, {0, 10, 0}, {0, -100, 0}, {}, 100},
  };
  for (const AeroCase& c : cases) {
    // Forces add up on a body, so each case needs a scene of its own.
    AeroScene scene;
    WingDef wing;
    wing.kind = c.kind;
    wing.normal = c.normal;
    wing.area = c.area;
    wing.coefficients[0] = c.c1;
    // Declared after the scene and the wing, so it is destroyed first and releases its link while
    // the body still exists.
    WingForce force(&wing, scene.body);
    scene.body->setLinearVel(c.velocity);
    EXPECT_NEAR(computeAeroForce(force, nullptr), c.answer, 1e-3f) << c.name;
    expectNear(scene.body->getForce(), c.force, c.name);
    expectNear(scene.body->getTorque(), c.torque, c.name);
  }
}

TEST(Aerodynamics, WithoutBodyNoForce) {
  AeroScene scene;
  WingDef wing;
  wing.kind = kWingFlatPlate;
  WingForce force(&wing, nullptr);
  scene.body->setLinearVel({0, 10, 0});
  // The empty link ends the call before the given body is looked at, so the moving body gets no
  // force.
  EXPECT_EQ(computeAeroForce(force, scene.body), 0);
  expectNear(scene.body->getForce(), {}, "no body link");
}

TEST(Aerodynamics, GivenBodyReplacesTheLinkedOne) {
  AeroScene scene;
  PhysicsNode* other = scene.add({5, 0, 0});
  WingDef wing{kWingFlatPlate, {}, {0, 1, 0}, -1, {-0.2f, 0}};
  WingForce force(&wing, scene.body);
  // Only the given body moves: an answer of 100 shows that its velocity is used, since the linked
  // body at rest would give 0.
  other->setLinearVel({0, 10, 0});
  EXPECT_NEAR(computeAeroForce(force, other), 100, 1e-3f);
  expectNear(other->getForce(), {0, -100, 0}, "the given body");
  expectNear(scene.body->getForce(), {}, "the linked body");
}

TEST(Aerodynamics, DeletingReleasesTheBodyAndLeavesTheList) {
  AeroScene scene;
  WingDef wing;
  IntrusiveList list;
  auto* force = new WingForce(&wing, scene.body);
  list.pushBack(force);
  // The link counts as one user of the body; deleting the force must bring the count back to 0 and
  // unhook the node from the list.
  EXPECT_EQ(scene.body->backLinks.userCount, 1);
  delete force;
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(scene.body->backLinks.userCount, 0);
}

}  // namespace
