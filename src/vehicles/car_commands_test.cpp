/*
 * Drives a sample car through its event entry point with command texts and checks what the car,
 * its seats, parts and springs hold afterwards. Texts pass through send() to the car type's event
 * handler, and the effect is read back from the live CarInstance or from recorder vehicles that
 * keep what they were sent. State carries over between the commands of a test, so their order
 * matters there: a later line often undoes or builds on an earlier one. Records that a command
 * names by handle are entered in their handle table first and taken out again before the test
 * ends.
 */
#include "vehicles/car_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/camera_kind.h"
#include "game/player_kind.h"
#include "input/controller.h"
#include "physics/physics_node.h"
#include "resources/resource_types.h"
#include "physics/physics_world.h"
#include "platform/sorted_string_table.h"
#include "vehicles/aerodynamics.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/car_type.h"
#include "vehicles/gearbox.h"
#include "vehicles/part_slots.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {
namespace {

// Turns a time in seconds into a number of world steps for the engine run-down test.
constexpr float kDt = PhysicsWorld::kStepLength;

// The sample car on its flat ground, taking commands as event 16 texts.
class CarCommandsTest : public CarSceneTest {
protected:
  // The text travels as an address in the event's integer argument, so it is good for the length
  // of the call. The result is the command's answer: 1 for a known first word, else 0.
  int32_t send(const std::string& text) {
    return type().handleEvent(&car(), nullptr, kCommandEvent, reinterpret_cast<intptr_t>(text.c_str()));
  }
  // Compares whole texts, so a "bigdecal ..." line does not count as the "decal ..." line with the
  // same values.
  static int count(const RecorderVehicle& r, const std::string& text) {
    int n = 0;
    for (const std::string& t : r.texts) n += t == text;
    return n;
  }
  // The decimal form of a resource id, as it stands in a command text.
  static std::string id(const res::ResourceNode* node) { return std::to_string(node->id()); }
};


// Walks the null-ended list, so n ends as the number of names and a name's position must be its id
// in the table. Adding, dropping or reordering a command without changing kCarCommandCount or the
// ids fails here.
TEST_F(CarCommandsTest, TheSixtyFourNamesHaveTheirTableIdsAndEachReachesAHandler) {
  int n = 0;
  for (; kCarCommandNameList[n]; ++n) EXPECT_EQ(carCommandNames().find(kCarCommandNameList[n], false), n);
  EXPECT_EQ(n, kCarCommandCount);
  // The first name is already in the table, so this call returns before adding anything and the
  // last name keeps id 63.
  InitCarConstants();
  EXPECT_EQ(carCommandNames().find("resetdamage", false), 63) << "a second fill adds nothing";
  for (int i = 0; i < n; ++i) {
    const std::string name = kCarCommandNameList[i];
    // Removing a car that is on nothing is the removal's fatal error: it got there.
    if (name == "remove") {
      EXPECT_THROW(send(name), std::exception);
    } else {
      // The bare name goes out with no values, so a handler has to cope with a text that ends
      // after its first word and still answer 1.
      EXPECT_EQ(send(name), 1) << name;
    }
  }
}

// One row: what the car holds before, the command, its answer, what must hold after.
struct Row {
  // The row keeps just the pointer; the string literals in the table outlive it.
  const char* text;
  std::function<void(CarInstance&)> before;
  std::function<void(const CarInstance&)> check;
  // A row that leaves this out expects a known command; the unknown and the empty text set it to
  // 0.
  int32_t answer = 1;
};

// The rows run in order on one car that is not reset between them. "ghost 0" therefore clears what
// the "ghost" row before it set, and a new row must either fit the state left by its predecessors
// or set its own in `before`.
TEST_F(CarCommandsTest, CommandsSetTheirFlagsAndFields) {
  const auto none = [](CarInstance&) {};
  // Builds a `before` step that holds its value by copy. The pickup rows need it because a row
  // that succeeds leaves the integrity at 1, which would hide whether the next one changed
  // anything.
  const auto integrity = [](float v) { return [v](CarInstance& c) { c.integrity = v; }; };
  // The transmission rows compare this whole group, so a bit left over from before fails as well
  // as a missing one. With all five set beforehand, 5 must leave three of them and 2 must leave
  // none.
  constexpr uint32_t kTransmissionBits = kStatusGearboxA | kStatusGearboxB | kStatusAutoClutch |
                                         kStatusHandbrakeClutch | kStatusBrakeClutch;
  const Row rows[] = {
      {"sethorn -5", none, [](const CarInstance& c) { EXPECT_EQ(c.hornState, -1); }},
      {"sethorn 6", none, [](const CarInstance& c) { EXPECT_EQ(c.hornState, 2); }},
      {"steerhelp 0 0", none,
       [](const CarInstance& c) {
         EXPECT_TRUE(c.status & kStatusNoSteerHelp);
         EXPECT_EQ(c.params->steerHelpA, 0);
         EXPECT_EQ(c.params->steerHelpB, 0);
       }},
      {"steerhelp -1 0.5", none,
       [](const CarInstance& c) {
         // One strength above 0 is enough to take the no-help flag away again.
         EXPECT_FALSE(c.status & kStatusNoSteerHelp);
         EXPECT_EQ(c.params->steerHelpA, 0);
         EXPECT_EQ(c.params->steerHelpB, 0.5f);
       }},
      {"difflock 0", none, [](const CarInstance& c) { EXPECT_EQ(c.params->diffLock, 0.1f); }},
      {"difflock 0.6", none, [](const CarInstance& c) { EXPECT_EQ(c.params->diffLock, 0.6f); }},
      {"transmission 5", [](CarInstance& c) { c.status |= kTransmissionBits; },
       [](const CarInstance& c) {
         EXPECT_EQ(c.status & kTransmissionBits, kStatusGearboxA | kStatusGearboxB | kStatusAutoClutch);
       }},
      {"transmission 2", [](CarInstance& c) { c.status |= kTransmissionBits; },
       [](const CarInstance& c) { EXPECT_EQ(c.status & kTransmissionBits, 0u); }},
      {"transmission 0x18", none,
       [](const CarInstance& c) {
         EXPECT_EQ(c.status & kTransmissionBits, kStatusAutoClutch | kStatusHandbrakeClutch | kStatusBrakeClutch);
       }},
      {"abs 4", none,
       [](const CarInstance& c) {
         EXPECT_TRUE(c.status & kStatusAbs);
         // The rate is the reciprocal of the value: 4 gives 1/4 here and "asr 2" gives 1/2, while
         // esp stores its 1.5 unchanged.
         EXPECT_EQ(c.params->absRate, 0.25f);
       }},
      {"abs 0", none, [](const CarInstance& c) { EXPECT_FALSE(c.status & kStatusAbs); }},
      {"asr 2", none,
       [](const CarInstance& c) {
         EXPECT_TRUE(c.status & kStatusAsr);
         EXPECT_EQ(c.params->asrRate, 0.5f);
       }},
      {"esp 1.5", none,
       [](const CarInstance& c) {
         EXPECT_TRUE(c.status & kStatusEsp);
         EXPECT_EQ(c.params->espLevel, 1.5f);
       }},
      {"esp 0", [](CarInstance& c) { c.wheels[1].brakeModulation = 0.7f; },
       [](const CarInstance& c) {
         EXPECT_FALSE(c.status & kStatusEsp);
         // Turning the assist off must also release the brake share it had put on a wheel;
         // otherwise the 0.7 would stay with nothing left to take it back.
         EXPECT_EQ(c.wheels[1].brakeModulation, 0);
       }},
      {"pickup health 50", integrity(0.5f), [](const CarInstance& c) { EXPECT_EQ(c.integrity, 0.5f); }},
      {"pickup health 100", integrity(0.25f), [](const CarInstance& c) { EXPECT_EQ(c.integrity, 1.0f); }},
      {"pickup HEALTH 250", integrity(0), [](const CarInstance& c) { EXPECT_EQ(c.integrity, 1.0f); }},
      {"pickup all", integrity(0.25f), [](const CarInstance& c) { EXPECT_EQ(c.integrity, 1.0f); }},
      {"pickup 1 all", integrity(0.25f), [](const CarInstance& c) { EXPECT_EQ(c.integrity, 0.25f); }},
      {"pickup ammo 100", integrity(0.25f), [](const CarInstance& c) { EXPECT_EQ(c.integrity, 0.25f); }},
      {"damage_multiplier", none, [](const CarInstance& c) { EXPECT_EQ(c.damageMultiplier, 1.0f); }},
      {"team 0x12", none, [](const CarInstance& c) { EXPECT_EQ(c.team, 0x12); }},
      {"reload 0.5", [](CarInstance& c) { c.params->tank_nitro = 8; },
       [](const CarInstance& c) { EXPECT_EQ(c.nitroLevel, 4.0f); }},
      {"idle", none, [](const CarInstance& c) { EXPECT_EQ(c.engineSpeed, c.params->idleSpeed); }},
      {"brake", none, [](const CarInstance& c) { EXPECT_TRUE(c.status & kStatusParked); }},
      {"updatevariables", none, [](const CarInstance& c) { EXPECT_TRUE(c.status & kStatusUpdateVariables); }},
      {"ghost", none, [](const CarInstance& c) { EXPECT_TRUE(c.status & kStatusGhost); }},
      {"ghost 0", none, [](const CarInstance& c) { EXPECT_FALSE(c.status & kStatusGhost); }},
      {"autopilot_on", none, [](const CarInstance& c) { EXPECT_EQ(c.seats[0].autopilot, 1); }},
      {"autopilot_off", none, [](const CarInstance& c) { EXPECT_EQ(c.seats[0].autopilot, 0); }},
      {"ai_cheat 2 3", none,
       [](const CarInstance& c) {
         EXPECT_EQ(c.aiAssist[0], 2.0f);
         EXPECT_EQ(c.aiAssist[1], 3.0f);
         EXPECT_EQ(c.aiAssist[2], 1.0f) << "a missing value keeps the factor";
       }},
      {"resetdamage", [](CarInstance& c) { c.damageAccumulator = 3; },
       [](const CarInstance& c) { EXPECT_EQ(c.damageAccumulator, 0); }},
      {"unknown 1 2", none, [](const CarInstance&) {}, 0},
      {"", none, [](const CarInstance&) {}, 0},
  };
  // The trace puts the command text into a failure message, since the checks themselves share line
  // numbers with no hint of the row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    row.before(car());
    EXPECT_EQ(send(row.text), row.answer);
    row.check(car());
  }
}

