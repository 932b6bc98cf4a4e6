/*
 * Checks the slot functions of part types with small types built from .cfg texts and instances
 * placed at known coordinates. The fixture links two instances by writing both slot records
 * directly, so no install code has to run first. The lookup, lock and pairing functions then walk
 * those links, and the tests compare their answers with values worked out from the slot lines. The
 * last test follows the handles of a moving slot from their announcement to the destruction of the
 * part.
 */
#include <gtest/gtest.h>

#include "vehicles/part_instance_test.h"
#include "vehicles/part_slots.h"

namespace vehicles::test {
namespace {

// A box with slots 1 and 2 at x = 1 and slot 3 at x = 2.
constexpr const char* kSlotted =
    "body 0 0 0 0 0 0 1 box 0.5 0.5 0.5\n"
    "slot 1 0 0 0 0 0 1\nslot 1 0 0 0 0 0 2\nslot 2 0 0 0 0 0 3\n";

class PartSlots : public PartTest {
protected:
  // child hangs on the parent's slot `parentSlot` by its own slot `childSlot`.
  void hang(PartInstance& child, int32_t childSlot, PartInstance& parent, int32_t parentSlot, uint32_t extra = 0) {
    // Both ends of the link are written: the child's mount names the parent and its slot, the
    // holder names the child and its slot. Walks up the chain and searches for children would
    // disagree if only one end were set. The flags are assigned, not added, so bits from an
    // earlier use of the slots are lost and `extra` reaches the child's mount only.
    part& childType = type(child);
    PartSlot* mount = childType.findSlot(child, childSlot);
    PartSlot* holder = type(parent).findSlot(parent, parentSlot);
    ASSERT_TRUE(mount && holder);
    mount->flags = kSlotOnParent | extra;
    mount->other.setNode(parent.object.target());
    mount->otherSlotId = parentSlot;
    holder->flags = kSlotHoldsChild;
    holder->other.setNode(child.object.target());
    holder->otherSlotId = childSlot;
  }
  // Goes from the instance's object node to the node of its type and locks that to reach the
  // definition. The static casts are unchecked, so the instance must belong to an object of the
  // kind part.
  static part& type(PartInstance& p) {
    auto* node = static_cast<GameInstanceNode*>(p.object.target());
    return *static_cast<part*>(lockedGameType(node->part(), res::LOCK_DEFAULT));
  }
};

// With no slots at all, pointer lookups answer null and the others 0, including firstChildId,
// which answers -1 in a later test for a part whose mount is disabled.
TEST_F(PartSlots, ATypeWithoutSlotsAnswersNullOrZero) {
  part& bare = newType("body 0 0 0 0 0 0 1 box 0.5 0.5 0.5\n");
  PartInstance& p = newPart(bare);
  res::ResRef own;
  own.setNode(typeNode(bare));
  Vec3 at{};
  const Vec3 point{0, 0, 0};
  EXPECT_EQ(p.slotCount, 0);
  EXPECT_EQ(bare.findSlot(p, 0), nullptr);
  EXPECT_EQ(bare.findSlotDef(0), nullptr);
  EXPECT_EQ(bare.slotDefAt(0), nullptr);
  EXPECT_EQ(bare.findSlotUpwards(p, 1), nullptr);
  EXPECT_EQ(bare.rootSlotType(p, 1), 0);
  EXPECT_EQ(bare.isLocked(p), 0);
  EXPECT_EQ(bare.isSlotFree(p, 1), 0);
  EXPECT_EQ(bare.slotWorldPosition(p, 1, at), 0);
  EXPECT_EQ(bare.firstChildId(p), 0);
  EXPECT_EQ(bare.firstPairableSlot(own, 1), 0);
  EXPECT_EQ(bare.nearestFreeSlot(p, own, 1, &point), 0);
}

TEST_F(PartSlots, LookupsAndPairing) {
  part& a = newType(kSlotted);
  part& b = newType(std::string(kSlotted) + "slottype 7\n");
  // A type whose only slot has id 0, needed to show that findSlot accepts this id while
  // findSlotUpwards answers null for it.
  part& z = newType("body 0 0 0 0 0 0 1 box 0.5 0.5 0.5\nslot 0 0 0 0 0 0 0\n");
  PartInstance& zero = newPart(z);
  res::ResRef typeA, typeB;
  typeA.setNode(typeNode(a));
  typeB.setNode(typeNode(b));
  PartInstance& root = newPart(b);
  PartInstance& middle = newPart(a, "10,0,0,0,0,0,0");
  PartInstance& leaf = newPart(a, "20,0,0,0,0,0,0");
  PartInstance& loose = newPart(a, "30,0,0,0,0,0,0");
  // The chain is leaf slot 2 on middle slot 3, and middle slot 1 on root slot 3. The root is of
  // type b, so the slot type 7 in its text can be reached from the leaf only over both links.
  hang(middle, 1, root, 3);
  hang(leaf, 2, middle, 3);
  // The loose part stands at x = 30, so its slots 1 and 2 are at 31 and slot 3 at 32. The second
  // point, 32.2, is 0.2 from slot 3 and 1.2 from the others.
  const Vec3 atSlots1And2{31, 0, 0}, nearSlot3{32.2f, 0, 0};

  struct Row {
    const char* what;
    int64_t answer, expected;
  };
  // The answers are computed while the array is initialized, before the flags change further down.
  // For the leaf with type A and id 1, slot 1 is ruled out by the equal id and slot 2 is its
  // mount, which leaves 3.
  const Row rows[] = {
      {"findSlotUpwards 0 is null though slot 0 exists", int64_t(a.findSlotUpwards(zero, 0) != nullptr), 0},
      {"slot 0 exists", int64_t(z.findSlot(zero, 0) != nullptr), 1},
      {"findSlotUpwards finds the parent's slot", int64_t(a.findSlotUpwards(middle, 3) == a.findSlot(middle, 3)), 1},
      {"own slot 1 of the leaf", int64_t(a.findSlotUpwards(leaf, 1) == a.findSlot(leaf, 1)), 1},
      {"slotDefOfRecord", int64_t(a.slotDefOfRecord(leaf, a.findSlot(leaf, 2)) == a.findSlotDef(2)), 1},
      {"root slot type through the chain", a.rootSlotType(leaf, 2), 7},
      {"root slot type at the root", b.rootSlotType(root, 1), 0},
      {"no lock", a.isLocked(leaf), 0},
      {"the middle's first child", a.firstChildId(middle), int32_t(leaf.object.target()->id())},
      {"a taken slot is not free", a.isSlotFree(middle, 3), 0},
      {"a free slot", a.isSlotFree(middle, 2), 1},
      {"one type: slot 1 does not pair with id 1", a.firstPairableSlot(typeA, 1), 2},
      {"another type: any id pairs", a.firstPairableSlot(typeB, 1), 1},
      {"nearest without a point: the first free", a.nearestFreeSlot(leaf, typeB, 2, nullptr), 1},
      {"equal ids of one type never pair", a.nearestFreeSlot(leaf, typeA, 1, nullptr), 3},
      {"a tie keeps the earlier slot", a.nearestFreeSlot(loose, typeB, 1, &atSlots1And2), 1},
      {"nearest by distance", a.nearestFreeSlot(loose, typeB, 1, &nearSlot3), 3},
  };
  for (const Row& r : rows) EXPECT_EQ(r.answer, r.expected) << r.what;

  // The middle's mount disabled: it hangs on a disabled slot. Locked too: everything
  // below it is locked.
  a.findSlot(middle, 1)->flags |= kSlotDisabled;
  EXPECT_EQ(a.isLocked(leaf), 0) << "disabled without the lock bit";
  EXPECT_EQ(a.firstChildId(middle), -1);
  a.findSlot(middle, 1)->flags |= kSlotLocked;
  EXPECT_EQ(a.isLocked(leaf), 1);
  // Only the middle's mount was changed and the leaf's slot 1 is still unoccupied, so this answer
  // and the next come from the state of the ancestor.
  EXPECT_EQ(a.nearestFreeSlot(leaf, typeB, 0, nullptr), 0) << "under an ancestor on a locked slot";
  EXPECT_EQ(a.isSlotFree(leaf, 1), 0);
  EXPECT_EQ(a.firstChildId(leaf), -1);
}

TEST_F(PartSlots, WorldPositionsAndMatching) {
  part& a = newType(kSlotted);
  part& b = newType(kSlotted);
  PartInstance& p = newPart(a, "10,0,0,1.5707964,0,0,0");
  Vec3 at{};
  ASSERT_EQ(a.slotWorldPosition(p, 3, at), 1);
  // The yaw is a quarter turn, so slot 3, two units along the body's x axis, ends up two units
  // along z while x stays at the part's 10. The absolute value leaves the direction of the turn
  // open.
  EXPECT_NEAR(at.x, 10, 1e-5);
  EXPECT_NEAR(std::abs(at.z), 2, 1e-5) << "the slot turns with the body";

  PartInstance& target = newPart(b, "0,0,0,0,0,0,0");
  res::ResRef targetRef, self;
  targetRef.setNode(target.object.target());
  self.setNode(p.object.target());
  int32_t targetSlot = 0;
  EXPECT_EQ(a.matchSlots(p, 0, self, targetSlot, nullptr), 0) << "never with itself";
  EXPECT_EQ(a.pairableSlotOf(targetRef), 1) << "another type: its first slot pairs";
  res::ResRef gone;
  EXPECT_EQ(a.pairableSlotOf(gone), 0);
}

TEST_F(PartSlots, MovingSlotHandlesResolveWhileTheirRecordsLive) {
  part& mover = newType(std::string(kSlotted) + "slotmove 3 0.5 0 1 0\n");
  res::ResourceNode* node = newObject(typeNode(mover), "");
  PartInstance& p = instanceOf(node);
  announceMovingSlots(mover, p);
  PartSlot* slot = mover.findSlot(p, 3);
  SlotDef* def = mover.findSlotDef(3);
  ASSERT_NE(slot->handle, 0u);
  ASSERT_NE(def->handle, 0u);
  char text[64];
  std::snprintf(text, sizeof text, "add_mslot %u %u", slot->handle, def->handle);
  PartSlot* foundSlot = nullptr;
  SlotDef* foundDef = nullptr;
  EXPECT_TRUE(resolveMovingSlot(text, foundSlot, foundDef));
  EXPECT_EQ(foundSlot, slot);
  EXPECT_EQ(foundDef, def);
  // foundSlot still holds the slot of the successful call, so the null check after this proves
  // that a failed call clears it.
  EXPECT_FALSE(resolveMovingSlot("add_mslot 12345 -7", foundSlot, foundDef));
  EXPECT_EQ(foundSlot, nullptr);
  // The handles are read before destroyNow, since the slot record goes with its part and `slot`
  // must not be used afterwards.
  std::snprintf(text, sizeof text, "add_mslot %u %u", slot->handle, def->handle);
  res::ResRef object;
  object.setNode(node);
  destroyNow(object);
  EXPECT_FALSE(resolveMovingSlot(text, foundSlot, foundDef)) << "the slot is gone with its part";
}

}  // namespace
}  // namespace vehicles::test
