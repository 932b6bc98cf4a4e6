/*
 * Drives the singleton and separate ground worlds through their life: start and shutdown,
 * stepping, registration of grounds, contact limits, single-body steps and teardown. Most tests
 * use a fixture whose host records each call with its dt and object, so that the order and length
 * of the passes can be read back. Ground supplies a world with its own ODE world and space, which
 * takes part in Step only once the host knows its record and AddWorld has registered it.
 */
#include "physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/physics_link.h"
#include "physics/physics_node.h"
#include "physics/physics_test_support.h"
#include "testsupport/physics/meshes.h"

namespace {

using physics::test::Ground;
using physics::test::WorldTest;

// A force link that counts its passes and answers a set value.
class CountingLink : public PhysicsLink {
public:
  explicit CountingLink(int answer = 0) : answer(answer) {}
  // A negative answer makes applyLinks delete the link, so a test may read `applied` afterwards
  // only if the answer was 0 or more.
  int apply() override {
    ++applied;
    return answer;
  }
  int answer;
  int applied = 0;
};

// A link class whose detach leaves it in its list.
class StuckLink : public PhysicsLink {
public:
  // Returns without unlinking, which forces clear() to take the link out itself instead of meeting
  // the same head again.
  int detach() override { return 1; }
};

TEST(PhysicsWorldInit, DoubleInitIsFatalAndLeavesTheWorldAsItWas) {
  PhysicsWorld::Init();
  PhysicsWorld& w = PhysicsWorld::instance();
  // Moves the clock off zero, so a second Init that wrongly reset the world would show in the
  // simulation time below.
  w.Step(0.02f);
  PhysicsNode* root = w.root;
  EXPECT_EQ(crvn::test::fatalText([] { PhysicsWorld::Init(); }), "Physics: double init!");
  EXPECT_TRUE(w.exists());
  EXPECT_EQ(w.root, root);
  EXPECT_FLOAT_EQ(w.simulationTime(), 0.02f);
  EXPECT_EQ(w.typeCount, 1);
  PhysicsWorld::Shutdown();
  EXPECT_FALSE(w.exists());
  EXPECT_NO_THROW(PhysicsWorld::Init());
  EXPECT_EQ(w.simulationTime(), 0.0f);
  PhysicsWorld::Shutdown();
}

TEST_F(WorldTest, WithoutGroundsAStepRunsTheSingletonsLinksAndTheDrivePassOfNoWorld) {
  auto* kept = new CountingLink(1);
  // Owned by the world once added and deleted during the first step, so only linkCount can tell
  // its fate.
  auto* dropped = new CountingLink(-1);
  world().addLink(kept);
  world().addLink(dropped);
  EXPECT_EQ(world().Step(0.02f), 1);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].what, "drive pass");
  EXPECT_FLOAT_EQ(host.calls[0].dt, 0.02f);
  EXPECT_EQ(host.calls[0].object, nullptr);
  EXPECT_EQ(kept->applied, 1);
  EXPECT_EQ(world().linkCount, 1);
  world().Step(0.02f);
  EXPECT_EQ(kept->applied, 2);
}

TEST_F(WorldTest, TinyStepsRunNothingUntilTheyAddUpThenOnePassOfTheSum) {
  Ground g(addNode());
  host.grounds[g.handle.target()] = g.record();
  world().AddWorld(g.handle);
  auto* link = new CountingLink;
  world().addLink(link);
  ode_ext::BodyRef body = ode_ext::createBody(g.odeWorld);
  ode_ext::setMass(body, ode_ext::sphereMass(1, 1));
  // At unit speed the x position equals the time stepped, which makes the length of the ODE step
  // readable from the body.
  ode_ext::setLinearVel(body, {1, 0, 0});

  // Below the 0.0001 minimum, so both the singleton and the ground only store it. The second call
  // brings each to 0.00012, and each runs a single pass.
  world().Step(0.00006f);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(link->applied, 0);
  EXPECT_EQ(ode_ext::position(body)[0], 0);
  EXPECT_EQ(world().simulationTime(), 0.0f);

  world().Step(0.00006f);
  // One drive pass for the singleton, with no object, and then one for the ground.
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].object, nullptr);
  EXPECT_EQ(host.calls[1].object, g.handle.target());
  for (const auto& call : host.calls) EXPECT_FLOAT_EQ(call.dt, 0.00012f);
  EXPECT_EQ(link->applied, 1);
  EXPECT_NEAR(ode_ext::position(body)[0], 0.00012, 1e-9);
  EXPECT_FLOAT_EQ(g.world.simulationTime(), 0.00012f);
}

