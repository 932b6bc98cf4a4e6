/*
 * Drives a part type through command texts, numbered events and getInfo queries, and checks both
 * the answers and the instance state left behind. Each test builds its types from a slot layout in
 * config text, makes instances of them and joins these where a query needs a neighbour. Texts
 * travel as raw character pointers inside the event or query argument. A recording subclass
 * replaces the damage step, so the contact test can see what arrives there without integrity being
 * lost.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/game_world.h"
#include "game/object_links.h"
#include "physics/node_pair_link.h"
#include "render/scene/gfx_engine.h"
#include "testsupport/test_support.h"
#include "vehicles/part_instance_test.h"

namespace vehicles::test {
namespace {

// Four slots: 1 to 4 along x.
constexpr const char* kFourSlots =
    "body 0 0 0 0 0 0 2 box 0.5 0.5 0.5\nbone\n"
    "slot 1 0 0 0 0 0 1\nslot 2 0 0 0 0 0 2\nslot 3 0 0 0 0 0 3\nslot 4 0 0 0 0 0 4\n";

// Records the impacts that reach the part.
class RecordingPart : public part {
public:
  // Keeps the contact by address only and leaves the part untouched; a null contact is recorded
  // like any other.
  int32_t collisionDamage(GameTypeInstance*, NodePairLink* contact, float strength, int32_t selector,
                          int32_t side) override {
    hits.push_back({contact, strength, selector, side});
    return 1;
  }
  struct Hit {
    NodePairLink* contact;
    float strength;
    int32_t selector, side;
  };
  std::vector<Hit> hits;
};

class PartCommands : public PartTest {
protected:
  // Builds the type by hand because the object must be a RecordingPart for the override to be
  // reached. The config text is set and the type added before loadType runs.
  RecordingPart& newRecordingType(const std::string& cfg) {
    auto* type = new RecordingPart;
    type->configText = cfg;
    addType(type);
    type->loadType();
    return *type;
  }
  static int32_t say(part& type, PartInstance& p, const std::string& text) {
    return type.handleEvent(&p, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(text.c_str()));
  }
  // A query whose input is a text.
  static uint32_t ask(part& type, PartInstance& p, int32_t kind, const std::string& text) {
    // getInfo takes a writable pointer because some queries answer through it, as 11 does with a
    // float; the cast only fits a text to that signature.
    return type.getInfo(&p, kind, const_cast<char*>(text.c_str()));
  }
  // own and theirs are slot ids: install(type, middle, 1, parent, 2) joins middle's slot 1 to
  // parent's slot 2.
  static int32_t install(part& type, PartInstance& p, int32_t own, PartInstance& target, int32_t theirs) {
    res::ResRef ref;
    ref.setNode(target.object.target());
    return type.part_install(p, own, ref, theirs);
  }
};

// The rows run in order on one instance, so the checks after the loop see their combined effect.
// An unknown word and an empty text both answer 0, and FILTER shows that upper case is accepted.
TEST_F(PartCommands, TheCommandTable) {
  part& type = newType(kFourSlots);
  PartInstance& p = newPart(type);
  struct Row {
    const char* text;
    int32_t answer;
  };
  // Naming Row on the first element lets the list's type be deduced; the others can then be plain
  // braces.
  for (Row r : {Row{"cancel", 1}, {"flap_toggle", 1}, {"FILTER", 1}, {"decal 1,2 0,0,0 1,1,1 0,0,0 1 1 0 0", 1},
                {"paint 0.5 0.5", 1}, {"colorscheme 2", 1}, {"frobnicate 1", 0}, {"", 0}})
    EXPECT_EQ(say(type, p, r.text), r.answer) << r.text;
  EXPECT_EQ(p.colourIndex, 2);
  EXPECT_EQ(p.installState, kPartLoose) << "nothing else changed";
}

TEST_F(PartCommands, RepairReseatsAndAFullRepairRestoresTheIntegrity) {
  part& type = newType(kFourSlots);
  for (const char* text : {"repair 0", "REPAIR 1"}) {
    SCOPED_TRACE(text);
    PartInstance& p = newPart(type);
    PartSlot& slot = *type.findSlot(p, 2);
    // Moves the slot away from its configured place, x = 2, so that reseating it is visible.
    slot.position = {9, 9, 9};
    slot.flags |= kSlotDeformed;
    p.integrity = 0.25f;
    p.wear = 0.5f;
    EXPECT_EQ(say(type, p, text), 1);
    EXPECT_EQ(slot.position.x, 2);
    EXPECT_EQ(slot.position.y, 0);
    EXPECT_EQ(slot.flags & kSlotDeformed, 0u);
    // "repair " is seven characters long, so index 7 is the digit that asks for a full repair.
    const bool full = text[7] == '1';
    EXPECT_EQ(p.integrity, full ? 1.0f : 0.25f);
    EXPECT_EQ(p.wear, full ? 0.0f : 0.5f);
  }
}

// Comparing the whole vector demands exactly one message to the vehicle, with the command text
// unaltered.
TEST_F(PartCommands, BigDecalOnAnInstalledPartOnlyGoesToTheVehicle) {
  part& type = newType(kFourSlots);
  RecorderVehicle* vehicle = nullptr;
  res::ResourceNode* node = newVehicle(vehicle);
  PartInstance& p = newPart(type, "", node);
  p.vehicle.setNode(node);
  const std::string text = "bigdecal 1,2 0,0,0 1,1,1 0,0,0 1 1 0 0";
  EXPECT_EQ(say(type, p, text), 1);
  EXPECT_EQ(vehicle->texts, std::vector<std::string>{text});
}

// The chain is child slot 1 on middle slot 3, and middle slot 1 on parent slot 2. Middle therefore
// uses slots 1 and 3 of its four, which leaves the 2 free ones that query 39 reports.
TEST_F(PartCommands, FreeSlotsAndAddedParts) {
  part& type = newType(kFourSlots);
  PartInstance& parent = newPart(type);
  PartInstance& middle = newPart(type, "10,0,0,0,0,0,0");
  PartInstance& child = newPart(type, "20,0,0,0,0,0,0");
  install(type, middle, 1, parent, 2);
  install(type, child, 1, middle, 3);
  EXPECT_EQ(type.getInfo(&middle, 39, nullptr), 2u) << "one slot on the parent, one holding a child";
  EXPECT_EQ(type.getInfo(&middle, 41, nullptr), child.object.target()->id());
  EXPECT_EQ(type.getInfo(&child, 73, nullptr), uint32_t(kPartInstalled));
  EXPECT_EQ(type.getInfo(&child, 7, nullptr), 9u);
  EXPECT_EQ(type.getInfo(nullptr, 7, nullptr), 9u) << "the type itself";
  EXPECT_EQ(type.getInfo(&child, 1000, nullptr), 0u);

  PartInstance& loose = newPart(type);
  const res::ResourceId a = parent.object.target()->id(), b = child.object.target()->id();
  for (res::ResourceId id : {a, b, res::ResourceId(0x7FFFFFF0)}) say(type, loose, "add_part " + std::to_string(id));
  std::vector<res::ResourceId> listed;
  // The cursor of query 49: it starts out empty to get the first listed part, is passed back on
  // each call, and the loop ends on the answer 0.
  res::ResRef at;
  while (uint32_t id = type.getInfo(&loose, 49, &at)) listed.push_back(id);
  EXPECT_EQ(listed, (std::vector<res::ResourceId>{a, b})) << "an id without an object is skipped";
  say(type, loose, "rem_part " + std::to_string(a));
  // An empty cursor starts again at the front, where b now stands because a was removed.
  at.release();
  EXPECT_EQ(type.getInfo(&loose, 49, &at), b);
}

// Removing by text names a new parent: the object's node moves under the shelf, the state becomes
// kPartRemoved rather than kPartLoose, and the holder's slot 3 is emptied.
TEST_F(PartCommands, InstallAndRemoveByText) {
  part& type = newType(kFourSlots);
  PartInstance& holder = newPart(type);
  PartInstance& p = newPart(type, "10,0,0,0,0,0,0");
  res::ResourceNode* shelf = newObject(typeNode(type), "");
  const std::string holderId = std::to_string(holder.object.target()->id());
  EXPECT_EQ(say(type, p, "install 0 0 1 " + holderId + " 3"), 1);
  EXPECT_EQ(p.installState, kPartInstalled);
  EXPECT_EQ(type.findSlot(holder, 3)->other.target(), p.object.target());
  EXPECT_EQ(say(type, p, "remove " + std::to_string(shelf->id())), 1);
  EXPECT_EQ(p.installState, kPartRemoved);
  EXPECT_EQ(p.object.target()->parent(), shelf);
  EXPECT_FALSE(type.findSlot(holder, 3)->other);
}

// Slot 1 of the holder is occupied from the start, so searches for a free slot begin at 2. Asking
// with the holder's own type and slot 2 must pass over 2 as well, since equal ids of one type do
// not pair, and gives 3.
TEST_F(PartCommands, SlotQueries) {
  part& type = newType(kFourSlots);
  part& other = newType(kFourSlots);
  PartInstance& holder = newPart(type);
  PartInstance& p = newPart(other, "10,0,0,0,0,0,0");
  PartInstance& taken = newPart(other, "20,0,0,0,0,0,0");
  install(other, taken, 1, holder, 1);
  const std::string holderId = std::to_string(holder.object.target()->id());
  const std::string sameType = std::to_string(typeNode(type)->id()) + " ";
  const std::string otherType = std::to_string(typeNode(other)->id()) + " ";
  float surface = -1;
  struct Row {
    const char* what;
    uint32_t answer, expected;
  };
  // The queries run while this array is initialised, so surface is already written when it is
  // checked after the loop. It becomes 0, hence 1 + 100 x 0 = 1 in the first row.
  const Row rows[] = {
      {"11: 1 + 100 x the surface value", type.getInfo(&holder, 11, &surface), 1},
      {"40: the first free slot for another type", ask(type, holder, 40, otherType + "1"), 2},
      {"40: one type, equal ids do not pair", ask(type, holder, 40, sameType + "2"), 3},
      {"58: the first slot that pairs", ask(type, holder, 58, sameType + "1"), 2},
      {"71: the holder takes the part", ask(other, p, 71, "0 0 " + holderId + " 0"),
       holder.object.target()->id()},
      {"72: the holder has a pairable slot", ask(other, p, 72, "0 0 " + holderId + " 0"),
       holder.object.target()->id()},
      {"71: no target, no vehicle", ask(other, p, 71, "0 0 0 0"), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.answer, r.expected) << r.what;
  EXPECT_EQ(surface, 0);
}

// Event 1 hands over the contact itself, whose 20000 arrives as strength 2, with selector and side
// -1. Event 4 hands over a text of strength, hexadecimal record handle and selector. Event 65536
// answers 0 and adds no hit, which is why three are expected.
TEST_F(PartCommands, ContactsAndDamage) {
  RecordingPart& type = newRecordingType(kFourSlots);
  PartInstance& p = newPart(type);
  NodePairLink contact;
  contact.strength = 20000;
  EXPECT_EQ(type.handleEvent(&p, nullptr, 1, reinterpret_cast<intptr_t>(&contact)), 1);
  // The handle resolves only while the record is entered; the same text is sent again after the
  // removal to get a null contact.
  const uint32_t handle = GameWorld::instance().pairRecords().enter(&contact);
  char text[64];
  std::snprintf(text, sizeof text, "0.5,%x,3", handle);
  EXPECT_EQ(type.handleEvent(&p, nullptr, 4, reinterpret_cast<intptr_t>(text)), 1);
  GameWorld::instance().pairRecords().remove(handle);
  EXPECT_EQ(type.handleEvent(&p, nullptr, 4, reinterpret_cast<intptr_t>(text)), 1) << "a stale record";
  EXPECT_EQ(type.handleEvent(&p, nullptr, 65536, reinterpret_cast<intptr_t>("1 2")), 0);
  // Fatal on a mismatch, because the lines below index the first three hits.
  ASSERT_EQ(type.hits.size(), 3u);
  EXPECT_EQ(type.hits[0].contact, &contact);
  EXPECT_FLOAT_EQ(type.hits[0].strength, 2);
  EXPECT_EQ(type.hits[0].selector, -1);
  EXPECT_EQ(type.hits[0].side, -1);
  EXPECT_EQ(type.hits[1].contact, &contact);
  EXPECT_FLOAT_EQ(type.hits[1].strength, 0.5f);
  EXPECT_EQ(type.hits[1].selector, 3);
  EXPECT_EQ(type.hits[2].contact, nullptr) << "a handle that does not resolve is ignored";
}

TEST_F(PartCommands, ALoosePartOutOfSightGoesElseItsTimerIsArmedAgain) {
  part& type = newType(kFourSlots);
  GfxEngine::instance().detailThreshold = 1;
  // The undrawn pass has to come first: the search below looks for timer 3 across the whole world,
  // and the drawn pass leaves one armed.
  for (bool drawn : {false, true}) {
    SCOPED_TRACE(drawn);
    PartInstance& p = newPart(type);
    res::ResRef object;
    object.setNode(p.object.target());
    object.target()->reqDetail = drawn ? 2 : 1;
    const int32_t before = type.instanceCount;
    EXPECT_EQ(type.handleEvent(&p, nullptr, 128, 2), 0) << "another timer";
    EXPECT_EQ(type.handleEvent(&p, nullptr, 128, 3), 1);
    // The deletion is queued by the event and carried out here, so the instance count drops only
    // now. In the undrawn pass p must not be used after this.
    GameWorld::instance().flushDeletions();
    EXPECT_EQ(type.instanceCount, drawn ? before : before - 1);
    const TimerRecord* armed = nullptr;
    for (IntrusiveListNode* at = GameWorld::instance().timers.first(); at; at = GameWorld::instance().timers.next(at))
      if (static_cast<TimerRecord*>(at)->timerId == 3) armed = static_cast<TimerRecord*>(at);
    ASSERT_EQ(armed != nullptr, drawn);
    if (!drawn) continue;
    EXPECT_EQ(armed->mask, 0x80000080u);
    // The timer is armed again for 10 after the current simulation time.
    EXPECT_FLOAT_EQ(armed->fireTime, PhysicsWorld::instance().simulationTime() + 10);
  }
  // The threshold belongs to the shared engine instance, so it is put back for later tests.
  GfxEngine::instance().detailThreshold = 0;
}

}  // namespace
}  // namespace vehicles::test
