// Masses, bodies, joints and the moves between worlds.
#include <random>

#include "physics/ode_ext_test_support.h"

namespace ode_ext::testing {
namespace {

using crvn::test::MessageCapture;

// ---- Masses -----------------------------------------------------------------------

Mass randomMass(std::mt19937_64& r) {
  // The range starts at 0.2, so the density and dimensions drawn for a shape stay above zero and
  // each shape has a real volume and inertia.
  std::uniform_real_distribution<double> u(0.2, 2.0);
  Mass m;
  switch (r() % 3) {
    case 0: m = sphereMass(u(r), u(r)); break;
    case 1: m = boxMass(u(r), u(r), u(r), u(r)); break;
    default: m = capsuleMass(u(r), 1 + int(r() % 3), u(r), u(r)); break;
  }
  // C++ leaves the order in which a call's arguments are evaluated open, so the same seed may give
  // other masses under another compiler. The tests must therefore hold for whatever shape comes
  // out, not for known values.
  rotateMass(m, toRotation(axisAngle({u(r), u(r), u(r)}, u(r))));
  // Each shift lies in [-0.8, 1.0), which in general takes the centre off the origin. Adding two
  // such masses then has to blend two different centres and not just sum the inertias.
  translateMass(m, {u(r) - 1, u(r) - 1, u(r) - 1});
  return m;
}

// The fixed seed makes a failing pair repeatable. Adding and then subtracting rounds several
// times, so the result is compared within 1e-12 and not bit for bit.
TEST_F(LayerTest, SubtractUndoesAdd) {
  std::mt19937_64 r(7);
  for (int i = 0; i < 200; ++i) {
    Mass a = randomMass(r), b = randomMass(r);
    Mass sum = a;
    addMass(sum, b);
    subtractMass(sum, b);
    EXPECT_NEAR(sum.mass, a.mass, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum.centre[k], a.centre[k], 1e-12);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(sum.inertia[k], a.inertia[k], 1e-12);
  }
}

TEST_F(LayerTest, ValidatorRefusesBadMassesBeforeOde) {
  Mass good = boxMass(1, 1, 2, 3);
  ASSERT_EQ(massProblem(good), nullptr);
  // Spoils one field of a fresh copy of the good mass, so each case built with it has a single
  // reason to be refused. Setting inertia[1] alone, for example, leaves its mirror inertia[3] as
  // it was and breaks only the symmetry.
  auto with = [&](auto change) {
    Mass m = good;
    change(m);
    return m;
  };
  Mass radiusZero = sphereMass(1, 0);
  // A radius of 0 gives mass 0, so scaling to 2 divides by zero, and infinity times a zero inertia
  // is NaN. The mass itself then reads as a plausible 2, so a check of the mass alone would let it
  // through.
  adjustMass(radiusZero, 2);  // NaN inertia, which ODE itself would accept
  const struct {
    const char* name;
    Mass mass;
  } cases[] = {
      {"zero", with([](Mass& m) { m.mass = 0; })},
      {"negative", with([](Mass& m) { m.mass = -1; })},
      {"NaN", with([](Mass& m) { m.inertia[4] = std::nan(""); })},
      {"off centre", with([](Mass& m) { m.centre[1] = 0.01; })},
      {"asymmetric", with([](Mass& m) { m.inertia[1] = 0.1; })},
      {"not positive definite", with([](Mass& m) { m.inertia[8] = -0.5; })},
      {"sphere of radius 0", radiusZero},
  };
  BodyRef b = createBody({});
  // The body holds a valid mass first, so the loop can show that a refused call leaves the old one
  // in place.
  ASSERT_TRUE(setMass(b, good));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(massProblem(c.mass), nullptr);
    // Opened after massProblem has been called and anew for each case, so the single message
    // counted below is the one from setMass.
    MessageCapture capture;
    EXPECT_FALSE(setMass(b, c.mass));
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].level, kLevelWarning);
    EXPECT_EQ(mass(b).mass, good.mass);
  }
}

// ---- Bodies and moves -------------------------------------------------------------

