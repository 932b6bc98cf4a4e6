/*
 * Checks what a car answers to numbered queries, asked through info with a kind and a
 * pointer-sized argument. The argument is either a plain number, such as a seat or control id, or
 * the address of a variable that the query fills. A table test covers the queries that answer with
 * one number and builds a new scene for each row; the remaining tests read back geometry, wheel
 * state, slots, added parts and integrity. The car, its type and the scene come from the base
 * fixture, and tests change them in place before asking.
 */
#include "vehicles/car_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "vehicles/car_scene_test.h"
#include "vehicles/vehicle_constants.h"

namespace vehicles::test {
namespace {

using namespace car_info;

constexpr int32_t kSeats = 2;  // the sample car's

class CarQueriesTest : public CarSceneTest {
public:
  // Keeps the position and replaces the whole rotation, so pitch and roll become 0 as well. The
  // yaw is in radians.
  void turnTo(float yaw) {
    Mat34 r;
    r.fromYprValues(yaw, 0, 0);
    root()->teleport(root()->localToWorld(nullptr), r);
  }
  // The drive and steer factors of the four wheel definitions.
  void layout(std::initializer_list<std::pair<float, float>> driveSteer) {
    int i = 0;
    // Pairs go to the wheels in order. A shorter list leaves the later wheels unchanged, and a
    // list must not be longer than the type's wheel array.
    for (auto [drive, steer] : driveSteer) {
      type().wheels[i].drive = drive;
      type().wheels[i].steer = steer;
      ++i;
    }
  }
};

TEST_F(CarQueriesTest, AnswersByKind) {
  struct Row {
    const char* name;
    std::function<void(CarQueriesTest&)> setUp;
    int32_t kind;
    intptr_t argument;
    uint32_t expected;
  };
  // Fractions are cut, not rounded: steering 0.5 of 127 is 63.5 and answers 63, integrity 0.456 is
  // 45.6 percent and answers 45. The damage group value 0x80000101 has bits 0, 8 and 31 set, and
  // the expected 3 is their number. In the drive layout rows four driven wheels answer kAllDriven
  // although two of them steer; otherwise the answer depends on how many of the driven wheels
  // steer.
  const std::vector<Row> rows = {
      {"heading at yaw 0 is 360", [](CarQueriesTest& t) { t.turnTo(0); }, kHeading, 0, 360},
      {"heading at -90 degrees", [](CarQueriesTest& t) { t.turnTo(-kPi / 2); }, kHeading, 0, 270},
      {"heading at 90 degrees", [](CarQueriesTest& t) { t.turnTo(kPi / 2 + 0.001f); }, kHeading, 0, 90},
      {"control id 30 is none", [](CarQueriesTest& t) { t.car().steering = 1; }, kControl, 30, 0},
      {"steering of 0.5", [](CarQueriesTest& t) { t.car().steering = 0.5f; }, kControl, kSteeringId, 63},
      {"full throttle", [](CarQueriesTest& t) { t.car().throttle = 1; }, kControl, kThrottleId, 127},
      {"cameras of no seat past the last", nullptr, kCameraCount, kSeats + 1, 0},
      {"cameras of the last seat", nullptr, kCameraCount, kSeats, 1},
      {"cameras of the car", nullptr, kCameraCount, 0, 1},
      {"free seats of a wreck", [](CarQueriesTest& t) { t.car().integrity = 0; }, kFreeSeats, 0, 0},
      {"free seats", nullptr, kFreeSeats, 0, kSeats},
      {"no wheel driven", [](CarQueriesTest& t) { t.layout({{0, 1}, {0, 1}, {0, 0}, {0, 0}}); }, kDriveLayout, 0,
       kNoDrive},
      {"all wheels driven", [](CarQueriesTest& t) { t.layout({{1, 1}, {1, 1}, {1, 0}, {1, 0}}); }, kDriveLayout, 0,
       kAllDriven},
      {"driven front wheels steer", [](CarQueriesTest& t) { t.layout({{1, 1}, {1, 1}, {0, 0}, {0, 0}}); },
       kDriveLayout, 0, kDrivenSteer},
      {"driven rear wheels", [](CarQueriesTest& t) { t.layout({{0, 1}, {0, 1}, {1, 0}, {1, 0}}); }, kDriveLayout, 0,
       kDrivenFixed},
      {"some driven wheels steer", [](CarQueriesTest& t) { t.layout({{1, 1}, {0, 1}, {1, 0}, {1, 0}}); },
       kDriveLayout, 0, kSomeDrivenSteer},
      {"category", nullptr, kCategory, 0, kCarCategory},
      {"integrity", [](CarQueriesTest& t) { t.car().integrity = 0.456f; }, kIntegrity, 0, 45},
      {"no recent hit", nullptr, kRecentlyHit, 0, 0},
      {"a hit just now", [](CarQueriesTest& t) { t.car().lastHitTime = PhysicsWorld::instance().simulationTime(); },
       kRecentlyHit, 0, 1},
      {"damage groups", [](CarQueriesTest& t) { t.car().damageGroup = 0x80000101u; }, kDamageGroups, 0, 3},
      {"assist flags", [](CarQueriesTest& t) { t.car().status = 0xFFFFFFFFu; }, kAssistFlags, 0, kAssistMask},
      {"an unknown kind", nullptr, 80, 0, 0},
  };
  // The seat rows use kSeats both as the last seat's number and as the expected count of free
  // seats, so a sample car with other seats must stop the test here.
  ASSERT_EQ(type().seatCount, kSeats);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new car per row keeps changes from leaking: the wreck row sets integrity to 0 and the next
    // one expects free seats again.
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    if (row.setUp) row.setUp(*this);
    EXPECT_EQ(info(row.kind, reinterpret_cast<void*>(row.argument)), row.expected);
  }
}

TEST_F(CarQueriesTest, KindFourWritesTheForwardAxis) {
  turnTo(kPi / 2);
  Vec3 forward{};
  // An address makes the query write the axis there; the table's heading rows pass 0 and use the
  // returned degrees.
  info(kHeading, &forward);
  // Yaw turns -z, the car's forward axis, onto -x.
  EXPECT_NEAR(forward.x, -1, 1e-5f);
  EXPECT_NEAR(forward.z, 0, 1e-5f);
}

TEST_F(CarQueriesTest, AddedPartsAreWalkedInOrderAndEndWithNone) {
  res::ResourceNode* first = addRecorder();
  res::ResourceNode* second = addRecorder();
  // The reference is both input and output: it names the part reached so far, and the query moves
  // it on to the next one.
  res::ResRef at;
  EXPECT_EQ(info(kNextAdded, &at), first->id());
  EXPECT_EQ(info(kNextAdded, &at), second->id());
  EXPECT_EQ(info(kNextAdded, &at), 0u);
  EXPECT_EQ(at.target(), nullptr);
  EXPECT_EQ(info(kNextAdded, &at), first->id()) << "from none the walk starts again";
}

TEST_F(CarQueriesTest, WheelGeometryWithAndWithoutWheels) {
  float value = 0;
  EXPECT_EQ(info(kWheelbase, &value), 1u);
  EXPECT_FLOAT_EQ(value, 2.6f);
  EXPECT_EQ(info(kFrontShare, &value), 1u);
  EXPECT_FLOAT_EQ(value, 0.5f);
  const int32_t wheels = type().wheelCount;
  // Without wheels both queries return 0 yet still write kNoWheelsValue, so a caller that ignores
  // the result gets a defined number. The real count goes back after the loop.
  type().wheelCount = 0;
  for (int32_t kind : {kWheelbase, kFrontShare}) {
    value = 0;
    EXPECT_EQ(info(kind, &value), 0u) << kind;
    EXPECT_EQ(value, kNoWheelsValue) << kind;
  }
  type().wheelCount = wheels;
}

TEST_F(CarQueriesTest, WheelSummaryOfTheSettledCar) {
  // The loads mean something once the car stands on its wheels; spread evenly, four wheels would
  // show about 0.25 each.
  scene_->settle(2.0f);
  WheelSummaryBlock block{};
  ASSERT_EQ(info(kWheelSummary, &block), 1u);
  ASSERT_EQ(block.count, 4);
  float load = 0;
  for (const WheelSummary& w : block.wheels) {
    load += w.load;
    EXPECT_GT(w.grip, 0);
    EXPECT_GE(w.wearCombined, 0);
  }
  // At rest the links carry the car's weight: the loads add up to about one.
  EXPECT_NEAR(load, 1.0f, 0.1f);
}

// Word 6 is the wheel's combined wear; a wheel slot of the car that holds no part has
// lost its tyre. The coupe's wheels have slots. A tyre warm from racing (some 80 K above
// its rest heat) is whole; only the heat beyond 100 K above it counts, 1 at 200 K.
TEST_F(CarQueriesTest, WheelSummaryWearByWheelPart) {
  PartInstance& tyre = newPart(newType("body 0 0 0 0 0 0 15 cylinder 0.32 0.12\nbone\n"));
  // Wear and heat combine by what is left of each: 0.5 and 0.5 leave 0.5 * 0.5 = 0.25, so the
  // answer is 0.75. Heat 150 lies halfway between 100 and 200 and counts 0.5; heat 250 stays at 1.
  const struct {
    const char* name;
    bool mounted;
    float tyreWear, suspensionWear, heat, expected;
  } cases[] = {{"a whole wheel", true, 0, 0, 0, 0},
               {"a worn tyre on a bent suspension", true, 0.5f, 0.5f, 0, 0.75f},
               {"a tyre warm from racing", true, 0, 0, 80, 0},
               {"at its working heat", true, 0, 0, 100, 0},
               {"an overheated tyre", true, 0, 0, 150, 0.5f},
               {"an overheated worn tyre", true, 0.5f, 0, 150, 0.75f},
               {"a burnt tyre", true, 0, 0, 250, 1},
               {"an empty slot", false, 0, 0, 0, 1}};
  auto* slot = const_cast<PartSlot*>(wheelSlot(type(), car(), 0));
  ASSERT_NE(slot, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    slot->other.setNode(c.mounted ? tyre.object.target() : nullptr);
    car().wheels[0].wear.tyre.wear = c.tyreWear;
    car().wheels[0].wear.suspension.wear = c.suspensionWear;
    car().wheels[0].wear.tyreHeat.heat = car().wheels[0].wear.tyreHeat.rest + c.heat;
    WheelSummaryBlock block{};
    ASSERT_EQ(info(kWheelSummary, &block), 1u);
    EXPECT_FLOAT_EQ(block.wheels[0].wearCombined, c.expected);
  }
}

TEST_F(CarQueriesTest, AWheelSlotAnswersTheWheelPose) {
  SlotQuery query;
  query.slotId = 1;  // on wheel 0
  info(kSlotBody, &query);
  EXPECT_EQ(query.reference.target(), car().object.target());
  const WheelState& w = car().wheels[0];
  EXPECT_NEAR(query.position.x, w.mount.x, 1e-5f);
  EXPECT_LT(query.position.y, w.mount.y);
  SlotQuery body;
  body.slotId = 402;
  info(kSlotBody, &body);
  EXPECT_EQ(body.reference.target(), nullptr) << "a slot of the body is no wheel";
}

TEST_F(CarQueriesTest, IntegrityOfAHandle) {
  car().integrity = 0.25f;
  EXPECT_FLOAT_EQ(integrityOf(car().object), 0.25f);
  res::ResRef none;
  EXPECT_EQ(integrityOf(none), 0.0f);
}

}  // namespace
}  // namespace vehicles::test
