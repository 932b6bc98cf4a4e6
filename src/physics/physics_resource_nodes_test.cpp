/*
 * Tests the physics resource nodes through a real engine and physics world, plus the sleep test
 * and spring destruction that such nodes rely on. The fixture installs the node factories, then
 * builds nodes from text blocks and locks them with a wait, so that each test starts from parsed
 * data. Live bodies come from loose(), and most are handed to an instance that destroys them; a
 * test that keeps its bodies destroys them itself. Expected values are worked out by hand from the
 * loader's formulas and the change from metres to renderer units.
 */
#include "physics/physics_resource_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "physics/physics_node.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "physics/spring.h"
#include "tools/meshwriter/collision_mesh_writer.h"

namespace {

using physics::test::WorldTest;

class PhysicsNodesTest : public WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Needs the engine from the base SetUp, and must come before loaded(), which makes its nodes
    // through the factory table.
    installPhysicsNodes(engine);
    ode = ode_ext::createWorld(ode_ext::WorldParams{});
  }
  void TearDown() override {
    // Goes before the base TearDown, in the reverse order of SetUp.
    ode_ext::destroyWorld(ode);
    WorldTest::TearDown();
  }
  // A run-time node of the type owning its data block, locked with a wait.
  template <typename Node>
  Node* loaded(uint32_t type, const std::string& text) {
    res::NodeInfo info;
    info.type = type;
    info.id = engine.allocId();
    info.flags = res::RIF_UPDATEABLE;
    info.dataLength = static_cast<uint32_t>(text.size());
    info.dataBlock = res::allocNodeData(info.dataLength);
    std::copy(text.begin(), text.end(), info.dataBlock);
    // The cast checks the factory table as well: a wrong maker for the type gives null here.
    auto* node = dynamic_cast<Node*>(engine.addNode(info.id, 0, info, nullptr, nullptr));
    EXPECT_NE(node, nullptr);
    if (node) {
      // Waiting for the lock means that load has run before the caller looks at the node.
      EXPECT_EQ(node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    }
    return node;
  }
  PhysicsBodyNode* body(const std::string& text) { return loaded<PhysicsBodyNode>(res::RESTYPE_PHYSICS_BODY, text); }
  PhysicsInstanceNode* instance(const std::string& text) {
    return loaded<PhysicsInstanceNode>(res::INSTANCE_PHYSICS, text);
  }
  // A loose node holding the pose; the instance destroys it.
  PhysicsNode* loose(float mass, const Vec3& at, const Mat34* rot = nullptr) {
    // Mass 0 makes a static type, which AStaticBodyIsCopiedOnce relies on; the box size plays no
    // part in these tests.
    return PhysicsNode::createLoose(world(), world().CreateType(mass, kShapeBox, 1, 1, 1, nullptr), at, rot);
  }
  // A four-vertex mesh whose farthest vertex lies 3 m from the origin.
  void writeMesh(const char* file) {
    meshwriter::Mesh m;
    // File points are in hundredths of a metre: 300 along x is the 3 m vertex that sets the
    // bounding radius.
    m.points = {{0, 0, 0}, {300, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    meshwriter::Bytes bytes = meshwriter::write(meshwriter::blocks(1, {m}));
    ASSERT_EQ(RLSaveFile(file, bytes.data(), int(bytes.size())), int(bytes.size()));
  }

  ode_ext::WorldRef ode;
};

TEST_F(PhysicsNodesTest, BodyMassTerms) {
  writeMesh("tetra.msh");
  struct Case {
    const char* mass;
    bool warns;
    float inverseMass, damping0, damping1, inertia;
  };
  // For mass 2: 1 / 2 = 0.5, 2 * -0.005 = -0.01, 2 * -0.01 = -0.02 and 2.5 / 2 = 1.25. Mass -1
  // must end with the same terms as mass 0 and differ only by the warning.
  const Case cases[] = {{"2", false, 0.5f, -0.01f, -0.02f, 1.25f},
                        {"0", false, 0, 0, 0, 0},
                        {"-1", true, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    // A fresh capture for each case, so that a warning from one mass is not counted for the next.
    crvn::test::MessageCapture capture;
    PhysicsBodyNode* node = body(std::string("shape tetra.msh\nmass ") + c.mass + "\n");
    ASSERT_NE(node, nullptr);
    const PhysicsType* t = node->part().physicsType.get();
    ASSERT_NE(t, nullptr) << c.mass;
    EXPECT_EQ(t->flags & kTypeReleaseWithLastNode, kTypeReleaseWithLastNode) << c.mass;
    EXPECT_EQ((t->flags & kTypeStatic) != 0, c.inverseMass == 0) << c.mass;
    EXPECT_EQ(t->inverseMass, c.inverseMass) << c.mass;
    EXPECT_FLOAT_EQ(t->dampingTerms[0], c.damping0) << c.mass;
    EXPECT_FLOAT_EQ(t->dampingTerms[1], c.damping1) << c.mass;
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) {
        EXPECT_EQ(t->inverseInertia.m[r][col], r == col ? c.inertia : 0.0f) << c.mass;
        // The plain inertia stays 0 even for a body with mass; only the inverse is filled in.
        EXPECT_EQ(t->inertia.m[r][col], 0.0f) << c.mass;
      }
    }
    bool warned = false;
    for (const auto& m : capture.messages) warned |= m.text.find("taken as 0") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << c.mass;
  }
}

TEST_F(PhysicsNodesTest, BodyShapeValuesAndRelease) {
  writeMesh("tetra.msh");
  // coll_coeff and inertia are keys without a handler: they must be passed over without disturbing
  // the values around them.
  PhysicsBodyNode* node = body("shape tetra.msh\ntype 6\nfriction 0.3\ncoll_coeff 9\nskin 0.02\ninertia 1 2 3\n");
  ShapeRecord& shape = node->part().shape;
  // The farthest vertex at 3 m plus the shape margin.
  EXPECT_FLOAT_EQ(shape.boundingRadius, 3.05f);
  EXPECT_EQ(shape.kind, kShapeMeshFile);
  EXPECT_EQ(shape.friction, 0.3f);
  EXPECT_EQ(shape.skin, 0.02f);
  EXPECT_EQ(node->part().physicsType->shape(), &shape);
  // The one user is the node's own ready type, linked during parse.
  EXPECT_EQ(shape.userCount, 1);

  // A type that the world makes from the node shares the record until the node unloads.
  res::ResRef handle;
  handle.setNode(node);
  PhysicsType* made = world().CreateTypeFromResource(1, handle);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->shape(), &shape);
  EXPECT_EQ(node->unload(0), 0);
  EXPECT_FALSE(node->loaded());
  // Unloading empties the link of a type that the node does not own. The type itself lives on
  // without a shape, so the test has to release it below.
  EXPECT_EQ(made->shape(), nullptr);
  EXPECT_EQ(node->part().physicsType, nullptr);
  EXPECT_EQ(shape.mesh.vertexCount(), 0);
  PhysicsWorld::ReleaseType(made);

  PhysicsBodyNode* defaults = body("shape tetra.msh\n");
  EXPECT_EQ(defaults->part().shape.kind, kShapeMesh);
  EXPECT_FLOAT_EQ(defaults->part().shape.friction, 0.6f);
  // No data, no shape key, and a shape key without a name: each loads but yields no type.
  for (const char* text : {"", "mass 2\n", "shape\n"}) {
    PhysicsBodyNode* empty = body(text);
    EXPECT_TRUE(empty->loaded()) << text;
    EXPECT_EQ(empty->part().physicsType, nullptr) << text;
  }
}