TEST_F(LayerTest, BodyMadeInNoWorldStepsOnceAdded) {
  WorldRef w = createWorld(groundWorldParams(9.81));
  BodyRef b = createBody({});
  EXPECT_FALSE(bodyWorld(b));
  Mass m = sphereMass(2, 0.5);
  setMass(b, m);
  setPosition(b, {1, 2, 3});
  setLinearVel(b, {0.5, 0, 0});
  setAngularVel(b, {0, 1, 0});
  // The state was set while the body was in no world, so the checks below show that it is carried
  // over by the move.
  ASSERT_TRUE(moveBody(b, w));
  EXPECT_EQ(bodyWorld(b), w);
  EXPECT_EQ(position(b), (Vector{1, 2, 3}));
  EXPECT_EQ(linearVel(b), (Vector{0.5, 0, 0}));
  EXPECT_EQ(angularVel(b), (Vector{0, 1, 0}));
  EXPECT_EQ(mass(b).mass, m.mass);
  EXPECT_EQ(mass(b).inertia, m.inertia);
  ASSERT_TRUE(stepWorld(w, 0.02));
  // One step of 0.02 s under 9.81 gives a vertical speed of about -0.196, while x goes from 1 to
  // about 1.01 at 0.5 per second.
  EXPECT_LT(linearVel(b)[1], 0);
  EXPECT_GT(position(b)[0], 1);
}

TEST_F(LayerTest, MovedBodyKeepsItsStateBitForBit) {
  WorldRef w1 = zeroGravityWorld(), w2 = createWorld(groundWorldParams(9.81));
  BodyRef b = boxBody(w1, {1, 2, 3});
  setQuaternion(b, axisAngle({1, 2, 3}, 0.7));
  setLinearVel(b, {0.1, 0.2, 0.3});
  setAngularVel(b, {-1, 0.5, 2});
  // ODE clears the force and torque accumulators at the end of a step, so no world may be stepped
  // between here and the reads after the move.
  addForce(b, {3, 4, 5});
  addTorque(b, {-0.25, 0.5, 1});
  setDamping(b, 0.01, 0.02);
  setGravityMode(b, false);
  setBodyData(b, 77);
  AutoDisable a{true, 0.3, 0.4, 7, 0.9};
  setAutoDisable(b, a);
  Quaternion q = quaternion(b);
  BodyRef same = b;
  ASSERT_TRUE(moveBody(b, w2));
  EXPECT_EQ(b, same);
  EXPECT_TRUE(alive(b));
  EXPECT_EQ(position(b), (Vector{1, 2, 3}));
  EXPECT_EQ(linearVel(b), (Vector{0.1, 0.2, 0.3}));
  EXPECT_EQ(angularVel(b), (Vector{-1, 0.5, 2}));
  EXPECT_EQ(force(b), (Vector{3, 4, 5}));
  EXPECT_EQ(torque(b), (Vector{-0.25, 0.5, 1}));
  // ODE normalises a quaternion when it is set, which can change the last bits, so this is the one
  // value here that gets a tolerance.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(quaternion(b)[i], q[i], 1e-15);
  EXPECT_FALSE(gravityMode(b));
  EXPECT_EQ(bodyData(b), 77u);
  AutoDisable after = autoDisable(b);
  EXPECT_EQ(after.on, a.on);
  EXPECT_EQ(after.linearThreshold, a.linearThreshold);
  EXPECT_EQ(after.steps, a.steps);
  EXPECT_EQ(after.time, a.time);
}

TEST_F(LayerTest, MovedBodyKeepsItsGeomsAndOffsets) {
  WorldRef w1 = zeroGravityWorld(), w2 = zeroGravityWorld();
  SpaceRef s = createPlainSpace({});
  BodyRef b = boxBody(w1, {1, 0, 0});
  setQuaternion(b, axisAngle({0, 1, 0}, 0.3));
  GeomRef plain = createBox(s, 1, 1, 1);
  setGeomBody(plain, b);
  GeomRef h1 = createSphere({}, 0.2), h2 = createBox({}, 0.1, 0.2, 0.3);
  holdOnBody(h1, b, {{0, 1, 0}, {1, 0, 0, 0}}, s);
  holdOnBody(h2, b, {{0.5, 0, -1}, axisAngle({1, 0, 0}, 0.4)}, s);
  // World poses are taken before the move. Comparing them afterwards covers both the body's pose
  // and each held geom's offset, since an error in either would shift the result.
  Pose before[3] = {geomPose(plain), geomPose(h1), geomPose(h2)};
  ASSERT_TRUE(moveBody(b, w2));
  GeomRef geoms[3] = {plain, h1, h2};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(geomBody(geoms[i]), b);
    expectSamePose(geomPose(geoms[i]), before[i], 1e-15);
  }
  // The offsets move with the body in the new world.
  setPosition(b, {5, 0, 0});
  // The body is still turned by 0.3 about y, but the offset (0, 1, 0) lies on that axis and is not
  // changed by the turn, so the sum is exactly (5, 1, 0).
  expectNear(geomPose(h1).position, {5, 1, 0}, 1e-12);
}

