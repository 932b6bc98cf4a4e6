/*
 * Checks the two-chain lists on their own and then through the viewports, which sit in the
 * engine's chain 2 and their node's chain 1. The list tests compare walks and link states before
 * and after entries or lists go away, which shows that neither side keeps a link to something
 * destroyed. The viewport test works on the shared engine instance, so it starts from an empty
 * list and deletes what it made.
 */
#include "render/scene/link_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/scene/gfx_engine.h"

namespace {

struct Item : LinkListEntry {
  explicit Item(int n) : n(n) {}
  int n;
};

// The cast holds only for lists filled with Item entries.
std::vector<int> walk(const LinkList& list, LinkChain chain) {
  std::vector<int> seen;
  for (LinkListEntry* e = list.first(chain); e; e = e->next(chain)) seen.push_back(static_cast<Item*>(e)->n);
  return seen;
}

TEST(LinkListTest, AnEmptyListWalksNothingAndUnlinkAllKeepsItEmpty) {
  LinkList list;
  for (LinkChain chain : {kChain1, kChain2}) {
    EXPECT_TRUE(list.empty(chain));
    EXPECT_EQ(list.first(chain), nullptr);
  }
  list.unlinkAll();
  EXPECT_TRUE(list.empty(kChain1));
  EXPECT_TRUE(list.empty(kChain2));
}

// Three entries owned by `owner` (chain 1) registered with two groups (chain 2).
TEST(LinkListTest, UnlinkAllFreesTheOwnersEntriesAndClosesTheirOtherLists) {
  Item a(1), b(2), c(3), stranger(9);
  LinkList groupX, groupY;
  groupX.append(kChain2, &a);
  groupX.append(kChain2, &stranger);
  groupX.append(kChain2, &b);
  groupY.append(kChain2, &c);
  {
    LinkList owner;
    for (Item* i : {&a, &b, &c}) owner.append(kChain1, i);
    EXPECT_EQ(walk(owner, kChain1), (std::vector<int>{1, 2, 3}));
    // Also takes a and b out of groupX and c out of groupY, though neither group is touched
    // directly.
    owner.unlinkAll();
    EXPECT_TRUE(owner.empty(kChain1));
    owner.append(kChain1, &a);  // still usable after it
  }
  // For a this covers the list's destructor too: it was appended again after unlinkAll and let go
  // when the block ended.
  for (Item* i : {&a, &b, &c}) {
    EXPECT_FALSE(i->linked(kChain1)) << i->n;
    EXPECT_FALSE(i->linked(kChain2)) << i->n;
  }
  EXPECT_EQ(walk(groupX, kChain2), std::vector<int>{9});
  EXPECT_TRUE(groupY.empty(kChain2));
}

TEST(LinkListTest, AnEntryOnlyInChainTwoLeavesEveryChainOneAlone) {
  LinkList owner, group;
  Item kept(1);
  owner.append(kChain1, &kept);
  {
    // Destroyed at the end of the block while still in the group, so its destructor has to close
    // the gap before `kept`.
    Item registered(2);
    group.append(kChain2, &registered);
    group.append(kChain2, &kept);
    EXPECT_EQ(walk(group, kChain2), (std::vector<int>{2, 1}));
  }
  EXPECT_EQ(walk(group, kChain2), std::vector<int>{1});
  EXPECT_EQ(walk(owner, kChain1), std::vector<int>{1});
  // A list going while others still sit in its chain 2 lets go of them too.
  auto* doomed = new LinkList;
  // Moves `kept` out of the group's chain 2, as an entry can be in one list per chain; its chain 1
  // link to the owner is untouched.
  doomed->append(kChain2, &kept);
  delete doomed;
  EXPECT_FALSE(kept.linked(kChain2));
  EXPECT_EQ(walk(owner, kChain1), std::vector<int>{1});
  // Unlinking what is not linked changes nothing.
  kept.unlink(kChain2);
  EXPECT_EQ(walk(owner, kChain1), std::vector<int>{1});
}

// A node's part that the renderer reads.
struct TargetedSource : ViewportSource {
  const void* viewportTarget() const override { return target; }
  const void* target = nullptr;
};

TEST(ViewportTest, AViewportTakesItsNodesSettingsAndFollowsItsTarget) {
  GfxEngine& engine = GfxEngine::instance();
  TargetedSource source;
  source.priority = 4;
  source.left = 0.25f;
  source.height = 0.5f;
  // Only the addresses matter; the viewport hands them back for comparison.
  const int node = 0, camera = 0;
  Viewport* v = engine.createViewport(&node, source);
  EXPECT_EQ(v->node(), &node);
  EXPECT_EQ(v->priority, 4);
  EXPECT_EQ(v->left, 0.25f);
  // Top and width were not set on the source, so these are its defaults.
  EXPECT_EQ(v->top, 0.0f);
  EXPECT_EQ(v->width, 1.0f);
  EXPECT_EQ(v->height, 0.5f);
  EXPECT_EQ(v->target(), nullptr);
  // The viewport asks its source on each call, so a target set after creation shows at once,
  // unlike the settings copied when it was made.
  source.target = &camera;
  EXPECT_EQ(v->target(), &camera);
  // A negative priority becomes 0 in the new viewport.
  source.priority = -1;
  Viewport* unprioritised = engine.createViewport(&node, source);
  EXPECT_EQ(unprioritised->priority, 0);
  EXPECT_EQ(engine.viewports().first(kChain2), v);
  EXPECT_EQ(v->next(kChain2), unprioritised);
  EXPECT_EQ(source.viewports.first(kChain1), v);

  // Removing the first viewport must leave the second at the front of both lists.
  deleteObject(engine, v);
  deleteObject(engine, nullptr);
  EXPECT_EQ(engine.viewports().first(kChain2), unprioritised);
  EXPECT_EQ(source.viewports.first(kChain1), unprioritised);
  // Deleted before `source` goes out of scope, and so that the shared engine keeps no viewport for
  // later tests.
  deleteObject(engine, unprioritised);
  EXPECT_TRUE(engine.viewports().empty(kChain2));
  EXPECT_TRUE(source.viewports.empty(kChain1));
}

}  // namespace
