// A car resting in slow motion: the physics world gets sub-steps shorter than its
// shortest step and runs the ground's drive and ODE steps together once they add up,
// so the springs and tyres carry the body at every ODE step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "vehicles/car_scene_test.h"

namespace vehicles::test {
namespace {

constexpr float kTimeScale = 0.004f;
constexpr float kGameSeconds = 10;

class CarSlowMotionTest : public CarSceneTest {
protected:
  float rideHeight() const { return float(ode_ext::position(scene_->body()->anyBody())[1]); }
};

TEST_F(CarSlowMotionTest, RestingCarKeepsItsRideHeight) {
  ASSERT_NE(scene_->body(), nullptr);
  scene_->settle(3);
  const float normal = rideHeight();
  PhysicsWorld& world = PhysicsWorld::instance();
  const float sub = kTimeScale * PhysicsWorld::kStepLength;
  ASSERT_LT(sub, PhysicsWorld::kMinStep);
  const uint32_t before = world.stepCounter;
  float worst = 0;
  const int steps = int(std::lround(kGameSeconds / sub));
  for (int i = 0; i < steps; ++i) {
    world.Step(sub);
    worst = std::max(worst, std::fabs(rideHeight() - normal));
  }
  EXPECT_LT(worst, 0.001f) << "normal-rate ride height " << normal;
  // Two sub-steps make one pass of the world and one of the ground.
  EXPECT_EQ(world.stepCounter - before, uint32_t(steps));
}

// The counts above hold for a scene after another: the ground of a finished scene
// leaves the world list, and a step runs the world's and the new ground's pass once.
TEST_F(CarSlowMotionTest, ALaterSceneStepsOnlyItsOwnGround) {
  newScene();
  PhysicsWorld& world = PhysicsWorld::instance();
  const uint32_t before = world.stepCounter;
  world.Step(PhysicsWorld::kStepLength);
  EXPECT_EQ(world.stepCounter - before, 2u);
}

}  // namespace
}  // namespace vehicles::test
