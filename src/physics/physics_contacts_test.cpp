/*
 * Checks surface mixing, contact joints, the cache's filters, teleporting, springs and the step
 * profile on small hand-placed scenes. Nodes made by addShape are listed in nodes, so a test that
 * destroys one itself also takes it off that list. Some tests run whole steps; others call
 * ProcessContacts, the cache or a spring's apply() directly and read the result at once, which
 * keeps the expected numbers simple enough to work out by hand.
 */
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

using ode_ext::ContactRecord, ode_ext::GeomRef, ode_ext::MeshRef, ode_ext::Vector;
using ode_ext::bodyJointCount, ode_ext::contactJointCount, ode_ext::createMesh, ode_ext::createSphere,
    ode_ext::createTriMesh, ode_ext::destroyMesh, ode_ext::disableBody, ode_ext::force, ode_ext::isEnabled,
    ode_ext::linearVel, ode_ext::position, ode_ext::setGeomPose, ode_ext::setLinearVel;
using ode_ext::kBoxClass, ode_ext::kFaceContact, ode_ext::kTriMeshClass;
using physics::test::ContactTest;

// Inputs for both sides, then the expected mix. Side A is a box in each case, so classB alone
// changes the class pair.
struct MixCase {
  float frictionA, frictionB, bounceA, bounceB, softA, softB, limitA, limitB;
  int classB;
  double mu, bounce, softCfm, softErp, forceLimit;
};

TEST(ContactSurfaces, MixFromBothSidesValues) {
  // The mu values fit the harmonic mean of both frictions raised by 0.001: 1 and 0 give 2 * 1.001
  // * 0.001 / 1.002 = 0.001998. The bounce values fit the product plus 0.00001. For the force
  // limit a zero side does not count and the smaller of two others wins (30 and 50 give 30), but
  // against a triangle mesh it becomes 0.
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
  // With shape values on one side only, the mix falls back to fixed numbers instead of using that
  // side's values.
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
    // Clears the previous round's pair, which would otherwise add its contacts to the count.
    for (PhysicsNode* n : nodes) ground.DestroyNode(n);
    nodes.clear();
    addShape(0, c.kind, 1, {0, 0, 0});
    // Both shapes start 0.01 deep: unit boxes touch at a centre distance of 1, balls of radius 1
    // at a distance of 2.
    PhysicsNode* top = addShape(1, c.kind, 1, {0, c.kind == kShapeBox ? 0.99f : 1.99f, 0});
    const int steps = c.kind == kShapeBox ? 100 : 5;
    int most = 0;
    for (int i = 0; i < steps; ++i) {
      step();
      // Keeps the peak over all steps, so a single step with too many contacts fails the test even
      // if later steps have fewer.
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
    // The flag is set on the box's type alone. The downward normal would also fail the floor's
    // side of the check, so the expected joint relies on the floor having no live body.
    PhysicsNode* box = addShape(1, kShapeBox, 1, {0, 0.5f, 0}, flags);
    PhysicsNode* floor = addShape(0, kShapeBox, 1, {0, -0.5f, 0});
    // ProcessContacts is called here outside a step, so the world that receives the joints has to
    // be set by hand; it is cleared again at the end.
    world().stepContext.odeWorld = odeWorld;
    ContactRecord c;
    c.geom1 = box->geom;
    c.geom2 = floor->geom;
    c.position = {0, 0, 0};
    c.normal = {0, -1, 0};  // away from the box's centre
    c.depth = 0.01;
    // The expectations are differences from this count, so joints left by the previous round do
    // not matter.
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
    // The base has to be set up first, as the geoms below go into its space.
    ContactTest::SetUp();
    const crvn::test::GeneratedMesh grid = crvn::test::quadGrid(2, 2, 1, -1, -1, [](double, double) { return 0.0; });
    mesh = createMesh(grid.vertices, grid.indices, grid.surfaces);
    trimesh = createTriMesh(space, mesh);
    ball = createSphere(space, 0.5);
    // A radius of 0.5 with the centre at 0.49 leaves the ball 0.01 deep in the mesh at y = 0.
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
      // Marked as face contacts so that the rule for unmerged edge contacts does not drop them and
      // hide the filter being tested.
      r->edgeA = r->edgeB = kFaceContact;
      ++r;
    }
    cache.commit(int(points.size()));
  }
  // The callback captures nothing and reaches the fixture through the user pointer. The list is
  // cleared first, so the result belongs to this flush alone.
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
  // With normals at dot 0.99, points 0.02 apart count as duplicates and points 0.04 apart do not;
  // perpendicular normals keep both points even at 0.02. In the last case q.y is 0.6 + 0.01 =
  // 0.61, above the ball's centre at 0.49.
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
  // A second commit starts a second group. Inside one group this point, 0.01 away with the same
  // normal, would be dropped.
  commit({{{0.01, 0, 0}, up}});
  EXPECT_EQ(flush().size(), 2u);
}

}  // namespace

