#include <gtest/gtest.h>

#include <string>

#include "physics/physics_node.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "resources/object_link.h"

namespace {

using physics::test::Ground;
using physics::test::WorldTest;

constexpr uint32_t kQueued = res::RIF_UPDATECOLLISION;

BoundingVolume box(Vec3 centre, float half) {
  BoundingVolume v;
  v.setBox(centre, {half, half, half});
  return v;
}

// A world tree of real nodes: the world-tree root (unbounded) with two branches,
// A around the origin and B around (100, 0, 0). Scene objects carry a physics
// instance whose root body node is a static box geom in a space of their own.
class MovedTest : public WorldTest {
protected:
  struct Object {
    res::BoundedNode* game;
    res::BoundedNode* instance;
    PhysicsNode* body;
  };

  void SetUp() override {
    WorldTest::SetUp();
    PhysicsType* topType = world().CreateType(0, kShapeNone, 0, 0, 0, nullptr);
    topType->flags |= kTypeKeepChildBodies;
    top = PhysicsNode::createLoose(world(), topType, Vec3{}, nullptr);
    top->geom = ode_ext::asGeom(ode_ext::createPlainSpace({}));
    worldNode = bounded(engine.root(), res::INSTANCE_GAME, res::RIF_WORLDTREEROOT, nullptr);
    const BoundingVolume a = box({0, 0, 0}, 10), b = box({100, 0, 0}, 10);
    branchA = bounded(worldNode, res::INSTANCE_GAME, 0, &a);
    branchB = bounded(worldNode, res::INSTANCE_GAME, 0, &b);
  }
  void TearDown() override {
    world().DestroyNode(top);
    WorldTest::TearDown();
  }

  res::BoundedNode* bounded(res::ResourceNode* parent, uint32_t type, uint32_t flags, const BoundingVolume* v,
                            res::ResourceId id = 0) {
    res::NodeInfo info;
    info.type = type;
    info.id = id ? id : engine.allocId();
    info.flags = flags;
    auto* n = dynamic_cast<res::BoundedNode*>(engine.registerNode(0, info, v, nullptr, parent));
    n->setLoaded(1);
    return n;
  }
  Object object(res::ResourceNode* parent, Vec3 at, res::ResourceId id = 0, float half = 0.5f,
                uint32_t flags = res::RIF_OBJECT) {
    const BoundingVolume start = box(at, half);
    Object o;
    o.game = bounded(parent, res::INSTANCE_GAME, flags, &start, id);
    o.instance = bounded(o.game, res::INSTANCE_PHYSICS, 0, &start);
    o.body = world().CreateNode(top, world().CreateType(0, kShapeBox, half, half, half, nullptr), at, nullptr);
    host.roots[o.instance] = o.body;
    return o;
  }
  // Moves the object's geom and re-sorts it through the queue.
  void moveAndFlush(const Object& o, Vec3 to) {
    o.body->setPosition(to);
    queue(o.game);
    PhysicsWorld::FlushMoved();
  }
  int queue(res::ResourceNode* n) {
    res::ResRef handle;
    handle.setNode(n);
    return queueMovedObject(handle);
  }
  size_t queued() {
    size_t n = 0;
    for (IntrusiveListNode* at = world().moved.first(); at; at = world().moved.next(at)) ++n;
    return n;
  }
  void expectValidTree() {
    std::string fault;
    EXPECT_TRUE(engine.validate(&fault)) << fault;
  }

