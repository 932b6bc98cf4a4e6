/*
 * Checks how parts are created from texts, which bodies a type yields, what destruction removes,
 * which errors are fatal, and how states and stock parts are handled. Each test builds its types
 * from configuration text through the PartTest fixture, makes objects on real engine nodes and
 * then reads the PartInstance and its physics nodes. Objects stay alive until the fixture's
 * TearDown unless a test destroys them itself, which matters for the instance counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "platform/typed_args.h"
#include "vehicles/part_instance_test.h"

namespace vehicles::test {
namespace {

// Two bodies: a compound (the tests add a click body).
constexpr const char* kMultiBody =
    "body 0 0 0 0 0 0 3 box 0.5 0.2 0.5\nbone\n"
    "body 0 0.5 0 0 0 0 1.5 ball 0.2\n";

// Null for an empty handle or a node that is not a physics instance, so tests assert on the result
// before using it.
PhysicsNode* nodeOf(const res::ResRef& instance) {
  auto* node = dynamic_cast<PhysicsInstanceNode*>(instance.target());
  return node ? node->physicsNode() : nullptr;
}

// The ODE objects of a body tree.

TEST_F(PartTest, CreateTexts) {
  part& type = newType(kBox);
  struct Row {
    const char* text;
    Vec3 position;
    int32_t colour;
  };
  // The rows cover a full text, an empty one, one that stops after the position, and a negative
  // colour, which must come through unchanged.
  for (Row r : {Row{"0,0,0,0,0,0,3", {0, 0, 0}, 3}, {"", {0, 0, 0}, 0}, {"1,2,3", {1, 2, 3}, 0},
                {"0,0,0,0,0,0,-2", {0, 0, 0}, -2}}) {
    SCOPED_TRACE(r.text);
    PartInstance& p = newPart(type, r.text);
    EXPECT_EQ(p.colourIndex, r.colour);
    EXPECT_EQ(p.refPoint.x, r.position.x);
    EXPECT_EQ(p.refPoint.y, r.position.y);
    EXPECT_EQ(p.refPoint.z, r.position.z);
    EXPECT_EQ(p.refNormal.x, 0);
    EXPECT_EQ(p.refNormal.y, 1) << "an identity rotation";
    EXPECT_EQ(p.refNormal.z, 0);
    PhysicsNode* body = nodeOf(p.bodyInstance);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->rotation.m[0][0], 1);
    EXPECT_EQ(body->rotation.m[1][1], 1);
    EXPECT_EQ(p.installState, kPartLoose);
    EXPECT_EQ(p.vehicle.target(), p.object.target());
    EXPECT_EQ(p.ownerId, p.object.target()->id());
    // The scale is the inverse of the type's internal damage limit, so this expects a default
    // limit of 1e7.
    EXPECT_FLOAT_EQ(p.damageScale, 1e-7f);
    EXPECT_EQ(static_cast<GameInstanceNode*>(p.object.target())->part().eventMask & 0x295u, 0x295u);
  }
  // One instance for each of the four rows; none has been destroyed yet.
  EXPECT_EQ(type.instanceCount, 4);
}

TEST_F(PartTest, SingleBodyAndClickOnlyTypes) {
  part& single = newType(kBox);
  PartInstance& p = newPart(single);
  EXPECT_STREQ(p.bodyInstance.target()->name(), "pbody");
  // A single body needs no compound, so its handle is bodyInstance alone.
  EXPECT_FALSE(p.physicsRoot);
  part& clickOnly = newType("category 4\n");
  addClick(clickOnly, {1, 0, 0});
  PartInstance& c = newPart(clickOnly, "5,0,0,0,0,0,0");
  ASSERT_TRUE(c.bodyInstance);
  EXPECT_STREQ(c.bodyInstance.target()->name(), "click");
  // The creation position 5 plus the click body's offset 1 along x.
  EXPECT_NEAR(nodeOf(c.bodyInstance)->position.x, 6, 1e-6);
  part& none = newType("category 4\n");
  PartInstance& n = newPart(none);
  // With neither a body nor a click body the part still exists, just without physics.
  EXPECT_FALSE(n.bodyInstance);
}

TEST_F(PartTest, AMultiBodyPartIsACompoundOfItsBodies) {
  part& type = newType(kMultiBody);
  addClick(type, {0, 0, 0});
  ASSERT_EQ(type.multiBody, 1);
  PartInstance& p = newPart(type, "0,1,0,0,0,0,0");
  res::ResourceNode* node = p.object.target();
  res::ResourceNode* compound = child(node, "part_comp");
  ASSERT_NE(compound, nullptr);
  EXPECT_EQ(p.physicsRoot.target(), compound);
  ASSERT_NE(child(node, "bbone"), nullptr);
  EXPECT_EQ(p.bodyInstance.target(), child(node, "bbone"));
  ASSERT_NE(child(node, "click"), nullptr);
  EXPECT_EQ(p.clickInstance.target(), child(node, "click"));

  PhysicsNode* root = nodeOf(p.physicsRoot);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->flags & kNodeCompound);
  // Adds up the masses of the merged children: 3 + 1.5 = 4.5. The click body's type is created
  // with mass 0, and the test for a positive inverse keeps such types out of the division.
  double sum = 0;
  for (PhysicsNode* c = root->firstChild; c; c = c->nextSibling) {
    EXPECT_TRUE(c->flags & kNodeMerged);
    EXPECT_EQ(c->owner.target(), node);
    if (c->type.type->inverseMass > 0) sum += 1.0 / double(c->type.type->inverseMass);
  }
  // The compound's type keeps its mass as a float inverse.
  EXPECT_NEAR(1.0 / double(root->type.type->inverseMass), sum, 1e-6 * sum);
  EXPECT_NEAR(sum, 4.5, 1e-6);
  // The mass in ODE is compared just when the compound has a live body, as the test sets up no
  // ground for it.
  if (ode_ext::alive(root->body)) {
    EXPECT_NEAR(ode_ext::mass(root->body).mass, sum, 1e-9);
  }
}

TEST_F(PartTest, DestructionLeavesNothingBehind) {
  part& type = newType(std::string(kMultiBody) + "slot 0 0 0 0 0 0 1\n");
  addClick(type, {0, 0, 0});
  part& small = newType(kBox);
  addVisual(type, 1, 0);
  addVisual(type, 2, 0);
  res::ResourceNode* node = newObject(typeNode(type), "");
  PartInstance& p = instanceOf(node);
  res::ResourceNode* childNode = newObject(typeNode(small), "", node);
  PartInstance& c = instanceOf(childNode);
  // The child is tied to the slot by hand instead of being installed; the flag and the handle are
  // all that the teardown looks at.
  p.slots[0].flags = kSlotHoldsChild;
  p.slots[0].other.setNode(childNode);
  ASSERT_EQ(p.renderCount, 2);

  // Bodies and geoms are gathered beforehand because the nodes that lead to them are gone
  // afterwards.
  std::vector<ode_ext::BodyRef> bodies;
  std::vector<ode_ext::GeomRef> geoms;
  collect(nodeOf(p.physicsRoot), bodies, geoms);
  collect(nodeOf(c.bodyInstance), bodies, geoms);
  std::vector<res::ResRef> watched(4);
  watched[0].setNode(p.renderInstances[0].target());
  watched[1].setNode(p.renderInstances[1].target());
  watched[2].setNode(childNode);
  watched[3].setNode(node);
  const int32_t before = PhysicsWorld::instance().nodeCount;

  res::ResRef object;
  object.setNode(node);
  // Also flushes the deletions; without that the checks below could run before the objects are
  // gone.
  destroyNow(object);
  for (const res::ResRef& w : watched) EXPECT_FALSE(w);
  for (ode_ext::BodyRef b : bodies) EXPECT_FALSE(ode_ext::alive(b));
  for (ode_ext::GeomRef g : geoms) EXPECT_FALSE(ode_ext::alive(g));
  // Five nodes go: the compound, its two bodies and the click body, and the single body of the
  // child.
  EXPECT_EQ(PhysicsWorld::instance().nodeCount, before - 5);
  EXPECT_EQ(type.instanceCount, 0);
  EXPECT_EQ(small.instanceCount, 0);
  EXPECT_NE(packNode(1), nullptr) << "render types of the pack stay";
}

TEST_F(PartTest, FatalTexts) {
  part& type = newType("category 4\n");
  res::ResRef texture;
  texture.setNode(packNode(20));
  // A texture node stands where a mesh belongs, so the node exists but has the wrong type and the
  // message carries its real id.
  type.meshes[0].mesh.setNode(texture.target());
  type.meshEntryCount = 1;
  char expected[32];
  std::snprintf(expected, sizeof expected, "not a mesh: %08X", texture.target()->id());
  res::ResRef none;
  // This type has no bodies, so the build gets past the physics even without an object and fails
  // at the mesh check.
  EXPECT_EQ(crvn::test::fatalText([&] { type.createInstance(none, ""); }), expected);
  part& multi = newType(kMultiBody);
  // Without an object the compound's physics instance cannot be made.
  EXPECT_EQ(crvn::test::fatalText([&] { multi.createInstance(none, ""); }), "Fatal error creating part");
}

TEST_F(PartTest, SetStateAndStockParts) {
  part& type = newType(kBox);
  PartInstance& p = newPart(type);
  TypedArgs state;
  // The order is position, angles, linear and angular velocity; here the part goes to (1,2,3) with
  // a speed of 0.5 along x.
  state.build("ffffffffffff", 1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0);
  type.setState(p.object, &state);
  PhysicsNode* body = nodeOf(p.bodyInstance);
  EXPECT_EQ(body->position.x, 1);
  EXPECT_EQ(body->position.z, 3);
  EXPECT_FLOAT_EQ(body->linearVel.x, 0.5f);
  {
    TypedArgs huge;
    // The position is valid, but one infinite velocity and one NaN must be enough to refuse it
    // too: x stays 1 and does not become 9.
    huge.build("ffffffffffff", 9.0, 9.0, 9.0, 0.0, 0.0, 0.0, double(std::numeric_limits<float>::infinity()), 0.0,
               0.0, 0.0, 0.0, std::nan(""));
    crvn::test::MessageCapture capture;
    type.setState(p.object, &huge);
    EXPECT_EQ(capture.messages.size(), 1u) << "a state out of range is ignored";
    EXPECT_EQ(body->position.x, 1);
    EXPECT_FLOAT_EQ(body->linearVel.x, 0.5f);
  }

  part& wheel = newType(kBox);
  auto* entry = new StockPartEntry;
  entry->type.setNode(typeNode(wheel));
  type.stockParts.pushBack(entry);
  // Called directly, because the entry joined the list after the part had been created. The wheel
  // type has no slots to install by, so its instance is expected not to stay.
  type.spawnStockParts(p);
  // Destroyed objects remain until the deletions are flushed, so the counts below would be too
  // early without this.
  GameWorld::instance().flushDeletions();
  EXPECT_EQ(childrenOfType(p.object.target(), res::INSTANCE_GAME), 0) << "a stock part that did not stay goes";
  EXPECT_EQ(wheel.instanceCount, 0);
}

}  // namespace
}  // namespace vehicles::test
