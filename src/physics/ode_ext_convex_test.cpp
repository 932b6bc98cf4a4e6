// The convex collision bridge: pair records, the copy into contacts, the shapes of
// each class, resting on boxes and meshes, and the hull's triangles.
#include <algorithm>
#include <string>
#include <vector>

#include "physics/ode_ext_local.h"
#include "physics/ode_ext_test_support.h"

namespace ode_ext::testing {
namespace {

std::vector<Vector> cube(double half, const Vector& at = {0, 0, 0}) {
  std::vector<Vector> p;
  for (int i = 0; i < 8; ++i) {
    p.push_back({at[0] + (i & 1 ? half : -half), at[1] + (i & 2 ? half : -half), at[2] + (i & 4 ? half : -half)});
  }
  return p;
}

void place(GeomRef g, const Vector& at) { setGeomPose(g, Pose{at, {1, 0, 0, 0}}); }
double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

class ConvexTest : public LayerTest {
public:
  void SetUp() override {
    LayerTest::SetUp();
    // The tests compare exact record counts, so each one has to start with none.
    clearConvexPairs();
  }
  void TearDown() override {
    // One test installs a constant key function, which must not outlive it.
    setConvexPairKey(nullptr);
    LayerTest::TearDown();
  }
  ContactRecord c[8];
};

TEST_F(ConvexTest, BothOrdersShareOneRecordWithOppositeNormals) {
  GeomRef a = createConvexBridge({}, cube(0.5));
  GeomRef b = createConvexBridge({}, cube(0.5));
  // The cubes overlap by 0.1 along x but by 0.95 along y and z, so the axis of least penetration,
  // and with it the normal, is unambiguous.
  place(b, {0.9, 0.05, 0.05});
  GeomRef s = createSphere({}, 0.5);
  place(s, {0, -0.9, 0});
  for (auto [first, second] : {std::pair{a, b}, {a, s}}) {
    ASSERT_GT(collidePair(first, second, 8, c), 0);
    // Copied, because the next call overwrites c.
    const Vector n = c[0].normal;
    ASSERT_GT(collidePair(second, first, 8, c), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[0].normal[i], -n[i], 1e-9);
  }
  // Four calls but two pairs: the order of the arguments must not make a second record.
  EXPECT_EQ(convexPairCounts().pairs, 2);
  EXPECT_TRUE(convexPairHeld(b, a));
}

TEST_F(ConvexTest, FullContactListKeepsTheDeepestOfTheLaterPoints) {
  struct Case {
    double depths[3];
    double expected;
  };
  // There is room for one contact. In the first case 0.01 fills it, 0.03 is deeper and replaces
  // it, and 0.02 does not. In the second the first point is already the deepest and has to survive
  // both later ones.
  for (const Case& k : {Case{{0.01, 0.03, 0.02}, 0.03}, Case{{0.02, 0.01, 0.015}, 0.02}}) {
    detail::ConvexPoint p[3];
    // The last field is the signed distance, negative when the shapes overlap, so a depth of 0.03
    // goes in as -0.03 and comes out positive.
    for (int i = 0; i < 3; ++i) p[i] = {{0, -k.depths[i], 0}, {0, 0, 0}, {0, 1, 0}, -k.depths[i]};
    dContactGeom out[2];
    // The -1 flips the normal, so the (0, 1, 0) put in above is expected back as (0, -1, 0). The
    // later 1 is the room in the output, smaller than the array, so an overrun would not go past
    // its end.
    ASSERT_EQ(detail::copyConvexContacts(p, 3, -1, nullptr, nullptr, 1, out, sizeof(dContactGeom)), 1);
    EXPECT_DOUBLE_EQ(out[0].depth, k.expected);
    EXPECT_DOUBLE_EQ(out[0].pos[1], -k.expected / 2);  // the witness points' mid-point
    EXPECT_DOUBLE_EQ(out[0].normal[1], -1);
  }
  // Separated points are not contacts.
  detail::ConvexPoint apart{{0, 0.01, 0}, {0, 0, 0}, {0, 1, 0}, 0.01};
  dContactGeom out[1];
  EXPECT_EQ(detail::copyConvexContacts(&apart, 1, 1, nullptr, nullptr, 1, out, sizeof(dContactGeom)), 0);
}

TEST_F(ConvexTest, NewPairsEvictTheOldestAndAPairFoundAgainIsPromoted) {
  GeomRef convex = createConvexBridge({}, cube(0.5));
  std::vector<GeomRef> spheres;
  // Every sphere stays at the origin and overlaps the cube. Only the identity of the pairs matters
  // here, not their contacts.
  for (int i = 0; i < 2002; ++i) spheres.push_back(createSphere({}, 0.6));
  for (int i = 0; i < 999; ++i) collidePair(convex, spheres[i], 8, c);
  EXPECT_EQ(convexPairCounts().pairs, 999);
  EXPECT_EQ(convexPairCounts().ownedShapes, 999);  // the spheres'; the hull is the geom's
  // 1000 new pairs: each one's record takes the oldest one's place.
  for (int i = 999; i < 1999; ++i) {
    // Sphere 999 pushes out sphere 0, and so on up to sphere 1998, which pushes out sphere 999.
    // The loop ends with spheres 1000 to 1998 on record, oldest first.
    collidePair(convex, spheres[i], 8, c);
    ASSERT_FALSE(convexPairHeld(convex, spheres[i - 999])) << i;
    ASSERT_EQ(convexPairCounts().pairs, 999) << i;
    ASSERT_EQ(convexPairCounts().ownedShapes, 999) << i;
  }
  // The oldest (1000), found again, moves past the next oldest, which goes first.
  collidePair(spheres[1000], convex, 8, c);
  // Promotion is by one place, so the order is now 1001, 1000, 1002. This new pair therefore
  // evicts 1001, and the next one evicts 1000 and leaves 1002.
  collidePair(convex, spheres[1999], 8, c);
  EXPECT_TRUE(convexPairHeld(convex, spheres[1000]));
  EXPECT_FALSE(convexPairHeld(convex, spheres[1001]));
  collidePair(convex, spheres[2000], 8, c);
  EXPECT_FALSE(convexPairHeld(convex, spheres[1000]));
  EXPECT_TRUE(convexPairHeld(convex, spheres[1002]));
}

TEST_F(ConvexTest, PairsWhoseKeysCollideKeepTheirOwnRecords) {
  // With one key for every pair, a lookup can tell records apart only by comparing the geoms
  // themselves.
  setConvexPairKey([](uint32_t, uint32_t) { return 7u; });
  GeomRef a = createConvexBridge({}, cube(0.5));
  // Both geoms sit at the origin; only the points of this hull are moved, so its top face is at y
  // = 0.5 around x = 10.
  GeomRef b = createConvexBridge({}, cube(0.5, {10, 0, 0}));
  GeomRef near = createSphere({}, 0.5);
  place(near, {0, 0.9, 0});  // 0.1 deep in a
  GeomRef far = createSphere({}, 0.5);
  place(far, {10, 0.8, 0});  // 0.2 deep in b
  // The second round finds records that already exist, and must still get each pair's own depth
  // and position.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(collidePair(a, near, 8, c), 1);
    EXPECT_NEAR(c[0].depth, 0.1, 1e-6);
    EXPECT_NEAR(c[0].position[0], 0, 1e-6);
    ASSERT_EQ(collidePair(b, far, 8, c), 1);
    EXPECT_NEAR(c[0].depth, 0.2, 1e-6);
    EXPECT_NEAR(c[0].position[0], 10, 1e-6);
    EXPECT_EQ(collidePair(a, far, 8, c), 0);
  }
  // The pair of a and far has a record too, although it never touches, and the second round adds
  // none.
  EXPECT_EQ(convexPairCounts().pairs, 3);
}

TEST_F(ConvexTest, AGeomMadeInADestroyedGeomsSlotGetsNoOldContacts) {
  GeomRef convex = createConvexBridge({}, cube(0.5));
  GeomRef old = createSphere({}, 0.5);
  place(old, {0, 0.9, 0});
  ASSERT_EQ(collidePair(convex, old, 8, c), 1);
  destroyGeom(old);
  EXPECT_EQ(convexPairCounts().pairs, 0);
  GeomRef fresh = createSphere({}, 0.5);
  // The rest of the test means something only if the slot is used again, so this is a precondition
  // and not the point being tested.
  ASSERT_EQ(fresh.slot, old.slot);
  // The sphere's lowest point is at 0.505, which leaves a gap of 0.005 above the cube's top face
  // at 0.5.
  place(fresh, {0, 1.005, 0});  // within the breaking threshold, not touching
  EXPECT_EQ(collidePair(convex, fresh, 8, c), 0);
}

TEST_F(ConvexTest, PenetratingContactsAgainstEachRoundClass) {
  struct Case {
    const char* name;
    GeomRef geom;
  };
  const Case cases[] = {{"sphere", createSphere({}, 0.5)},
                        {"capped cylinder", createCappedCylinder({}, 0.5, 1)},
                        {"cylinder", createCylinder({}, 0.5, 1)}};
  GeomRef convex = createConvexBridge({}, cube(0.5));
  for (const Case& k : cases) {
    // ODE's cylinders run along z, so all three shapes have their nearest point at x = 0.9 - 0.5 =
    // 0.4.
    place(k.geom, {0.9, 0, 0});  // 0.1 into the cube's +x face
    const int n = collidePair(convex, k.geom, 8, c);
    ASSERT_GT(n, 0) << k.name;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(c[i].depth, 0.1, 1e-3) << k.name;
      EXPECT_NEAR(c[i].position[0], 0.45, 1e-3) << k.name;  // between 0.4 and 0.5
      EXPECT_NEAR(c[i].normal[0], -1, 1e-6) << k.name;        // from the other into the cube
    }
  }
}