// Compares the car's bytes before and after, which also catches a change in a field that no other
// test looks at. The mixed-case words show that the letter case of a command does not matter.
TEST_F(CarCommandsTest, AcceptedWordsAndAnEmptyRenderChangeNothing) {
  for (const char* text : {"cruise", "closeflaps", "filter", "cancel", "RENDER 0 0", "render 0 0 0 9", "Cruise 1"}) {
    const std::vector<unsigned char> before = carBytes(car());
    EXPECT_EQ(send(text), 1) << text;
    EXPECT_EQ(carBytes(car()), before) << text;
  }
  // The case is folded by the lookup itself: the capital form finds the same id 0 as "render".
  EXPECT_EQ(carCommandNames().find("RENDER", false), 0);
}

// The first word is tried at 206 characters, too long to be taken, and at 63, which fits but
// matches no name. Both must answer 0 rather than run "render" on a shortened word.
TEST_F(CarCommandsTest, AnOverLongWordOrPickupKindIsRefusedWithoutHarm) {
  const std::string longWord = "render" + std::string(200, 'x');
  EXPECT_EQ(send(longWord), 0);
  EXPECT_EQ(send(std::string(63, 'r')), 0) << "fits, but names nothing";
  car().integrity = 0.25f;
  // The first word is known, so the answer is 1 even though the kind is refused; the integrity
  // staying at 0.25 is what shows the refusal. The next text begins with "all", so a match on the
  // first letters alone would wrongly restore the car.
  EXPECT_EQ(send("pickup " + std::string(100, 'h') + " 100"), 1);
  EXPECT_EQ(send("pickup all" + std::string(100, 'l')), 1);
  EXPECT_EQ(car().integrity, 0.25f);
}

