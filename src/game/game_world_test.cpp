#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "physics/physics_world.h"

namespace {

std::vector<float> gSteps;
// Records the drive passes of the physics steps.
class StepRecorder final : public NullPhysicsHost {
public:
  void drivePass(float dt, const res::ResRef&) override { gSteps.push_back(dt); }
};
StepRecorder gRecorder;

// The world's simulation alone: frames of a given length, the sub-steps recorded.
class TickTest : public ::testing::Test {
protected:
  void SetUp() override {
    PhysicsWorld::Init();
    PhysicsWorld::setHost(&gRecorder);
    gSteps.clear();
    world.setTimeWarp(1.0f);
  }
  void TearDown() override {
    PhysicsWorld::setHost(nullptr);
    PhysicsWorld::Shutdown();
  }
  float frame(float seconds) {
    float before = PhysicsWorld::instance().simulationTime();
    world.stats().frameTime = seconds;
    world.tick();
    return PhysicsWorld::instance().simulationTime() - before;
  }

  GameWorld world;
};

TEST_F(TickTest, SubStepsHalveTheLastTwoAndMarkThePartialOne) {
  struct Case {
    float dt;
    std::vector<float> steps;
  };
  const Case cases[] = {
      {0.03f, {0.015f, 0.015f}},
      {0.05f, {0.02f, 0.015f, 0.015f}},
      {0.01f, {0.01f}},
      {0.02f, {0.01f, 0.01f}},
  };
  for (const Case& c : cases) {
    gSteps.clear();
    frame(c.dt);
    ASSERT_EQ(gSteps.size(), c.steps.size()) << c.dt;
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_NEAR(gSteps[i], c.steps[i], 1e-6f) << c.dt;
    EXPECT_EQ(world.partialSubStep(), 1) << c.dt;
  }
}

TEST_F(TickTest, LongFramesAreCappedAndTheDebtRepaidByATenth) {
  EXPECT_NEAR(frame(0.5f), 0.11f, 1e-5f);
  EXPECT_NEAR(world.timeDebt(), 0.39f, 1e-5f);
  EXPECT_NEAR(frame(0.02f), 0.022f, 1e-5f);
  EXPECT_NEAR(world.timeDebt(), 0.388f, 1e-5f);
}

TEST_F(TickTest, FastTimeScalesCapAtFortyMilliseconds) {
  for (float scale : {2.0f, 4.0f}) {
    world.timeWarp(scale);
    float simulated = frame(1.0f);
    EXPECT_NEAR(simulated, 0.044f, 1e-5f) << scale;
    EXPECT_NEAR(world.timeDebt() + simulated, scale, 1e-4f) << scale;
  }
}

TEST_F(TickTest, TimeWarpIgnoresNegativeAndNonFiniteScalesAndZeroStopsTime) {
  for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    world.setTimeWarp(bad);
    EXPECT_EQ(world.timeScale(), 1.0f);
  }
  world.setTimeWarp(0.0f);
  EXPECT_EQ(frame(0.05f), 0.0f);
  EXPECT_EQ(frame(0.05f), 0.0f);
  EXPECT_TRUE(gSteps.empty());
}

TEST_F(TickTest, ABackwardClockSimulatesNothing) {
  EXPECT_EQ(frame(-0.5f), 0.0f);
  EXPECT_EQ(world.timeDebt(), 0.0f);
}

TEST_F(TickTest, FixedTicksTakeWholePhysicsSteps) {
  world.tickFixed(2);
  ASSERT_EQ(gSteps.size(), 2u);
  EXPECT_FLOAT_EQ(gSteps[0], 0.02f);
  EXPECT_FLOAT_EQ(gSteps[1], 0.02f);
}