// A convex cube dropped on a static box and on a mesh, collided in both orders.
struct RestScene {
  WorldRef world;
  SpaceRef space;
  GeomRef convex;
  BodyRef body;
  bool convexFirst;
  double normalY = 0;  // of the first contact of the last pair
  ContactRecord records[25];

  static void near(void* user, GeomRef a, GeomRef b) {
    auto* s = static_cast<RestScene*>(user);
    // The space may report the pair either way round. The swap forces the order under test, and
    // the bodies and the normal below follow it.
    if ((a == s->convex) != s->convexFirst) std::swap(a, b);
    const int n = collidePair(a, b, 25, s->records);
    for (int i = 0; i < n; ++i) {
      ContactRecord& r = s->records[i];
      r.surface.mode = kContactApprox1;
      r.surface.mu = 0.8;
      createContactJoint(s->world, r, geomBody(a), geomBody(b), 0);
    }
    if (n > 0) s->normalY = s->records[0].normal[1];
  }
};

TEST_F(ConvexTest, CubeComesToRestAtItsHullsHeightInBothOrders) {
  for (bool onMesh : {false, true}) {
    for (bool convexFirst : {true, false}) {
      // The count of owned shapes is checked for each scene, so records of the scene before must
      // be gone.
      clearConvexPairs();
      RestScene s;
      WorldParams params = groundWorldParams(9.81);
      params.surfaceLayer = 0;  // the height is the hull's, not less the allowed overlap
      s.world = createWorld(params);
      s.space = createPlainSpace({});
      MeshRef m = mesh(crvn::test::quadGrid(4, 4, 1, -2, -2, [](double, double) { return 0.0; }));
      if (onMesh) {
        createTriMesh(s.space, m);
      } else {
        // The box is 1 high and centred at -0.5, so its top is at y = 0, level with the mesh.
        place(createBox(s.space, 4, 1, 4), {0, -0.5, 0});
      }
      s.convex = createConvexBridge(s.space, cube(0.5));
      s.body = createBody(s.world);
      setMass(s.body, boxMass(500, 1, 1, 1));
      setGeomBody(s.convex, s.body);
      // The hull's underside starts 0.2 above the ground, and 150 steps of 0.02 give it three
      // seconds to fall and settle.
      setPosition(s.body, {0.1, 0.7, -0.2});
      s.convexFirst = convexFirst;
      for (int i = 0; i < 150; ++i) {
        stepWorld(s.world, 0.02);
        collideSpace(s.space, &s, RestScene::near, nullptr);
        runContactPass(s.world, {});
      }
      const std::string what = std::string(onMesh ? "mesh" : "box") + (convexFirst ? ", convex first" : ", convex second");
      EXPECT_NEAR(position(s.body)[1], 0.5, 0.005) << what;
      // The normal points from the second geom into the first: up when the cube is first, down
      // when the ground is.
      EXPECT_NEAR(s.normalY, convexFirst ? 1 : -1, 1e-3) << what;
      // The box's shape is the record's; the mesh's belongs to the mesh record.
      EXPECT_EQ(convexPairCounts().ownedShapes, onMesh ? 0 : 1) << what;
      destroySpace(s.space);
      destroyMesh(m);
      destroyWorld(s.world);
    }
  }
}