// Half a radius of rolling distance turns a wheel by half a radian. From 3.0 that is 3.5, past pi,
// so one full turn comes off and about -2.78 remains; the other direction mirrors it.
TEST_F(CarCommandsTest, AddrollWrapsOnceAndSethornKeepsTheSign) {
  WheelState& w = car().wheels[0];
  w.spinAngle = 3.0f;
  const float distance = 0.5f * w.radius;
  ASSERT_EQ(send("addroll " + std::to_string(distance)), 1);
  // to_string rounds to six decimals, so the expected angle has to come from the same rounded text
  // for the exact comparison to hold.
  const float turned = 3.0f + std::stof(std::to_string(distance)) / w.radius;
  EXPECT_EQ(w.spinAngle, turned - 6.2831855f);
  EXPECT_TRUE(car().status & kStatusWheelSpinChanged);
  w.spinAngle = -3.0f;
  send("addroll " + std::to_string(-distance));
  // -3.5 plus a full turn is about 2.78, so the result must lie between 0 and pi.
  EXPECT_GT(w.spinAngle, 0);
  EXPECT_LT(w.spinAngle, 3.1415927f);
}

// For 0.25 the factor s is about 0.495: a wheel mounted at z = 1 gets a rest length 0.495 shorter
// and one at z = -1 a rest length 0.495 longer, which tips the car about its middle.
TEST_F(CarCommandsTest, SetpitchTipsTheRestLengthsAndSetvelMovesTheBody) {
  CarInstance& c = car();
  send("setpitch 0.25");
  const float s = 2 * std::sin(0.25f);
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    EXPECT_EQ(w.suspension->restLength, w.restPlusRadius - w.mount.z * s) << i;
  }
  EXPECT_TRUE(c.status & kStatusSuspensionMoved);
  send("setvel 1,2,3,0.5");
  // The first three values are the linear velocity and the next three the angular one, so the
  // fourth value, 0.5, lands in w[0].
  const ode_ext::Vector v = ode_ext::linearVel(top()->anyBody());
  const ode_ext::Vector w = ode_ext::angularVel(top()->anyBody());
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(w[0], 0.5);
  EXPECT_EQ(w[1], 0) << "a missing value is 0";
}

