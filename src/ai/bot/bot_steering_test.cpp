/*
 * Runs Bot::steerTowards on a driven car that looks along x and checks the trigger sphere it makes
 * and the direction the avoidance leaves in goToTarget. Obstacles are put straight into the bot's
 * list, without contact events, so kind and position can be chosen freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/bot/bot_test_fixture.h"
#include "ai/bot/obstacle_record.h"
#include "physics/physics_node.h"
#include "physics/physics_type.h"

namespace bot::test {
namespace {

class Steering : public BotTest {
protected:
  void SetUp() override {
    BotTest::SetUp();
    car_ = drivenCar();
    // Under a group, as cars stand in a world.
    res::ResRef car, group;
    car.setNode(car_);
    group.setNode(object());
    car.setParent(group);
    state_.forward = {1, 0, 0};
    state_.dt = 0.02f;
    bot_->driveMode = 4;
  }
  void TearDown() override {
    // The records refer to the ball, so they go before it does.
    bot_->obstacles.release();
    if (ball_) PhysicsWorld::instance().DestroyNode(ball_);
    BotTest::TearDown();
  }
  // The direction the avoidance chose towards an aim 20 m straight ahead.
  float turn() {
    bot_->steerTowards(state_, 20, 0, 10);
    // Elements 2 and 3 hold the x and z of the chosen direction; 0 is straight ahead and a
    // positive angle leads towards positive z.
    return std::atan2(bot_->goToTarget[3], bot_->goToTarget[2]);
  }
  void obstacleAhead(int32_t kind, float z) {
    PhysicsWorld& world = PhysicsWorld::instance();
    // The ball stands at the origin, so a heavy outline in the ball's frame and an immovable one
    // in world coordinates both end up at (6, 0, z).
    if (!ball_) ball_ = PhysicsNode::createLoose(world, world.CreateType(1000, kShapeSphere, 1, 0, 0, nullptr), {}, nullptr);
    auto* o = new ObstacleRecord;
    o->node.set(ball_);
    o->kind = kind;
    o->addCircle({6, 0, z}, 1, 1);
    bot_->obstacles.pushFront(o);
  }

  GameInstanceNode* car_ = nullptr;
  PhysicsNode* ball_ = nullptr;
  BotCarState state_;
};

TEST_F(Steering, TheTriggerSphereIsMadeUnderTheCarsParentAndAgainWhenItHasGone) {
  bot_->triggerMoveDelay = 5;
  turn();
  res::ResourceNode* trigger = bot_->triggerObject.target();
  ASSERT_NE(trigger, nullptr);
  EXPECT_STREQ(trigger->name(), "bot_trigger");
  EXPECT_EQ(trigger->parent(), car_->parent());
  EXPECT_EQ(bot_->triggerMoveDelay, 0);
  turn();
  EXPECT_EQ(bot_->triggerObject.target(), trigger);
  GameRef::destroy(bot_->triggerObject);
  // The deletion is carried out here, which empties the bot's handle before the next turn.
  GameWorld::instance().flushDeletions();
  turn();
  ASSERT_NE(bot_->triggerObject.target(), nullptr);
  EXPECT_STREQ(bot_->triggerObject.target()->name(), "bot_trigger");
}

TEST_F(Steering, SolidObstaclesTurnTheLookAwayLightOnesDoNot) {
  struct Case {
    int32_t kind;
    float z;
    int sign;
  };
  // An obstacle at z = 0.3 must send the look to the negative side by more than 0.2 radians, one
  // at -0.3 to the positive side; a light one leaves it straight.
  for (const Case& c : {Case{ObstacleRecord::kImmovable, 0.3f, -1}, Case{ObstacleRecord::kImmovable, -0.3f, 1},
                        Case{ObstacleRecord::kLight, 0.3f, 0}, Case{ObstacleRecord::kHeavy, 0.3f, -1}}) {
    bot_->obstacles.release();
    obstacleAhead(c.kind, c.z);
    const float a = turn();
    if (c.sign == 0)
      EXPECT_NEAR(a, 0, 1e-6f) << c.kind;
    else
      EXPECT_GT(a * float(c.sign), 0.2f) << c.kind << " " << c.z;
  }
}

TEST_F(Steering, AnOutlineOfAGoneNodeIsDeleted) {
  obstacleAhead(ObstacleRecord::kImmovable, 0);
  PhysicsWorld::instance().DestroyNode(ball_);
  ball_ = nullptr;
  // The circle lies right on the way, yet the look stays straight: the record is deleted while
  // obstacles are gathered, without a leave event.
  EXPECT_NEAR(turn(), 0, 1e-6f);
  EXPECT_TRUE(bot_->obstacles.empty());
}

}  // namespace
}  // namespace bot::test