namespace {

using TeleportTest = ContactTest;

TEST_F(TeleportTest, TheBodyJumpsAndLeavesItsContactJointsBehind) {
  addShape(0, kShapeBox, Vec3{10, 1, 10}, {0, -0.5f, 0});
  // The floor's top is at y = 0, so the unit box starts 0.01 deep and has contact joints after two
  // steps.
  PhysicsNode* box = addShape(1, kShapeBox, 1.0f, {0, 0.49f, 0});
  step(2);
  ASSERT_GE(bodyJointCount(box->body), 2) << "resting on the floor";
  Mat34 turned;
  turned.fromYprValues(0.5f, 0, 0);
  EXPECT_EQ(box->teleport({3, 4, 5}, turned), box->body);
  // No step runs in between, so teleport itself must have removed the joints.
  EXPECT_EQ(bodyJointCount(box->body), 0);
  EXPECT_NEAR(box->position.y, 4, 1e-6);
  EXPECT_LT(box->rotation.distanceSq(turned), 1e-10f);
  const Vector at = position(box->body);
  EXPECT_NEAR(at[0], 3, 1e-6);
}

TEST_F(TeleportTest, AMergedNodeAimsItsCompoundsBodyThroughItsPlaceOnIt) {
  PhysicsType* parentType = world().CreateType(1, kShapeBox, 0.5f, 0.5f, 0.5f, nullptr);
  PhysicsType* childType = world().CreateType(1, kShapeBox, 0.5f, 0.5f, 0.5f, nullptr);
  PhysicsNode* top = PhysicsNode::createLoose(world(), parentType, {0, 0, 0}, nullptr);
  top->buildShape(space, odeWorld);
  Mat34 quarter;
  quarter.fromYprValues(1.57079632679f, 0, 0);
  PhysicsNode* child = world().CreateNode(top, childType, {2, 0, 0}, &quarter);
  // A merged child has no pose of its own to set, so teleport has to move the compound until the
  // child lands on the target.
  ASSERT_TRUE(child->flags & kNodeMerged);
  child->teleport({10, 0, 0}, Mat34::identity());
  EXPECT_NEAR(child->position.x, 10, 1e-5);
  EXPECT_LT(child->rotation.distanceSq(Mat34::identity()), 1e-10f);
  // The child's rotation is the compound's times its own quarter turn. For that to be the
  // identity, the compound must hold the opposite quarter.
  Mat34 expected;
  expected.fromYprValues(-1.57079632679f, 0, 0);
  EXPECT_LT(top->rotation.distanceSq(expected), 1e-10f) << "the compound turned back by the child's quarter";
  // This compound was not made through addShape, so the test destroys it itself.
  world().DestroyNode(top);
}

using SpringTest = ContactTest;

TEST_F(SpringTest, PullsBothEndsAlongTheLineAndGoesWithAnEnd) {
  PhysicsNode* a = addShape(1, kShapeBox, 0.5f, {0, 10, 0});
  PhysicsNode* b = addShape(1, kShapeBox, 0.5f, {2, 10, 0});
  // Stiffness 10, no damping, rest length 1: the ends are 2 apart, so each is pulled with 10 * (2
  // - 1) = 10 towards the other.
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
  // Applying the links drops the spring that lost its end, so the count goes from 2 to 1 and the
  // test does not touch that spring again.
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
  // Zero stiffness leaves the damping term alone.
  auto* spring = new Spring(a, Vec3{}, b, Vec3{}, 0, 3, 0);
  EXPECT_EQ(spring->apply(), 1);
  // c (dv . d / l2) d = 3 * (-2 / 4) * (2, 0, 0)
  EXPECT_NEAR(force(a->body)[0], -3, 1e-5);
  // The force opposes the approach: b moves towards a, so b is pushed back along +x and a along
  // -x.
  EXPECT_NEAR(force(b->body)[0], 3, 1e-5);
}

TEST_F(SpringTest, AMissingEndWaitsAndALostEndDropsTheSpring) {
  PhysicsNode* a = addShape(1, kShapeBox, 0.5f, {0, 10, 0});
  auto* waiting = new Spring(a, Vec3{}, nullptr, Vec3{}, 10, 0, 0);
  world().applyLinks();
  EXPECT_EQ(world().linkCount, 1) << "kept until its second end is given";
  EXPECT_EQ(force(a->body)[1], 0);
  PhysicsNode* b = addShape(1, kShapeBox, 0.5f, {0, 12, 0});
  // An end that was not given yet differs from one that was lost: filling the link later brings
  // the spring to life, here with 10 * 2 = 20 upwards on a.
  waiting->nodeB.set(b);
  EXPECT_EQ(waiting->apply(), 1);
  EXPECT_NEAR(force(a->body)[1], 20, 1e-5) << "a zero rest length pulls the anchors together";
  nodes.erase(std::find(nodes.begin(), nodes.end(), b));
  ground.DestroyNode(b);
  // The second end had been set and is now gone, so this time the spring is dropped, although a
  // still exists.
  world().applyLinks();
  EXPECT_EQ(world().linkCount, 0);
}

TEST_F(SpringTest, DetachAllEmptiesTheHoldersOnceAndLeavesTheList) {
  auto* first = new Spring(nullptr, Vec3{}, nullptr, Vec3{}, 0, 0, 0);
  auto* second = new Spring(nullptr, Vec3{}, nullptr, Vec3{}, 0, 0, 0);
  auto* third = new Spring(nullptr, Vec3{}, nullptr, Vec3{}, 0, 0, 0);
  RefLink script, other;
  // Both holders hang on the same object, so emptying the first must not lose the way to the
  // second.
  RefLink::attach(&script, &second->backLinks);
  RefLink::attach(&other, &second->backLinks);
  second->detachAll();
  for (const RefLink* holder : {&script, &other}) {
    EXPECT_EQ(holder->target, nullptr);
    EXPECT_EQ(holder->next, nullptr);
  }
  EXPECT_EQ(second->backLinks.userCount, 0);
  // The neighbours have to be joined to each other once the middle link is out.
  EXPECT_EQ(world().links.next(first), third);
  // A repeated call must find nothing left to do, and the object must still exist for it.
  second->detachAll();
  EXPECT_FALSE(second->linked());
  // detachAll takes the spring out of the list but leaves the object and linkCount alone, unlike
  // detach, which lowers the count itself.
  delete second;
  --world().linkCount;  // taken out of the list by hand
  for (Spring* s : {first, third}) s->detach();
  EXPECT_EQ(world().linkCount, 0);
}

TEST_F(SpringTest, AStaticEndAndASleepingBodyCostNothing) {
  PhysicsNode* fixed = addShape(0, kShapeBox, 0.5f, {0, 0, 0}, kTypeStatic);
  PhysicsNode* sleeper = addShape(1, kShapeBox, 0.5f, {0, 3, 0});
  disableBody(sleeper->body);
  auto* spring = new Spring(fixed, Vec3{}, sleeper, Vec3{}, 10, 0, 1);
  // The ends are 3 apart with a rest length of 1, so a working spring would pull with 20. A return
  // of 0 shows it was skipped, and the sleeper is not woken.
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
  // Two steps have run and the count is still 1, so the figures cover the last step and do not add
  // up.
  EXPECT_EQ(p.pairCount, 1);
  // The limit for a box pair is added whether or not that many contacts are found.
  EXPECT_EQ(p.contactsAsked, 4);
  EXPECT_GE(p.contactsMade, 1);
  EXPECT_GE(p.joints, 1);
  EXPECT_GT(p.odeStep, 0);
  EXPECT_GT(p.pairs + p.perGeom, 0);
  nodes.erase(std::find(nodes.begin(), nodes.end(), top));
  ground.DestroyNode(top);
  // With the upper box gone no pair is left, so a zero here shows that old figures are cleared
  // even when nothing collides.
  step();
  EXPECT_EQ(world().profile.pairCount, 0);
  EXPECT_EQ(world().profile.joints, 0);
}

}  // namespace