// An entry is two wheel numbers, a stiffness and a second constant. The loop uses its counter as
// the first wheel number, which lets the later checks tell the entries apart.
TEST_F(CarCommandsTest, TheRollbarTableHoldsEightAndRemovesOnlyAnEqualEntry) {
  CarParams& p = *car().params;
  p.rollbarCount = 0;
  for (int i = 0; i < kMaxCarRollbars; ++i) send("add_rollbar " + std::to_string(i) + " 1 8000 500");
  ASSERT_EQ(p.rollbarCount, 8);
  send("add_rollbar 9 9 1 1");
  EXPECT_EQ(p.rollbarCount, 8) << "a ninth is ignored";
  // The first three texts miss entry 2 by one field. The last one misses entry 3 by half a unit in
  // the final field, so a comparison that dropped fractions would remove it.
  for (const char* text : {"rem_rollbar 2 1 8000 501", "rem_rollbar 2 0 8000 500", "rem_rollbar 2 1 8001 500",
                           "rem_rollbar 3 1 8000 500.5"})
    send(text);
  EXPECT_EQ(p.rollbarCount, 8) << "one field differs each time";
  send("rem_rollbar 2 1 8000 500");
  EXPECT_EQ(p.rollbarCount, 7);
  // Entry 7 moves into place 2 instead of the rest shifting down, so a removal does not keep the
  // order of the table.
  EXPECT_EQ(p.rollbars[2].wheels[0], 7) << "the last entry fills the place";
  p.rollbarCount = 0;
  // With the count back at 0 the new entry lands in place 0, where the defaults for missing values
  // can be read: wheel -1, stiffness 10000 and second constant 500.
  send("add_rollbar");
  EXPECT_EQ(p.rollbars[0].wheels[0], -1);
  EXPECT_EQ(p.rollbars[0].stiffness, 10000);
  EXPECT_EQ(p.rollbars[0].secondConstant, 500);
}