TEST_F(PhysicsNodesTest, InstanceCopiesThePoseByMode) {
  Mat34 turned;
  // Three different nonzero angles make the rotation asymmetric, so a copy with rows and columns
  // swapped would fail.
  turned.fromYprValues(0.5f, 0.25f, -0.75f);
  struct Case {
    int mode;
    bool rotation, velocity;
  };
  for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{2, false, false}}) {
    PhysicsInstanceNode* node = instance("flags " + std::to_string(c.mode) + "\n");
    ASSERT_EQ(node->mode, c.mode);
    PhysicsNode* body = loose(1, {1, 2, 3}, &turned);
    body->linearVel = {4, 5, 6};
    node->setPhysicsNode(body);
    node->update(nullptr);
    EXPECT_EQ(node->initialised, 1);
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) {
        // The matrix holds the body's rotation transposed, hence the swapped indices; in
        // position-only mode it is the identity.
        const float expected = c.rotation ? turned.m[col][r] : (r == col ? 1.0f : 0.0f);
        EXPECT_EQ(node->matrix.m[r][col], expected) << c.mode << " " << r << col;
      }
      EXPECT_EQ(node->matrix.m[r][3], 0.0f);
    }
    // Translation sits in the last row, scaled by 10: position {1, 2, 3} becomes {10, 20, 30}.
    const float row3[4] = {10, 20, 30, 1};
    for (int col = 0; col < 4; ++col) EXPECT_EQ(node->matrix.m[3][col], row3[col]) << c.mode;
    // Only mode 1 copies the velocity; in the other modes it keeps its initial 0.
    EXPECT_EQ(node->linearVelocity.y, c.velocity ? 5.0f : 0.0f) << c.mode;
  }
}

