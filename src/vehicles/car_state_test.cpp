/*
 * Checks that a state given to a car sets its pose, velocities, controls and wheel loads, and that
 * a change of parent moves its bodies between worlds. The fixture packs a State into an argument
 * list, sends it through the car's type and reads the result back from the instance and its
 * physics nodes. The last test puts its own host in place, which decides from the parent node
 * which of two grounds an object lies in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/ode_ext.h"
#include "physics/physics_host.h"
#include "platform/typed_args.h"
#include "vehicles/car_scene_test.h"

namespace vehicles::test {
namespace {

// Its order follows the argument list, and left out values are 0, so a test names just the leading
// fields it needs.
struct State {
  Vec3 position{}, ypr{}, linear{}, angular{};
  float steering = 0, wheelTurn = 0, extraPitch = 0;
};

class CarStateTest : public CarSceneTest {
public:
  void setState(const State& s) {
    TypedArgs args;
    // The integer after the fifteen floats makes the list longer than what setState reads, so each
    // state sent here also shows that a further value does no harm.
    args.build("fffffffffffffffi", s.position.x, s.position.y, s.position.z, s.ypr.x, s.ypr.y, s.ypr.z, s.linear.x,
               s.linear.y, s.linear.z, s.angular.x, s.angular.y, s.angular.z, s.steering, s.wheelTurn, s.extraPitch,
               7);
    type().setState(car().object, &args);
  }
  // Where the settle put wheel i's contact, in world axes: below the mount by the
  // latched reach less the tyre's deflection.
  Vec3 contactPoint(int32_t i) const {
    const WheelState& w = car().wheels[i];
    const WheelPhysics& link = *w.suspension;
    // The latched distance is stored squared and without the tyre's deflection, so the root is
    // taken and the deflection subtracted to reach the loaded contact.
    const Vec3 local = w.mount - Vec3{0, std::sqrt(link.latched.nearestDistanceSq) - link.tyreDeflection, 0};
    return root()->localToWorld(&local);
  }
  Vec3 ypr() const {
    Vec3 angles;
    angles.yprFromMat34(root()->rotation);
    return angles;
  }
};

TEST_F(CarStateTest, AStillStateLeavesTheCarAsleep) {
  scene_->settle(3.0f);
  setState({{2, 0.5f, 1}, {0.3f, 0, 0}});
  EXPECT_TRUE(PhysicsNode::isDisabled(root()));
}

TEST_F(CarStateTest, AMovingStateGivesTheTopBodyItsVelocities) {
  // Velocities are given along with a changed pose, so the position has to differ from where the
  // car stands. The squared speed of 25 is far above the 0.01 below which the car is put to sleep.
  setState({{0, 1, 0}, {}, {3, 0, 4}, {0, 0.5f, 0}});
  EXPECT_FALSE(PhysicsNode::isDisabled(root()));
  const ode_ext::Vector linear = ode_ext::linearVel(top()->anyBody());
  const ode_ext::Vector angular = ode_ext::angularVel(top()->anyBody());
  EXPECT_NEAR(linear[0], 3, 1e-4);
  EXPECT_NEAR(linear[2], 4, 1e-4);
  EXPECT_NEAR(angular[1], 0.5, 1e-4);
}

// The angles can stay as given because the four contacts lie level in the body's frame, which
// makes both slope corrections zero. The position is compared with the mean of the contacts, not
// with the body's origin.
TEST_F(CarStateTest, TheLoadedContactsCentreOnTheGivenPositionAndTheAnglesStay) {
  const State s{{1, 2, 3}, {0.4f, 0.1f, -0.05f}};
  setState(s);
  Vec3 centre{};
  for (int32_t i = 0; i < 4; ++i) centre = centre + contactPoint(i) * 0.25f;
  EXPECT_NEAR(centre.x, s.position.x, 1e-3f);
  EXPECT_NEAR(centre.y, s.position.y, 1e-3f);
  EXPECT_NEAR(centre.z, s.position.z, 1e-3f);
  const Vec3 angles = ypr();
  EXPECT_NEAR(angles.x, s.ypr.x, 1e-4f);
  EXPECT_NEAR(angles.y, s.ypr.y, 1e-4f);
  EXPECT_NEAR(angles.z, s.ypr.z, 1e-4f);
}

TEST_F(CarStateTest, TheControlsAndWheelsRest) {
  // Everything starts away from zero, so the zeros expected below must come from setState.
  car().gear = 3;
  car().throttle = car().brakePedal = car().handbrake = 1;
  car().engineSpeed = 500;
  for (int32_t i = 0; i < car().wheelCount; ++i) car().wheels[i].spinSpeed = 20;
  setState({{0, 1, 0}, {}, {}, {}, 0.25f, 1.0f});
  const CarInstance& c = car();
  EXPECT_EQ(c.gear, 0);
  EXPECT_EQ(c.throttle + c.brakePedal + c.handbrake + c.engineSpeed, 0);
  EXPECT_EQ(c.steering, 0.25f);
  EXPECT_EQ(c.steerAtRest, 0.25f);
  EXPECT_TRUE(c.status & kStatusSetFromOutside);
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    const WheelState& w = c.wheels[i];
    EXPECT_EQ(w.spinSpeed, 0);
    // A roll of 1 turns the wheel by 1 / radius. The plain quotient holds for a starting angle of
    // 0 and a radius above about 0.16; a smaller wheel would pass a full turn and be wrapped.
    EXPECT_NEAR(w.spinAngle, 1.0f / w.radius, 1e-5f) << i;
    EXPECT_NEAR(w.suspension->tyreLoad, 1200 * PhysicsWorld::instance().gravityLength / 4, 1) << i;
  }
}

TEST_F(CarStateTest, WheelsLevelFrontToBackShareTheWeightEvenly) {
  // With equal z the lever rule would divide 0.5 by 0, so this reaches the half and half branch,
  // where each wheel bears a quarter of the weight.
  for (int32_t i : {0, 1, 2, 3}) car().wheels[i].mount.z = 0.5f;
  setState({{0, 1, 0}});
  for (int32_t i = 0; i < 4; ++i) {
    const float load = car().wheels[i].suspension->tyreLoad;
    EXPECT_TRUE(std::isfinite(load)) << i;
    EXPECT_NEAR(load, 1200 * PhysicsWorld::instance().gravityLength / 4, 1) << i;
  }
}

// Objects under node A lie in one ground, all others in the second.
class TwoGrounds final : public NullPhysicsHost {
public:
  TwoGrounds(res::ResourceNode* a, const Ground& first, const Ground& second) : a_(a), first_(first), second_(second) {}
  // Answers true for any handle, so in setParent the worlds alone decide whether the car moves.
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    out = handle.target() == a_ ? first_ : second_;
    return true;
  }

private:
  res::ResourceNode* a_;
  Ground first_, second_;
};

int bodiesIn(PhysicsNode* top, ode_ext::WorldRef world) {
  std::vector<ode_ext::BodyRef> bodies;
  std::vector<ode_ext::GeomRef> geoms;
  collect(top, bodies, geoms);
  int n = 0;
  // The comparison adds 1 for a body in the given world and 0 for another.
  for (ode_ext::BodyRef b : bodies) n += ode_ext::bodyWorld(b) == world;
  return n;
}

TEST_F(CarStateTest, SetParentMovesTheBodiesBetweenGroundsOnly) {
  ode_ext::WorldRef first = ode_ext::bodyWorld(top()->body);
  ode_ext::WorldRef second = ode_ext::createWorld(ode_ext::groundWorldParams(9.81));
  ode_ext::SpaceRef space = ode_ext::createPlainSpace({});
  ode_ext::SpaceRef firstSpace = ode_ext::geomSpace(top()->geom);
  PhysicsWorld secondGround;
  res::ResourceNode* a = addRecorder();
  res::ResourceNode* b = addRecorder();
  TwoGrounds host(a, {&PhysicsWorld::instance(), first, firstSpace, 0}, {&secondGround, second, space, 0});
  PhysicsWorld::setHost(&host);
  res::ResRef from, to, other;
  from.setNode(a);
  to.setNode(b);
  other.setNode(addRecorder());
  const int bodies = bodiesIn(top(), first);
  // Without bodies the counts below would agree as 0 with 0 and prove nothing.
  ASSERT_GT(bodies, 0);
  // Both parents lie in the second ground, so setParent returns early and the bodies stay in the
  // first world.
  type().setParent(&car(), other, to);
  EXPECT_EQ(bodiesIn(top(), first), bodies) << "two parents under one ground";
  type().setParent(&car(), to, from);
  EXPECT_EQ(bodiesIn(top(), first), 0);
  EXPECT_EQ(bodiesIn(top(), second), bodies);
  type().setParent(&car(), from, to);
  EXPECT_EQ(bodiesIn(top(), first), bodies);
  // The scene goes while the second world, its space and the host still exist; they are taken down
  // after it.
  scene_.reset();
  ode_ext::destroySpace(space);
  ode_ext::destroyWorld(second);
}

}  // namespace
}  // namespace vehicles::test
