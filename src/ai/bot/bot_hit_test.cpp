/*
 * Feeds hand-made contacts to the bot's event handler and checks what they leave in sideHit and
 * lineSwitchState. The fixture owns three loose bodies: one that belongs to the driven car, a
 * heavy one and a light one. A single pair link is refilled for each contact and handed over as
 * the argument of event 1.
 */
#include <gtest/gtest.h>

#include "ai/bot/bot_test_fixture.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_type.h"

namespace bot::test {
namespace {

class BeingHit : public BotTest {
protected:
  void SetUp() override {
    BotTest::SetUp();
    PhysicsWorld& world = PhysicsWorld::instance();
    car_ = drivenCar();
    own_ = PhysicsNode::createLoose(world, world.CreateType(1000, kShapeSphere, 1, 0, 0, nullptr), {0, 0, 0}, nullptr);
    own_->owner.setNode(car_);
    heavy_ = PhysicsNode::createLoose(world, world.CreateType(1000, kShapeSphere, 1, 0, 0, nullptr), {0, 0, 0}, nullptr);
    light_ = PhysicsNode::createLoose(world, world.CreateType(1, kShapeSphere, 1, 0, 0, nullptr), {0, 0, 0}, nullptr);
  }
  void TearDown() override {
    // The link lets go of the bodies before they are destroyed, and the bodies go before the base
    // class shuts the physics world down.
    pair_.detach();
    for (PhysicsNode* n : {own_, heavy_, light_}) PhysicsWorld::instance().DestroyNode(n);
    BotTest::TearDown();
  }
  // A contact with the bot's car on side `side` at the car's local point.
  void hit(PhysicsNode* other, Vec3 point, int side = 0) {
    const Vec3 zero{0, 0, 0}, normal{0, 1, 0};
    // The car's body can be either node of the pair, so the car's point has to travel in the slot
    // of the same node; the other slot gets zero.
    if (side == 0)
      pair_.set(own_, other, &point, &zero, &normal, 0);
    else
      pair_.set(other, own_, &zero, &point, &normal, 0);
    kind().handleEvent(bot_, nullptr, 1, reinterpret_cast<intptr_t>(&pair_));
  }

  GameInstanceNode* car_ = nullptr;
  PhysicsNode *own_ = nullptr, *heavy_ = nullptr, *light_ = nullptr;
  NodePairLink pair_;
};

TEST_F(BeingHit, AHeavyContactOnTheNegativeHalfMarksItsSide) {
  struct Case {
    float beginRace;
    int32_t sideHitBefore;
    bool heavy;
    Vec3 point;
    int side;
    int32_t sideHit;
  };
  // A mark needs beginRace -1, the heavy body and a point with negative z; the sign of x then
  // picks left or right. An earlier sideHit of 5 stays, while 7 is replaced, here by kHitRight for
  // x = 0.5.
  for (const Case& c : {Case{-1, 0, true, {-0.5f, 0, -1}, 0, kHitLeft}, {-1, 0, true, {0.5f, 0, -1}, 1, kHitRight},
                        {0, 0, true, {-0.5f, 0, -1}, 0, 0}, {-1, 0, true, {-0.5f, 0, 1}, 0, 0},
                        {-1, 0, false, {-0.5f, 0, -1}, 0, 0}, {-1, 5, true, {-0.5f, 0, -1}, 0, 5},
                        {-1, 7, true, {0.5f, 0, -1}, 0, kHitRight}}) {
    bot_->beginRace = c.beginRace;
    bot_->sideHit = c.sideHitBefore;
    hit(c.heavy ? heavy_ : light_, c.point, c.side);
    EXPECT_EQ(bot_->sideHit, c.sideHit) << "at " << c.point.x << "," << c.point.z << " beginRace " << c.beginRace;
  }
}

TEST_F(BeingHit, ALineSwitchWaitingForAContactMovesOn) {
  bot_->lineSwitchState = 4;
  bot_->beginRace = 0;
  hit(heavy_, {0, 0, 1});
  EXPECT_EQ(bot_->lineSwitchState, 4) << "ignored while the race has not begun";
  bot_->beginRace = -1;
  // The light body at positive z would mark no side, yet it is enough to take the line switch from
  // 4 to 5.
  hit(light_, {0, 0, 1});
  EXPECT_EQ(bot_->lineSwitchState, 5);
}

TEST_F(BeingHit, AContactOfAnotherObjectOrWithoutTheOtherBodyIsIgnored) {
  // With its owner released, the body no longer counts as the car's, so a contact that would
  // otherwise mark the left side changes nothing.
  own_->owner.release();
  hit(heavy_, {-0.5f, 0, -1});
  EXPECT_EQ(bot_->sideHit, 0);
  own_->owner.setNode(car_);
  const Vec3 point{-0.5f, 0, -1}, normal{0, 1, 0};
  pair_.set(own_, nullptr, &point, &point, &normal, 0);
  kind().handleEvent(bot_, nullptr, 1, reinterpret_cast<intptr_t>(&pair_));
  EXPECT_EQ(bot_->sideHit, 0);
}

}  // namespace
}  // namespace bot::test