TEST_F(ConvexTest, HullTriangles) {
  struct Case {
    const char* name;
    std::vector<Vector> points;
    int triangles;
  };
  // Two triangles for each square face and one for each triangular side: the cube has 6 * 2 = 12,
  // the frustum 4 + 2 = 6. Points in one plane enclose no volume and give none.
  const Case cases[] = {
      {"cube", cube(1), 12},
      {"spot light's frustum", {{0, 0, 0}, {-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}}, 6},
      {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0},
      {"four in a plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0},
  };
  for (const Case& k : cases) {
    GeomRef g = createConvexBridge({}, k.points);
    std::vector<float> v;
    std::vector<int> idx;
    EXPECT_EQ(convexTriangles(g, v, idx), k.triangles) << k.name;
    EXPECT_EQ(idx.size(), size_t(3 * k.triangles)) << k.name;
    // Vertices are four floats apart, so index i reads floats 4i to 4i + 2, and the fourth has to
    // be in the buffer as well.
    for (int i : idx) ASSERT_LT(size_t(4 * i + 3), v.size()) << k.name;
    // Every point lies on or inside each triangle's plane (outward faces).
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
      auto at = [&](int i) { return Vector{v[4 * i], v[4 * i + 1], v[4 * i + 2]}; };
      const Vector a = at(idx[t]), b = at(idx[t + 1]), cc = at(idx[t + 2]);
      const Vector n = cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]});
      for (const Vector& p : k.points) {
        // The normal is not scaled to unit length. Only the sign counts, and the small tolerance
        // takes up float rounding.
        EXPECT_LE(dot(n, {p[0] - a[0], p[1] - a[1], p[2] - a[2]}), 1e-5) << k.name;
      }
    }
  }
}

TEST_F(ConvexTest, NewPointsMakeANewHullAndNewContacts) {
  GeomRef convex = createConvexBridge({}, cube(0.5));
  GeomRef s = createSphere({}, 0.5);
  // The sphere's lowest point is at 0.8: 0.3 above the first hull's top at 0.5, and 0.2 inside the
  // second one's at 1.
  place(s, {0, 1.3, 0});
  EXPECT_EQ(collidePair(convex, s, 8, c), 0);
  setConvexPoints(convex, cube(1));
  EXPECT_EQ(convexPairCounts().pairs, 0);
  ASSERT_EQ(collidePair(convex, s, 8, c), 1);
  EXPECT_NEAR(c[0].depth, 0.2, 1e-6);
  std::vector<float> v;
  std::vector<int> idx;
  ASSERT_EQ(convexTriangles(convex, v, idx), 12);
  // The largest float is the new half edge, so the triangles come from the new points too.
  EXPECT_FLOAT_EQ(*std::max_element(v.begin(), v.end()), 1.0f);
}

}  // namespace
}  // namespace ode_ext::testing
