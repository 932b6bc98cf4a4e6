#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/contact_cache.h"
#include "physics/physics_node.h"
#include "physics/contact_test_support.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "physics/spring.h"
#include "testsupport/physics/meshes.h"

namespace {

using namespace ode_ext;
using physics::test::ContactTest;

struct MixCase {
  float frictionA, frictionB, bounceA, bounceB, softA, softB, limitA, limitB;
  int classB;
  double mu, bounce, softCfm, softErp, forceLimit;
};

TEST(ContactSurfaces, MixFromBothSidesValues) {
  const MixCase cases[] = {
      {1, 0, 0, 0, 0, 0, 0, 0, kBoxClass, 0.0019980, 0.00001, 0, 0.1, 0},
      {0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, kBoxClass, 0.501, 0.00001, 1, 0.00001, 0},
      {0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 0, 0, kBoxClass, 0.501, 0.50001, 1, 0.50001 / (0.50001 + 0.49999), 0},
      {0.5f, 0.5f, 0, 0, 0, 0, 50, 0, kBoxClass, 0.501, 0.00001, 0, 0.1, 50},
      {0.5f, 0.5f, 0, 0, 0, 0, 30, 50, kBoxClass, 0.501, 0.00001, 0, 0.1, 30},
      {0.5f, 0.5f, 0, 0, 0, 0, 50, 0, kTriMeshClass, 0.501, 0.00001, 0, 0.1, 0},
  };
  for (const MixCase& c : cases) {
    ShapeValues a, b;
    a.friction = c.frictionA, b.friction = c.frictionB;
    a.bounce = c.bounceA, b.bounce = c.bounceB;
    a.softness = c.softA, b.softness = c.softB;
    a.forceLimit = c.limitA, b.forceLimit = c.limitB;
    const ContactSurface s = mixSurfaces(&a, &b, kBoxClass, c.classB);
    SCOPED_TRACE(testing::Message() << "friction " << c.frictionA << "/" << c.frictionB << " limit " << c.limitA
                                    << "/" << c.limitB << " class " << c.classB);
    EXPECT_NEAR(s.mu, c.mu, 1e-7);
    EXPECT_NEAR(s.bounce, c.bounce, 1e-7);
    EXPECT_NEAR(s.softCfm, c.softCfm, 1e-7);
    EXPECT_NEAR(s.softErp, c.softErp, 1e-7);
    EXPECT_FLOAT_EQ(s.forceLimit, c.forceLimit);
  }
  ShapeValues one;
  const ContactSurface none = mixSurfaces(&one, nullptr, kBoxClass, kTriMeshClass);
  EXPECT_FLOAT_EQ(none.mu, 0.8);
  EXPECT_EQ(none.bounce, 0);
  EXPECT_FLOAT_EQ(none.softErp, 0.1);
  EXPECT_EQ(none.softCfm, 0);
  EXPECT_EQ(none.forceLimit, 0);
}

TEST_F(ContactTest, PairsGetAtMostTheirClassesContactsAndComeToRest) {
  struct Case {
    int32_t kind;
    int most;
  };
  for (const Case c : {Case{kShapeBox, 4}, Case{kShapeSphere, 1}}) {
    SCOPED_TRACE(c.kind);
    for (PhysicsNode* n : nodes) ground.DestroyNode(n);
    nodes.clear();
    addShape(0, c.kind, 1, {0, 0, 0});
    PhysicsNode* top = addShape(1, c.kind, 1, {0, c.kind == kShapeBox ? 0.99f : 1.99f, 0});
    const int steps = c.kind == kShapeBox ? 100 : 5;
    int most = 0;
    for (int i = 0; i < steps; ++i) {
      step();
      most = std::max(most, contactJointCount(odeWorld));
    }
    EXPECT_GE(most, 1);
    EXPECT_LE(most, c.most);
    EXPECT_LT(std::fabs(linearVel(top->body)[1]), 0.05);
    EXPECT_GT(position(top->body)[1], c.kind == kShapeBox ? 0.9 : 1.9);
  }
}

TEST_F(ContactTest, ContactsPullingBodyAApartAreDroppedUnlessItsTypeSkipsTheCheck) {
  for (const uint32_t flags : {0u, kTypeNoSideCheck}) {
    PhysicsNode* box = addShape(1, kShapeBox, 1, {0, 0.5f, 0}, flags);
    PhysicsNode* floor = addShape(0, kShapeBox, 1, {0, -0.5f, 0});
    world().stepContext.odeWorld = odeWorld;
    ContactRecord c;
    c.geom1 = box->geom;
    c.geom2 = floor->geom;
    c.position = {0, 0, 0};
    c.normal = {0, -1, 0};  // away from the box's centre
    c.depth = 0.01;
    const int before = contactJointCount(odeWorld);
    world().ProcessContacts(&c, 1);
    EXPECT_EQ(contactJointCount(odeWorld) - before, flags ? 1 : 0) << flags;
    c.normal = {0, 1, 0};
    world().ProcessContacts(&c, 1);
    EXPECT_EQ(contactJointCount(odeWorld) - before, flags ? 2 : 1) << flags;
  }
  world().stepContext = {};
}

// The cache over hand-made records on a flat mesh under a ball.
class ContactCacheTest : public ContactTest {
protected:
  void SetUp() override {
    ContactTest::SetUp();
    const crvn::test::GeneratedMesh grid = crvn::test::quadGrid(2, 2, 1, -1, -1, [](double, double) { return 0.0; });
    mesh = createMesh(grid.vertices, grid.indices, grid.surfaces);
    trimesh = createTriMesh(space, mesh);
    ball = createSphere(space, 0.5);
    setGeomPose(ball, {{0, 0.49, 0}, {1, 0, 0, 0}});
  }
  void TearDown() override {
    destroyMesh(mesh);
    ContactTest::TearDown();
  }
  // Writes face contacts (ball first, normals up unless given) as one group.
  void commit(std::vector<std::pair<Vector, Vector>> points) {
    ContactCache& cache = ContactCache::instance();
    ContactRecord* r = cache.nextFree();
    for (const auto& [at, normal] : points) {
      *r = ContactRecord{};
      r->geom1 = ball;
      r->geom2 = trimesh;
      r->position = at;
      r->normal = normal;
      r->depth = 0.01;
      r->triangle = 0;
      r->edgeA = r->edgeB = kFaceContact;
      ++r;
    }
    cache.commit(int(points.size()));
  }
  std::vector<Vector> flush() {
    delivered.clear();
    ContactCache::instance().flush(this, [](void* user, ContactRecord* first, int count) {
      for (int i = 0; i < count; ++i) static_cast<ContactCacheTest*>(user)->delivered.push_back(first[i].position);
    });
    EXPECT_EQ(ContactCache::instance().inUse(), 0);
    return delivered;
  }

