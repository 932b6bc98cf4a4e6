/*
 * Checks the wheel suspension link against a small physics scene: a 1000 kg box chassis on four
 * WheelPhysics links above a static floor. Some tests run the full cycle, in which the wheels
 * prepare, then apply their forces, and the world steps last. Others write the link's public
 * fields by hand and call solve or applyForces alone, so that one term can be compared with a
 * known answer. Contacts come either from the running world or from a hand-made pair, which the
 * next prepareStep turns into the wheel's ground.
 */
#include "vehicles/wheel_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/ground_materials.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "testsupport/physics/ground_scene.h"
#include "vehicles/tyre_contact.h"

namespace {

constexpr float kWheelDt = 0.02f;
constexpr float kChassisMass = 1000;
constexpr float kWheelRadius = 0.3f, kA = 0.15f, kB = 0.2f, kC = 0.3f;
constexpr float kGravity = 9.81f;

// A box chassis with four wheels over a static box floor whose top is at y = 0.
class WheelScene : public crvn::test::GroundScene {
public:
  explicit WheelScene(float mountHeight) : GroundScene(true, 4, 64) {
    PhysicsWorld& world = PhysicsWorld::instance();
    // The box sizes are half extents: 0.5 around a centre at y = -0.5 puts the top at 0.
    floor_ = addNode(world.CreateType(0, kShapeBox, 20, 0.5f, 20, nullptr), {0, -0.5f, 0}, nullptr);
    chassis_ = addNode(world.CreateType(kChassisMass, kShapeBox, 0.8f, 0.2f, 2, nullptr), {0, mountHeight, 0}, nullptr);
    // Each spring carries a quarter of the weight at a compression of kB: 9810 / 4 / 0.2 = 12262.5
    // N/m.
    const float stiffness = kGravity * kChassisMass / 4 / kB;
    for (float x : {-0.8f, 0.8f}) {
      for (float z : {-1.5f, 1.5f}) {
        wheels.push_back(std::make_unique<WheelPhysics>(nullptr, chassis_, Vec3{x, 0, z}, kA + kB + kWheelRadius));
        // The lengths passed here include the wheel radius: rest 0.65 and longest 0.55. The
        // settled length of 0.65 - 0.2 = 0.45 is shorter than the longest, so the car rests on its
        // springs and not at the end of their travel.
        wheels.back()->setParams(stiffness, stiffness * kC, kA + kB + kWheelRadius, kA + 0.1f + kWheelRadius, kWheelRadius - 1,
                                 stiffness * kC * 0.7f, kWheelRadius);
      }
    }
  }
  ~WheelScene() {
    // This body runs before the members and the GroundScene base are destroyed, so the wheels
    // detach while the scene is still whole.
    for (auto& w : wheels) w->detach();
  }

  // The suspension order of the drive step, then the physics step.
  void drive() {
    for (auto& w : wheels) {
      // Nothing here couples the wheels in pairs, so the anti-roll spring is zeroed and each wheel
      // stands on its own spring alone.
      w->antiRollAnchor = w->antiRollStiffness = 0;
      w->prepareStep(kWheelDt);
    }
    // A second loop, so that no wheel applies a force before all four have prepared. The world
    // steps last and moves the chassis under the sum of their forces.
    for (auto& w : wheels) w->applyForces(kWheelDt);
    step(kWheelDt);
  }
  PhysicsNode* chassis() const { return chassis_; }
  PhysicsNode* floor() const { return floor_; }
  PhysicsNode* add(PhysicsType* type, const Vec3& at) { return addNode(type, at, nullptr); }