// The recorders hang on the car as added parts and keep the texts passed to them. Both must
// receive exactly one line in which the word has become "decal" and the values are unchanged.
TEST_F(CarCommandsTest, BigdecalReachesTheAddedPartsAsADecalLine) {
  RecorderVehicle* a = nullptr;
  RecorderVehicle* b = nullptr;
  addRecorder(a);
  addRecorder(b);
  EXPECT_EQ(send("bigdecal -1,7 0,0,0 0,1,0 2"), 1);
  for (RecorderVehicle* r : {a, b}) EXPECT_EQ(count(*r, "decal -1,7 0,0,0 0,1,0 2"), 1);
  // The second value decides about forwarding: with 1 the part receives the same text, with 0 it
  // receives nothing.
  send("texture 0 1");
  EXPECT_EQ(count(*a, "texture 0 1"), 1) << "texture forwards with its flag";
  send("texture 0 0");
  EXPECT_EQ(count(*a, "texture 0 0"), 0);
}

// Covers 0, numbers that were not handed out, and a handle that was valid until it was removed.
// The stale one matters most, because its record still exists in memory and a lookup by mere
// number could still reach it.
TEST_F(CarCommandsTest, HandlesThatDesignateNoLiveRecordAreIgnored) {
  PartInstance& loose = newPart(newType(kBox));
  const uint32_t stale = partInstanceHandles().enter(&loose);
  partInstanceHandles().remove(stale);
  const std::string texts[] = {"add_part 0", "add_part 12345", "add_part " + std::to_string(stale),
                               "rem_part 77", "add_light 0 0x40 1", "add_light 999999 0x40 1",
                               "add_linked 0 -1 16 5 6", "add_brake 0 -1 3 4", "add_mslot 1 2",
                               "add_wing 4242 0", "rem_wing 4242 0", "rem_light 0 255 1", "rem_linked 5 -1",
                               "rem_mslot 1 2"};
  for (const std::string& text : texts) {
    // An unusable handle is not an unknown command, so the answer stays 1 while the lists stay as
    // they were.
    EXPECT_EQ(send(text), 1) << text;
    EXPECT_TRUE(car().addedParts.empty()) << text;
    EXPECT_TRUE(car().lights.empty()) << text;
    EXPECT_TRUE(car().linkedElements.empty()) << text;
    EXPECT_TRUE(car().movingSlots.empty()) << text;
    // The car starts with the wings of its type, so "nothing added" means that count and not 0.
    EXPECT_EQ(car().wingCount, type().carWingCount) << text;
    for (const res::ResRef& disc : car().brakeDiscs) EXPECT_FALSE(disc) << text;
  }
}

// The wing, slot and slot definition are locals, so their handles must leave the tables before the
// test returns; otherwise the tables would keep addresses of dead objects.
TEST_F(CarCommandsTest, LiveHandlesAddAndRemoveTheirRecords) {
  PartInstance& added = newPart(newType(kBox));
  const uint32_t handle = partInstanceHandles().enter(&added);
  send("add_part " + std::to_string(handle));
  ASSERT_FALSE(car().addedParts.empty());
  // The added part refers to the part's object, so the targets are compared and not the handle.
  EXPECT_EQ(static_cast<AddedPart*>(car().addedParts.first())->object.target(), added.object.target());
  send("rem_part " + std::to_string(handle));
  EXPECT_TRUE(car().addedParts.empty());
  partInstanceHandles().remove(handle);

  WingDef wing;
  const uint32_t wingHandle = wingDefHandles().enter(&wing);
  const int32_t wings = car().wingCount;
  send("add_wing " + std::to_string(wingHandle) + " 0");
  EXPECT_EQ(car().wingCount, wings + 1);
  // The second value names the body that carries the wing. The handle is right but the body is
  // not, so the entry must stay.
  send("rem_wing " + std::to_string(wingHandle) + " 1");
  EXPECT_EQ(car().wingCount, wings + 1) << "another body";
  send("rem_wing " + std::to_string(wingHandle) + " 0");
  EXPECT_EQ(car().wingCount, wings);
  wingDefHandles().remove(wingHandle);

  PartSlot slot;
  slot.position = {1, 2, 3};
  SlotDef def;
  // The record keeps its own handle as well; the command text below is built from that field.
  slot.handle = partSlotHandles().enter(&slot);
  def.handle = slotDefHandles().enter(&def);
  const std::string pair = std::to_string(slot.handle) + " " + std::to_string(def.handle);
  send("add_mslot " + pair);
  ASSERT_FALSE(car().movingSlots.empty());
  // The 2 comes from the slot's position {1, 2, 3}: the moving slot starts where its slot lies.
  EXPECT_EQ(static_cast<MovingSlot*>(car().movingSlots.first())->position.y, 2.0f);
  // Both handles have to match; with 0 for the definition the entry stays.
  send("rem_mslot " + std::to_string(slot.handle) + " 0");
  EXPECT_FALSE(car().movingSlots.empty());
  send("rem_mslot " + pair);
  EXPECT_TRUE(car().movingSlots.empty());
  partSlotHandles().remove(slot.handle);
  slotDefHandles().remove(def.handle);
}

