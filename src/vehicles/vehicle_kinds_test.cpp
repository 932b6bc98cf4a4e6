/*
 * Checks how part and car types are created, filled with defaults, copied and destroyed, and how
 * the small shared functions for signs, wear and body ownership answer. The tests that create
 * types by kind name call registerVehicleKinds first. Handle counts on resource nodes serve as the
 * probe for ownership: a count rises with each reference a type or parameter record holds and must
 * fall back once that holder is gone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "game/kind_table.h"
#include "game/memory_texts.h"
#include "physics/physics_test_support.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_shared.h"

namespace {

class VehicleKinds : public physics::test::WorldTest {
protected:
  res::ResourceNode* typeNode() { return addNode(res::RESTYPE_GAME); }
};

TEST_F(VehicleKinds, FactoriesReadTheCreationText) {
  registerVehicleKinds();
  res::ResourceNode* owner = typeNode();
  for (const char* kind : {"part", "car"}) {
    SCOPED_TRACE(kind);
    // The name ends at the first blank, so "x.cfg 0 0" gives configName "x.cfg", and configText
    // stays empty for a type read from a file.
    std::unique_ptr<GameType> fromFile(createGameType(kind, "x.cfg 0 0", owner));
    auto* p = dynamic_cast<part*>(fromFile.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bool(dynamic_cast<car*>(p)), std::string(kind) == "car");
    EXPECT_EQ(p->configName, "x.cfg");
    EXPECT_EQ(p->configText, "");
    EXPECT_EQ(p->owner.target(), owner);
    EXPECT_EQ(p->loadCount, 0);

    // Counted before the text is put, so an equal count after creation means that the type removed
    // the entry.
    size_t waiting = memoryTextCount();
    std::string text = "mass 1200\nbody 0 0 0\n";
    std::string name = memoryTextName(putMemoryText(text), text.size());
    std::unique_ptr<GameType> fromMemory(createGameType(kind, name.c_str(), owner));
    p = static_cast<part*>(fromMemory.get());
    EXPECT_EQ(p->configName, "-");
    EXPECT_EQ(p->configText, text);
    EXPECT_EQ(memoryTextCount(), waiting) << "the type took the text over";

    // The same name a second time: its text is already taken, so a type still comes back, but with
    // one message and an empty configText. The null owner leaves the owner handle unset.
    crvn::test::MessageCapture capture;
    std::unique_ptr<GameType> dead(createGameType(kind, name.c_str(), nullptr));
    p = static_cast<part*>(dead.get());
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].text, "Missing .cfg text: " + name);
    EXPECT_EQ(p->configText, "");
    EXPECT_FALSE(p->owner);
  }
  // The types of each pass die at the end of the loop body, and their owner handles must go with
  // them.
  EXPECT_EQ(owner->handleCount(), 0);
}

TEST_F(VehicleKinds, ConstructorDefaults) {
  car c;
  struct Row {
    const char* what;
    float value, expected;
  };
  // Counts are cast to float so that one table holds every row. Indices 63 and 15 are the last
  // places under kMaxOsdItems and kMaxMaterials, so defaults must reach the array ends.
  const Row rows[] = {
      {"first LOD distance", c.lodDistances[0], 0},
      {"second LOD distance", c.lodDistances[1], 1.0f},
      {"OSD range 0", c.osdItems[63].range[0], 0},
      {"OSD range 1", c.osdItems[63].range[1], 1.0f},
      {"OSD range 2", c.osdItems[0].range[2], 0},
      {"OSD range 3", c.osdItems[0].range[3], 999999},
      {"part material constant", c.material.constant, 1.0f},
      {"car material constant", c.materials[15].constant, 1.0f},
      {"body count", float(c.bodyCount), 0},
      {"slot count", float(c.slots.count()), 0},
      {"wheel count", float(c.wheelCount), 0},
      {"seat count", float(c.seatCount), 0},
      {"driver seat", float(c.driverSeat), -1},
      {"root body", float(c.rootBody), -1},
      {"mass", c.mass, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(r.value, r.expected) << r.what;
  EXPECT_EQ(c.params, nullptr);
  EXPECT_STREQ(c.gearLetters, "N123456R");
  // Spelled as a number, so a change to kCarStartStatus shows up here; the value includes
  // kStatusAutoClutch (0x40).
  EXPECT_EQ(CarInstance().status, 0x10000060u);
}

TEST_F(VehicleKinds, CarParamsCopyIsDeep) {
  res::ResourceNode* sounds[3] = {addNode(res::RESOURCE_SOUND), addNode(res::RESOURCE_SOUND),
                                  addNode(res::RESOURCE_SOUND)};
  CarParams params;
  params.horns[1].setNode(sounds[0]);
  params.engineUp.entries[0].sound.setNode(sounds[1]);
  params.engineUp.count = 1;
  params.impacts.entries[15].sound.setNode(sounds[2]);
  params.axles[2].curves[1][3] = {5, 6};
  {
    CarParams copy(params);
    copy.torque.points[2].y = 0.5f;
    copy.axles[2].curves[1][3].y = 7;
    // Point 2 of the default curve is {4000, 1}, so 1 means the 0.5 written to the copy did not
    // reach the original.
    EXPECT_EQ(params.torque.points[2].y, 1.0f) << "the curve is the copy's own";
    EXPECT_EQ(params.axles[2].curves[1][3].y, 6) << "differentials copy by value";
    EXPECT_EQ(copy.engineUp.count, 1);
    // One handle from params and one from the copy, since LinkedRef points a copy at the same
    // target.
    for (res::ResourceNode* s : sounds) EXPECT_EQ(s->handleCount(), 2);
    EXPECT_EQ(copy.horns[1].target(), sounds[0]);
    EXPECT_EQ(copy.impacts.entries[15].sound.target(), sounds[2]);
    CarParams assigned;
    assigned = copy;
    for (res::ResourceNode* s : sounds) EXPECT_EQ(s->handleCount(), 3);
  }
  // The copy and the assigned record ended with the block, which leaves the handle of params
  // alone.
  for (res::ResourceNode* s : sounds) EXPECT_EQ(s->handleCount(), 1);
}

TEST_F(VehicleKinds, ManyTypesAndCopiesComeAndGo) {
  registerVehicleKinds();
  res::ResourceNode* owner = typeNode();
  res::ResourceNode* sound = addNode(res::RESOURCE_SOUND);
  for (int i = 0; i < 1000; ++i) {
    std::unique_ptr<GameType> type(createGameType(i % 2 ? "car" : "part", "a.cfg 0 0", owner));
    // Odd passes make cars; for a plain part the cast is null, so even passes only create and
    // destroy.
    if (auto* c = dynamic_cast<car*>(type.get())) {
      c->params = std::make_unique<CarParams>();
      c->params->wreckSound.setNode(sound);
      auto* slot = new SlotDef;
      slot->attach.pushBack(new SlotPair);
      slot->flap = std::make_unique<FlapDef>();
      c->slots.pushBack(slot);
      c->stockParts.pushBack(new StockPartEntry);
      c->bodies[0].colours = std::make_unique<int32_t[]>(3);
      CarInstance instance;
      instance.ownParams = std::make_unique<CarParams>(*c->params);
      // params is a plain pointer, so it has to point at the record that ownParams keeps alive.
      instance.params = instance.ownParams.get();
      EXPECT_EQ(sound->handleCount(), 2);
    }
  }
  EXPECT_EQ(owner->handleCount(), 0);
  EXPECT_EQ(sound->handleCount(), 0);
}

TEST_F(VehicleKinds, SharedFunctions) {
  struct SignRow {
    float x, sign;
  };
  // Both zeros answer 0, and there is no dead band: 1e-30 already counts as positive.
  for (SignRow r : {SignRow{-0.0f, 0}, {0, 0}, {-3, -1}, {2.5f, 1}, {1e-30f, 1}})
    EXPECT_EQ(signOf(r.x), r.sign) << r.x;

  struct WearRow {
    float wear, rate, amount;
    int32_t answer;
    float after;
  };
  // Wear grows by rate times amount and stops at 1: 0.8 + 0.5 is capped and answers 2, 0.2 + 0.5 =
  // 0.7 answers 1. An amount of 0 or below changes nothing and answers 0, while full wear answers
  // 2 even at rate 0.
  for (WearRow r : {WearRow{0.8f, 0.5f, 1, 2, 1}, {0.2f, 0.5f, 1, 1, 0.7f}, {0.2f, 0.5f, 0, 0, 0.2f},
                    {0.2f, 0.5f, -1, 0, 0.2f}, {1, 0, 1, 2, 1}}) {
    WearValue v{r.wear, r.rate};
    EXPECT_EQ(accumulateWear(v, r.amount), r.answer) << r.wear << " " << r.amount;
    EXPECT_FLOAT_EQ(v.wear, r.after);
  }
  // Rate -1 would take the wear to 0.1 - 1 = -0.9; this is fatal, unlike a negative amount, which
  // is ignored.
  EXPECT_EQ(crvn::test::fatalText([] {
              WearValue v{0.1f, -1};
              accumulateWear(v, 1);
            }),
            "Invalid wear!");
}

TEST_F(VehicleKinds, OwnerMatching) {
  res::ResourceNode* own = addNode();
  res::ResourceNode* other = addNode();
  CarInstance c;
  c.object.setNode(own);
  PhysicsType* ball = world().CreateType(1, kShapeSphere, 0.5f, 0, 0, nullptr);
  PhysicsNode* body = PhysicsNode::createLoose(world(), ball, Vec3{}, nullptr);
  PhysicsNode* merged = PhysicsNode::createLoose(world(), ball, Vec3{}, nullptr);
  PhysicsNode::addChild(merged, body);
  // The last row of the table needs a node that shares the body of another one.
  ASSERT_TRUE(merged->flags & kNodeMerged);
  PhysicsNode* stranger = PhysicsNode::createLoose(world(), ball, Vec3{}, nullptr);
  body->owner.setNode(own);
  merged->owner.setNode(other);  // its body is still the car's
  stranger->owner.setNode(other);

  struct Row {
    const char* what;
    PhysicsNode *a, *b;
    int32_t owner, bodyOwner;
  };
  // The answer is the side that belongs to the car: 0 for A, 1 for B, -1 for neither. In the last
  // row the node's own owner is the other object, so matchOwner finds nothing, while
  // matchBodyOwner goes by the shared body and answers 1.
  const Row rows[] = {
      {"B none, A the car's", body, nullptr, 0, 0},
      {"B none, A another's", stranger, nullptr, -1, -1},
      {"both none", nullptr, nullptr, -1, -1},
      {"B the car's", stranger, body, 1, 1},
      {"A the car's, B another's", body, stranger, 0, 0},
      {"merged node on the car's body", stranger, merged, -1, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(matchOwner(c, r.a, r.b), r.owner) << r.what;
    EXPECT_EQ(matchBodyOwner(c, r.a, r.b), r.bodyOwner) << r.what;
  }
  world().DestroyNode(stranger);
  world().DestroyNode(body);
}

}  // namespace
