#include "physics/physics_world.h"

#include <gtest/gtest.h>

#include "testsupport/test_support.h"

namespace {

class PhysicsWorldTest : public ::testing::Test {
protected:
  void TearDown() override { PhysicsWorld::Shutdown(); }
};

TEST_F(PhysicsWorldTest, DoubleInitIsFatal) {
  PhysicsWorld::Init();
  EXPECT_TRUE(PhysicsWorld::instance().exists());
  try {
    PhysicsWorld::Init();
    FAIL();
  } catch (const crvn::test::FatalError& e) {
    EXPECT_EQ(e.text, "Physics: double init!");
  }
  PhysicsWorld::Shutdown();
  EXPECT_NO_THROW(PhysicsWorld::Init());
}

TEST_F(PhysicsWorldTest, TinyStepsAccumulateBeforeTheClockMoves) {
  PhysicsWorld::Init();
  PhysicsWorld& w = PhysicsWorld::instance();
  EXPECT_EQ(w.Step(0.00004f), 1);
  EXPECT_EQ(w.simulationTime(), 0.0f);
  w.Step(0.00007f);
  EXPECT_NEAR(w.simulationTime(), 0.00011f, 1e-7);
  w.Step(PhysicsWorld::kStepLength);
  EXPECT_NEAR(w.simulationTime(), 0.02011f, 1e-6);
}

}  // namespace