TEST(TimeRing, ANewValueAtLeastTheMaximumHoldsAtOnceAndTheHeldSlotRescans) {
  TimeRing ring;
  ring.add(1, 0.01f);
  EXPECT_EQ(ring.max, 0.01f) << "the first frames have a maximum";
  ring.add(2, 0.05f);
  ring.add(3, 0.09f);
  EXPECT_EQ(ring.max, 0.09f) << "a spike right after the held index";
  EXPECT_EQ(ring.maxIndex, 3);
  ring.add(3 + TimeRing::kSize, 0.02f);
  EXPECT_EQ(ring.max, 0.05f) << "overwriting the held slot rescans";
  EXPECT_EQ(ring.maxIndex, 2);
}

using game::test::RecorderKind;

class WorldObjectsTest : public game::test::GameTest {
protected:
  void TearDown() override {
    world.deleteQueueDynamic.release();
    world.controlList.release();
    game::test::GameTest::TearDown();
  }
  GameWorld& world = GameWorld::instance();
};

TEST_F(WorldObjectsTest, AnObjectDestroyedTwiceIsQueuedOnceAndGoesAtTheFlush) {
  auto* kind = new RecorderKind;
  GameInstanceNode* node = addObject(addType(kind));
  res::ResRef object;
  object.setNode(node);
  lockedGameType(node->part(), 0)->destroyInstance(node->part().instance, 1);
  node->part().instance = nullptr;
  node->part().typeRef.setNode(nullptr);
  world.destroyObject(object);
  world.destroyObject(object);
  EXPECT_EQ(world.deleteDynamicCount, 1);
  world.flushDeletions();
  EXPECT_FALSE(object.target());
  EXPECT_EQ(world.deleteDynamicCount, 0);
}

TEST_F(WorldObjectsTest, ADynamicNodeInUseOutsideTheWorldTreeWaitsAndIsRetriedAtEveryFlush) {
  GameTypeNode* node = addType(nullptr);
  res::ResRef object;
  object.setNode(node);
  node->addRef();
  world.destroyObject(object);
  world.flushDeletions();
  world.flushDeletions();
  EXPECT_EQ(world.deleteDynamicCount, 1);
  ASSERT_TRUE(object.target()) << "in use: it waits";
  node->release();
  world.flushDeletions();
  EXPECT_FALSE(object.target());
  EXPECT_EQ(world.deleteDynamicCount, 0);
}

TEST_F(WorldObjectsTest, UnregisteringAnObjectNotInTheListAnswersZeroAndDeadLinksAreDropped) {
  GameInstanceNode* node = addObject(nullptr);
  res::ResRef object;
  object.setNode(node);
  EXPECT_EQ(world.unregisterCallback(object, 8), 0);
  ASSERT_NE(world.registerCallback(object, 8), nullptr);
  EXPECT_EQ(world.registerCallback(object, 7), nullptr);
  EXPECT_EQ(world.controlCount, 1);
  EXPECT_EQ(world.unregisterCallback(object, 8), 1);
  world.controlPass(0.02f);
  EXPECT_EQ(world.controlCount, 0);
  EXPECT_TRUE(world.controlList.empty());
  destroyObject(node);
}

TEST_F(WorldObjectsTest, CameraViewsHoldTwoAndDeactivateMovesTheLastIntoTheGap) {
  GameInstanceNode* a = addObject(nullptr);
  GameInstanceNode* b = addObject(nullptr);
  GameInstanceNode* c = addObject(nullptr);
  res::ResRef ra, rb, rc;
  ra.setNode(a);
  rb.setNode(b);
  rc.setNode(c);
  world.activateView(ra);
  world.activateView(rb);
  world.activateView(rc);
  EXPECT_EQ(world.cameraViewCount(), 2);
  world.deactivateView(ra);
  ASSERT_EQ(world.cameraViewCount(), 1);
  EXPECT_EQ(world.cameraView(0).object.target(), b);
  world.deactivateView(rb);
  EXPECT_EQ(world.cameraViewCount(), 0);
  for (GameInstanceNode* n : {a, b, c}) destroyObject(n);
}

}  // namespace
