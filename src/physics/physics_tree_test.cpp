/*
 * Checks the physics node tree, its merging of child masses into compound bodies, and the mass and
 * distance functions beside it. The TreeTest cases build nodes with CreateNode under one top node
 * tied to a real ODE world, then compare node fields, flags and type masses with what the ODE
 * bodies, geoms and joints report. Helper node() also runs treeProblems after each creation, so
 * building a scene is a consistency check in itself. The CompoundTest cases skip the bodies and
 * link merge records by hand, so that ComputeMass can be fed exact offsets and masses. Expected
 * values are mostly worked out by hand from centres of mass, parallel axis terms and margins.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/mesh_mass.h"
#include "physics/physics_node.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"

namespace {

using physics::test::treeProblems;
using physics::test::WorldTest;

// A ground-like top node whose geom is a space attached to a body of the world, so
// that nodes made under it get bodies there; its type keeps its children's bodies.
class TreeTest : public WorldTest {
protected:
  // The base class comes first because world() is used below. The top is a loose node, so its geom
  // is set by hand here; it has to be in place before any test calls node().
  void SetUp() override {
    WorldTest::SetUp();
    ode = ode_ext::createWorld(ode_ext::WorldParams{});
    space = ode_ext::createPlainSpace({});
    anchor = ode_ext::createBody(ode);
    ode_ext::disableBody(anchor);
    PhysicsType* topType = world().CreateType(0, kShapeNone, 0, 0, 0, nullptr);
    topType->flags |= kTypeKeepChildBodies;
    top = PhysicsNode::createLoose(world(), topType, Vec3{}, nullptr);
    top->geom = ode_ext::asGeom(ode_ext::createAttachableSpace(space, anchor));
  }
  // The top is destroyed before the base class tears down, while world() can still be used. A node
  // that a test detaches or creates loose no longer hangs under the top and has to be destroyed by
  // the test itself.
  void TearDown() override {
    world().DestroyNode(top);
    WorldTest::TearDown();
  }
  // The size is a half extent, so the default 0.5 makes a cube of side 1.
  PhysicsType* box(float mass, float half = 0.5f) { return world().CreateType(mass, kShapeBox, half, half, half, nullptr); }
  // The position is in world coordinates, not relative to the parent: a node made at (2, 1, 0)
  // under a parent at (2, 0, 0) ends up at (2, 1, 0). The tree under the top is checked after each
  // creation, so a broken link or flag shows at the node that caused it.
  PhysicsNode* node(PhysicsNode* parent, PhysicsType* type, Vec3 at = {}) {
    PhysicsNode* n = world().CreateNode(parent, type, at, nullptr);
    EXPECT_EQ(treeProblems(top), "");
    return n;
  }

  // Bodies of nodes made under the top live in this world, unless a test attaches the top's space
  // to a body of another one.
  ode_ext::WorldRef ode;
  ode_ext::SpaceRef space;
  ode_ext::BodyRef anchor;
  PhysicsNode* top = nullptr;
};

void expectVectorNear(const ode_ext::Vector& v, double x, double y, double z, double tol) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST_F(TreeTest, AChildMergesIntoItsParentsBodyAndLeavesWithItsOwnMassAgain) {
  PhysicsNode* car = node(top, box(2));
  ASSERT_TRUE(ode_ext::alive(car->body));
  EXPECT_FALSE(car->flags & kNodeMerged);  // the top keeps its children's bodies
  // Taken before the merge, as the reference for what the car must get back after the detach.
  const ode_ext::Mass before = ode_ext::mass(car->body);
  PhysicsNode* part = node(car, box(1), {3, 0, 0});
  // A merged node has no body of its own. Its geom is held and reports the car's body instead.
  EXPECT_FALSE(ode_ext::alive(part->body));
  EXPECT_TRUE(part->flags & kNodeMerged);
  EXPECT_TRUE(car->flags & kNodeCompound);
  EXPECT_TRUE(ode_ext::isHeld(part->geom));
  EXPECT_EQ(ode_ext::geomBody(part->geom), car->body);
  EXPECT_FALSE(ode_ext::geomEnabled(car->geom));
  // Masses add to 2 + 1 = 3, and the body's origin moves to (2 * 0 + 1 * 3) / 3 = 1 on x. The
  // part's geom must still stand at 3 in the world, so its offset in the body becomes 2.
  EXPECT_NEAR(ode_ext::mass(car->body).mass, 3, 1e-12);
  expectVectorNear(ode_ext::position(car->body), 1, 0, 0, 1e-12);  // the centre of mass
  expectVectorNear(ode_ext::geomPose(part->geom).position, 3, 0, 0, 1e-12);
  EXPECT_NEAR(car->position.x, 1, 1e-6);
  EXPECT_NEAR(car->type.type->inverseMass, 1 / 3.0, 1e-7);

  // Detaching undoes the merge: the part gets a body at its old world position with its own mass,
  // and the car's body returns to its former mass, inertia and origin.
  PhysicsNode::detach(part);
  EXPECT_EQ(treeProblems(top), "");
  ASSERT_TRUE(ode_ext::alive(part->body));
  EXPECT_NEAR(ode_ext::mass(part->body).mass, 1, 1e-12);
  expectVectorNear(ode_ext::position(part->body), 3, 0, 0, 1e-12);
  const ode_ext::Mass after = ode_ext::mass(car->body);
  EXPECT_NEAR(after.mass, before.mass, 1e-9);
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(after.inertia[i], before.inertia[i], 1e-9) << i;
  expectVectorNear(ode_ext::position(car->body), 0, 0, 0, 1e-9);
  EXPECT_FALSE(part->flags & kNodeMerged);
  // The part is no longer under the top, so destroying the top would not reach it.
  world().DestroyNode(part);
}

// Taking 1 away from 1001 again and again could let rounding errors build up in the heavy body, so
// its mass is compared with the first value after each round.
TEST_F(TreeTest, RepeatedMergesOfALightPartGiveTheMassBackEveryRound) {
  PhysicsNode* heavy = node(top, box(1000));
  const double mass = ode_ext::mass(heavy->body).mass;
  PhysicsType* light = box(1, 0.1f);
  PhysicsTypeRef kind;  // keeps the type over the rounds
  kind.assign(light);
  // Collects messages for the whole loop; the test also fails if a merge or detach reports
  // anything.
  crvn::test::MessageCapture capture;
  for (int round = 0; round < 3; ++round) {
    // The y offset runs through 0, 0.2 and 0.4, so the rounds do not repeat the same sums.
    PhysicsNode* part = node(heavy, light, {0.7f, 0.2f * float(round), -0.4f});
    PhysicsNode::detach(part);
    EXPECT_NEAR(ode_ext::mass(heavy->body).mass, mass, 1e-9) << round;
    world().DestroyNode(part);
  }
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(TreeTest, ChildrenOutOfTheCompoundComeLastAndStartWithoutCollision) {
  PhysicsNode* car = node(top, box(2));
  PhysicsType* hidden = box(1);
  // Set on the type before a node is made from it, since the flag decides at creation whether the
  // child joins the compound.
  hidden->flags |= kTypeNoCollision;
  PhysicsNode* h1 = node(car, hidden);
  PhysicsNode* a = node(car, box(1));
  PhysicsNode* h2 = node(car, hidden);
  PhysicsNode* b = node(car, box(1));
  EXPECT_TRUE(h1->flags & kNodeOutOfCompound);
  EXPECT_FALSE(ode_ext::geomEnabled(h1->geom));
  // Creation order was h1, a, h2, b. A new child goes to the front of its own group, and the group
  // outside the compound stays behind the other, which gives b, a and then h2, h1.
  const PhysicsNode* order[] = {b, a, h2, h1};
  const PhysicsNode* at = car->firstChild;
  for (const PhysicsNode* want : order) {
    EXPECT_EQ(at, want);
    // A list that is too short yields null here, so the comparison fails instead of the test
    // crashing.
    at = at ? at->nextSibling : nullptr;
  }
}

TEST_F(TreeTest, ShapeKindsMakeTheirGeoms) {
  // The x rod is refused with a fatal error, and the text is compared in full.
  EXPECT_EQ(crvn::test::fatalText([&] { node(top, world().CreateType(1, kShapeRodX, 1, 0.5f, 0, nullptr)); }),
            "Unsupported shape (RODX)!");
  PhysicsNode* rod = node(top, world().CreateType(1, kShapeRodY, 1, 0.5f, 0, nullptr), {0, 5, 0});
  EXPECT_EQ(ode_ext::lookedThroughClass(rod->geom), ode_ext::kRayClass);
  EXPECT_TRUE(ode_ext::isHeld(rod->geom));
  // The rod is a ray that starts at its upper end: centre 5 plus half length 1 gives 6. framePose
  // takes that shift out again and returns the node's own position, 5.
  expectVectorNear(ode_ext::geomPose(rod->geom).position, 0, 6, 0, 1e-12);
  expectVectorNear(rod->framePose().position, 0, 5, 0, 1e-12);
  const ode_ext::Rotation r = ode_ext::geomRotation(rod->geom);
  // The rotation is stored in rows of four, so index 6 is row 1, column 2: the y part of the z
  // axis.
  EXPECT_NEAR(r[6], -1, 1e-12);  // the ray's own z axis points along -y
  // The expected inertia is that of a capsule along y with length 2, twice the half length 1,
  // scaled to the rod's mass of 1.
  ode_ext::Mass capsule = ode_ext::capsuleMass(1, 2, 0.05, 2);
  ode_ext::adjustMass(capsule, 1);
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(ode_ext::mass(rod->body).inertia[i], capsule.inertia[i], 1e-12);

  // The box lists minimum and maximum per axis, so the first two values give the width along x.
  auto extent = [](ode_ext::GeomRef g) {
    const auto b = ode_ext::geomAabb(g);
    return b[1] - b[0];
  };
  PhysicsType* mesh = world().CreateType(1, kShapeMesh, 1, 2, 3, nullptr);
  // The data is filled in by hand before the node is made. The width of 1 fits these vertices and
  // half extents; the size 1 given to CreateType would be a width of 2 if taken as a half extent.
  mesh->shape()->mesh.vertices = {0, 0, 0, 1, 1, 1};
  mesh->shape()->halfExtents = {0.5f, 0.5f, 0.5f};
  EXPECT_NEAR(extent(node(top, mesh)->geom), 1, 1e-6);
  // With no mesh data set on the type the geom is only 0.1 wide, although sizes of 1 were passed.
  EXPECT_NEAR(extent(node(top, world().CreateType(1, kShapeMeshFile, 1, 1, 1, nullptr))->geom), 0.1, 1e-6);
}

TEST_F(TreeTest, AMergedNodesPoseMovesItInsideTheCompoundOnly) {
  PhysicsNode* car = node(top, box(2));
  PhysicsNode* part = node(car, box(1), {1, 0, 0});
  const ode_ext::Vector body = ode_ext::position(car->body);
  Vec3 inside{};
  // Turns the part's own origin into body coordinates. The centre of mass lies at 1/3 on x, so
  // this gives 1 - 1/3 = 2/3.
  part->toBodyFrame(inside);
  // For a merged node setPosition takes body coordinates, while the position field read below is
  // in world coordinates: x is 2/3 + 1/3 = 1 again and y is 2. The compound is not re-centred, so
  // the body stays put.
  part->setPosition({inside.x, inside.y + 2, inside.z});
  expectVectorNear(ode_ext::position(car->body), body[0], body[1], body[2], 1e-12);
  EXPECT_NEAR(part->position.y, 2, 1e-6);
  EXPECT_NEAR(part->position.x, 1, 1e-6);
}

TEST_F(TreeTest, ToBodyFrameReachesTheBodyOwner) {
  PhysicsNode* car = node(top, box(2));
  Vec3 p{1, 2, 3};
  // The point is converted in place and the owner of the body is returned. The car owns its body,
  // so the point comes back unchanged.
  EXPECT_EQ(car->toBodyFrame(p), car);
  EXPECT_EQ(p.x, 1);
  PhysicsNode* part = node(car, box(1), {2, 0, 0});
  PhysicsNode* bolt = node(part, box(1), {2, 1, 0});
  Vec3 q{0, 0, 1};
  EXPECT_EQ(bolt->toBodyFrame(q), car);
  // The bolt sits at (2, 1, 0); the body's origin moved onto the centre of (0, 0, 0),
  // (2, 0, 0) and (2, 1, 0) weighted 2 : 1 : 1.
  EXPECT_NEAR(q.x, 2 - 1.0, 1e-6);
  EXPECT_NEAR(q.y, 1 - 0.25, 1e-6);
  EXPECT_NEAR(q.z, 1, 1e-6);
}

// Each step updates the velocity first and then moves by the new velocity, so after n steps the
// drop is g h² (1 + 2 + ... + n) = g h² n (n + 1) / 2. For n = 50 that is 9.81 * 0.0004 * 1275 =
// 5.003, against 4.905 for the exact fall over one second.
TEST_F(TreeTest, FreeFallFollowsTheSemiImplicitSteps) {
  ode_ext::WorldParams p;
  p.gravity = {0, -9.81, 0};
  ode_ext::WorldRef falling = ode_ext::createWorld(p);
  ode_ext::BodyRef b = ode_ext::createBody(falling);
  // Has to happen before the ball is made: its body is created in the world of the body that the
  // top's space is attached to.
  ode_ext::attachSpace(ode_ext::asSpace(top->geom), b);
  PhysicsNode* ball = node(top, world().CreateType(1, kShapeSphere, 0.5f, 0, 0, nullptr), {0, 100, 0});
  const double h = 0.02;
  for (int n = 1; n <= 50; ++n) {
    ode_ext::stepWorld(falling, h);
    // Stepping moves only the ODE body; the node's position follows with this call.
    ball->syncFromBody();
    EXPECT_FLOAT_EQ(ball->position.y, float(100 - 9.81 * h * h * n * (n + 1) / 2)) << n;
  }
}

TEST_F(TreeTest, VelocityAndForceOperations) {
  PhysicsNode* loose = PhysicsNode::createLoose(world(), box(1), Vec3{}, nullptr);
  loose->addForce({1, 2, 3}, nullptr);
  // The force on a loose node is dropped, so reading it back gives zero.
  EXPECT_EQ(loose->getForce().x, 0);
  Mat34 r;
  r.fromYprValues(0.3f, -0.2f, 0.1f);
  loose->rotation = r;
  loose->setLinearVel({1, 0, 0});
  loose->setAngularVel({0, 0, 2});
  const Vec3 p{0, 1, 0};
  // The point is given in the node's own frame. Rotated into the world it becomes rp, the second
  // column of the rotation, and the result is v + w x rp. With w = (0, 0, 2) that adds (-2 rp.y, 2
  // rp.x, 0).
  const Vec3 v = loose->getPointVelocity(&p);
  const Vec3 rp{r.m[0][1], r.m[1][1], r.m[2][1]};
  EXPECT_NEAR(v.x, 1 - 2 * rp.y, 1e-6);
  EXPECT_NEAR(v.y, 2 * rp.x, 1e-6);
  const Mat34 wi = loose->worldInverseInertia();
  const float i = loose->type.type->inverseInertia.m[0][0];  // a cube: the same on every axis
  // The inverse inertia of a cube is a multiple of the identity, so turning it into the world
  // frame must leave the diagonal as it was.
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(wi.m[a][a], i, 1e-5);
  world().DestroyNode(loose);

  PhysicsNode* car = node(top, box(2));
  car->addForce({0, 4, 0}, nullptr);
  // Readable because no step has run in between; ODE clears the accumulated forces when it steps.
  EXPECT_EQ(car->getForce().y, 4);
}

TEST_F(TreeTest, WakingAnyNodeWakesTheWholeCompound) {
  PhysicsNode* car = node(top, box(2));
  PhysicsNode* part = node(car, box(1), {1, 0, 0});
  // The part has no body, so the call has to reach the car's body through the compound. The same
  // holds for the wake-up below, which also flags both nodes.
  PhysicsNode::disableTree(part);
  EXPECT_EQ(PhysicsNode::isDisabled(part), 1);
  EXPECT_FALSE(ode_ext::isEnabled(car->body));
  PhysicsNode::markTree(part);
  EXPECT_TRUE(ode_ext::isEnabled(car->body));
  EXPECT_EQ(PhysicsNode::isDisabled(part), 0);
  EXPECT_TRUE(car->flags & kNodeWoken);
  EXPECT_TRUE(part->flags & kNodeWoken);
}

TEST_F(TreeTest, CompoundsOfASharedTypeKeepTheirOwnMass) {
  PhysicsType* shared = box(2);
  PhysicsTypeRef kind;
  // Both nodes leave the shared type during the test; this reference keeps it alive so that its
  // fields can still be read at the end.
  kind.assign(shared);
  PhysicsNode* a = node(top, shared);
  PhysicsNode* b = node(top, shared, {5, 0, 0});
  node(a, box(1), {1, 0, 0});
  // A compound's mass is written into its type, so a node sharing its type gets one of its own
  // first. Otherwise the child merged into a would change the mass of b as well.
  EXPECT_NE(a->type.type, shared);
  EXPECT_EQ(b->type.type, shared);
  EXPECT_NEAR(1 / a->type.type->inverseMass, 3, 1e-5);
  PhysicsNode::ComputeMass(b);
  EXPECT_NE(b->type.type, shared);
  EXPECT_FLOAT_EQ(shared->inverseMass, 0.5f);
  EXPECT_NEAR(1 / a->type.type->inverseMass, 3, 1e-5);
  // Neither node uses the shared type any more, and its own mass of 2 was never overwritten.
  EXPECT_EQ(shared->nodeCount, 0);
  EXPECT_EQ(treeProblems(top), "");
}

TEST_F(TreeTest, MoveToTakesATreeWithItsJointsIntoAnotherGround) {
  using namespace ode_ext;
  PhysicsType* rootType = box(1);
  // Lets the chassis and the door keep bodies of their own, which the joints between them need.
  // The node made under the chassis still merges into it.
  rootType->flags |= kTypeKeepChildBodies;
  PhysicsNode* car = node(top, rootType);
  PhysicsNode* chassis = node(car, box(2), {0, 1, 0});
  PhysicsNode* door = node(car, box(1), {1, 1, 0});
  node(chassis, box(1), {0, 2, 0});
  JointRef hinge = createHinge(ode);
  attachJoint(hinge, chassis->body, door->body);
  ContactRecord contact;
  contact.geom1 = chassis->geom;
  contact.geom2 = door->geom;
  // Both joints connect the same two bodies, but the move treats them differently: the hinge goes
  // along to the other world, while the contact joint is destroyed.
  JointRef touching = createContactJoint(ode, contact, chassis->body, door->body, 0);
  const SpaceRef from = asSpace(top->geom);
  WorldRef other = createWorld(WorldParams{});
  SpaceRef to = createPlainSpace({});
  car->moveTo(from, to, ode, other);
  int geoms = 0;
  for (PhysicsNode* n : {car, chassis, door, chassis->firstChild}) {
    EXPECT_EQ(geomSpace(n->geom), to);
    ++geoms;
  }
  // Four nodes, four geoms: the merged child's geom has to move too, and nothing else may land in
  // the new space.
  EXPECT_EQ(spaceGeomCount(to), geoms);
  // The chassis's child is left out because it is merged and has no body.
  for (PhysicsNode* n : {car, chassis, door}) EXPECT_EQ(bodyWorld(n->body), other);
  EXPECT_TRUE(alive(hinge));
  EXPECT_EQ(jointWorld(hinge), other);
  EXPECT_FALSE(alive(touching));
  EXPECT_EQ(treeProblems(top), "");
}

// A car with a hub merged into it and a wheel merged under the hub.
TEST_F(TreeTest, ChildOffsetsFollowANodeMovedInsideItsCompound) {
  PhysicsNode* car = node(top, box(2));
  PhysicsNode* hub = node(car, box(1, 0.1f), {1, 0, 0});
  PhysicsNode* wheel = node(hub, box(1, 0.2f), {1, 0, 1});
  // The body sits at the centre of masses 2, 1 and 1, which is (0.5, 0, 0.25), and must still be
  // there at the end.
  const ode_ext::Vector carAt = ode_ext::position(car->body);
  // The records stay true to the held geoms through the re-centring: syncing an
  // untouched compound moves nothing.
  car->syncChildOffsets();
  expectVectorNear(ode_ext::geomPose(hub->geom).position, 1, 0, 0, 1e-6);
  expectVectorNear(ode_ext::geomPose(wheel->geom).position, 1, 0, 1, 1e-6);

  // The hub drops by 0.2 and turns a quarter about y inside the compound.
  Vec3 inside{};
  Mat34 turn;
  turn.fromYprValues(1.5707963f, 0, 0);
  // Gives the hub's origin in body coordinates, (0.5, 0, -0.25), which setPosition expects for a
  // merged node.
  hub->toBodyFrame(inside);
  hub->setPosition({inside.x, inside.y - 0.2f, inside.z});
  // The body itself is not rotated, so the turn is the same in body and world coordinates.
  hub->setRotation(turn);
  // Moving the hub does not by itself carry the nodes merged below it; this call brings the wheel
  // along.
  hub->syncChildOffsets();
  // The wheel started one unit along the hub's z axis, so its new arm is the third column of the
  // turn. Reading it from the matrix keeps the test independent of the sign convention of the
  // angle.
  const Vec3 arm{turn.m[0][2], turn.m[1][2], turn.m[2][2]};
  expectVectorNear(ode_ext::geomPose(wheel->geom).position, 1 + arm.x, -0.2 + arm.y, arm.z, 1e-5);
  EXPECT_NEAR(wheel->position.x, 1 + arm.x, 1e-5);
  EXPECT_NEAR(wheel->position.y, -0.2f + arm.y, 1e-5);
  expectVectorNear(ode_ext::position(car->body), carAt[0], carAt[1], carAt[2], 1e-12);
  EXPECT_EQ(treeProblems(top), "");
}

// Render nodes that record the order in which they are asked to update.
class RenderLinkNode final : public res::BoundedNode {
public:
  using BoundedNode::BoundedNode;
  // Answering 1 asks for the update, which is what puts the node into the update queue.
  int wantsUpdate(uint32_t) override {
    asked.push_back(this);
    return 1;
  }
  // Shared by the instances so that the order across nodes is visible, which is why a test has to
  // clear it before use.
  static inline std::vector<const res::ResourceNode*> asked;
};

TEST_F(TreeTest, RenderLinksAskForUpdatesChildrenFirst) {
  // Has to be set before the first addNode call, so that the render nodes made below are of the
  // recording class.
  engine.setNodeFactory(res::INSTANCE_RENDER, [](const res::NodeInfo& info, const BoundingVolume* bounds,
                                                 res::ResourceNode* worldRoot) -> res::ResourceNode* {
    return new RenderLinkNode(info, bounds, worldRoot);
  });
  RenderLinkNode::asked.clear();
  PhysicsNode* car = node(top, box(2));
  PhysicsNode* part = node(car, box(1), {1, 0, 0});
  PhysicsNode* bolt = node(part, box(1), {2, 0, 0});
  PhysicsNode* plain = node(car, box(1), {0, 1, 0});
  struct Case {
    PhysicsNode* node;
    uint32_t flags;
    bool asked;
  };
  const Case cases[] = {{car, res::RIF_UNREPRODUCABLE, true},
                        {part, res::RIF_UNREPRODUCABLE, true},
                        {bolt, res::RIF_UNREPRODUCABLE, true},
                        {plain, 0, false}};
  for (const Case& c : cases) {
    c.node->render.setNode(addNode(res::INSTANCE_RENDER));
    // Clears the flag first, so that the case alone decides about it, whatever the node was
    // created with.
    c.node->render.target()->clearFlags(res::RIF_UNREPRODUCABLE);
    c.node->render.target()->orFlags(c.flags);
  }
  res::ResourceNode* queued = addNode(res::INSTANCE_RENDER);
  // Carries the flag that makes a link eligible, so being queued already is the only reason for
  // not asking it again.
  queued->orFlags(res::RIF_UNREPRODUCABLE | res::RIF_IN_UPDATE_QUEUE);
  PhysicsNode* waiting = node(car, box(1), {0, 2, 0});
  waiting->render.setNode(queued);

  car->updateRenderLinks();
  for (const Case& c : cases) {
    EXPECT_EQ(bool(c.node->render.target()->flags() & res::RIF_IN_UPDATE_QUEUE), c.asked);
  }
  // Depth first with every node after its children; the queued one is not asked again.
  const std::vector<const res::ResourceNode*> order = {bolt->render.target(), part->render.target(),
                                                       car->render.target()};
  EXPECT_EQ(RenderLinkNode::asked, order);
}

// Compounds over merge records made by hand: point-like or sized children at offsets.
class CompoundTest : public WorldTest {
protected:
  // Creates a loose parent and lists it for TearDown. Its sizes of 1 and its mass are starting
  // values that ComputeMass may replace.
  PhysicsNode* parentOf(int kind, float mass = 1) {
    PhysicsNode* n = PhysicsNode::createLoose(world(), world().CreateType(mass, kind, 1, 1, 1, nullptr), Vec3{}, nullptr);
    nodes.push_back(n);
    return n;
  }
  // Builds by hand the state of a merged child: link, record and the flags on both sides. The
  // offset is in the parent's frame. Children are not listed for TearDown, since they hang under a
  // parent.
  PhysicsNode* child(PhysicsNode* parent, PhysicsType* type, Vec3 offset) {
    PhysicsNode* c = PhysicsNode::createLoose(world(), type, Vec3{}, nullptr);
    c->linkUnder(parent);
    c->merge = std::make_unique<MergeRecord>();
    c->merge->node = c;
    c->merge->offset = offset;
    c->flags |= kNodeMerged;
    parent->flags |= kNodeCompound;
    return c;
  }
  PhysicsType* point(float mass) {
    PhysicsType* t = world().CreateType(mass, kShapeExtents, 0, 0, 0, nullptr);
    return t;
  }
  void TearDown() override {
    for (PhysicsNode* n : nodes) world().DestroyNode(n);
    WorldTest::TearDown();
  }
  std::vector<PhysicsNode*> nodes;
};

TEST_F(CompoundTest, ChildrenSumWithTheParallelAxisTerms) {
  PhysicsNode* n = parentOf(kShapeExtents);
  PhysicsType* p = point(1);
  p->inverseMass = 1;  // point-like: mass without inertia
  child(n, p, {1, 0, 0});
  child(n, p, {-1, 0, 0});
  PhysicsNode::ComputeMass(n);
  // Only the children count: 1 + 1 = 2 gives 0.5, and the parent's starting mass of 1 is not
  // added.
  EXPECT_FLOAT_EQ(n->type.type->inverseMass, 0.5f);
  // Two unit masses at distance 1 along x add nothing about x, but 2 * 1 * 1² = 2 about y and z.
  EXPECT_NEAR(n->type.type->inertia.m[0][0], 0, 1e-6);
  EXPECT_NEAR(n->type.type->inertia.m[1][1], 2, 1e-6);
  EXPECT_NEAR(n->type.type->inertia.m[2][2], 2, 1e-6);
  EXPECT_FLOAT_EQ(n->contactWeight, 0.2f);
}

TEST_F(CompoundTest, ALoneChildMovesTheFrameOntoItself) {
  PhysicsNode* outer = parentOf(kShapeExtents);
  outer->type.type->flags |= kTypeKeepChildBodies;  // not re-centred itself
  PhysicsNode* n = child(outer, world().CreateType(1, kShapeExtents, 1, 1, 1, nullptr), {0, 0, 0});
  // The quarter turn makes the test tell the frames apart: without it, a shift that was never
  // rotated into the outer frame would pass as well.
  n->merge->rotation.fromYprValues(1.5707963f, 0, 0);
  PhysicsNode* lone = child(n, world().CreateType(1, kShapeSphere, 0.5f, 0, 0, nullptr), {2, 0, 0});
  PhysicsNode::ComputeMass(n);
  // The centre of a compound with one child is that child, so its offset of 2 moves up into the
  // node's own offset, rotated by the node's rotation: twice the first column.
  EXPECT_NEAR(lone->merge->offset.x, 0, 1e-6);
  const Mat34& r = n->merge->rotation;
  EXPECT_NEAR(n->merge->offset.x, r.m[0][0] * 2, 1e-5);
  EXPECT_NEAR(n->merge->offset.z, r.m[2][0] * 2, 1e-5);
}

TEST_F(CompoundTest, StaticChildrenMakeAStaticCompound) {
  PhysicsNode* n = parentOf(kShapeExtents);
  child(n, point(0), {1, 0, 0});
  PhysicsNode::ComputeMass(n);
  // The only child has zero mass, so the sum is zero too. The result must be an inverse mass of
  // exactly 0 and not a division by zero, and the parent's starting mass of 1 does not keep it
  // movable.
  EXPECT_EQ(n->type.type->inverseMass, 0);
  EXPECT_TRUE(n->type.type->flags & kTypeStatic);
  EXPECT_EQ(n->contactWeight, 1000);
}

TEST_F(CompoundTest, BallAndBoxCompounds) {
  PhysicsNode* empty = parentOf(kShapeSphere);
  PhysicsNode::ComputeMass(empty);
  // With no children only a margin of 0.01 is left of the starting radius of 1.
  EXPECT_FLOAT_EQ(empty->type.type->shape()->boundingRadius, 0.01f);

  PhysicsNode* ball = parentOf(kShapeSphere);
  child(ball, world().CreateType(0, kShapeSphere, 0.5f, 0, 0, nullptr), {1, 0, 0});
  PhysicsNode::ComputeMass(ball);
  // The child reaches 1 + 0.5 = 1.5 from the centre; margins add the remaining 0.06.
  EXPECT_NEAR(ball->type.type->shape()->boundingRadius, 1.56f, 1e-6);

  for (float mass : {1.0f, 0.0f}) {
    PhysicsNode* boxed = parentOf(kShapeBox, mass);
    child(boxed, world().CreateType(0, kShapeBox, 0.5f, 0.5f, 0.5f, nullptr), {1, 0, 0});
    PhysicsNode::ComputeMass(boxed);
    const ShapeRecord& s = *boxed->type.type->shape();
    EXPECT_EQ(s.kind, kShapeMeshFile);
    // The box (0.49, -0.51, -0.51) to (1.51, 0.51, 0.51) about the centre: the origin,
    // or the box's own centre for a static node.
    const float cx = boxed->type.type->inverseMass == 0 ? 1.0f : 0.0f;
    EXPECT_NEAR(s.centre.x, cx, 1e-6);
    // Half extents are symmetric about the centre, so the farther side decides: 1.51 about the
    // origin, but 0.51 about the box's own centre at 1.
    EXPECT_NEAR(s.halfExtents.x, std::max(1.51f - cx, cx - 0.49f), 1e-6);
    EXPECT_NEAR(s.halfExtents.y, 0.51f, 1e-6);
    // The bounding radius is measured from the origin in both cases, to the farthest corner at
    // (1.51, 0.51, 0.51), about 1.673.
    EXPECT_NEAR(s.boundingRadius, std::sqrt(1.51f * 1.51f + 2 * 0.51f * 0.51f), 1e-5);
  }

  PhysicsNode* kept = parentOf(kShapeSphere, 4);
  // With this flag the node keeps its own mass of 4, and the child's mass is not added, but the
  // bounding radius still grows to cover the child.
  kept->flags |= kNodeKeepsMass;
  child(kept, point(1), {3, 0, 0});
  PhysicsNode::ComputeMass(kept);
  EXPECT_FLOAT_EQ(kept->type.type->inverseMass, 0.25f);
  // The point's own bounding radius is that of its margin box, sqrt(3) 0.05.
  EXPECT_NEAR(kept->type.type->shape()->boundingRadius, 3 + std::sqrt(3.0f) * 0.05f + 0.01f, 1e-5);
}

TEST(BoxSphereGap, IsNegativeWhenTheBallReachesTheBox) {
  const Vec3 lo{0, 0, 0}, hi{1, 1, 1};
  EXPECT_LT(boxSphereGap(lo, hi, {0.5f, 0.5f, 0.5f}, 0.1f), 0);
  // The result fits a difference of squares, 2² - 1² = 3, and not the plain gap 2 - 1 = 1, so the
  // sign is what callers can rely on as contact. In the next case 0.5² - 1² is negative.
  EXPECT_FLOAT_EQ(boxSphereGap(lo, hi, {3, 0.5f, 0.5f}, 1), 3);
  EXPECT_LT(boxSphereGap(lo, hi, {1.5f, 0.5f, 0.5f}, 1), 0);
}

}  // namespace

namespace {

TEST(MeshMass, ATetrahedronIntegratesToItsExactValues) {
  MeshArrays tet;
  tet.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The triangles are wound so that their normals point outwards, which goes with the positive
  // volume expected below.
  tet.triangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  const MeshMass m = meshMass(tet);
  EXPECT_NEAR(m.volume, 1.0 / 6, 1e-12);
  for (double c : m.centre) EXPECT_NEAR(c, 0.25, 1e-12);
  // Unit mass about the centre: 3/40 on the diagonal, 1/80 off it.
  for (int i = 0; i < 3; ++i) {
    // For unit mass the mean of x² is 1/10 and of xy is 1/20; about the centre at 1/4 they become
    // 3/80 and -1/80. The diagonal sums two axes, 3/40, and the products enter with a minus sign,
    // hence +1/80.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.inertia[size_t(i * 3 + k)], i == k ? 0.075 : 0.0125, 1e-12);
  }
  MeshArrays cube;
  const float corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  // Scales the corners to a cube of side 1 and lifts it by 3 on y, so that the centre does not lie
  // at the origin.
  for (const auto& c : corners) cube.vertices.insert(cube.vertices.end(), {c[0] / 2, c[1] / 2 + 3, c[2] / 2});
  cube.triangles = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  const MeshMass c = meshMass(cube);
  EXPECT_NEAR(c.volume, 1, 1e-12);
  EXPECT_NEAR(c.centre[1], 3, 1e-12);
  // Index i * 4 walks the diagonal. The value 1/6 is that of a unit cube about its own centre;
  // taken about the origin, the lift would add 3² = 9 on x and z.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.inertia[size_t(i * 4)], 1.0 / 6, 1e-12);
}

TEST_F(TreeTest, TheFirstUnflaggedNodeIsTheFirstUnmergedOneUpTheParents) {
  PhysicsNode* car = node(top, box(2));
  PhysicsNode* part = node(car, box(1), {3, 0, 0});
  PhysicsNode* bolt = node(part, box(1), {4, 0, 0});
  // If the bolt were not merged, the search would stop at the bolt itself and the next check would
  // say nothing about walking up.
  ASSERT_TRUE(bolt->flags & kNodeMerged);
  // The part is merged as well, so the search has to pass two nodes before it reaches the car. A
  // null start gives null.
  EXPECT_EQ(firstUnflaggedNode(bolt), car);
  EXPECT_EQ(firstUnflaggedNode(car), car);
  EXPECT_EQ(firstUnflaggedNode(nullptr), nullptr);
}

}  // namespace