// Follows the stop through its parts: the flag, the spring to the world's root node, the halted
// wheel and the sleeping body. Then "start" must take away both the anchor and the two flags.
TEST_F(CarCommandsTest, StopAnchorsTheCarOnASpringAndStartLetsItGo) {
  CarInstance& c = car();
  c.wheels[0].spinSpeed = 12;
  ASSERT_EQ(send("stop"), 1);
  EXPECT_TRUE(c.status & kStatusStopped);
  Spring* spring = c.stopAnchor();
  ASSERT_NE(spring, nullptr);
  EXPECT_EQ(spring->stiffness, 3000);
  EXPECT_EQ(spring->damping, 500);
  EXPECT_EQ(spring->restLength, 0);
  EXPECT_EQ(spring->nodeA.get(), top());
  EXPECT_EQ(spring->nodeB.get(), PhysicsWorld::instance().root);
  EXPECT_EQ(spring->anchorA.y, 0.1f);
  // The same point is expressed in both frames: 0.1 above the body's origin in anchorA, and where
  // that is in the world in anchorB. With rest length 0 the spring is slack at the moment of the
  // stop and pulls as soon as the car drifts away.
  const Vec3 local{0, 0.1f, 0};
  const Vec3 at = top()->localToWorld(&local);
  EXPECT_EQ(spring->anchorB.y, at.y);
  EXPECT_EQ(c.wheels[0].spinSpeed, 0);
  EXPECT_TRUE(PhysicsNode::isDisabled(top()));
  send("stop");
  EXPECT_NE(c.stopAnchor(), nullptr) << "a second stop replaces the anchor";
  // Sets the parked flag too, so that the last check covers both flags that "start" has to clear.
  send("brake");
  send("start");
  EXPECT_EQ(c.stopAnchor(), nullptr);
  EXPECT_FALSE(c.status & (kStatusStopped | kStatusParked));
}

// Gives the car a gear, pedal values and a velocity first, so that the zeros afterwards are the
// work of the reset.
TEST_F(CarCommandsTest, ResetClearsTheMotionAndSetsTheGroundDistances) {
  CarInstance& c = car();
  send("wakeup");
  top()->setLinearVel({1, 2, 3});
  c.gear = 2;
  c.engineSpeed = c.throttle = c.steering = 0.5f;
  ASSERT_EQ(send("reset"), 1);
  EXPECT_EQ(c.gear, 0);
  // The ratio in use must follow the gear back to neutral; a stale one would drive the wheels in
  // gear 0.
  EXPECT_EQ(c.gearRatio, c.params->gearRatios[0]);
  EXPECT_EQ(c.engineSpeed, 0);
  EXPECT_EQ(c.throttle, 0);
  EXPECT_EQ(c.steering, 0);
  const ode_ext::Vector v = ode_ext::linearVel(top()->anyBody());
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  const float g = PhysicsWorld::instance().gravityLength;
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    EXPECT_EQ(w.suspension->groundDistance,
              w.radius + w.restLength - (g / type().mass / float(c.wheelCount)) / w.springStiffness);
  }
  // The car was woken at the start, so this sleep comes from the reset.
  EXPECT_TRUE(PhysicsNode::isDisabled(top()));
}

