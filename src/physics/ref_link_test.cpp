#include "physics/ref_link.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<const RefLink*> listOf(const RefTarget& t) {
  std::vector<const RefLink*> out;
  for (const RefLink* at = t.users; at; at = at->next) out.push_back(at);
  return out;
}

// Unlinking from the head, the middle and the tail keeps the rest of the list and its
// count, and a link taken out answers null the second time.
TEST(RefLinkTest, UnlinkAnywhereKeepsTheRest) {
  struct Case {
    int unlinked;
    std::vector<int> left;
  };
  // The list holds 2, 1, 0: the newest link stands first.
  for (const Case& c : std::vector<Case>{{2, {1, 0}}, {1, {2, 0}}, {0, {2, 1}}}) {
    RefTarget t;
    RefLink links[3];
    for (RefLink& l : links) RefLink::attach(&l, &t);
    EXPECT_EQ(RefLink::Unlink(&links[c.unlinked]), &t);
    EXPECT_EQ(RefLink::Unlink(&links[c.unlinked]), nullptr) << "not in the list any more";
    EXPECT_EQ(links[c.unlinked].target, &t) << "the link itself is left as it was";
    std::vector<const RefLink*> expected;
    for (int i : c.left) expected.push_back(&links[i]);
    EXPECT_EQ(listOf(t), expected) << "unlinked " << c.unlinked;
    EXPECT_EQ(t.userCount, 2);
    RefLink::attach(&links[c.unlinked], &t);
    EXPECT_EQ(t.users, &links[c.unlinked]) << "a relinked link stands first";
    EXPECT_EQ(t.userCount, 3);
  }
}

// A link moved to another target, detached or emptied by its target's end leaves every
// list consistent, also when links go in another order than they came.
TEST(RefLinkTest, MovesDetachesAndClears) {
  RefLink a, b, c;
  {
    RefTarget first, second;
    RefLink::attach(&a, &first);
    RefLink::attach(&b, &first);
    RefLink::attach(&c, &first);
    RefLink::attach(&b, &second);
    EXPECT_EQ(listOf(first), (std::vector<const RefLink*>{&c, &a}));
    EXPECT_EQ(listOf(second), (std::vector<const RefLink*>{&b}));
    RefLink::detach(&c);
    EXPECT_EQ(c.target, nullptr);
    EXPECT_EQ(listOf(first), (std::vector<const RefLink*>{&a}));
    EXPECT_EQ(first.userCount, 1);
    RefLink::attach(&c, &second);
    RefLink::detach(&b);
    EXPECT_EQ(listOf(second), (std::vector<const RefLink*>{&c}));
  }
  for (const RefLink* l : {&a, &b, &c}) {
    EXPECT_EQ(l->target, nullptr);
    EXPECT_EQ(l->prevNext, nullptr);
  }
  RefLink::detach(&a);
  EXPECT_EQ(RefLink::Unlink(&a), nullptr);
}

}  // namespace