TEST_F(LayerTest, MovedHingeKeepsAngleStopsAndParameters) {
  WorldRef w1 = zeroGravityWorld(), w2 = zeroGravityWorld();
  BodyRef a = boxBody(w1, {0, 0, 0}), b = boxBody(w1, {2, 0, 0});
  JointRef j = createHinge(w1);
  // Bodies are attached before the anchor and axis are set, because ODE stores both relative to
  // the attached bodies, and the axis call also takes their present pose as angle zero.
  attachJoint(j, a, b);
  setHingeAnchor(j, {1, 0, 0});
  setHingeAxis(j, {0, 0, 1});
  setJointParam(j, JointParam::LoStop, -0.5);
  setJointParam(j, JointParam::HiStop, 0.8);
  setJointParam(j, JointParam::Cfm, 1e-4);
  setJointParam(j, JointParam::StopErp, 0.6);
  setAngularVel(b, {0, 0, 1});
  for (int i = 0; i < 10; ++i) stepWorld(w1, 0.02);
  double angle = hingeAngle(j);
  // The angle must be clearly away from zero before the move. A hinge made again at the present
  // pose without its old reference would read 0, and the comparison below could not tell if the
  // true angle were also near 0.
  ASSERT_GT(std::fabs(angle), 0.05);
  Vector va = linearVel(a), vb = linearVel(b), wb = angularVel(b);
  ASSERT_TRUE(moveBody(a, w2));
  // The first call has already taken b along through the hinge, so this one asks for the world b
  // is in and must still answer true.
  ASSERT_TRUE(moveBody(b, w2));
  EXPECT_EQ(jointWorld(j), w2);
  EXPECT_EQ(jointBody(j, 0), a);
  EXPECT_EQ(jointBody(j, 1), b);
  EXPECT_NEAR(hingeAngle(j), angle, 1e-12);
  EXPECT_EQ(jointParam(j, JointParam::LoStop), -0.5);
  EXPECT_EQ(jointParam(j, JointParam::HiStop), 0.8);
  EXPECT_EQ(jointParam(j, JointParam::Cfm), 1e-4);
  EXPECT_EQ(jointParam(j, JointParam::StopErp), 0.6);
  EXPECT_EQ(linearVel(a), va);
  EXPECT_EQ(linearVel(b), vb);
  EXPECT_EQ(angularVel(b), wb);
}

struct Pair {
  BodyRef a, b;
  JointRef j;
};

// Builds the same pair in whichever world is given, so that a moved pair can be compared with one
// built in place. Poses are set before the joint is, because setFixed and setBallAnchor record
// where the bodies are at that moment.
Pair jointedPair(WorldRef w, JointKind kind) {
  Pair p{LayerTest::boxBody({}, {0, 1, 0}), LayerTest::boxBody({}, {1.5, 1.2, 0.1}), {}};
  for (BodyRef x : {p.a, p.b}) moveBody(x, w);
  setQuaternion(p.b, axisAngle({0, 1, 1}, 0.4));
  setLinearVel(p.b, {0, 0.5, 0.2});
  setAngularVel(p.a, {0.3, 0, 0});
  p.j = kind == JointKind::Ball ? createBall(w) : createFixed(w);
  attachJoint(p.j, p.a, p.b);
  if (kind == JointKind::Ball) {
    setBallAnchor(p.j, {0.7, 1.1, 0});
  } else {
    setFixed(p.j);
  }
  // Differs from the default world softness of 1e-5, so a move that lost the joint's own value
  // would change the step.
  setJointParam(p.j, JointParam::Cfm, 1e-3);
  return p;
}