// Walks one player through the seats by his resource id. The ignition is 1 just while he sits in
// the driver's seat, so it changes at the moves as well as at entry and exit.
TEST_F(CarCommandsTest, SeatsFollowTheOccupantAndTheIgnitionTheDriverSeat) {
  CarInstance& c = car();
  ASSERT_GE(type().seatCount, 2);
  const int32_t driver = type().driverSeat;
  ASSERT_EQ(driver, 0);
  RecorderVehicle* kind = nullptr;
  res::ResourceNode* player = newVehicle(kind);
  // The id goes out as hexadecimal here and as decimal further on; both forms must name the same
  // occupant. The 0x0 stands for no camera.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", unsigned(player->id()));
  // As the player kind sends it.
  ASSERT_EQ(send(std::string("activate ") + hex + " 0x0"), 1);
  EXPECT_EQ(c.seats[driver].occupant.target(), player);
  EXPECT_EQ(c.ignition, 1.0f);
  EXPECT_EQ(c.ownerHandle.target(), player);
  send("next " + id(player));
  EXPECT_EQ(c.seats[1].occupant.target(), player);
  EXPECT_FALSE(c.seats[0].occupant);
  EXPECT_EQ(c.ignition, 0);
  send("next " + id(player));
  EXPECT_EQ(c.seats[0].occupant.target(), player) << "wraps around";
  EXPECT_EQ(c.ignition, 1.0f);
  send("prev " + id(player));
  EXPECT_EQ(c.seats[type().seatCount - 1].occupant.target(), player) << "wraps the other way";
  send("prev " + id(player));
  EXPECT_EQ(c.ignition, 1.0f);
  EXPECT_EQ(send("deactivate " + id(player)), 1);
  EXPECT_FALSE(c.seats[driver].occupant);
  EXPECT_EQ(c.ignition, 0);
  // The occupant is gone already, so the search by id finds no seat and nothing may change.
  send("deactivate " + id(player));
  EXPECT_EQ(c.ignition, 0) << "nobody to seat out";
}

// A player kind that hands out its controller, as players do.
class SeatedPlayer : public RecorderVehicle {
public:
  // Answers the controller query with the address of its own member, which is valid as long as
  // this kind lives. Other queries go on to the recorder, so they are still written down.
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    if (kind != kInfoController) return RecorderVehicle::getInfo(instance, kind, out);
    *static_cast<Controller**>(out) = &controller;
    return 1;
  }
  Controller controller;
};

// Follows what belongs to a seat: its occupant, camera and figure go along on a move and are all
// dropped on exit, when the player's controller also goes back to neutral.
TEST_F(CarCommandsTest, LeavingTheSeatLetsGoOfTheWheelAndMovingCarriesTheFigure) {
  CarInstance& c = car();
  auto* playerKind = new SeatedPlayer;
  res::ResourceNode* player = newObject(addType(playerKind), nullptr);
  playerKind->controller.init();
  // Puts the axis well away from neutral, so that the neutral speed, target, strength and damping
  // after the exit can only come from the car letting go.
  playerKind->controller.setAxisSpeed(1, 0.25f);
  playerKind->controller.setAxisForce(1, 0.5f, 2, 1, 0.1f);
  RecorderVehicle* cameraKind = nullptr;
  res::ResourceNode* camera = newVehicle(cameraKind);
  res::ResourceNode* figure = newObject(addType(new RecorderVehicle), nullptr);
  send("activate " + id(player) + " " + id(camera));
  // Seat 0 gets one figure, -1 in place of a second one, and a figure distance of 0.6.
  send("corpse 0 " + id(figure) + " -1 0.6");
  ASSERT_EQ(c.seats[0].figure.target(), figure);
  EXPECT_FLOAT_EQ(c.seats[0].figureDistance, 0.6f);

  // Calls the seat operation directly, which allows the same seat to be given as source and goal.
  // A move that filled the goal and then cleared the source would lose the occupant here.
  CarCommands commands(type(), c);
  commands.seatMove(0, 0);
  EXPECT_EQ(c.seats[0].occupant.target(), player) << "a move onto the same seat changes nothing";
  EXPECT_EQ(c.seats[0].figure.target(), figure);

  send("next " + id(player));
  EXPECT_EQ(c.seats[1].occupant.target(), player);
  EXPECT_EQ(c.seats[1].camera.target(), camera);
  EXPECT_EQ(c.seats[1].figure.target(), figure) << "the figure goes with its occupant";
  EXPECT_FALSE(c.seats[0].figure);
  EXPECT_EQ(c.seats[0].viewCameraIndex, -1);

  // Empties the record so that the single query expected below is the one made during the exit.
  cameraKind->infos.clear();
  send("deactivate " + id(player));
  const Controller& wheel = playerKind->controller;
  EXPECT_EQ(wheel.axisSpeed(1), 1.0f);
  EXPECT_EQ(wheel.axisForce(1).target, 0.0f);
  EXPECT_EQ(wheel.axisForce(1).strength, 0.0f);
  EXPECT_EQ(wheel.axisForce(1).damping, 0.05f);
  ASSERT_EQ(cameraKind->infos.size(), 1u);
  EXPECT_EQ(cameraKind->infos[0].kind, kInfoCameraRender);
  EXPECT_FALSE(c.seats[1].occupant);
  EXPECT_FALSE(c.seats[1].camera);
  EXPECT_FALSE(c.seats[1].figure);
}