TEST_F(WorldTest, EntriesOfDestroyedGroundsAreDroppedWithoutBeingStepped) {
  res::ResourceNode* gone = addNode();
  Ground g(gone);
  host.grounds[gone] = g.record();
  world().AddWorld(g.handle);
  // The entry outlives its target until the next walk of the list. Step drops it there, so only
  // the singleton's drive pass is recorded and the ground's clock stays at 0.
  delete gone;
  world().Step(0.02f);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_TRUE(world().worlds.empty());
  EXPECT_EQ(g.world.simulationTime(), 0.0f);

  res::ResRef a, b, c;
  a.setNode(addNode());
  b.setNode(addNode());
  c.setNode(addNode());
  world().AddWorld(a);
  world().AddWorld(b);
  // AddWorld sweeps dead entries before it compares, so adding c drops a's entry and leaves b and
  // c.
  delete a.target();
  world().AddWorld(c);
  EXPECT_EQ(world().worlds.count(), 2u);
}

TEST_F(WorldTest, RegisteringAGroundTwiceIsFatalAndRemovingAnswersWhetherItWasThere) {
  res::ResRef ground;
  ground.setNode(addNode());
  EXPECT_EQ(world().AddWorld(ground), 1);
  EXPECT_EQ(crvn::test::fatalText([&] { world().AddWorld(ground); }), "duplicate addWorld!");
  EXPECT_EQ(world().RemoveWorld(ground), 1);
  EXPECT_EQ(world().RemoveWorld(ground), 0);
}

TEST_F(WorldTest, TheClockKeepsItsPrecisionOverLongRuns) {
  // The recording host would store a call for each of the million steps.
  PhysicsWorld::setHost(nullptr);
  for (int i = 0; i < 1000000; ++i) world().Step(0.02f);
  // Near 20000 neighbouring f32 values lie about 0.002 apart, so a clock summed in f64 and then
  // rounded stays well within 0.01. An f32 sum would round at every step and drift.
  EXPECT_NEAR(world().simulationTime(), 20000.0, 0.01);
}

TEST_F(WorldTest, ContactLimitsFollowTheGeomClasses) {
  using namespace ode_ext;
  const crvn::test::GeneratedMesh grid = crvn::test::quadGrid(2, 2, 1, 0, 0, [](double, double) { return 0.0; });
  MeshRef mesh = createMesh(grid.vertices, grid.indices, grid.surfaces);
  SpaceRef space = createPlainSpace({});
  GeomRef tri = createTriMesh(space, mesh), tri2 = createTriMesh(space, mesh);
  GeomRef cylinder = createCylinder(space, 1, 1);
  GeomRef box = createBox(space, 1, 1, 1), box2 = createBox(space, 1, 1, 1);
  GeomRef sphere = createSphere(space, 1), sphere2 = createSphere(space, 1);
  BodyRef body = createBody(createWorld(WorldParams{}));
  // These are boxes too, but holding them on a body changes their class to the transform class.
  // The pair therefore gets the general limit of 8 instead of the 4 for two plain boxes.
  GeomRef held = createBox(space, 1, 1, 1), held2 = createBox(space, 1, 1, 1);
  holdOnBody(held, body, Pose{}, space);
  holdOnBody(held2, body, Pose{}, space);
  const struct {
    GeomRef a, b;
    int limit;
  } cases[] = {{tri, cylinder, 25}, {cylinder, tri, 25}, {tri, tri2, 25}, {box, box2, 4},
               {sphere, sphere2, 1}, {sphere, box, 8}, {held, held2, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(PhysicsWorld::contactLimit(c.a, c.b), c.limit) << geomClass(c.a) << " " << geomClass(c.b);
  }
  EXPECT_EQ(geomClass(held), kTransformClass);
  destroyMesh(mesh);
}

TEST_F(WorldTest, CollisionGroupsDecideWhichGeomsMeet) {
  using namespace ode_ext;
  // A pair meets when either geom's collide bits contain the other's category. Row 8 collides with
  // 0x008, which is row 3's category, so they meet although row 3's 0xFE46 lacks 0x100. Rows 1 and
  // 2 have categories 0x002 and 0x004 and lack 0x100 as well, so neither side matches.
  const struct {
    int rowA, rowB;
    bool meet;
  } cases[] = {{8, 3, true}, {8, 1, false}, {8, 2, false}, {5, 0, true}};
  for (const auto& c : cases) {
    SpaceRef space = createPlainSpace({});
    setCollisionGroup(createSphere(space, 1), c.rowA);
    setCollisionGroup(createSphere(space, 1), c.rowB);
    int pairs = 0;
    collideSpace(space, &pairs, [](void* n, GeomRef, GeomRef) { ++*static_cast<int*>(n); }, nullptr);
    EXPECT_EQ(pairs, c.meet ? 1 : 0) << "rows " << c.rowA << " and " << c.rowB;
    destroySpace(space);
  }
}

TEST_F(WorldTest, StepSingleStepsOneBodyAloneWithoutGravity) {
  using namespace ode_ext;
  // The ground's world has gravity while the global one has none. A body that moves by its
  // velocity alone shows that the step was made on the scratch body.
  WorldRef ground = createWorld(groundWorldParams(9.81));
  PhysicsType* type = world().CreateType(1, kShapeSphere, 0.5f, 0, 0, nullptr);
  PhysicsNode* node = PhysicsNode::createLoose(world(), type, Vec3{}, nullptr);
  node->owner.setNode(addNode());
  node->body = createBody(ground);
  setMass(node->body, sphereMass(1, 0.5));
  setLinearVel(node->body, {1, 2, 3});
  const BodyRef before = node->body;

  // Just under kMinStep: StepSingle refuses such a step before it calls the host, and unlike
  // advance it does not save the time.
  EXPECT_EQ(world().StepSingle(0.00009f, node), 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(world().StepSingle(0.02f, node), 1);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].what, "control");
  EXPECT_EQ(host.calls[1].what, "drive");
  for (const auto& call : host.calls) {
    EXPECT_FLOAT_EQ(call.dt, 0.02f);
    EXPECT_EQ(call.object, node->owner.target());
  }
  // Only the state is copied back from the scratch body; the handle and the world it belongs to
  // must be the same as before.
  EXPECT_EQ(node->body, before);
  EXPECT_EQ(bodyWorld(node->body), ground);
  const Vector p = position(node->body);
  // The f32 step widened to double, not the double 0.02: the two differ by about 4.5e-10, far more
  // than the 1e-12 allowed below.
  const double dt = 0.02f;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[size_t(i)], (i + 1) * dt, 1e-12) << i;

  BodyRef other = createBody(ground);
  setMass(other, sphereMass(1, 0.5));
  JointRef joint = createBall(ground);
  attachJoint(joint, node->body, other);
  host.calls.clear();
  // The joint makes StepSingle refuse the node, and the empty call list shows that it did so
  // before the control and drive calls.
  EXPECT_EQ(world().StepSingle(0.02f, node), 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(world().DestroyNode(node), 1);
  EXPECT_EQ(world().DestroyNode(nullptr), 0);
}