TEST_F(LayerTest, MovedBallAndFixedJointsStepLikePairsBuiltThere) {
  for (JointKind kind : {JointKind::Ball, JointKind::Fixed}) {
    SCOPED_TRACE(int(kind));
    WorldParams params = groundWorldParams(9.81);
    params.autoDisable = false;
    // The worlds share their settings: w1 is where the moved pair starts, w2 where it ends, and w3
    // holds the reference pair.
    WorldRef w1 = createWorld(params), w2 = createWorld(params), w3 = createWorld(params);
    Pair moved = jointedPair(w1, kind);
    Vector anchors[2] = {ballAnchor(moved.j), ballAnchor2(moved.j)};
    ASSERT_TRUE(moveBody(moved.a, w2));
    ASSERT_TRUE(moveBody(moved.b, w2));
    expectNear(ballAnchor(moved.j), anchors[0], 1e-12);
    expectNear(ballAnchor2(moved.j), anchors[1], 1e-12);
    EXPECT_EQ(jointParam(moved.j, JointParam::Cfm), 1e-3);
    Pair built = jointedPair(w3, kind);
    for (WorldRef w : {w2, w3}) {
      // The seed is shared by the process and stepping w2 uses it up, so it is reset before each
      // world. Otherwise w3 would solve its constraints in another order and the results could
      // differ beyond 1e-12.
      resetRandomSeed();
      ASSERT_TRUE(stepWorld(w, 0.02));
    }
    expectNear(position(moved.b), position(built.b), 1e-12);
    expectNear(linearVel(moved.b), linearVel(built.b), 1e-12);
    expectNear(angularVel(moved.a), angularVel(built.a), 1e-12);
  }
}

TEST_F(LayerTest, MoveDropsContactJointsAndKeepsSleep) {
  WorldRef w1 = zeroGravityWorld(), w2 = zeroGravityWorld();
  BodyRef b = boxBody(w1, {0, 0.5, 0});
  ContactRecord c;
  c.normal = {0, 1, 0};
  JointRef j = createContactJoint(w1, c, b, {}, kRequestThirdHook);
  ASSERT_EQ(contactJointCount(w1), 1);
  // ODE creates bodies enabled, so a body made again in the other world stays asleep only if the
  // move carries the disabled state over.
  disableBody(b);
  ASSERT_TRUE(moveBody(b, w2));
  EXPECT_FALSE(alive(j));
  EXPECT_EQ(contactJointCount(w1), 0);
  EXPECT_FALSE(isEnabled(b));
}

// ---- Per-joint parameters ---------------------------------------------------------

// How far a body hanging from the joint sags below its anchor after a second.
double sag(JointKind kind, double cfm) {
  WorldParams p = groundWorldParams(9.81);
  p.autoDisable = false;
  WorldRef w = createWorld(p);
  BodyRef b = LayerTest::boxBody(w, {0, 0, 0});
  JointRef j = kind == JointKind::Ball ? createBall(w) : createFixed(w);
  attachJoint(j, b, {});
  if (kind == JointKind::Ball) {
    // The anchor is at the body's centre, so gravity has no lever arm and the body cannot swing.
    // Its drop comes from the joint's give alone.
    setBallAnchor(j, {0, 0, 0});
  } else {
    setFixed(j);
  }
  // At rest the sag is about cfm * weight * dt / erp. With cfm 1e-2 that is 0.01 * 9.81 * 0.02 /
  // 0.2, or about 0.0098 for each unit of mass; with 1e-9 it is ten million times smaller.
  setJointParam(j, JointParam::Cfm, cfm);
  setJointParam(j, JointParam::Erp, 0.2);
  for (int i = 0; i < 50; ++i) stepWorld(w, 0.02);
  double y = -position(b)[1];
  destroyWorld(w);
  return y;
}

TEST_F(LayerTest, PerJointSoftnessChangesStiffness) {
  for (JointKind kind : {JointKind::Ball, JointKind::Fixed}) {
    SCOPED_TRACE(int(kind));
    double stiff = sag(kind, 1e-9), soft = sag(kind, 1e-2);
    // The factor of 10 is far below the ratio of the two softness values, which leaves room for
    // the error of an iterative solver. The next check rules out that both sags are negligible.
    EXPECT_GT(soft, 10 * stiff);
    EXPECT_GT(soft, 0.005);
  }
}

