/*
 * Steps a ground world and checks what it reports about contacts: direct reports to a node's
 * contact handler, touch events around sensors, and impact events for hard hits. The tests add
 * shapes to the fixture's world, call step(), then read either the handler's reports or the events
 * recorded by the fixture's host. Events are told apart by target and mask: 1 is an impact, 32 a
 * touch's start, 64 its end. A test that destroys a shape from addShape early also takes it out of
 * nodes. The last tests cover NodePairLink alone and a spring acting on a compound body.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/contact_test_support.h"
#include "physics/node_pair_link.h"
#include "physics/physics_link.h"
#include "physics/spring.h"

namespace {

using ode_ext::GeomRef, ode_ext::Quaternion, ode_ext::Vector;
using ode_ext::contactJointCount, ode_ext::createWorld, ode_ext::destroyGeom, ode_ext::destroyWorld,
    ode_ext::enableGeom, ode_ext::force, ode_ext::geomBody, ode_ext::groundWorldParams, ode_ext::isEnabled,
    ode_ext::position, ode_ext::setGeomBody, ode_ext::setGravityMode, ode_ext::setLinearVel, ode_ext::setMeshOwner,
    ode_ext::setPosition, ode_ext::setQuaternion, ode_ext::torque;
using physics::test::ContactTest;
using Event = physics::test::RecordingHost::Event;

struct Report {
  PhysicsNode *a, *b;
  Vec3 pointA, pointB, normal;
  int32_t surface;
};

class RecordingHandler final : public ContactHandler {
public:
  // Copies the values out, because a handler may not keep the report itself. The node pointers
  // become plain ones that no longer empty when a node is destroyed, so use them for identity
  // checks.
  void contact(const NodePairLink& r) override {
    reports.push_back({r.nodeA.get(), r.nodeB.get(), r.pointA, r.pointB, r.normal, r.surface});
  }
  std::vector<Report> reports;
};

class EventTest : public ContactTest {
protected:
  // A node owned by a new object of its own.
  PhysicsNode* owned(PhysicsNode* n) {
    // Gives the node a target of its own, by which eventsTo tells its events from those of other
    // nodes.
    n->owner.setNode(addNode());
    return n;
  }
  std::vector<Event> eventsTo(const PhysicsNode* n, uint32_t mask) const {
    std::vector<Event> out;
    for (const Event& e : host.events) {
      if (e.target == n->owner.target() && e.mask == mask) out.push_back(e);
    }
    return out;
  }
  // A ground world without gravity, for bodies that move only as they are set.
  void withoutGravity() {
    // The host's ground record holds its own reference to the world, so it has to be replaced
    // together with odeWorld. Call this before adding shapes, whose bodies would otherwise belong
    // to the destroyed world.
    destroyWorld(odeWorld);
    odeWorld = createWorld(groundWorldParams(0));
    host.grounds[groundNode].odeWorld = odeWorld;
  }
};

// A tolerance of 0 asks for equal components.
void expectNear(const Vec3& a, const Vec3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Quarter turn about x: the ball's third axis points up.
constexpr Quaternion kThirdAxisUp{0.70710678118654752, -0.70710678118654752, 0, 0};

TEST_F(EventTest, ContactHandlersGetTheContactsInsteadOfJoints) {
  struct Case {
    const char* name;
    bool handlerOnBall, groundIsMesh, groundIsSensor, thirdAxisUp;
    float normalY;  // of the reports; 0: no report
  };
  // The side with the handler is reported as the first node. For the ball's handler the normal
  // points up at the ball (1); when only the ground has one, the two sides swap and the normal
  // turns with them (-1).
  const Case cases[] = {
      {"ball's handler", true, false, false, false, 1},
      {"only the ground's handler: exchanged, normal negated", false, false, false, false, -1},
      {"other side a sensor", true, false, true, false, 0},
      {"mesh normal along the third axis: negated", true, true, false, true, -1},
      {"mesh normal across the third axis", true, true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one ground, so the previous case's shapes must go first or they would add
    // contacts of their own.
    for (PhysicsNode* n : nodes) ground.DestroyNode(n);
    nodes.clear();
    RecordingHandler handler;
    // The ball's bottom is at 0.49 - 0.5 = -0.01, just inside ground whose surface is at 0. Its
    // off-centre x and z let the point checks below tell world from local coordinates.
    PhysicsNode* ball = addShape(1, kShapeSphere, 0.5f, {0.2f, 0.49f, 0.3f});
    // The quarter turn takes the third axis (0, 0, 1) to (0, 1, 0), along the mesh's normal; the
    // identity leaves it level.
    setQuaternion(ball->body, c.thirdAxisUp ? kThirdAxisUp : Quaternion{1, 0, 0, 0});
    PhysicsNode* floor = nullptr;
    GeomRef mesh;
    if (c.groundIsMesh) {
      mesh = addMesh(crvn::test::quadGrid(2, 2, 1, -1, -1, [](double, double) { return 0.0; }, 7));
    } else {
      floor = addShape(0, kShapeBox, 2, {0, -1, 0});
      if (c.groundIsSensor) floor->flags |= kNodeSensor;
    }
    (c.handlerOnBall ? ball : floor)->contactHandler = &handler;
    step();
    // No joints are made in any of the cases, including the one whose handler hears nothing.
    EXPECT_EQ(contactJointCount(odeWorld), 0);
    if (c.normalY == 0) {
      EXPECT_TRUE(handler.reports.empty());
      continue;
    }
    ASSERT_FALSE(handler.reports.empty());
    const Report& r = handler.reports[0];
    PhysicsNode* first = c.handlerOnBall ? ball : floor;
    EXPECT_EQ(r.a, first);
    EXPECT_EQ(r.b, c.handlerOnBall ? floor : ball);
    EXPECT_NEAR(r.normal.y, c.normalY, 1e-5);
    // Both points name the one contact point under the ball at its post-step pose.
    const Vec3 world = first->localToWorld(&r.pointA);
    EXPECT_NEAR(world.y, 0, 0.02);
    const Vec3 ballPos{float(position(ball->body)[0]), 0, float(position(ball->body)[2])};
    EXPECT_NEAR(world.x, ballPos.x, 1e-4);
    EXPECT_NEAR(world.z, ballPos.z, 1e-4);
    // The ball's cache is refreshed only when it has a handler or a render link.
    if (r.b) expectNear(r.b->localToWorld(&r.pointB), world, r.b == ball ? 0.01f : 1e-4f);
    if (c.groundIsMesh) {
      EXPECT_EQ(r.pointB.y, world.y) << "no material node: the world point";
      // The range holds eight values from the 7 given to quadGrid, which fits two triangles for
      // each of 2 x 2 quads.
      EXPECT_GE(r.surface, 7);
      EXPECT_LE(r.surface, 14);
    } else {
      EXPECT_EQ(r.surface, 0);
    }
    // The mesh is not in nodes, so the loop at the top would not remove it before the next case.
    if (mesh) destroyGeom(mesh);
  }
}

// A suspension probe's ray hangs along its node's -y, so its node's third axis may lean
// towards a mesh's normal: the ray's normal, which faces the ray's start, is kept.
TEST_F(EventTest, ARaysNormalAgainstAMeshIsNotTurnedRoundWhateverItsThirdAxis) {
  const struct {
    const char* name;
    float tilt;  // about x; a negative tilt leans the third axis up
  } cases[] = {{"third axis leaning up", -0.5f}, {"third axis leaning down", 0.5f}, {"third axis level", 0}};
  GeomRef mesh = addMesh(crvn::test::quadGrid(2, 2, 1, -1, -1, [](double, double) { return 0.0; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHandler handler;
    Mat34 turn = Mat34::identity();
    turn.fromAxisAngle(1, 0, 0, c.tilt);
    PhysicsType* rod = ground.CreateType(1, kShapeRodY, 0.5f, 0.05f, 0, nullptr);
    // A loose node is not added to nodes: the test builds its shape and destroys it itself.
    PhysicsNode* probe = PhysicsNode::createLoose(ground, rod, {0, 0.2f, 0}, &turn);
    probe->buildShape(space, odeWorld);
    probe->contactHandler = &handler;
    step();
    ASSERT_FALSE(handler.reports.empty());
    const Report& r = handler.reports[0];
    EXPECT_EQ(r.a, probe);
    EXPECT_NEAR(r.normal.y, 1, 1e-5);
    EXPECT_NEAR(probe->localToWorld(&r.pointA).y, 0, 1e-3) << "the ray's hit on the mesh";
    probe->contactHandler = nullptr;
    ground.DestroyNode(probe);
  }
  destroyGeom(mesh);
}

TEST_F(EventTest, AStaticMeshTakesItsOwnersMaterialNodeUntilThatNodeGoes) {
  RecordingHandler handler;
  PhysicsNode* ball = addShape(1, kShapeSphere, 0.5f, {0, 0.49f, 0});
  ball->contactHandler = &handler;
  res::ResourceNode* owner = addNode();
  GeomRef mesh = addMesh(crvn::test::quadGrid(2, 2, 1, -1, -1, [](double, double) { return 0.0; }));
  setMeshOwner(mesh, owner->id());
  host.grounds[groundNode].materialOwner = owner->id();
  // At y = -50 this box is far from the ball, so it can appear in a report only as the mesh's
  // material node.
  PhysicsNode* material = addShape(0, kShapeBox, 1, {0, -50, 0});
  host.materials[owner] = material;
  step(3);
  ASSERT_FALSE(handler.reports.empty());
  EXPECT_EQ(handler.reports.back().b, material);
  // Three steps ask the host once, so the answer is kept from step to step.
  EXPECT_EQ(host.collideAsked, 1);

  // The owner's body tree is rebuilt: the cache asks again instead of keeping the old
  // node.
  nodes.erase(std::find(nodes.begin(), nodes.end(), material));
  ground.DestroyNode(material);
  PhysicsNode* rebuilt = addShape(0, kShapeBox, 1, {0, -50, 0});
  host.materials[owner] = rebuilt;
  step();
  EXPECT_EQ(handler.reports.back().b, rebuilt);
  EXPECT_EQ(host.collideAsked, 2);

  // An owner whose kind answers nothing leaves the mesh without a node.
  nodes.erase(std::find(nodes.begin(), nodes.end(), rebuilt));
  ground.DestroyNode(rebuilt);
  host.materials.clear();
  step();
  EXPECT_EQ(handler.reports.back().b, nullptr);
}

TEST_F(EventTest, AKeepingSensorBeginsOnceAndEndsTwoStepsAfterTheLastContact) {
  PhysicsNode* sensor = owned(addShape(0, kShapeBox, 1, {0, 0, 0}));
  sensor->flags |= kNodeSensor | kNodeKeepsTouches;
  PhysicsNode* ball = owned(addShape(1, kShapeSphere, 0.3f, {0, 0.7f, 0}));
  // Without gravity the ball stays with its bottom at 0.7 - 0.3 = 0.4, inside the sensor's top at
  // 0.5. Contact then depends only on whether the sensor's geom is enabled.
  setGravityMode(ball->body, false);
  int lastTouch = 0, ended = 0;
  for (int i = 1; i <= 8; ++i) {
    enableGeom(sensor->geom, i <= 3);
    if (i <= 3) lastTouch = i;
    step();
    EXPECT_EQ(eventsTo(sensor, 32).size(), 1u) << i;
    EXPECT_EQ(eventsTo(ball, 32).size(), 1u) << i;
    if (!ended && !eventsTo(sensor, 64).empty()) ended = i;
  }
  EXPECT_EQ(eventsTo(sensor, 64).size(), 1u);
  EXPECT_EQ(eventsTo(ball, 64).size(), 1u);
  // The last touch is in step 3, so the end must arrive in step 5 or 6.
  EXPECT_GE(ended, lastTouch + 2);
  EXPECT_LE(ended, lastTouch + 3);
  EXPECT_EQ(ground.touchCount, 0);
  // One start and one end for each of the two nodes make four.
  EXPECT_EQ(host.events.size(), 4u) << "no third event: the ball owns its body";
  const Event begin = eventsTo(sensor, 32)[0];
  EXPECT_EQ(begin.a, sensor);
  EXPECT_EQ(begin.b, ball);
}

TEST_F(EventTest, AOneShotSensorSendsOneTouchPerPassAfterTheCollision) {
  PhysicsNode* sensor = owned(addShape(0, kShapeBox, 1, {0, 0, 0}));
  sensor->flags |= kNodeSensor;
  PhysicsNode* box = owned(addShape(1, kShapeBox, 0.5f, {0.1f, 0.7f, 0}));
  setGravityMode(box->body, false);
  // The handler moves the touching body and takes its geom off the body: both wait
  // for no locked space.
  host.onEvent = [&](uint32_t, NodePairLink& e) {
    EXPECT_EQ(e.nodeA.get(), sensor);
    setPosition(box->body, {5, 5, 5});
    setGeomBody(box->geom, {});
  };
  step();
  // Two boxes face to face can meet at several points, yet the pass sends a single event.
  ASSERT_EQ(host.events.size(), 1u);
  const Event& e = host.events[0];
  EXPECT_EQ(e.mask, 32u);
  EXPECT_EQ(e.target, sensor->owner.target());
  EXPECT_EQ(e.b, box);
  // The first contact's point, in each node's frame, between the box's bottom (0.45)
  // and the sensor's top (0.5).
  EXPECT_NEAR(sensor->localToWorld(&e.pointA).y, 0.475f, 0.03f);
  // The same height in the box's frame is 0.475 - 0.7 = -0.225. It is checked without localToWorld
  // because the handler has since moved the box.
  EXPECT_NEAR(e.pointB.y, -0.225f, 0.03f);
  EXPECT_NEAR(std::fabs(e.normal.y), 1, 1e-5);
  EXPECT_EQ(position(box->body)[0], 5);
  EXPECT_FALSE(geomBody(box->geom));
}

// A ball coming onto a static box at the given speed, no gravity.
class ImpactTest : public EventTest {
protected:
  // Replaces the world, so nodes of an earlier run must be destroyed before the call. The ball
  // starts with its bottom at 0.249 - 0.25 = -0.001, already touching the floor, so its set speed
  // is the closing speed in the first step.
  PhysicsNode* fallAt(float speed) {
    withoutGravity();
    floor = owned(addShape(0, kShapeBox, 2, {0, -1, 0}));
    PhysicsNode* ball = owned(addShape(1, kShapeSphere, 0.25f, {0, 0.249f, 0}));
    setLinearVel(ball->body, {0, -speed, 0});
    return ball;
  }
  PhysicsNode* floor = nullptr;
};

TEST_F(ImpactTest, OnlyContactsClosingFasterThanHalfAMetreASecondReportImpacts) {
  for (const float speed : {0.4f, 0.6f}) {
    SCOPED_TRACE(speed);
    for (PhysicsNode* n : nodes) ground.DestroyNode(n);
    nodes.clear();
    host.events.clear();
    PhysicsNode* ball = fallAt(speed);
    step(3);
    const auto impacts = eventsTo(ball, 1);
    EXPECT_TRUE(eventsTo(floor, 1).empty()) << "the static side's weight is not exceeded";
    if (speed < 0.5f) {
      EXPECT_TRUE(impacts.empty());
      continue;
    }
    // The ball is stepped three times but reports the hit once.
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_GT(impacts[0].strength, ball->contactWeight);
    EXPECT_EQ(impacts[0].a, ball);
    EXPECT_EQ(impacts[0].b, floor);
  }
}

TEST_F(ImpactTest, AnImpactHandlerMayDestroyTheOtherNode) {
  PhysicsNode* ball = fallAt(2);
  host.onEvent = [&](uint32_t mask, NodePairLink& e) {
    // Later events may arrive with the floor already gone; without this check it would be erased
    // and destroyed a second time.
    if (mask != 1 || !e.nodeB.get()) return;
    nodes.erase(std::find(nodes.begin(), nodes.end(), floor));
    ground.DestroyNode(floor);
    // The link empties during the call, so code running after a handler must read the node from it
    // again.
    EXPECT_EQ(e.nodeB.get(), nullptr);
  };
  step(3);
  EXPECT_EQ(eventsTo(ball, 1).size(), 1u);
  // Further steps must run with the floor gone and nothing left pointing at it.
  step(2);
}

TEST_F(EventTest, ATouchHandlerMayDestroyTheOtherNodeAndTheRecordEndsNextStep) {
  PhysicsNode* sensor = owned(addShape(0, kShapeBox, 1, {0, 0, 0}));
  sensor->flags |= kNodeSensor | kNodeKeepsTouches;
  PhysicsNode* ball = owned(addShape(1, kShapeSphere, 0.3f, {0, 0.7f, 0}));
  setGravityMode(ball->body, false);
  host.onEvent = [&](uint32_t mask, NodePairLink& e) {
    // Both sides are sent the start of a touch, so a second call can come after the ball has gone.
    // Erasing it again would pass end() to erase.
    if (mask != 32 || !e.nodeB.get()) return;
    nodes.erase(std::find(nodes.begin(), nodes.end(), ball));
    ground.DestroyNode(ball);
  };
  step();
  // The record outlives the ball until the next step, which drops it and still tells the sensor
  // that the touch ended.
  EXPECT_EQ(ground.touchCount, 1);
  step();
  EXPECT_EQ(ground.touchCount, 0);
  ASSERT_FALSE(eventsTo(sensor, 64).empty());
}

TEST_F(EventTest, ABodyBelowTheKillFloorPutsItsTreeToSleep) {
  RecordingHandler handler;
  // Nothing lies below to catch the ball: it is still awake after one step, and falling for two
  // more takes it low enough to be put to sleep.
  PhysicsNode* ball = addShape(1, kShapeSphere, 0.5f, {0, -99.99f, 0});
  ball->contactHandler = &handler;
  step();
  EXPECT_TRUE(isEnabled(ball->body));
  step(2);
  EXPECT_FALSE(isEnabled(ball->body));
}

TEST(NodePairLinkTest, SetKeepsTheVectorsNotGivenAndClearsTheStrength) {
  PhysicsWorld world;
  PhysicsNode* a = PhysicsNode::createLoose(world, nullptr, Vec3{}, nullptr);
  PhysicsNode* b = PhysicsNode::createLoose(world, nullptr, Vec3{}, nullptr);
  NodePairLink link;
  EXPECT_EQ(link.kind, 4);
  EXPECT_EQ(link.isComplete(), 0);
  const Vec3 p{1, 2, 3}, q{4, 5, 6}, n{0, 1, 0};
  link.set(a, b, &p, &q, &n, 7);
  link.strength = 9;
  link.words[0] = link.words[1] = 3;
  // Null vector pointers keep the earlier vectors, while both nodes and the value are replaced and
  // the strength and words go back to 0. The null second node leaves the pair incomplete.
  link.set(b, nullptr, nullptr, nullptr, nullptr, 8);
  expectNear(link.pointA, p, 0);
  expectNear(link.pointB, q, 0);
  expectNear(link.normal, n, 0);
  EXPECT_EQ(link.value, 8);
  EXPECT_EQ(link.strength, 0);
  EXPECT_EQ(link.words[0] + link.words[1], 0);
  EXPECT_EQ(link.isComplete(), 0);
  EXPECT_EQ(link.hasEnd(b), 1);
  EXPECT_EQ(link.hasEnd(a), 0);
  link.set(a, b, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(link.isComplete(), 1);
  // Destroying b empties just its own end of the link; a stays until detach.
  world.DestroyNode(b);
  EXPECT_EQ(link.isComplete(), 0);
  EXPECT_EQ(link.hasEnd(a), 1);
  EXPECT_EQ(link.detach(), 1);
  EXPECT_EQ(link.hasEnd(a), 0);
  world.DestroyNode(a);
}

using SpringTest = ContactTest;

TEST_F(SpringTest, AnAnchorMergedTwoLevelsDownPullsTheCompoundsBodyAtTheLiftedPoint) {
  PhysicsNode* body = addShape(1, kShapeBox, 0.5f, {0, 10, 0});
  // Builds by hand the state of a merged child: a record with its offset and rotation in the
  // parent's frame, and flags on both nodes. The spring has to climb from leaf through mid to
  // body, the node that has the ODE body.
  auto merged = [&](PhysicsNode* parent, const Vec3& offset, float yaw) {
    PhysicsNode* c = PhysicsNode::createLoose(ground, ground.CreateType(1, kShapeExtents, 1, 1, 1, nullptr), Vec3{},
                                              nullptr);
    c->linkUnder(parent);
    c->merge = std::make_unique<MergeRecord>();
    c->merge->node = c;
    c->merge->offset = offset;
    c->merge->rotation.fromYprValues(yaw, 0, 0);
    c->flags |= kNodeMerged;
    parent->flags |= kNodeCompound;
    return c;
  };
  PhysicsNode* mid = merged(body, {1, 0, 0}, 1.5707963f);
  PhysicsNode* leaf = merged(mid, {0, 0, 1}, 0);
  const Vec3 anchor{0.5f, 0, 0};
  const Mat34& r = mid->merge->rotation;
  const Vec3 inLeaf{anchor.x, anchor.y, anchor.z + 1};
  // The anchor (0.5, 0, 0) becomes (0.5, 0, 1) in mid's frame. Mid's quarter turn then swaps the
  // sizes of x and z, and its offset adds 1 to x.
  const Vec3 lifted{r.m[0][0] * inLeaf.x + r.m[0][1] * inLeaf.y + r.m[0][2] * inLeaf.z + 1,
                    r.m[1][0] * inLeaf.x + r.m[1][1] * inLeaf.y + r.m[1][2] * inLeaf.z,
                    r.m[2][0] * inLeaf.x + r.m[2][1] * inLeaf.y + r.m[2][2] * inLeaf.z};
  // The other end lies 2 along z from the lifted point, so a spring given 10 pulls the body with
  // 10 * 2 = 20 along +z.
  PhysicsNode* other = addShape(1, kShapeBox, 0.5f, {lifted.x, 10 + lifted.y, lifted.z + 2});
  auto* spring = new Spring(leaf, anchor, other, Vec3{}, 10, 0, 0);
  EXPECT_EQ(spring->apply(), 1);
  const Vector f = force(body->body), t = torque(body->body);
  EXPECT_NEAR(f[0], 0, 1e-4);
  EXPECT_NEAR(f[2], 20, 1e-4);
  // torque = lifted x (0, 0, 20)
  EXPECT_NEAR(t[0], lifted.y * 20, 1e-3);
  EXPECT_NEAR(t[1], -lifted.x * 20, 1e-3);
  EXPECT_NEAR(std::fabs(lifted.x - 1) + std::fabs(lifted.z), 1.5f, 1e-4) << "the rotation was applied";
  // A spring destroys itself in detach, so the pointer must not be used after this.
  EXPECT_EQ(spring->detach(), 1);
}

}  // namespace
