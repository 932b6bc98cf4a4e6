/*
 * Checks the record pools and the list walk that object links rely on. The pool tests compare
 * addresses and counts to see which slot a new record gets and when a block is added. The walk
 * tests share a list of three links to three nodes, and delete links or nodes in mid-walk to see
 * where the cursors land and how long the walk keeps an object.
 */
#include "game/object_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(RecordPools, AFullPoolGrowsByABlockAndAFreedRecordIsReusedFirst) {
  BlockPool& timers = TimerRecordPool::instance();
  // The pools are shared by the whole process, so these counts are compared with their values at
  // the start and not with zero.
  const size_t notifications = NotificationRecordPool::instance().inUse();
  const size_t links = ObjectLinkPool::instance().inUse();
  const res::ResRef none;
  std::vector<std::unique_ptr<TimerRecord>> live;
  auto add = [&] {
    live.push_back(std::make_unique<TimerRecord>(none, 1.0f, 0.0f, TimerRecord::kScriptTimer, 0, nullptr));
  };
  // One record comes first because a pool with no capacity yet would end the loop at once, zero
  // not being less than zero.
  add();
  while (timers.inUse() < timers.capacity()) add();
  const size_t full = timers.capacity();
  add();
  EXPECT_EQ(timers.capacity(), full + BlockPool::kBlockRecords) << "one more block";
  void* freed = live[live.size() / 2].get();
  live[live.size() / 2].reset();
  add();
  EXPECT_EQ(static_cast<void*>(live.back().get()), freed);
  EXPECT_EQ(timers.capacity(), full + BlockPool::kBlockRecords) << "no block for a reused record";
  EXPECT_EQ(NotificationRecordPool::instance().inUse(), notifications) << "each kind has a pool of its own";
  EXPECT_EQ(ObjectLinkPool::instance().inUse(), links);
}

TEST(RecordPools, RecordsGivenBackInAnyOrderComeOutAgainInTheOrderOfTheirSlots) {
  BlockPool pool(40, 64);
  std::vector<void*> records;
  for (int i = 0; i < 5; ++i) records.push_back(pool.alloc());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(records[i]) % 64, 0u) << i;
    EXPECT_EQ(static_cast<std::byte*>(records[i]), static_cast<std::byte*>(records[0]) + 64 * i) << i;
  }
  // Slot 2 stays in use. The others come out as 0, 1, 3, 4, which is neither the order of giving
  // back (3, 0, 4, 1) nor its reverse.
  for (int i : {3, 0, 4, 1}) pool.giveBack(records[i]);
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(pool.alloc(), records[i]) << i;
  EXPECT_EQ(pool.inUse(), 5u);
}

// A walk that keeps objects, over three links to three nodes.
class KeepingWalkTest : public ::testing::Test {
protected:
  // The local handle ends with each round, so the link's handle is the only one left on its node.
  // The handle counts of 1 expected below depend on that.
  KeepingWalkTest() {
    for (int i = 0; i < 3; ++i) {
      nodes[i] = std::make_unique<res::ResourceNode>(res::NodeInfo{});
      res::ResRef handle;
      handle.setNode(nodes[i].get());
      list.pushBack(new ObjectLink(handle));
    }
  }
  // The list is emptied in the body, while the nodes still live: nodes is declared after list, so
  // as a member it would be destroyed first.
  ~KeepingWalkTest() override { list.release(); }
  IntrusiveList list;
  std::unique_ptr<res::ResourceNode> nodes[3];
};

TEST_F(KeepingWalkTest, TheLookaheadFollowsTheListAndStepsOverALinkThatLeaves) {
  LinkWalk walk(list, 1);
  ObjectLink* first = walk.next();
  ASSERT_NE(walk.ahead(), nullptr);
  EXPECT_EQ(walk.ahead()->handle.target(), nodes[1].get());
  // Deletes the link that the lookahead stands on. The cursor has to move to the third link by
  // itself, since the walk is not advanced in between.
  delete static_cast<ObjectLink*>(list.next(first));
  ASSERT_NE(walk.ahead(), nullptr);
  EXPECT_EQ(walk.ahead()->handle.target(), nodes[2].get()) << "moved on with the walk";
  EXPECT_EQ(walk.next()->handle.target(), nodes[2].get());
  EXPECT_EQ(walk.ahead(), nullptr) << "past the end";
  EXPECT_EQ(LinkWalk(list, 0).ahead(), nullptr);
}

TEST_F(KeepingWalkTest, TheHalfwayCursorFollowsAtHalfTheLookaheadAndStepsOverALinkThatLeaves) {
  // With a lookahead of 2 the halfway cursor is 2 / 2 = 1 link ahead, so it starts on nodes[1]
  // while ahead() is on nodes[2].
  LinkWalk walk(list, 2);
  ObjectLink* first = walk.next();
  ASSERT_NE(walk.halfway(), nullptr);
  EXPECT_EQ(walk.halfway()->handle.target(), nodes[1].get());
  EXPECT_EQ(walk.ahead()->handle.target(), nodes[2].get());
  delete static_cast<ObjectLink*>(list.next(first));
  ASSERT_NE(walk.halfway(), nullptr);
  EXPECT_EQ(walk.halfway()->handle.target(), nodes[2].get()) << "moved on with the walk";
  walk.next();
  EXPECT_EQ(walk.halfway(), nullptr) << "past the end";
  EXPECT_EQ(LinkWalk(list, 1).halfway(), nullptr) << "half of one link is none";
}

TEST_F(KeepingWalkTest, TheObjectOfTheCurrentLinkIsKeptAfterTheLinkLetsItGoUntilTheWalkMovesOn) {
  LinkWalk walk(list, 2);
  ObjectLink* first = walk.next();
  EXPECT_EQ(walk.object(), nodes[0].get());
  EXPECT_EQ(nodes[0]->handleCount(), 1) << "no handle of the walk's own while the link holds it";
  // From here the link no longer names the object, so what object() returns must come from a
  // handle that the walk took over at the drop.
  first->dropObject();
  EXPECT_EQ(walk.object(), nodes[0].get()) << "dropped by its link";
  delete first;
  EXPECT_FALSE(walk.currentStays());
  EXPECT_EQ(walk.object(), nodes[0].get()) << "its link gone";
  // The walk's hold is a handle and not ownership: the node can still be destroyed, and object()
  // then gives null.
  nodes[0].reset();
  EXPECT_EQ(walk.object(), nullptr) << "the object gone";

  ObjectLink* second = walk.next();
  second->dropObject();
  EXPECT_EQ(nodes[1]->handleCount(), 1) << "kept by the walk";
  walk.next();
  EXPECT_EQ(nodes[1]->handleCount(), 0) << "let go when the walk moved on";
  EXPECT_EQ(walk.object(), nodes[2].get());
  nodes[2].reset();
  EXPECT_EQ(walk.object(), nullptr) << "the object of a link that stays, gone";
}

// Made without a lookahead argument, the walk takes no handle when the link drops its object, so
// the count falls to 0 at once.
TEST_F(KeepingWalkTest, APlainWalkKeepsNothing) {
  LinkWalk walk(list);
  ObjectLink* first = walk.next();
  first->dropObject();
  EXPECT_EQ(nodes[0]->handleCount(), 0);
  EXPECT_EQ(walk.object(), nullptr);
}

}  // namespace