  MeshRef mesh;
  GeomRef trimesh, ball;
  std::vector<Vector> delivered;
};

TEST_F(ContactCacheTest, NearDuplicatesAndContactsBehindTheOtherGeomAreDropped) {
  const Vector up{0, 1, 0};
  const double c = std::cos(0.141539), s = std::sin(0.141539);  // dot 0.99 with up
  struct Case {
    std::vector<std::pair<Vector, Vector>> points;
    size_t kept, keptUnfiltered;
  };
  const Case cases[] = {
      {{{{0, 0, 0}, up}, {{0.02, 0, 0}, {s, c, 0}}}, 1, 2},
      {{{{0, 0, 0}, up}, {{0.04, 0, 0}, {s, c, 0}}}, 2, 2},
      {{{{0, 0, 0}, up}, {{0.02, 0, 0}, {-1, 0, 0}}}, 2, 2},
      // q = position + depth * normal beyond the ball's centre along the normal
      {{{{0, 0.6, 0}, up}}, 0, 1},
  };
  for (const Case& k : cases) {
    for (const bool on : {true, false}) {
      ContactCache::instance().filtersOn = on;
      commit(k.points);
      EXPECT_EQ(flush().size(), on ? k.kept : k.keptUnfiltered) << k.points.size() << " " << on;
    }
  }
}

TEST_F(ContactCacheTest, DuplicatesCountOnlyWithinTheirOwnPair) {
  const Vector up{0, 1, 0};
  commit({{{0, 0, 0}, up}});
  commit({{{0.01, 0, 0}, up}});
  EXPECT_EQ(flush().size(), 2u);
}

}  // namespace

