/*
 * Tests the convex shape against balls and a floor at distances where the expected depth can be
 * worked out by hand. The fixture supplies a world with gravity, a space and eight equal weights.
 * The tests cover the switch between static and moving, replaced points, and a drop that has to
 * come to rest.
 */
#include "physics/convex_shape.h"

#include <algorithm>
#include <vector>

#include "physics/ode_ext_test_support.h"

namespace ode_ext::testing {
namespace {

// Corners of a cube as four floats each.
std::vector<float> cubePoints(float half) {
  std::vector<float> p;
  // The three low bits of i choose the signs, so i = 5 gives (+, -, +). The 99 would show up in
  // the hull if the unused fourth float were read as a coordinate.
  for (int i = 0; i < 8; ++i) p.insert(p.end(), {i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half, 99});
  return p;
}

class ConvexShapeTest : public LayerTest {
public:
  void SetUp() override {
    LayerTest::SetUp();
    world = createWorld(groundWorldParams(9.81));
    space = createPlainSpace({});
  }
  WorldRef world;
  SpaceRef space;
  const std::vector<float> weights = std::vector<float>(8, 0.25f);
  ContactRecord c[8];
};

TEST_F(ConvexShapeTest, StaticShapeHasNoBodyAndCollidesWhereItWasPlaced) {
  const std::vector<float> p = cubePoints(0.5f);
  ConvexShape shape(world, space, Vec3{0, 2, 0}, Mat34::identity(), p.data(), 8, weights.data(), ConvexShape::kStatic);
  EXPECT_FALSE(shape.body());
  GeomRef ball = createSphere({}, 0.5);
  // The cube's top is at 2.5 and the ball's lowest point at 2.4, hence the depth of 0.1.
  setGeomPose(ball, {{0, 2.9, 0}, {1, 0, 0, 0}});
  ASSERT_EQ(collidePair(shape.geom(), ball, 8, c), 1);
  EXPECT_NEAR(c[0].depth, 0.1, 1e-6);

  shape.setStatic(false);
  ASSERT_TRUE(shape.body());
  EXPECT_DOUBLE_EQ(mass(shape.body()).mass, 2.0);  // the weights
  EXPECT_NEAR(position(shape.body())[1], 2, 1e-12);
  shape.setStatic(true);
  EXPECT_FALSE(shape.body());
  EXPECT_NEAR(geomPose(shape.geom()).position[1], 2, 1e-12);
}

TEST_F(ConvexShapeTest, NewPointsGiveANewHullAndContactsAtTheNewSize) {
  const std::vector<float> small = cubePoints(0.5f), large = cubePoints(1);
  ConvexShape shape(world, space, Vec3{}, Mat34::identity(), small.data(), 8, weights.data(), 0);
  GeomRef ball = createSphere({}, 0.5);
  // The ball reaches in to x = 0.8: clear of the small cube's face at 0.5, but 0.2 inside the
  // large one's at 1.
  setGeomPose(ball, {{1.3, 0, 0}, {1, 0, 0, 0}});
  EXPECT_EQ(collidePair(shape.geom(), ball, 8, c), 0);
  shape.setPoints(large.data(), 8, weights.data());
  ASSERT_EQ(collidePair(shape.geom(), ball, 8, c), 1);
  EXPECT_NEAR(c[0].depth, 0.2, 1e-6);
  std::vector<float> v;
  std::vector<int> idx;
  // Six square faces of two triangles each.
  EXPECT_EQ(shape.getTriangles(v, idx), 12);
  EXPECT_FLOAT_EQ(*std::max_element(v.begin(), v.end()), 1.0f);  // the fourth floats are 0
}

TEST_F(ConvexShapeTest, DroppedShapeRestsOnAFloor) {
  const std::vector<float> p = cubePoints(0.5f);
  ConvexShape shape(world, space, Vec3{0, 1, 0}, Mat34::identity(), p.data(), 8, weights.data(), 0);
  // The floor's top is at y = 0, so the cube of half size 0.5 rests with its centre at 0.5.
  setGeomPose(createBox(space, 4, 1, 4), {{0, -0.5, 0}, {1, 0, 0, 0}});
  struct Scene {
    WorldRef world;
    ContactRecord r[8];
  } scene{world, {}};
  // Two seconds in all; the fall of 0.5 takes about 0.32 s, which leaves the rest for settling.
  for (int i = 0; i < 100; ++i) {
    stepWorld(world, 0.02);
    collideSpace(
        space, &scene,
        [](void* user, GeomRef a, GeomRef b) {
          auto* s = static_cast<Scene*>(user);
          const int n = collidePair(a, b, 8, s->r);
          for (int k = 0; k < n; ++k) {
            s->r[k].surface.mode = kContactApprox1;
            s->r[k].surface.mu = 0.8;
            createContactJoint(s->world, s->r[k], geomBody(a), geomBody(b), 0);
          }
        },
        nullptr);
    runContactPass(world, {});
  }
  EXPECT_NEAR(position(shape.body())[1], 0.5, 0.01);
}

}  // namespace
}  // namespace ode_ext::testing