TEST_F(PhysicsNodesTest, AStaticBodyIsCopiedOnce) {
  PhysicsInstanceNode* node = instance("flags 0\n");
  PhysicsNode* fixed = loose(0, {1, 0, 0});
  node->setPhysicsNode(fixed);
  node->update(nullptr);
  fixed->position = {5, 0, 0};
  node->update(nullptr);
  // Still the first copy, 1 * 10; a second copy would have given 50.
  EXPECT_EQ(node->matrix.m[3][0], 10.0f);

  PhysicsInstanceNode* moving = instance("flags 0\n");
  PhysicsNode* free = loose(1, {1, 0, 0});
  moving->setPhysicsNode(free);
  moving->update(nullptr);
  free->position = {5, 0, 0};
  moving->update(nullptr);
  // A body with mass is copied on each update, so x follows from 10 to 50.
  EXPECT_EQ(moving->matrix.m[3][0], 50.0f);

  // Unloading destroys the body; the instance no longer holds one.
  const int32_t nodes = world().nodeCount;
  EXPECT_EQ(moving->unload(0), 0);
  EXPECT_EQ(moving->physicsNode(), nullptr);
  EXPECT_EQ(world().nodeCount, nodes - 1);
  // A body destroyed elsewhere is seen as gone.
  world().DestroyNode(fixed);
  // The instance did not take part in this destruction: DestroyNode clears the body's back links,
  // and that empties the instance's link.
  EXPECT_EQ(node->physicsNode(), nullptr);
  // An update without a body must simply return; there is nothing to copy from.
  node->update(nullptr);
}

TEST_F(PhysicsNodesTest, FollowersAndDetailRequests) {
  PhysicsInstanceNode* node = instance("");
  res::ResRef none, plain, render, registered, bare;
  plain.setNode(addNode(res::RESTYPE_GAME));
  // Any nonzero flag other than RIF_REGISTEREDUPDATE will do: addLink turns away nodes whose flags
  // are all 0, as with bare below.
  plain.target()->setFlags(res::RIF_NOTMOVING);
  render.setNode(addNode(res::INSTANCE_RENDER));
  render.target()->setFlags(res::RIF_INSTANCE);
  registered.setNode(addNode(res::INSTANCE_RENDER));
  registered.target()->setFlags(res::RIF_REGISTEREDUPDATE);
  bare.setNode(addNode(res::RESOURCE_TEXTURE));
  EXPECT_EQ(node->addLink(none), nullptr);
  EXPECT_EQ(node->addLink(bare), nullptr);  // its flags are all 0
  EXPECT_EQ(node->addLink(registered), nullptr);
  EXPECT_TRUE(node->followers.empty());
  ObjectLink* first = node->addLink(plain);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->handle.target(), plain.target());
  EXPECT_TRUE(plain.target()->flags() & res::RIF_REGISTEREDUPDATE);
  // The first addLink set RIF_REGISTEREDUPDATE, so a second one for the same node is refused.
  EXPECT_EQ(node->addLink(plain), nullptr);
  ASSERT_NE(node->addLink(render), nullptr);
  EXPECT_EQ(node->followers.count(), 2u);

  // Marking: the world-tree follower rebuilds; a follower that is gone loses its link.
  std::vector<res::ResourceNode*> followUps;
  // Deleted behind the instance's back: its link stays in the list until the next marking pass
  // finds the target gone.
  delete plain.target();
  node->update(&followUps);
  EXPECT_TRUE(render.target()->flags() & res::RIF_UPDATEWTN);
  EXPECT_EQ(node->followers.count(), 1u);
  render.target()->clearFlags(res::RIF_UPDATEWTN);
  // Without a follow-up list the update copies the pose but leaves the followers unmarked.
  node->update(nullptr);
  EXPECT_FALSE(render.target()->flags() & res::RIF_UPDATEWTN);
  EXPECT_EQ(node->wantsUpdate(0), 1);
  EXPECT_TRUE(render.target()->flags() & res::RIF_UPDATEWTN);
  // Once queued, the node answers 0 and asks for no second update.
  node->orFlags(res::RIF_IN_UPDATE_QUEUE);
  EXPECT_EQ(node->wantsUpdate(0), 0);

  engine.setFrame(7);
  node->requestDetail(2.5f);
  EXPECT_EQ(node->reqDetail, 2.5f);
  EXPECT_EQ(node->lastRequest, 7u);
  // Even a negative level is stored as given; there is no clamping.
  node->requestDetail(-1);
  EXPECT_EQ(node->reqDetail, -1.0f);
  EXPECT_EQ(node->unload(0), 0);
  EXPECT_TRUE(node->followers.empty());
}

