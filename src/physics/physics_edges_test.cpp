/*
 * Checks that contacts on edges shared by triangles neither bump a sliding box nor reach the
 * solver twice. The box tests run whole steps and watch height and vertical speed. The ball tests
 * skip the step: they put records straight into the shared ContactCache and compare what was
 * collided with what a flush delivers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/contact_test_support.h"

namespace {

using ode_ext::ContactRecord, ode_ext::GeomRef, ode_ext::Vector;
using ode_ext::collidePair, ode_ext::createSphere, ode_ext::destroyGeom, ode_ext::enableBody, ode_ext::linearVel,
    ode_ext::position, ode_ext::setGeomPose, ode_ext::setLinearVel;
using ode_ext::kBoxClass, ode_ext::kMergedContact, ode_ext::kTriMeshClass;
using physics::test::ContactTest;
using crvn::test::GeneratedMesh;

// Cells have edge 1, so the strip runs from x0 to x0 + nx and from -2 to 2 across.
GeneratedMesh flat(int nx, double x0) { return crvn::test::quadGrid(nx, 4, 1, x0, -2, [](double, double) { return 0.0; }); }

// One triangle of a mesh as a mesh of its own (the same vertex positions).
GeneratedMesh triangleOf(const GeneratedMesh& m, int t) {
  // The corners are copied and renumbered, so two such meshes share positions but no vertex
  // numbers. Contacts can then be matched across them by geometry alone.
  GeneratedMesh one;
  for (int k = 0; k < 3; ++k) {
    const auto v = m.vertex(t, k);
    one.vertices.insert(one.vertices.end(), v.begin(), v.end());
  }
  one.indices = {0, 1, 2};
  one.surfaces = {m.surfaces[t]};
  return one;
}

struct Ride {
  double rest = 0;       // the box's height once settled
  double highest = 0;    // above rest while pushed
  double fastestUp = 0;  // largest |vy| while pushed
};

class EdgeFilterTest : public ContactTest {
protected:
  // A flat 0.5 m high box settled on the meshes, then pushed along x at 5 m/s.
  Ride push(float startX, double seconds) {
    // Half the height is 0.25, so the box starts 0.01 above the surface and settles during the 50
    // steps.
    PhysicsNode* box = addShape(10, kShapeBox, Vec3{0.8f, 0.5f, 0.8f}, {startX, 0.26f, 0.1f});
    step(50);
    Ride r;
    r.rest = position(box->body)[1];
    for (int i = 0; i < int(seconds / 0.02); ++i) {
      const Vector v = linearVel(box->body);
      // The vertical speed is passed through unchanged, as it is what a bump at a seam would show
      // up in.
      setLinearVel(box->body, {5, v[1], 0});
      // A settled box may have fallen asleep, and NearCallback skips pairs without an enabled
      // body.
      enableBody(box->body);
      step();
      r.highest = std::max(r.highest, position(box->body)[1] - r.rest);
      r.fastestUp = std::max(r.fastestUp, std::fabs(linearVel(box->body)[1]));
    }
    // Guards against a box that got stuck and so met no seams: 1.2 s at 5 m/s is about 6 m.
    EXPECT_GT(position(box->body)[0], startX + 5);
    return r;
  }

  // The contacts of a ball collided against each mesh (one group each), as flushed.
  std::vector<ContactRecord> collideBall(const Vector& at, const std::vector<GeomRef>& meshes) {
    GeomRef ball = createSphere(space, 0.5);
    setGeomPose(ball, {at, {1, 0, 0, 0}});
    ContactCache& cache = ContactCache::instance();
    raw.clear();
    for (GeomRef m : meshes) {
      const int n = collidePair(ball, m, 25, cache.nextFree());
      // Copied before the commit, so raw holds the records as the collider made them, ahead of
      // merging and filtering.
      raw.insert(raw.end(), cache.nextFree(), cache.nextFree() + n);
      cache.commit(n);
    }
    std::vector<ContactRecord> out;
    cache.flush(&out, [](void* user, ContactRecord* first, int count) {
      static_cast<std::vector<ContactRecord>*>(user)->insert(static_cast<std::vector<ContactRecord>*>(user)->end(),
                                                             first, first + count);
    });
    // Destroyed after the flush, because the cached records refer to this geom.
    destroyGeom(ball);
    return out;
  }
  std::vector<ContactRecord> raw;
};

TEST_F(EdgeFilterTest, ABoxSlidesAcrossTheSeamsOfOneMeshAndOfTwoWithoutBumping) {
  const std::vector<GeneratedMesh> oneMesh{flat(40, -4)};
  const auto halves = crvn::test::seamMeshes(8, 8);
  for (const auto& layout : {oneMesh, std::vector<GeneratedMesh>(halves.begin(), halves.end())}) {
    SCOPED_TRACE(layout.size());
    for (PhysicsNode* n : nodes) ground.DestroyNode(n);
    nodes.clear();
    std::vector<GeomRef> geoms;
    for (const GeneratedMesh& m : layout) geoms.push_back(addMesh(m));
    // Reset for each layout, so the edge drops counted below come from this ride and show that the
    // filter was really at work.
    ContactCache::instance().drops = {};
    const Ride r = push(layout.size() == 1 ? -2.3f : -3.3f, 1.2);
    EXPECT_GT(ContactCache::instance().drops.edges, 0);
    EXPECT_LT(r.fastestUp, 0.05);
    EXPECT_LE(r.highest, 0.001);
    // Removed so that the next layout does not lie on top of this one.
    for (GeomRef g : geoms) destroyGeom(g);
  }
}

TEST_F(EdgeFilterTest, ABoxOnAMeshAsksAtMost25ContactsAndComesToRestWithin2s) {
  addMesh(flat(4, -2));
  EXPECT_EQ(PhysicsWorld::contactLimit(kBoxClass, kTriMeshClass), 25);
  PhysicsNode* box = addShape(10, kShapeBox, Vec3{0.8f, 0.5f, 0.8f}, {0.3f, 0.6f, 0.2f});
  // At 0.02 s a step this is 2 s; the box then rests with its centre at half its height, 0.25.
  step(100);
  EXPECT_LT(std::fabs(linearVel(box->body)[1]), 0.01);
  EXPECT_NEAR(position(box->body)[1], 0.25, 0.01);
}

// A ball on a ridge touches both faces at the shared edge: one contact straight up,
// whether the faces are one mesh (within the pair) or two meshes (across the pairs).
TEST_F(EdgeFilterTest, ABallOnAConvexRidgeGetsOneMergedContact) {
  const GeneratedMesh ridge = crvn::test::convexRidge(1, 0.2, 1);
  const std::vector<GeomRef> oneMesh{addMesh(ridge)};
  // Both layouts exist side by side, but collideBall tests the ball only against the meshes it is
  // given.
  const std::vector<GeomRef> twoMeshes{addMesh(triangleOf(ridge, 0)), addMesh(triangleOf(ridge, 1))};
  for (const auto& meshes : {oneMesh, twoMeshes}) {
    SCOPED_TRACE(meshes.size());
    const std::vector<ContactRecord> got = collideBall({0.05, 0.69, 0}, meshes);
    ASSERT_EQ(raw.size(), 2u);
    ASSERT_EQ(got.size(), 1u);
    const ContactRecord& c = got[0];
    // The two faces lean equally to either side, so the sideways parts of their normals cancel and
    // the merged normal points straight up.
    EXPECT_NEAR(c.normal[0], 0, 1e-12);
    EXPECT_NEAR(c.normal[1], 1, 1e-12);
    EXPECT_EQ(c.edgeA, kMergedContact);
    EXPECT_EQ(c.edgeB, kMergedContact);
    EXPECT_EQ(c.merged, 1);
    // The merged contact takes the larger depth, but the midpoint of the two positions.
    EXPECT_DOUBLE_EQ(c.depth, std::max(raw[0].depth, raw[1].depth));
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(c.position[k], (raw[0].position[k] + raw[1].position[k]) / 2);
  }
}

TEST_F(EdgeFilterTest, AnEdgeContactThatNothingMergesIsNotDelivered) {
  GeomRef mesh = addMesh(flat(2, -1));
  GeomRef ball = createSphere(space, 0.5);
  for (const bool on : {true, false}) {
    ContactCache::instance().filtersOn = on;
    ContactCache& cache = ContactCache::instance();
    ContactRecord* r = cache.nextFree();
    *r = ContactRecord{};
    r->geom1 = ball;
    r->geom2 = mesh;
    r->normal = {0, 1, 0};
    r->triangle = 0;
    // Edge numbers in place of kFaceContact make this an edge contact, and alone in its group it
    // has no partner to merge with. Delivery with the filters off shows that they are what drops
    // it.
    r->edgeA = 0;
    r->edgeB = 1;
    cache.commit(1);
    int delivered = 0;
    cache.flush(&delivered, [](void* user, ContactRecord*, int count) { *static_cast<int*>(user) += count; });
    EXPECT_EQ(delivered, on ? 0 : 1) << on;
  }
}

}  // namespace
