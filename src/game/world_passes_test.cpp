/*
 * Runs the world's control and animate passes and its deletion flush over recorder objects whose
 * operation is an action chosen by the test, such as destroying the object or dropping its link in
 * the middle of the walk. The tests then check the flag word the pass leaves, the destroy event
 * and the link counts. They share one GameWorld, so its lists must be emptied between them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "resources/resource_types.h"

namespace {

using game::test::RecorderKind;

// A recorder whose control and animate run a given action and note whether the
// object's RIF_UNREPRODUCABLE was set meanwhile.
class PassKind : public RecorderKind {
public:
  void control(GameTypeInstance* instance, float) override { run(instance); }
  void animate(GameTypeInstance* instance, float) override { run(instance); }
  void run(GameTypeInstance* instance) {
    ++calls;
    res::ResourceNode* node = instance->object.target();
    // Read before the action, which may change the flag or free the node.
    flagSetDuring = (node->flags() & res::RIF_UNREPRODUCABLE) != 0;
    if (action) action(node);
  }
  int calls = 0;
  bool flagSetDuring = false;
  std::function<void(res::ResourceNode*)> action;
};

class PassesTest : public game::test::GameTest {
protected:
  // Releasing a list does not touch the world's separate count, so the counts are set to 0 by hand
  // for the next test.
  void TearDown() override {
    for (IntrusiveList* list : {&world.controlList, &world.animateList, &world.deleteQueueDynamic}) list->release();
    world.controlCount = world.animateCount = world.deleteDynamicCount = 0;
    GameTest::TearDown();
  }
  GameWorld& world = GameWorld::instance();
};

// Both passes call destroyObject, but the second finds the object in the queue's index with its
// handle still alive and adds nothing.
TEST_F(PassesTest, AnObjectDestroyedInItsControlRunsUntilTheFlushAndHearsOfItBeforeItsUnload) {
  auto* kind = new PassKind;
  GameInstanceNode* node = addObject(addType(kind));
  res::ResRef object;
  object.setNode(node);
  world.registerCallback(object, 8);
  kind->action = [&](res::ResourceNode*) { world.destroyObject(object); };
  bool loadedAtEvent = false;
  kind->onEvent = [&] {
    // Noted here because the flush deletes the node afterwards.
    loadedAtEvent = object.target() && object.target()->loaded();
    kind->destroyInstance(node->part().instance, 1);
    node->part().instance = nullptr;
  };
  world.controlPass(0.02f);
  world.controlPass(0.02f);
  EXPECT_EQ(kind->calls, 2) << "alive until the flush";
  EXPECT_EQ(world.deleteDynamicCount, 1) << "queued once";
  EXPECT_TRUE(kind->events.empty());
  world.flushDeletions();
  ASSERT_EQ(kind->events.size(), 1u);
  EXPECT_EQ(kind->events[0].kind, 2u);
  EXPECT_TRUE(loadedAtEvent);
  EXPECT_FALSE(object.target());
  world.controlPass(0.02f);
  EXPECT_EQ(world.controlCount, 0) << "the dead link is dropped";
}

// Both passes clear U for the operation and afterwards only add bits. With U | L before and L
// cleared by the action, control adds U | L again, while animate adds U alone and L stays lost. A
// bit that the action sets survives in both.
TEST_F(PassesTest, ControlRestoresTheWholeFlagWordAnimateOnlyTheUnreproducableBit) {
  struct Case {
    int32_t kind;
    uint32_t before;
    uint32_t cleared;  // by the operation
    uint32_t set;      // by the operation
    uint32_t after;
  };
  const uint32_t U = res::RIF_UNREPRODUCABLE, L = res::RIF_LIGHTREADY, S = res::RIF_SOUNDREADY;
  const Case cases[] = {
      {8, U | L, L, 0, U | L},
      {8, L, L, S, L | S},
      {8, 0, 0, U, U},
      {28, U | L, L, 0, U},
      {28, L, L, S, S},
      {28, 0, 0, U, U},
  };
  for (const Case& c : cases) {
    auto* kind = new PassKind;
    GameInstanceNode* node = addObject(addType(kind));
    const uint32_t base = node->flags() & ~(U | L | S);
    node->clearFlags(U | L | S);
    node->orFlags(c.before);
    res::ResRef object;
    object.setNode(node);
    world.registerCallback(object, c.kind);
    kind->action = [&](res::ResourceNode* n) {
      n->clearFlags(c.cleared);
      n->orFlags(c.set);
    };
    if (c.kind == 8) world.controlPass(0.02f);
    else world.animatePass(0.02f);
    EXPECT_EQ(kind->calls, 1) << c.kind;
    EXPECT_FALSE(kind->flagSetDuring) << c.kind << " " << c.before;
    EXPECT_EQ(node->flags(), base | c.after) << c.kind << " " << c.before;
    // Only empties the link's handle; the link itself goes at the next pass over its list or in
    // TearDown.
    world.unregisterCallback(object, c.kind);
    destroyObject(node);
  }
}

// Unregistering leaves an empty link, releasing the list deletes the link under the walk. The
// flags come back either way because the pass asks the walk for the object it holds, not the link.
TEST_F(PassesTest, AnObjectWhoseLinkLetsGoInItsControlStillGetsItsFlagWordBack) {
  const uint32_t L = res::RIF_LIGHTREADY, S = res::RIF_SOUNDREADY;
  struct Case {
    const char* name;
    std::function<void(GameWorld&, const res::ResRef&)> letGo;
  };
  const Case cases[] = {
      {"unregistered", [](GameWorld& w, const res::ResRef& o) { w.unregisterCallback(o, 8); }},
      {"link deleted", [](GameWorld& w, const res::ResRef&) { w.controlList.release(); }},
  };
  for (const Case& c : cases) {
    auto* kind = new PassKind;
    GameInstanceNode* node = addObject(addType(kind));
    node->clearFlags(S);
    node->orFlags(L);
    res::ResRef object;
    object.setNode(node);
    world.registerCallback(object, 8);
    kind->action = [&](res::ResourceNode* n) {
      c.letGo(world, object);
      n->clearFlags(L);
      n->orFlags(S);
    };
    world.controlPass(0.02f);
    EXPECT_EQ(kind->calls, 1) << c.name;
    EXPECT_EQ(node->flags() & (L | S), L | S) << c.name;
    world.controlPass(0.02f);
    EXPECT_TRUE(world.controlList.empty()) << c.name;
    // Releasing the list bypassed the count, which is still 1 in that case.
    world.controlCount = 0;
    destroyObject(node);
  }
}

TEST_F(PassesTest, AnObjectDeletedDuringItsControlIsNotTouchedAfterwards) {
  const uint32_t L = res::RIF_LIGHTREADY;
  auto* kind = new PassKind;
  GameTypeNode* type = addType(kind);
  GameInstanceNode* node = addObject(type);
  node->orFlags(L);
  res::ResRef object;
  object.setNode(node);
  world.registerCallback(object, 8);
  GameInstanceNode* successor = nullptr;
  kind->action = [&](res::ResourceNode*) {
    destroyObject(node);
    // The pool hands the freed node out again: a pass that wrote the old flag word back
    // would write it into the new object.
    successor = addObject(nullptr);
    successor->clearFlags(L);
  };
  world.controlPass(0.02f);
  // Without the same address the next check would prove nothing.
  ASSERT_EQ(static_cast<void*>(successor), static_cast<void*>(node));
  EXPECT_FALSE(successor->flags() & L);
  // The old link's handle is empty although a new node lies at the same address, so the successor
  // is not controlled in its place.
  world.controlPass(0.02f);
  EXPECT_EQ(world.controlCount, 0) << "the dead link is dropped";
  destroyObject(successor);
}

}  // namespace