TEST_F(LayerTest, DisabledBallJointLetsGoAndJoinsAgain) {
  WorldRef w = zeroGravityWorld();
  BodyRef a = boxBody(w, {0, 0, 0}), b = boxBody(w, {1, 0, 0});
  JointRef j = createBall(w);
  attachJoint(j, a, b);
  setBallAnchor(j, {0.5, 0, 0});
  setJointParam(j, JointParam::Erp, 0.5);
  // Measures the distance between the anchor as seen from each body, which is near zero while the
  // joint holds.
  auto gap = [&] {
    Vector p = ballAnchor(j), q = ballAnchor2(j);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
  };
  enableJoint(j, false);
  EXPECT_FALSE(jointEnabled(j));
  setLinearVel(b, {1, 0, 0});
  for (int i = 0; i < 20; ++i) stepWorld(w, 0.02);
  // Let go, b drifts at 1 per second for 20 * 0.02 = 0.4 s, opening a gap of about 0.4.
  EXPECT_GT(gap(), 0.3);
  enableJoint(j, true);
  // With Erp 0.5 roughly half the gap is closed in each step, so 0.4 falls below 1e-3 after about
  // nine steps and 100 leave ample time to settle.
  for (int i = 0; i < 100; ++i) stepWorld(w, 0.02);
  EXPECT_LT(gap(), 1e-3);
}

// ---- Faults -----------------------------------------------------------------------

TEST_F(LayerTest, ZeroAndNegativeStepsAreRefused) {
  WorldRef w = zeroGravityWorld();
  // NaN compares false with everything, so a test for dt <= 0 would let it pass; only a test that
  // dt > 0 holds refuses all three.
  for (double dt : {0.0, -0.02, std::nan("")}) {
    MessageCapture capture;
    EXPECT_FALSE(stepWorld(w, dt));
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].level, kLevelWarning);
  }
  EXPECT_TRUE(stepWorld(w, 0.02));
}

TEST_F(LayerTest, DestroyedWorldAndSpaceLeaveDeadHandles) {
  WorldRef w = zeroGravityWorld();
  SpaceRef s = createPlainSpace({});
  SpaceRef inner = createGridSpace(s, 1, 16);
  BodyRef a = boxBody(w, {0, 0, 0}), b = boxBody(w, {1, 0, 0});
  JointRef hinge = createHinge(w);
  attachJoint(hinge, a, b);
  ContactRecord c;
  JointRef contact = createContactJoint(w, c, a, b, 0);
  GeomRef g = createBox(s, 1, 1, 1), h = createSphere(inner, 1), held = createBox({}, 1, 1, 1);
  setGeomBody(g, a);
  // This geom is held by a body of the world but sits in the nested space, so destroying s has to
  // reach it two levels down, after its holder is gone.
  holdOnBody(held, b, {}, inner);
  destroyWorld(w);
  for (BodyRef x : {a, b}) EXPECT_FALSE(alive(x));
  EXPECT_FALSE(alive(hinge));
  EXPECT_FALSE(alive(contact));
  // Geoms belong to spaces and not to worlds, so g outlives its body and must then report none.
  EXPECT_TRUE(alive(g));
  EXPECT_FALSE(geomBody(g));
  destroyBody(a);  // the nodes' later destruction is a no-op
  destroyJoint(hinge);
  EXPECT_EQ(position(a), (Vector{0, 0, 0}));
  destroySpace(s);
  for (GeomRef x : {g, h, held, asGeom(inner), asGeom(s)}) EXPECT_FALSE(alive(x));
  destroyGeom(h);
  EXPECT_EQ(spaceGeomCount(s), 0);
  // Slots are reused with a new generation: old handles stay dead.
  GeomRef fresh = createSphere({}, 1);
  EXPECT_TRUE(alive(fresh));
  EXPECT_FALSE(alive(g));
}

TEST_F(LayerTest, HandlesStayDeadAcrossALayerRestart) {
  BodyRef b = createBody({});
  shutdownLayer();
  EXPECT_FALSE(alive(b));
  destroyBody(b);
  // With the layer down, creation answers an empty handle, which tests false.
  EXPECT_FALSE(createBody({}));
  startLayer();
  BodyRef again = createBody({});
  EXPECT_TRUE(alive(again));
  // The new body may take the slot that b had, so generations must not start over with the layer,
  // or b would name the new body.
  EXPECT_FALSE(alive(b));
}

}  // namespace
}  // namespace ode_ext::testing