namespace {

using SpringTest = ContactTest;

TEST_F(SpringTest, PullsBothEndsAlongTheLineAndGoesWithAnEnd) {
  PhysicsNode* a = addShape(1, kShapeBox, 0.5f, {0, 10, 0});
  PhysicsNode* b = addShape(1, kShapeBox, 0.5f, {2, 10, 0});
  auto* spring = new Spring(a, Vec3{}, b, Vec3{}, 10, 0, 1);
  EXPECT_EQ(world().linkCount, 1);
  EXPECT_EQ(spring->apply(), 1);
  EXPECT_NEAR(force(a->body)[0], 10, 1e-5);
  EXPECT_NEAR(force(b->body)[0], -10, 1e-5);

  // L0 = 0 with coincident anchors: no force.
  PhysicsNode* c = addShape(1, kShapeBox, 0.5f, {5, 10, 0});
  auto* still = new Spring(c, Vec3{}, c, Vec3{}, 10, 1, 0);
  EXPECT_EQ(still->apply(), 1);
  EXPECT_EQ(force(c->body)[0], 0);

  nodes.erase(std::find(nodes.begin(), nodes.end(), b));
  ground.DestroyNode(b);
  world().applyLinks();
  EXPECT_EQ(world().linkCount, 1);
  EXPECT_EQ(still->detach(), 1);
  EXPECT_EQ(world().linkCount, 0);
}

TEST_F(SpringTest, DampsTheClosingSpeedWithoutRestLength) {
  PhysicsNode* a = addShape(1, kShapeBox, 0.5f, {0, 10, 0});
  PhysicsNode* b = addShape(1, kShapeBox, 0.5f, {2, 10, 0});
  setLinearVel(b->body, {-1, 0, 0});
  b->syncFromBody();
  auto* spring = new Spring(a, Vec3{}, b, Vec3{}, 0, 3, 0);
  EXPECT_EQ(spring->apply(), 1);
  // c (dv . d / l2) d = 3 * (-2 / 4) * (2, 0, 0)
  EXPECT_NEAR(force(a->body)[0], -3, 1e-5);
  EXPECT_NEAR(force(b->body)[0], 3, 1e-5);
}

TEST_F(SpringTest, AStaticEndAndASleepingBodyCostNothing) {
  PhysicsNode* fixed = addShape(0, kShapeBox, 0.5f, {0, 0, 0}, kTypeStatic);
  PhysicsNode* sleeper = addShape(1, kShapeBox, 0.5f, {0, 3, 0});
  disableBody(sleeper->body);
  auto* spring = new Spring(fixed, Vec3{}, sleeper, Vec3{}, 10, 0, 1);
  EXPECT_EQ(spring->apply(), 0);
  EXPECT_FALSE(isEnabled(sleeper->body));
  EXPECT_EQ(force(sleeper->body)[1], 0);
  EXPECT_EQ(spring->detach(), 1);
}

}  // namespace

namespace {

using physics::test::ContactTest;
using ProfileTest = ContactTest;

TEST_F(ProfileTest, EveryStepFillsTheStageProfileAnew) {
  addShape(0, kShapeBox, 1, {0, 0, 0});
  PhysicsNode* top = addShape(1, kShapeBox, 1, {0, 0.99f, 0});
  step(2);
  const StageProfile& p = world().profile;
  EXPECT_EQ(p.pairCount, 1);
  EXPECT_EQ(p.contactsAsked, 4);
  EXPECT_GE(p.contactsMade, 1);
  EXPECT_GE(p.joints, 1);
  EXPECT_GT(p.odeStep, 0);
  EXPECT_GT(p.pairs + p.perGeom, 0);
  nodes.erase(std::find(nodes.begin(), nodes.end(), top));
  ground.DestroyNode(top);
  step();
  EXPECT_EQ(world().profile.pairCount, 0);
  EXPECT_EQ(world().profile.joints, 0);
}

}  // namespace