TEST_F(WorldTest, ClearEndsWithALinkWhoseDetachLeavesItLinked) {
  PhysicsWorld ground;
  ground.Reset();
  // Added first, so it is the head that clear() meets at once; the ordinary link behind it must
  // still be reached.
  ground.addLink(new StuckLink);
  ground.addLink(new CountingLink);
  ground.CreateType(1, kShapeBox, 1, 1, 1, nullptr);
  ground.clear();
  EXPECT_EQ(ground.typeCount, 0);
  EXPECT_EQ(ground.ownedShapeCount, 0);
  EXPECT_EQ(ground.linkCount, 0);
  EXPECT_EQ(ground.nodeCount, 0);
  EXPECT_TRUE(ground.links.empty());
}

// Nodes of a ground outlive the shutdown; their types are gone and their layer
// handles dead, and they are destroyed cleanly afterwards.
TEST_F(WorldTest, NodesOfALiveGroundAreDestroyedAfterTheShutdown) {
  Ground g(addNode());
  world().AddWorld(g.handle);
  // The type belongs to the singleton although the node is made for the ground's world, so the
  // shutdown releases it while the node lives on.
  PhysicsType* type = world().CreateType(2, kShapeBox, 1, 1, 1, nullptr);
  PhysicsNode* loose = PhysicsNode::createLoose(g.world, type, Vec3{}, nullptr);
  loose->body = ode_ext::createBody(g.odeWorld);
  loose->geom = ode_ext::createBox(g.space, 1, 1, 1);
  ode_ext::setGeomBody(loose->geom, loose->body);
  PhysicsNode* fixed = PhysicsNode::createLoose(g.world, g.world.root->type.type, Vec3{}, nullptr);
  EXPECT_EQ(loose->parent, world().root);
  // Clearing the singleton unhangs the loose node from its root and releases its type, which is
  // why both pointers are null below. The node itself is left to its owner.
  PhysicsWorld::Shutdown();
  EXPECT_EQ(loose->type.type, nullptr);
  EXPECT_EQ(loose->parent, nullptr);
  // Destroying a node must cope with a missing type and with body and geom handles that died with
  // the layer.
  EXPECT_EQ(g.world.DestroyNode(loose), 1);
  EXPECT_EQ(g.world.DestroyNode(fixed), 1);
  g.world.clear();
  EXPECT_EQ(g.world.nodeCount, 0);
}

}  // namespace