  std::vector<std::unique_ptr<WheelPhysics>> wheels;

private:
  PhysicsNode* floor_ = nullptr;
  PhysicsNode* chassis_ = nullptr;
};

// The probe's contact as the collision pass reports it: a point d below the mount.
void report(WheelPhysics& w, PhysicsNode* other, float d, const Vec3& normal, int32_t material = 0) {
  NodePairLink pair;
  PhysicsNode* probe = w.probeNode();
  // In the probe's frame the mount is at +reach / 2, so the distance is counted down from there:
  // with a reach of 0.65, d = 0.5 gives y = -0.175.
  const Vec3 own{0, w.reach / 2 - d, 0};
  const Vec3 world = probe->localToWorld(&own);
  pair.set(probe, other, &own, &world, &normal, 0);
  pair.surface = material;
  w.addContact(pair);
  // The pair is a local, so it is taken off both nodes before it goes out of scope.
  pair.detach();
}

// The layer never freezes a body without joints, so "at rest" here is the chassis
// below the world's auto-disable speeds.
bool atRest(PhysicsNode* body) {
  const ode_ext::Vector v = ode_ext::linearVel(body->anyBody()), w = ode_ext::angularVel(body->anyBody());
  return std::hypot(v[0], v[1], v[2]) < 0.03 && std::hypot(w[0], w[1], w[2]) < 0.05;
}

TEST(WheelPhysicsTest, TheCarSettlesAtItsRestCompression) {
  WheelScene scene(kA + 0.1f + kWheelRadius + 0.05f);
  int restSteps = 0, steps = 0;
  for (; steps < 250 && restSteps < 5; ++steps) {
    scene.drive();
    // One moving step sets the count back to zero. A car that is slow only at the turning point of
    // a bounce therefore does not pass; it takes five slow steps in a row, 0.1 s.
    restSteps = atRest(scene.chassis()) ? restSteps + 1 : 0;
  }
  EXPECT_LT(steps, 250) << "at rest within 5 s";
  for (int i = 0; i < 100; ++i) scene.drive();
  // Weight over the four spring rates, which comes back to kB = 0.2; each wheel may be off by
  // 0.004.
  const float expected = kChassisMass * kGravity / (4 * (kGravity * kChassisMass / 4 / kB));
  float load = 0;
  for (auto& w : scene.wheels) {
    EXPECT_NEAR(w->restLength - w->length, expected, 0.02f * expected);
    load += w->tyreLoad;
  }
  EXPECT_NEAR(load / (kChassisMass * kGravity), 1.0f, 0.01f);
}

// The tyre's view of a settled wheel: on the ground under a quarter of the weight, the
// normal straight up the hub, the ground passing backwards when the chassis moves on.
TEST(WheelPhysicsTest, TheTyreSeesTheLinkInTheHubFrame) {
  WheelScene scene(kA + 0.1f + kWheelRadius + 0.05f);
  for (int i = 0; i < 200; ++i) scene.drive();
  // The constructor's loops make this wheel first, at x = -0.8 and z = -1.5, the values the patch
  // point is checked against.
  const WheelPhysics& w = *scene.wheels[0];
  TyreContactView v = contactViewOf(w, *scene.chassis());
  EXPECT_TRUE(v.touching);
  EXPECT_NEAR(v.load, kChassisMass * kGravity / 4, 0.05f * kChassisMass * kGravity / 4);
  EXPECT_NEAR(v.normal.y, 1, 1e-3f);
  EXPECT_NEAR(length(v.velocity), 0, 0.05f);
  EXPECT_NEAR(v.hubToChassis.m[0][0], 1, 1e-3f);
  EXPECT_NEAR(v.hubToChassis.m[2][2], 1, 1e-3f);
  EXPECT_NEAR(v.patchPoint.x, -0.8f, 1e-3f);
  EXPECT_NEAR(v.patchPoint.z, -1.5f, 1e-3f);
  EXPECT_EQ(v.length, w.length);
  // No step runs between setting the velocity and taking the second view, so the view has to
  // follow the chassis velocity as it is at the call.
  scene.chassis()->setLinearVel({0, 0, 5});
  v = contactViewOf(w, *scene.chassis());
  EXPECT_NEAR(v.velocity.z, -5, 0.05f);
  EXPECT_NEAR(v.velocity.x, 0, 0.05f);
}

// x'' = -K/M x - c/M x' in many small RK4 steps.
struct FineIntegrator {
  double K, c, M;
  void run(double& x, double& v, double t) const {
    const int n = 20000;
    // For the 0.02 s step h is a microsecond. The fastest decay among the cases is c / M = 20000 /
    // 20 = 1000 per second, so h times that rate is 0.001 and the reference stays stable and
    // precise.
    const double h = t / n;
    auto acc = [&](double px, double pv) { return (-K * px - c * pv) / M; };
    for (int i = 0; i < n; ++i) {
      const double k1x = v, k1v = acc(x, v);
      const double k2x = v + 0.5 * h * k1v, k2v = acc(x + 0.5 * h * k1x, v + 0.5 * h * k1v);
      const double k3x = v + 0.5 * h * k2v, k3v = acc(x + 0.5 * h * k2x, v + 0.5 * h * k2v);
      const double k4x = v + h * k3v, k4v = acc(x + h * k3x, v + h * k3v);
      // All eight slopes were taken from the old x and v, so updating x before v does not disturb
      // the second line.
      x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
      v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
  }
};

// A wheel on an awake chassis whose springs are set by hand: only the suspension
// spring acts, about the anchor 0.5.
void setSpring(WheelPhysics& w, float u, float v, float K, float c, float M) {
  w.suspensionStiffness = K;
  w.suspensionAnchor = 0.5f;
  w.groundStiffness = 0;
  w.antiRollStiffness = 0;
  w.bumpDamping = w.reboundDamping = c;
  w.wheelMass = M;
  // Stops this far out are never reached, which leaves the plain spring equation that
  // FineIntegrator solves.
  w.maxLength = 10;
  w.minLength = -10;
  w.tyreRadius = 0;
  // u is the offset from the anchor, so the tests subtract 0.5 from the solved length before
  // comparing.
  w.length = 0.5f + u;
  w.lengthRate = v;
}

TEST(WheelPhysicsTest, TheSolveFollowsAFineStepIntegrator) {
  struct Case {
    const char* name;
    float u, v, K, c, M;
  };
  // The cases lie on both sides of c * c = 4 * K * M, where the form of the solution changes. The
  // third is exactly on it: 1000 * 1000 = 4 * 10000 * 25.
  const Case cases[] = {
      {"under-damped", 0.05f, 0, 20000, 200, 30},     {"under-damped moving", -0.02f, 0.5f, 200800, 600, 30},
      {"critically damped", 0.03f, -0.2f, 10000, 1000, 25}, {"over-damped", 0.04f, 0.1f, 800, 2000, 30},
      {"over-damped stiff", -0.01f, 1, 5000, 20000, 20},
  };
  WheelScene scene(2);
  WheelPhysics& w = *scene.wheels[0];
  // prepareStep comes first, because setSpring must have the last word on the values that solve
  // reads.
  w.prepareStep(kWheelDt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setSpring(w, c.u, c.v, c.K, c.c, c.M);
    ASSERT_EQ(w.solve(kWheelDt), 1);
    double x = c.u, v = c.v;
    FineIntegrator{c.K, c.c, c.M}.run(x, v, kWheelDt);
    EXPECT_NEAR(w.newLength - 0.5f, x, 1e-4 + 1e-3 * std::abs(c.u));
    EXPECT_NEAR(w.newRate, v, 0.02 + 0.02 * std::abs(v));
    // solve leaves length as the old value and puts its result in newLength and newRate, so both
    // means can be checked against the two ends of the step.
    EXPECT_NEAR(w.midLength, 0.5f * (w.newLength + w.length), 1e-6);
    EXPECT_NEAR(w.meanRate, (w.newLength - w.length) / kWheelDt, 1e-3);
  }
}

TEST(WheelPhysicsTest, AStiffTyreStaysBoundedAtTheFullStep) {
  WheelScene scene(2);
  WheelPhysics& w = *scene.wheels[0];
  w.prepareStep(kWheelDt);
  // The spring turns by sqrt(200000 / 30) * 0.02, about 1.6 radians, in one step. An explicit
  // Euler step would grow the swing by about 1.9 times each time; a damped spring released at 0.05
  // must never pass 0.05 again.
  setSpring(w, 0.05f, 0, 200000, 200, 30);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(w.solve(kWheelDt), 1);
    ASSERT_LE(std::abs(w.newLength - 0.5f), 0.0501f) << "step " << i;
    // The test carries the result over by hand, since solve does not advance length and lengthRate
    // itself.
    w.length = w.newLength;
    w.lengthRate = w.newRate;
  }
}

TEST(WheelPhysicsTest, FullBumpCancelsTheClosingSpeedInOneStep) {
  WheelScene scene(2);
  WheelPhysics& w = *scene.wheels[0];
  w.prepareStep(kWheelDt);
  for (bool movable : {false, true}) {
    // Starts the wheel at length -1.5, far beyond the shortest length set below, and still closing
    // at 3 m/s.
    setSpring(w, -2, -3, 20000, 200, 30);
    w.minLength = 0.2f;
    w.tyreRadius = 0.1f;
    w.relativeVelocity = w.axis * -2.0f;
    w.contactDynamic = movable;
    ASSERT_EQ(w.solve(kWheelDt), 1);
    // The shortest length gives way by the tyre radius: 0.2 - 0.1.
    EXPECT_FLOAT_EQ(w.newLength, 0.1f);
    EXPECT_GE(w.newRate, 0);
    // Force times step times inverse mass is the speed the stop takes away. Fixed ground gets the
    // whole 2 m/s back in one step, movable ground only 0.1 m/s.
    const float closing = movable ? 0.1f : 2.0f;
    EXPECT_NEAR(w.stopForce * kWheelDt * w.inverseMassAlong(true, movable, w.axis), closing, 1e-4f * closing);
  }
  w.contactDynamic = 0;
}

TEST(WheelPhysicsTest, AWheelInTheAirDroopsToMaxLengthWithoutForce) {
  WheelScene scene(3);
  // With gravity the chassis would fall about 4.9 m in the 50 steps and reach the floor 3 m below.
  ode_ext::setGravityMode(scene.chassis()->anyBody(), false);
  WheelPhysics& w = *scene.wheels[0];
  w.length = w.restLength - 0.1f;
  for (int i = 0; i < 50; ++i) scene.drive();
  // Without a contact the ground is placed 0.1 beyond the longest length and its spring is off.
  EXPECT_FLOAT_EQ(w.groundDistance, w.maxLength + 0.1f);
  EXPECT_EQ(w.groundStiffness, 0);
  EXPECT_FLOAT_EQ(w.length, w.maxLength);
  EXPECT_LT(std::abs(w.axialForce), 1.0f);
}

TEST(WheelPhysicsTest, ContactCases) {
  WheelScene scene(2);
  WheelPhysics& w = *scene.wheels[0];
  const Vec3 up{0, 1, 0};
  // A ceiling normal counts as no contact.
  report(w, scene.floor(), 0.5f, {0, -1, 0});
  w.prepareStep(kWheelDt);
  EXPECT_FLOAT_EQ(w.groundDistance, w.maxLength + 0.1f);
  // Between mount and hub: ignored.
  report(w, scene.floor(), w.length - w.radius - 0.05f, up);
  EXPECT_EQ(w.candidate.node.get(), nullptr);
  // Of two contacts the smaller (distance + bump)^2 wins: a material bump of -0.2 makes
  // the farther one win, while the nearest record keeps the nearer.
  GroundMaterials materials;
  materials.make(2);
  materials.material(1)->tyreBump = 1;
  materials.material(1)->tyreBumpValues[2] = -0.2f;
  scene.floor()->type.type->groundSurface.materials = &materials;
  report(w, scene.floor(), 0.5f, up, 1);
  report(w, scene.floor(), 0.4f, up);
  // The bumped contact scores (0.5 - 0.2)^2 = 0.09 and beats the plain one at 0.4^2 = 0.16. The
  // nearest record leaves the bump out and so holds 0.16.
  EXPECT_NEAR(w.candidate.score, 0.3f * 0.3f, 1e-6f);
  EXPECT_EQ(w.candidate.material, 1);
  EXPECT_NEAR(w.candidate.nearestDistanceSq, 0.4f * 0.4f, 1e-6f);
  w.prepareStep(kWheelDt);
  EXPECT_EQ(w.contactBody, scene.floor());
  EXPECT_NEAR(w.groundDistance, 0.3f, 1e-5f);
  // materials is declared after scene and is destroyed before it, so the floor's type must let go
  // of the pointer here.
  scene.floor()->type.type->groundSurface.materials = nullptr;
  // A body lighter than 1/100 of the car is ignored, a heavier one is taken.
  PhysicsWorld& world = PhysicsWorld::instance();
  PhysicsNode* light = scene.add(world.CreateType(5, kShapeBox, 0.2f, 0.2f, 0.2f, nullptr), {5, 1, 5});
  PhysicsNode* heavy = scene.add(world.CreateType(50, kShapeBox, 0.2f, 0.2f, 0.2f, nullptr), {-5, 1, 5});
  // The limit is 1000 / 100 = 10 kg, between the two boxes of 5 and 50. The null check also relies
  // on the prepareStep above having emptied the candidate.
  report(w, light, 0.5f, up);
  EXPECT_EQ(w.candidate.node.get(), nullptr);
  report(w, heavy, 0.5f, up);
  EXPECT_EQ(w.candidate.node.get(), heavy);
}

TEST(WheelPhysicsTest, TyreLoadSaturatesAndTheNormalTermIsAsBuilt) {
  WheelScene scene(2);
  WheelPhysics& w = *scene.wheels[0];
  report(w, scene.floor(), 0.5f, {0, 1, 0});
  ASSERT_EQ(w.prepareStep(kWheelDt), 1);
  ASSERT_EQ(w.contactBody, scene.floor());
  // A compression of 0.5 is more than the tyre radius, so the load stops at tyreRadius *
  // tyreStiffness. The lines below take the stop force and the change of rate out of the result.
  w.midLength = w.groundAnchor + 0.5f;
  w.groundStiffness = w.tyreStiffness;
  w.stopForce = 0;
  w.newRate = w.lengthRate;
  ASSERT_EQ(w.applyForces(kWheelDt), 1);
  EXPECT_FLOAT_EQ(w.tyreLoad, w.tyreRadius * w.tyreStiffness);
  // On flat ground B = T, the angle is pi/2 and N = T + 1: the force gains a newton.
  EXPECT_NEAR(length(w.appliedForce), w.axialForce + 1, 1e-2f);
  // A step of no time does nothing (the rates divide by it).
  for (float dt : {0.0f, -0.02f}) {
    EXPECT_EQ(w.prepareStep(dt), 0);
    EXPECT_EQ(w.solve(dt), 0);
    EXPECT_EQ(w.coupleAntiRoll(*scene.wheels[1], 1000, dt), 0);
    EXPECT_EQ(w.applyForces(dt), 0);
  }
}

TEST(WheelPhysicsTest, SetParamsDefaults) {
  WheelScene scene(2);
  WheelPhysics& w = *scene.wheels[0];
  // Zeros stand for values not given: the rebound becomes three times the bump, 3 * 500, and the
  // longest length takes the rest length. The shortest length and the radius do stay zero, with
  // radiusOrRest falling back to 0.6.
  w.setParams(1000, 500, 0.6f, 0, 0, 0, 0);
  EXPECT_EQ(w.reboundDamping, 1500);
  EXPECT_FLOAT_EQ(w.maxLength, 0.6f);
  EXPECT_EQ(w.minLength, 0);
  EXPECT_EQ(w.radius, 0);
  EXPECT_FLOAT_EQ(w.radiusOrRest, 0.6f);
}

TEST(WheelPhysicsTest, SetMountMovesAndTurnsTheProbe) {
  WheelScene scene(2);
  WheelPhysics& w = *scene.wheels[0];
  const Vec3 point{0.5f, 0.1f, 1};
  Mat34 tilt;
  tilt.fromYpr({0, 0, 0.3f});
  w.setMount(&point, &tilt);
  const Vec3 mountAt{0, w.reach / 2, 0};
  const Vec3 mount = w.probeNode()->localToWorld(&mountAt);
  EXPECT_NEAR(length(mount - (Vec3{0, 2, 0} + point)), 0, 1e-4f);
  // The axis is read after a prepareStep, and is compared with the second column of the tilt, the
  // turned y axis.
  ASSERT_EQ(w.prepareStep(kWheelDt), 1);
  EXPECT_NEAR(dot(w.axis, Vec3{tilt.m[0][1], tilt.m[1][1], tilt.m[2][1]}), 1, 1e-4f) << "the axis turned";
}

TEST(WheelPhysicsTest, AMovableGroundGetsTheContactJoint) {
  WheelScene scene(2);
  PhysicsWorld& world = PhysicsWorld::instance();
  PhysicsNode* plank = scene.add(world.CreateType(50, kShapeBox, 1, 0.05f, 1, nullptr), {-0.8f, 1.4f, -1.5f});
  WheelPhysics& w = *scene.wheels[0];
  // The plank's top is at 1.4 + 0.05 = 1.45, which is 0.55 below the mount at y = 2. The length of
  // 0.6 set next is longer than that, so the tyre is pressed by 0.05.
  report(w, plank, 0.55f, {0, 1, 0});
  w.length = 0.6f;
  ASSERT_EQ(w.prepareStep(kWheelDt), 1);
  ASSERT_EQ(w.contactDynamic, 1);
  // Counted after prepareStep, so the one extra joint is known to come from applyForces.
  const int before = ode_ext::contactJointCount(ode_ext::bodyWorld(plank->anyBody()));
  ASSERT_EQ(w.applyForces(kWheelDt), 1);
  EXPECT_GT(w.tyreLoad, 0);
  EXPECT_EQ(ode_ext::contactJointCount(ode_ext::bodyWorld(plank->anyBody())), before + 1);
}

}  // namespace
