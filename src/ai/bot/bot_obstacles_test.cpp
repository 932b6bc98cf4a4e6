/*
 * Sends enter and leave events for loose bodies to the bot and checks the outline records that
 * result: how many circles and edges a shape gives, in which frame they lie, and when a record is
 * made or dropped. A sensor body stands in for the trigger sphere. No trigger object exists in
 * these tests, so the pair's first node is taken for the sensor, and send has to put it there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ai/bot/bot_test_fixture.h"
#include "ai/bot/obstacle_record.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_type.h"

namespace bot::test {
namespace {

class Outlines : public BotTest {
protected:
  void SetUp() override {
    BotTest::SetUp();
    car_ = drivenCar();
    sensor_ = node(1, kShapeSphere, {10, 0, 0}, {0, 0, 0});
  }
  void TearDown() override {
    // The link is detached before its bodies are destroyed, and these go while the physics world
    // is still up.
    pair_.detach();
    for (PhysicsNode* n : nodes_) PhysicsWorld::instance().DestroyNode(n);
    BotTest::TearDown();
  }
  PhysicsNode* node(float mass, int32_t shape, Vec3 size, Vec3 at) {
    PhysicsWorld& world = PhysicsWorld::instance();
    PhysicsNode* n = PhysicsNode::createLoose(world, world.CreateType(mass, shape, size.x, size.y, size.z, nullptr), at,
                                              nullptr);
    nodes_.push_back(n);
    return n;
  }
  void send(uint32_t kind, PhysicsNode* other) {
    const Vec3 zero{0, 0, 0};
    pair_.set(sensor_, other, &zero, &zero, &zero, 0);
    kind_event(kind);
    // Detached after each event, so the link holds no body between two contacts.
    pair_.detach();
  }
  void kind_event(uint32_t kind) { this->kind().handleEvent(bot_, nullptr, kind, reinterpret_cast<intptr_t>(&pair_)); }
  // New records go to the front of the list, so this is the latest one that entered.
  ObstacleRecord* first() { return static_cast<ObstacleRecord*>(bot_->obstacles.first()); }
  static std::vector<const ObstaclePart*> circles(const ObstacleRecord& o) {
    std::vector<const ObstaclePart*> out;
    // The pointers belong to the record and end with it; release the obstacles only after the last
    // use.
    for (const ObstaclePart* p = o.parts.get(); p; p = p->next.get())
      if (!p->isEdge()) out.push_back(p);
    return out;
  }

  GameInstanceNode* car_ = nullptr;
  PhysicsNode* sensor_ = nullptr;
  std::vector<PhysicsNode*> nodes_;
  NodePairLink pair_;
};

TEST_F(Outlines, ShapesGiveTheirCirclesAndEdges) {
  constexpr float kHuge = 1e30f, kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t shape;
    Vec3 size;
    int circles, edges;
    float radius;
  };
  // The sizes are half extents. A box of 1 by 1.2 is covered by one circle of the larger half,
  // 1.2; one of 4 by 1 needs three circles of radius 1 and four edges. A huge length stops at 32
  // circles, and a NaN size or a rod gives a record without parts.
  for (const Case& c : {Case{kShapeSphere, {2, 0, 0}, 1, 0, 2}, Case{kShapeBox, {1, 0.5f, 1.2f}, 1, 0, 1.2f},
                        Case{kShapeBox, {4, 1, 1}, 3, 4, 1}, Case{kShapeBox, {kHuge, 1, 1}, 32, 4, 1},
                        Case{kShapeBox, {kNaN, 1, 1}, 0, 0, 0}, Case{kShapeRodX, {2, 1, 0}, 0, 0, 0}}) {
    send(32, node(1000, c.shape, c.size, {0, 0, 0}));
    ASSERT_NE(first(), nullptr);
    const std::vector<const ObstaclePart*> round = circles(*first());
    EXPECT_EQ(int(round.size()), c.circles) << c.size.x;
    EXPECT_EQ(first()->partCount() - int(round.size()), c.edges) << c.size.x;
    for (const ObstaclePart* p : round) EXPECT_FLOAT_EQ(p->radius, c.radius) << c.size.x;
    bot_->obstacles.release();
  }
}

TEST_F(Outlines, ALongBoxHasEndCirclesAndAMiddleCircleBetween) {
  send(32, node(1000, kShapeBox, {4, 1, 1}, {0, 0, 0}));
  std::vector<float> xs;
  // The end circles sit one radius inside the ends, at 4 - 1 = 3 and at -3. Sorting makes the
  // check independent of the order of the parts.
  for (const ObstaclePart* p : circles(*first())) xs.push_back(p->a.x);
  std::sort(xs.begin(), xs.end());
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_FLOAT_EQ(xs[0], -3);
  EXPECT_NEAR(xs[1], 0, 1e-5f);
  EXPECT_FLOAT_EQ(xs[2], 3);
}

TEST_F(Outlines, AShortWideBoxKeepsItsEdgeAnglesFinite) {
  send(32, node(1000, kShapeBox, {3.6f, 1, 3}, {0, 0, 0}));
  int edges = 0;
  for (const ObstaclePart* p = first()->parts.get(); p; p = p->next.get())
    if (p->isEdge()) {
      ++edges;
      // Half of pi is the largest angle that makes sense here: the steering takes an edge only
      // when seen between this angle and pi minus it.
      EXPECT_FLOAT_EQ(p->angle, 1.5707964f);
      EXPECT_TRUE(std::isfinite(p->b.x) && std::isfinite(p->c.x));
    }
  EXPECT_EQ(edges, 4);
}

TEST_F(Outlines, AnEdgeShorterThanAMillimetreAddsNothing) {
  ObstacleRecord o;
  // From x = 0 to x = 0.0005 is half a millimetre, below the limit. The second edge is 2 long; its
  // direction points towards the first end, and c lies 0.1 beyond that end, at 2.1.
  o.addEdge({0, 0, 0}, 0.1f, 1, {0.0005f, 0, 0}, 1, 1.1f);
  EXPECT_EQ(o.partCount(), 0);
  o.addEdge({2, 0, 0}, 0.1f, 1, {0, 0, 0}, 1, 1.1f);
  ASSERT_EQ(o.partCount(), 1);
  EXPECT_FLOAT_EQ(o.parts->direction.x, 1);
  EXPECT_FLOAT_EQ(o.parts->c.x, 2.1f);
}

TEST_F(Outlines, KindsFromMassAndTheirFrames) {
  struct Case {
    float mass;
    int32_t kind;
    float centreX;
  };
  // A heavy object's outline stays in its own frame; the others are in the world.
  for (const Case& c : {Case{1000, ObstacleRecord::kHeavy, 0}, Case{1, ObstacleRecord::kLight, 5}}) {
    // The body stands at x = 5: the heavy outline keeps its centre at 0, the light one gets it at
    // 5.
    send(32, node(c.mass, kShapeSphere, {1, 0, 0}, {5, 0, 0}));
    EXPECT_EQ(first()->kind, c.kind) << c.mass;
    EXPECT_FLOAT_EQ(first()->parts->a.x, c.centreX) << c.mass;
    bot_->obstacles.release();
  }
}

TEST_F(Outlines, TheOwnCarIsNoObstacle) {
  PhysicsNode* own = node(1000, kShapeSphere, {1, 0, 0}, {0, 0, 0});
  own->owner.setNode(car_);
  send(32, own);
  EXPECT_TRUE(bot_->obstacles.empty());
}

TEST_F(Outlines, AnObjectEnteringTwiceKeepsOneRecordUntilItLeaves) {
  PhysicsNode* box = node(1000, kShapeBox, {1, 1, 1}, {0, 0, 0});
  PhysicsNode* ball = node(1000, kShapeSphere, {1, 0, 0}, {0, 0, 0});
  send(32, box);
  send(32, box);
  send(32, ball);
  EXPECT_EQ(bot_->obstacles.count(), 2u);
  // Both enter events of the box share one record, so a single leave event removes it completely.
  send(64, box);
  ASSERT_EQ(bot_->obstacles.count(), 1u);
  EXPECT_EQ(first()->node.get(), ball);
}

}  // namespace
}  // namespace bot::test