  PhysicsNode* top = nullptr;
  res::BoundedNode* worldNode = nullptr;
  res::BoundedNode* branchA = nullptr;
  res::BoundedNode* branchB = nullptr;
};

TEST_F(MovedTest, OnlySceneObjectsAreQueuedAndEachOnce) {
  const Object o = object(branchA, {0, 0, 0});
  EXPECT_NE(queue(o.game) & kQueued, 0);
  EXPECT_NE(queue(o.game) & kQueued, 0);
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(queue(o.instance), 0);  // not a game instance
  EXPECT_EQ(queue(nullptr), 0);
  EXPECT_EQ(uint32_t(queue(branchA)), branchA->flags());  // not a scene object
  EXPECT_EQ(branchA->flags() & kQueued, 0u);
  EXPECT_EQ(queued(), 1u);

  // A destroyed object is skipped and its entry goes back to the pool.
  const size_t inUse = ObjectLinkPool::instance().inUse();
  delete o.game;
  PhysicsWorld::FlushMoved();
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(ObjectLinkPool::instance().inUse(), inUse - 1);
}

TEST_F(MovedTest, AnObjectClimbsOutOfItsBranchAndDescendsIntoTheOneThatHoldsIt) {
  const Object o = object(branchA, {0, 0, 0});
  moveAndFlush(o, {50, 0, 0});
  EXPECT_EQ(o.game->bounds.kind, BoundingVolume::Box);
  EXPECT_FLOAT_EQ(o.game->bounds.centre.x, 50);
  EXPECT_FLOAT_EQ(o.game->bounds.extent.y, 0.5f);
  EXPECT_EQ(o.game->parent(), worldNode);  // the climb stops at the world-tree root
  EXPECT_EQ(o.game->flags() & kQueued, 0u);

  moveAndFlush(o, {101, 0, 0});
  EXPECT_EQ(o.game->parent(), branchB);
  EXPECT_EQ(branchB->firstChild(), o.game);
  expectValidTree();

  // Inside its branch it stays.
  moveAndFlush(o, {95, 2, 0});
  EXPECT_EQ(o.game->parent(), branchB);
}

TEST_F(MovedTest, SwitchedOffGeomsLeaveTheBoundsAlone) {
  const Object o = object(branchA, {0, 0, 0});
  o.body->disableCollision();
  moveAndFlush(o, {50, 0, 0});
  EXPECT_FLOAT_EQ(o.game->bounds.centre.x, 0);
  EXPECT_EQ(o.game->parent(), branchA);
}

// Inside a scene object: a group with a box, holding another object.
TEST_F(MovedTest, ASceneObjectAboveStopsTheClimb) {
  const Object carrier = object(branchA, {0, 0, 0});
  const BoundingVolume around = box({0, 0, 0}, 2);
  res::BoundedNode* group = bounded(carrier.game, res::INSTANCE_GAME, 0, &around);
  const Object rider = object(group, {0, 1, 0});
  moveAndFlush(rider, {50, 0, 0});
  EXPECT_EQ(rider.game->parent(), carrier.game);
  // Right under a scene object nothing moves.
  moveAndFlush(rider, {0, 1, 0});
  EXPECT_EQ(rider.game->parent(), carrier.game);
}

// An object under a world root lies inside the box of the root's branch; what keeps
// it from descending there.
TEST_F(MovedTest, WhatKeepsAnObjectInItsPlace) {
  // Where a pinned sibling stands: before the branch in the child list, after it, or
  // the branch itself.
  enum Pinned { kNone, kFirst, kLast, kBranch };
  struct Case {
    const char* what;
    uint32_t pin, instanceFlags, rootFlags, branchFlags;
    Pinned pinned;
    bool descends;
  };
  const Case cases[] = {
      {"nothing", 0, 0, 0, 0, kNone, true},
      {"no descent", 0, kInstanceNoDescent, 0, 0, kNone, false},
      {"pin word", 7, 0, 0, 0, kNone, false},
      {"a pinned sibling first", 0, 0, 0, 0, kFirst, false},
      {"a pinned sibling after the branch", 0, 0, 0, 0, kLast, true},
      {"a pinned branch", 0, 0, 0, 0, kBranch, false},
      {"a branch keeping its place", 0, 0, 0, 0x8000, kNone, false},
      {"a parent keeping its children", 0, 0, res::RIF_WORLDTREELEAF, 0, kNone, false},
  };
  const BoundingVolume branchBox = box({100, 0, 0}, 10), inBranch = box({100, 0, 0}, 1), far = box({-100, 0, 0}, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    res::BoundedNode* root = bounded(engine.root(), res::INSTANCE_GAME, res::RIF_WORLDTREEROOT | c.rootFlags, nullptr);
    res::BoundedNode* branch = bounded(root, res::INSTANCE_GAME, c.branchFlags, &branchBox);
    bounded(branch, res::INSTANCE_GAME, 0, &branchBox);  // holds it too, but the descent is one level
    if (c.pinned == kFirst || c.pinned == kLast) {
      res::BoundedNode* pinned = bounded(root, res::INSTANCE_GAME, 0, &far);
      if (c.pinned == kFirst) pinned->linkAsFirstChildOf(root);
      host.words[pinned].pin = 1;
    }
    if (c.pinned == kBranch) host.words[branch].pin = 1;
    res::BoundedNode* n = bounded(root, res::INSTANCE_GAME, res::RIF_OBJECT, &inBranch);
    host.words[n] = {c.pin, c.instanceFlags, nullptr};
    EXPECT_EQ(updateSpatialParent(n), c.descends ? 1 : 0);
    EXPECT_EQ(n->parent(), c.descends ? branch : root);
  }
  expectValidTree();
}

// The first child of a group descends under the second while the group is re-sorted:
// the second is still re-sorted after it.
TEST_F(MovedTest, ChildrenAreReSortedEvenWhenOneMovesUnderItsSibling) {
  const Object carrier = object(branchA, {0, 0, 0});
  res::BoundedNode* group = bounded(carrier.game, res::INSTANCE_GAME, 0, nullptr);
  const Object first = object(group, {0, 0, 0});
  const Object second = object(group, {5, 0, 0}, 0, 2, 0);  // a group with a body of its own
  second.game->bounds = box({5, 0, 0}, 3);
  first.body->setPosition({5, 0, 0});
  queue(carrier.game);
  PhysicsWorld::FlushMoved();
  EXPECT_EQ(first.game->parent(), second.game);
  EXPECT_FLOAT_EQ(second.game->bounds.extent.x, 2);
  expectValidTree();
}

TEST_F(MovedTest, AMovedPackNodeTakesADynamicIdUnlessNoneIsLeft) {
  const res::ResourceId packId = res::makeId(3, 17);
  const Object o = object(branchA, {0, 0, 0}, packId);
  moveAndFlush(o, {50, 0, 0});
  EXPECT_GE(o.game->id(), res::kDynamicBase);
  EXPECT_NE(o.game->id(), res::kDynamicBase);
  EXPECT_EQ(engine.findNode(o.game->id()), o.game);
  EXPECT_EQ(engine.findNode(packId), nullptr);

  const Object other = object(branchA, {0, 0, 0}, packId);
  while (engine.allocId() != res::kDynamicBase) {
  }
  crvn::test::MessageCapture capture;
  moveAndFlush(other, {101, 0, 0});
  EXPECT_EQ(other.game->parent(), branchB);
  EXPECT_EQ(other.game->id(), packId);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_NE(capture.messages[0].text.find("no dynamic id left"), std::string::npos);
  expectValidTree();
}

TEST_F(MovedTest, AClimbToTheResourceRootKeepsTypedLookups) {
  const BoundingVolume small = box({0, 0, 0}, 5);
  res::BoundedNode* loose = bounded(engine.root(), res::INSTANCE_GAME, 0, &small);
  const Object o = object(loose, {0, 0, 0});
  host.words[o.game].flags = kInstanceNoDescent;  // the unbounded world root would take it
  moveAndFlush(o, {50, 0, 0});
  EXPECT_EQ(o.game->parent(), engine.root());
  EXPECT_EQ(o.game->top(), o.game);
  EXPECT_EQ(o.instance->top(), o.game);
  EXPECT_EQ(engine.findNode(o.instance->id(), res::INSTANCE_GAME), o.instance);
  expectValidTree();
}

TEST_F(MovedTest, AnObjectsGroundWorldComesFromItsInstanceRecord) {
  Ground g(addNode());
  host.grounds[g.handle.target()] = g.record();
  const Object o = object(branchA, {0, 0, 0});
  EXPECT_EQ(PhysicsWorld::groundWorldOf(o.game), nullptr);  // no record
  host.words[o.game].world = &g.handle;
  EXPECT_EQ(PhysicsWorld::groundWorldOf(o.game), &g.world);
  res::ResRef elsewhere;
  elsewhere.setNode(branchB);
  host.words[o.game].world = &elsewhere;
  EXPECT_EQ(PhysicsWorld::groundWorldOf(o.game), nullptr);  // not a ground
}

TEST_F(MovedTest, GroundStepsAndTheFlushEmptyTheQueue) {
  Ground g(addNode());
  host.grounds[g.handle.target()] = g.record();
  world().AddWorld(g.handle);
  const Object o = object(branchA, {0, 0, 0});
  const Object p = object(branchA, {3, 0, 0});
  queue(o.game);
  world().Step(PhysicsWorld::kStepLength);
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(o.game->flags() & kQueued, 0u);

  // Single steps and render handles queue after the last ground step.
  p.body->owner.setNode(p.game);
  world().StepSingle(PhysicsWorld::kStepLength, p.body);
  queue(o.game);
  EXPECT_EQ(queued(), 2u);
  PhysicsWorld::FlushMoved();
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ((o.game->flags() | p.game->flags()) & kQueued, 0u);
}

}  // namespace
