/*
 * Sends events to a car in a real scene and checks both the answer and what changed on the car or
 * in the world's timer list. A table holds most cases: a row sends its event, states the expected
 * answer and may look at the state afterwards. The loop builds a new scene before each row, so a
 * row starts from a fresh car rather than from the damage of the one before. Peer messages are
 * built from raw bytes and wrapped in a Net_QEData, so they pass through the real decoder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/game_world.h"
#include "game/object_links.h"
#include "net/net_qe_data.h"
#include "physics/node_pair_link.h"
#include "platform/endian.h"
#include "vehicles/car_net_state.h"
#include "vehicles/car_scene_test.h"

namespace vehicles::test {
namespace {

constexpr uint32_t kCollision = 0x1, kTextDamage = 0x4, kTimer = 0x80, kImpact = 0x200, kCameraIntrusion = 0x800, kPeer = 0x8000;

// Byte 0 is the kind, the float at 8 the impulse, and the normal starts at 24, so 24 + 4 is its y.
// The rest stays zero, including the word, which would otherwise keep the hit from being applied.
std::vector<uint8_t> collisionMessage(float impulse) {
  std::vector<uint8_t> bytes(kCarCollisionMessageSize, 0);
  bytes[0] = 1;
  WriteF32LE(&bytes[8], impulse);
  WriteF32LE(&bytes[24 + 4], 1);
  return bytes;
}

class CarEventsTest : public CarSceneTest {
public:
  int32_t peer(const std::vector<uint8_t>& bytes) {
    // The message is a local, so the event has to be handled before this returns. Empty bytes make
    // a message of length 0, which is a different case from a null argument.
    Net_QEData message(uint32_t(bytes.size()), nullptr);
    if (!bytes.empty()) message.append(bytes.data(), uint32_t(bytes.size()));
    return event(kPeer, reinterpret_cast<intptr_t>(&message));
  }
  // The car's pending timers of the id, by fire time.
  std::vector<float> timers(int32_t id) const {
    std::vector<float> times;
    IntrusiveList& list = GameWorld::instance().timers;
    for (IntrusiveListNode* at = list.first(); at; at = list.next(at)) {
      auto* t = static_cast<TimerRecord*>(at);
      // The list belongs to the whole world, so the id alone is not enough: the timer must also
      // resolve to this car's object.
      if (t->handle.target() == car().object.target() && t->timerId == id) times.push_back(t->fireTime);
    }
    return times;
  }
};

TEST_F(CarEventsTest, Cases) {
  struct Row {
    const char* name;
    std::function<int32_t(CarEventsTest&)> send;
    int32_t answer;
    // Null where the answer is all there is to check.
    std::function<void(CarEventsTest&)> check;
  };
  const std::vector<Row> rows = {
      {"a collision of two cars damages by the impulse x 0.0001",
       [](CarEventsTest& t) {
         t.type().damageFactor = 1;
         CarInstance* other = t.scene_->addCar(5);
         NodePairLink contact;
         const Vec3 at{0, 0, -2}, there{0, 0, 2}, normal{0, 0, -1};
         contact.set(t.root(), other->rootNode.get(), &at, &there, &normal, 0);
         // 1000 x 0.0001 is a damage of 0.1, of which nine tenths come off the integrity: 0.91 is
         // left.
         contact.strength = 1000;
         const int32_t answer = t.event(kCollision, reinterpret_cast<intptr_t>(&contact));
         contact.detach();
         return answer;
       },
       1, [](CarEventsTest& t) { EXPECT_FLOAT_EQ(t.car().integrity, 1 - 0.9f * 0.1f); }},
      {"no collision record", [](CarEventsTest& t) { return t.event(kCollision, 0); }, 0, nullptr},
      {"text damage through a live contact handle",
       [](CarEventsTest& t) {
         t.type().damageFactor = 1;
         NodePairLink contact;
         const Vec3 at{0, 0, 2}, normal{0, 1, 0};
         contact.set(t.root(), nullptr, &at, nullptr, &normal, 0);
         const uint32_t handle = GameWorld::instance().pairRecords().enter(&contact);
         char text[64];
         // The handle is written in hexadecimal. The amount is taken as it stands, without the
         // impulse scale: 0.2 takes off 0.18 and leaves 0.82.
         std::snprintf(text, sizeof text, "0.2,%x,-1", unsigned(handle));
         const int32_t answer = t.event(kTextDamage, reinterpret_cast<intptr_t>(text));
         // Removing the record ends the handle while the contact itself still exists, so the
         // second event tests the lookup and nothing else. Were it applied, the integrity would
         // fall below 0.82.
         GameWorld::instance().pairRecords().remove(handle);
         // The handle is stale now: the same text does nothing.
         t.event(kTextDamage, reinterpret_cast<intptr_t>(text));
         contact.detach();
         return answer;
       },
       1, [](CarEventsTest& t) { EXPECT_FLOAT_EQ(t.car().integrity, 1 - 0.9f * 0.2f); }},
      {"a repair message without a script object repairs",
       [](CarEventsTest& t) {
         // Two separate kinds of damage, so that the check sees the repair reach the wheels as
         // well as the car's integrity.
         t.car().integrity = 0.2f;
         t.car().wheels[1].flags |= kWheelDisplaced;
         return t.peer({3});
       },
       1,
       [](CarEventsTest& t) {
         EXPECT_EQ(t.car().integrity, 1.0f);
         EXPECT_FALSE(t.car().wheels[1].flags & kWheelDisplaced);
       }},
      {"a short collision message", [](CarEventsTest& t) { return t.peer(std::vector<uint8_t>(10, 1)); }, 0,
       nullptr},
      {"an empty message", [](CarEventsTest& t) { return t.peer({}); }, 0, nullptr},
      {"an unknown message kind", [](CarEventsTest& t) { return t.peer({4}); }, 0, nullptr},
      {"a local car ignores a peer's hit",
       [](CarEventsTest& t) {
         t.type().damageFactor = 1;
         // 50000 x 0.0001 would be a damage of 5, far too much to go unnoticed if it were applied.
         // The answer is still 1, because the message itself was well formed.
         return t.peer(collisionMessage(50000));
       },
       1,
       [](CarEventsTest& t) {
         EXPECT_EQ(t.car().integrity, 1.0f);
         // Still the value from before any hit: a local car leaves peerCollision before the time
         // is stored.
         EXPECT_EQ(t.car().lastHitTime, -1);
       }},
      {"timer 3 re-arms in 10 s while the car is seen",
       [](CarEventsTest& t) {
         // The detail has to be above the engine's threshold, or the timer would destroy the car
         // instead of setting a new timer.
         t.car().object.target()->reqDetail = 1;
         return t.event(kTimer, 3);
       },
       1,
       [](CarEventsTest& t) {
         const std::vector<float> first = t.timers(3);
         ASSERT_EQ(first.size(), 1u);
         EXPECT_FLOAT_EQ(first[0], PhysicsWorld::instance().simulationTime() + 10);
       }},
      {"an unknown timer", [](CarEventsTest& t) { return t.event(kTimer, 2); }, 0, nullptr},
      {"camera intrusion", [](CarEventsTest& t) { return t.event(kCameraIntrusion, 0); }, 0,
       [](CarEventsTest& t) { EXPECT_TRUE(t.car().status & 0x40000000u); }},
      {"an impact report",
       [](CarEventsTest& t) {
         NodePairLink report;
         // The velocity goes in where a contact has its normal: sqrt(9 + 16) = 5.
         const Vec3 velocity{3, 0, 4};
         report.set(t.root(), nullptr, nullptr, nullptr, &velocity, 0);
         // One bit more than 16, to show that only the low 16 bits are kept: 0x2345.
         report.surface = 0x12345;
         const int32_t answer = t.event(kImpact, reinterpret_cast<intptr_t>(&report));
         report.detach();
         return answer;
       },
       1,
       [](CarEventsTest& t) {
         EXPECT_FLOAT_EQ(t.car().lastImpactSpeed, 5);
         EXPECT_EQ(t.car().lastImpactSurface, 0x2345);
       }},
      {"no impact report", [](CarEventsTest& t) { return t.event(kImpact, 0); }, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    EXPECT_EQ(row.send(*this), row.answer);
    if (row.check) row.check(*this);
  }
}

// The events are sent directly and simulation time does not advance between them, so the earlier
// timers stay pending and the count goes 1, 2, 3.
TEST_F(CarEventsTest, TheVisibilityTimerKeepsReArming) {
  car().object.target()->reqDetail = 1;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(event(kTimer, 3), 1);
    EXPECT_EQ(timers(3).size(), size_t(round + 1)) << "one more timer per firing";
  }
}

}  // namespace
}  // namespace vehicles::test