TEST_F(PhysicsNodesTest, ConstraintNodesKeepNoData) {
  // The lines are read to the end and discarded, so arbitrary text must still leave the node
  // loaded.
  auto* node = loaded<PhysicsConstraintNode>(res::RESTYPE_PHYSICS_CONSTRAINT, "anything 1 2\nmore\n");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->loaded());
  EXPECT_EQ(node->unload(0), 0);
  EXPECT_FALSE(node->loaded());
}

TEST_F(PhysicsNodesTest, SleepTestLooksThroughHeldGeoms) {
  ode_ext::SpaceRef space = ode_ext::createPlainSpace({});
  PhysicsNode* nothing = loose(1, {});
  PhysicsNode* own = loose(1, {});
  own->body = ode_ext::createBody(ode);
  PhysicsNode* holder = loose(1, {});
  holder->body = ode_ext::createBody(ode);
  holder->geom = ode_ext::createBox(space, 1, 1, 1);
  ode_ext::setGeomBody(holder->geom, holder->body);
  PhysicsNode* held = loose(1, {});
  held->geom = ode_ext::createSphere(space, 0.5);
  // held has a geom but no body of its own; the sleep test has to reach holder's body through the
  // geom that holds it, and from deeper through two such steps.
  ASSERT_TRUE(ode_ext::holdInGeom(held->geom, holder->geom, ode_ext::Pose{}, space));
  PhysicsNode* deeper = loose(1, {});
  deeper->geom = ode_ext::createSphere(space, 0.25);
  ASSERT_TRUE(ode_ext::holdInGeom(deeper->geom, held->geom, ode_ext::Pose{}, space));
  PhysicsNode* loneGeom = loose(1, {});
  loneGeom->geom = ode_ext::createSphere(space, 1);

  // No geom and no body counts as disabled, and so does a geom that no body carries.
  EXPECT_EQ(PhysicsNode::isDisabled(nothing), 1);
  EXPECT_EQ(PhysicsNode::isDisabled(loneGeom), 1);
  EXPECT_EQ(PhysicsNode::isDisabled(own), 0);
  EXPECT_EQ(PhysicsNode::isDisabled(held), 0);
  EXPECT_EQ(PhysicsNode::isDisabled(deeper), 0);
  ode_ext::disableBody(own->body);
  // Putting this one body to sleep must change the answer for both geoms held on it.
  ode_ext::disableBody(holder->body);
  EXPECT_EQ(PhysicsNode::isDisabled(own), 1);
  EXPECT_EQ(PhysicsNode::isDisabled(held), 1);
  EXPECT_EQ(PhysicsNode::isDisabled(deeper), 1);
  // Held geoms go before the geoms that hold them, and the space goes last, once its geoms are
  // destroyed.
  for (PhysicsNode* n : {deeper, held, loneGeom, holder, own, nothing}) world().DestroyNode(n);
  ode_ext::destroySpace(space);
}

TEST_F(PhysicsNodesTest, DestroyingASpringEmptiesItsHandlesAndClosesTheList) {
  PhysicsNode* a = loose(1, {});
  PhysicsNode* b = loose(1, {1, 0, 0});
  auto* before = new Spring(a, Vec3{}, b, Vec3{}, 1, 0, 1);
  // Made between the other two, so its removal has a neighbour to rejoin on either side.
  auto* doomed = new Spring(a, Vec3{}, b, Vec3{}, 1, 0, 1);
  auto* after = new Spring(a, Vec3{}, b, Vec3{}, 1, 0, 1);
  RefLink script, other;
  RefLink::attach(&script, &doomed->backLinks);
  RefLink::attach(&other, &doomed->backLinks);
  // Each of the three springs holds one back link on either end node.
  EXPECT_EQ(a->backLinks.userCount, 3);
  delete doomed;
  // The spring's destructor leaves the world's count alone, so the test corrects it by hand.
  --world().linkCount;  // deleted outside the world's own removal
  EXPECT_EQ(script.target, nullptr);
  EXPECT_EQ(script.next, nullptr);
  EXPECT_EQ(other.target, nullptr);
  EXPECT_EQ(a->backLinks.userCount, 2);
  EXPECT_EQ(b->backLinks.userCount, 2);
  // The neighbours must now point at each other in both directions.
  EXPECT_EQ(world().links.next(before), after);
  EXPECT_EQ(world().links.previous(after), before);
  world().removeLink(before);
  world().removeLink(after);
  // The nodes go after the springs that are attached to them.
  world().DestroyNode(a);
  world().DestroyNode(b);
}

}  // namespace