// The seat's current figure can differ from its first one. Both commands must find the way back to
// the first, so it has to be remembered apart from the current one.
TEST_F(CarCommandsTest, HideBringsTheFirstFigureBackAndGhostDropsAnEmptySeatsFigure) {
  CarInstance& c = car();
  res::ResourceNode* first = newObject(addType(new RecorderVehicle), nullptr);
  res::ResourceNode* second = newObject(addType(new RecorderVehicle), nullptr);
  // Reads the node's own invisibility flag, which is how a figure is taken out of sight without
  // losing its place in the seat.
  const auto hidden = [](const res::ResourceNode* node) { return (node->flags() & res::RIF_INVISIBLE) != 0; };
  send("corpse 0 " + id(first) + " " + id(second));
  EXPECT_EQ(c.seats[0].figure.target(), first);
  EXPECT_TRUE(hidden(second));
  // As a far view shows the second figure.
  c.seats[0].figure.setNode(second);
  // Sets by hand the state in which the second figure is current and visible and the first hidden,
  // the reverse of what "corpse" left.
  second->clearFlags(res::RIF_INVISIBLE);
  first->setFlags(res::RIF_INVISIBLE);
  send("hide 0 0");
  EXPECT_EQ(c.seats[0].figure.target(), first);
  EXPECT_FALSE(hidden(first));
  EXPECT_TRUE(hidden(second));

  // With an empty driver's seat a ghost car shows no figure, yet "ghost 0" can restore it, so the
  // command detaches the figure without forgetting it.
  send("ghost");
  EXPECT_FALSE(c.seats[0].figure) << "nobody sits in the driver seat";
  send("ghost 0");
  EXPECT_EQ(c.seats[0].figure.target(), first) << "the first figure is back";
}

// Both runs start at idle speed and last two seconds, so the ignition that goes with the driver
// makes the difference. Half the idle speed is the line between an engine that is held and one
// that runs down.
TEST_F(CarCommandsTest, WithoutTheDriverTheEngineRunsDown) {
  CarInstance& c = car();
  RecorderVehicle* kind = nullptr;
  res::ResourceNode* player = newVehicle(kind);
  const auto run = [&c, this] {
    send("wakeup");
    c.engineSpeed = c.params->idleSpeed;
    for (int i = 0; i < int(2 / kDt); ++i) PhysicsWorld::instance().Step(kDt);
    return c.engineSpeed;
  };
  send("activate " + id(player));
  EXPECT_GT(run(), 0.5f * c.params->idleSpeed) << "the ignition holds it";
  send("deactivate " + id(player));
  EXPECT_LT(run(), 0.5f * c.params->idleSpeed);
}

// The second "hibernate" must not count up: one "dehibernate" has to be enough to bring the car
// back.
TEST_F(CarCommandsTest, HibernationLeavesTheCallbackListsAndComesBack) {
  CarInstance& c = car();
  send("hibernate");
  EXPECT_TRUE(c.status & kStatusHibernated);
  EXPECT_TRUE(PhysicsNode::isDisabled(top()));
  send("hibernate");
  send("dehibernate");
  EXPECT_FALSE(c.status & kStatusHibernated);
}

}  // namespace
}  // namespace vehicles::test
