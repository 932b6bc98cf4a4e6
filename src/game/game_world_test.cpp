/*
 * Exercises the game world: the frame tick and its sub-steps, the deletion queue, control
 * callbacks, camera views, timers, the overlap search and the reverb zone taken from a sound pack.
 * The tick tests build a world of their own and check it against the drive passes that a physics
 * host records. The later fixtures work on the GameWorld singleton, so what they queue or link has
 * to be undone before the next test. The timer test plays one deterministic scenario twice,
 * through the world's timers and through a plain list walk, and compares the two firing sequences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <random>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "game/object_links.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "sound/sound_system.h"
#include "tools/rpk/manifest.h"
#include "tools/rpk/pack_writer.h"

namespace {

// Global because the host that fills it is a global object; SetUp clears it, and a test with
// several cases must clear it again before each one.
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
    // At scale 1 the seconds passed to frame() and the simulated seconds can be compared directly.
    world.setTimeWarp(1.0f);
  }
  void TearDown() override {
    PhysicsWorld::setHost(nullptr);
    PhysicsWorld::Shutdown();
  }
  // Returns how far the physics clock moved, not the time asked for: the tick reads the frame
  // length from the stats, and the cap, the scale and the debt may all change it.
  float frame(float seconds) {
    float before = PhysicsWorld::instance().simulationTime();
    world.stats().frameTime = seconds;
    world.tick();
    return PhysicsWorld::instance().simulationTime() - before;
  }

  // gtest builds a new fixture for each test, so the time debt of one test never reaches the next.
  GameWorld world;
};

// A frame of 0.05 s runs one full 0.02 step and then halves the remaining 0.03 into 0.015 twice. A
// frame of 0.02 is split as well, into 0.01 twice, while 0.01 stays whole.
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

// With the cap at 0.04 and a tenth repaid, 0.044 s is simulated at either scale. At scale 2 one
// second asks for 2 s and leaves 1.956 owed; the sum expected at scale 4 is exactly 4, so that
// earlier debt no longer counts after the scale changes.
TEST_F(TickTest, FastTimeScalesCapAtFortyMilliseconds) {
  for (float scale : {2.0f, 4.0f}) {
    world.timeWarp(scale);
    float simulated = frame(1.0f);
    EXPECT_NEAR(simulated, 0.044f, 1e-5f) << scale;
    EXPECT_NEAR(world.timeDebt() + simulated, scale, 1e-4f) << scale;
  }
}

// A refused scale leaves the previous 1.0 in force. Zero is a valid scale: the clock stands still
// and no drive pass runs at all, not even one with a zero step.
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

// The negative time must not turn into a negative debt either, as that would shorten later frames.
TEST_F(TickTest, ABackwardClockSimulatesNothing) {
  EXPECT_EQ(frame(-0.5f), 0.0f);
  EXPECT_EQ(world.timeDebt(), 0.0f);
}

// Fixed ticks skip the halving: two of them give two passes of 0.02, where a frame of 0.02 gives
// two of 0.01.
TEST_F(TickTest, FixedTicksTakeWholePhysicsSteps) {
  world.tickFixed(2);
  ASSERT_EQ(gSteps.size(), 2u);
  EXPECT_FLOAT_EQ(gSteps[0], 0.02f);
  EXPECT_FLOAT_EQ(gSteps[1], 0.02f);
}

// The ring keeps the largest value and its index, so a full scan is needed only when the slot
// holding it is overwritten. Index 3 + kSize falls on the slot of index 3, so 0.09 gives way to
// 0.02 and the scan finds 0.05 at index 2.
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
  // The world outlives the test, so links still in its queues are dropped before the base fixture
  // takes down what they refer to.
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
  // The instance is destroyed by hand and its pointer and type reference are cleared, which leaves
  // a bare node for the queue to remove.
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

// The extra addRef stands for a user outside the world. Two flushes show that the entry stays
// queued after a failed attempt instead of being dropped or queued again; once the reference is
// released, the next flush removes the node.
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

// Unregistering answers 1 if the object was in the list and 0 if not. The count and the list are
// checked only after a control pass, because that pass is what clears away the dead link.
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

// With both places taken, the third activation is ignored. Removing the first view moves the
// second to index 0, so an index into the views is not stable across a deactivation.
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

TEST_F(WorldObjectsTest, AViewOnAPhysicsInstanceFollowsItsBody) {
  res::NodeInfo info;
  info.type = res::INSTANCE_PHYSICS;
  info.id = engine.allocId();
  auto* instance = dynamic_cast<PhysicsInstanceNode*>(engine.addNode(info.id, 0, info, nullptr, nullptr));
  ASSERT_NE(instance, nullptr);
  Mat34 turned;
  turned.fromYprValues(1, 0, 0);
  PhysicsNode* body = PhysicsNode::createLoose(PhysicsWorld::instance(), nullptr, Vec3{1, 2, 3}, &turned);
  body->linearVel = {0, -1, 0};
  instance->setPhysicsNode(body);
  res::ResRef view;
  view.setNode(instance);
  world.activateView(view);
  world.updateViews();
  // Stays bound to the world's own view, so the position checked after the second updateViews is
  // the refreshed one.
  const CameraView& v = world.cameraView(0);
  EXPECT_EQ(v.position.z, 3.0f);
  EXPECT_EQ(v.velocity.y, -1.0f);
  EXPECT_EQ(v.orientation.m[0][2], turned.m[0][2]);
  body->position = {4, 5, 6};
  world.updateViews();
  EXPECT_EQ(v.position.x, 4.0f);
  world.deactivateView(view);
}

// Only the first physics instance gets a body. The render instance built on both takes its bounds
// from that one, centre {1, 2, 3} and radius 4, and is counted among the followers of that one
// alone.
TEST_F(WorldObjectsTest, ARenderInstanceOnTwoBodiesAndAViewThatFollowsItsBone) {
  PhysicsInstanceNode* bodies[2] = {};
  Mat34 turned;
  turned.fromYprValues(1, 0, 0);
  for (PhysicsInstanceNode*& instance : bodies) {
    res::NodeInfo info;
    info.type = res::INSTANCE_PHYSICS;
    info.id = engine.allocId();
    instance = dynamic_cast<PhysicsInstanceNode*>(engine.addNode(info.id, 0, info, nullptr, nullptr));
    ASSERT_NE(instance, nullptr);
    res::setLoadedFull(instance);
  }
  PhysicsNode* body = PhysicsNode::createLoose(PhysicsWorld::instance(), nullptr, Vec3{1, 2, 3}, &turned);
  body->linearVel = {0, -1, 0};
  bodies[0]->setPhysicsNode(body);
  bodies[0]->bounds.setCentreExtent({1, 2, 3}, 4);
  // Run before the render instance is created, which copies its bounds from this node.
  bodies[0]->update(nullptr);
  const res::ResourceId ids[] = {bodies[0]->id(), bodies[1]->id()};
  res::ResRef parent, type;
  res::RenderInstanceNode* instance = res::createRenderInstance(parent, type, nullptr, 2, ids);
  ASSERT_NE(instance, nullptr);
  Vec3 centre;
  EXPECT_EQ(instance->bounds.centerRadius(centre), 4.0f);
  EXPECT_EQ(centre.z, 3.0f);
  EXPECT_EQ(bodies[0]->followers.count(), 1u);
  EXPECT_EQ(bodies[1]->followers.count(), 0u);

  res::BoneRecord* bone = instance->part().findBone("bone00");
  ASSERT_NE(bone, nullptr);
  // An identity rotation with a translation of 10 along x in the last row.
  const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  instance->part().queueBoneMatrix(bone, offset);
  res::ResRef view;
  view.setNode(instance);
  world.activateView(view);
  world.updateViews();
  const CameraView& v = world.cameraView(0);
  // The bone's shift of 10 is expected as 1 in the body's space, so bone translations count a
  // tenth of a physics unit. The turned body then carries that point into the world, which is why
  // x and z are both compared.
  const Vec3 along{1, 0, 0};
  const Vec3 expected = body->localToWorld(&along);
  EXPECT_FLOAT_EQ(v.position.x, expected.x);
  EXPECT_FLOAT_EQ(v.position.z, expected.z);
  EXPECT_FLOAT_EQ(v.velocity.y, -1.0f);
  EXPECT_NEAR(v.orientation.m[0][2], turned.m[0][2], 1e-6f);
  EXPECT_NEAR(v.orientation.m[2][0], turned.m[2][0], 1e-6f);
  world.deactivateView(view);
}

}  // namespace

namespace {

// What a walk of the timer list fires: head to tail, each record's successor taken
// before its event, so that a timer added while the walk stands on the last record
// waits for the next walk.
struct ScanTimer {
  float fireTime;
  float period;
  bool oneShot;
  int object;
  int32_t id;
};

// One scenario for both sides of the comparison: 80 calls of 0.02 s cover 1.6 s, longer than the
// latest initial fire time of 0.999 s.
struct TimerScenario {
  // Makes the last id 290, a multiple of 29, so the final record is one of those that add a timer
  // when they fire.
  static constexpr int kTimers = 291;
  static constexpr int kCalls = 80;
  static constexpr float kStep = 0.02f;
  static constexpr int kDiesAtCall = 30;
  // Separates added ids from the initial 0 to 290. Added timers may add further ones only below
  // 10200, which keeps the chain finite.
  static constexpr int32_t kFirstAdded = 10000;

  // Deterministic from the fired timer alone, so both sides add the same timers.
  static bool adds(int32_t id) { return id < kFirstAdded ? id % 29 == 0 : id % 3 == 0 && id < kFirstAdded + 200; }
  // A delay of 0.03 is longer than one step, so that timer waits for a later call; the others are
  // due at the moment they are added.
  static float addedDelay(int32_t id) { return id % 4 == 1 ? 0.03f : 0.0f; }

  std::vector<ScanTimer> initial() const {
    // The fixed seed matters because initial() is called once by the test and once by scanTimers,
    // and both must get the same list.
    std::mt19937 random(23);
    // A period of 0 leaves a repeating timer due at every call, and 0.013 is shorter than the
    // step, so such a timer falls further behind the clock with each call.
    const float periods[] = {0.0f, 0.013f, 0.02f, 0.05f, 0.3f};
    std::vector<ScanTimer> timers;
    for (int32_t i = 0; i < kTimers; ++i) {
      float fire = float(random() % 1000) * 0.001f;
      // NaN never compares greater than the clock, so this timer is due from the first call, and
      // adding a period to it changes nothing.
      if (i == 7) fire = std::numeric_limits<float>::quiet_NaN();
      if (i == kTimers - 1) fire = 0;  // the last record fires at once and adds a timer due at once
      // Braces evaluate from left to right, so the random draws come in a fixed order. The fire
      // time is drawn even for the two records that replace it, which leaves the rest of the
      // sequence unchanged.
      timers.push_back({fire, periods[random() % 5], random() % 3 == 0, int(random() % 2), i});
    }
    return timers;
  }
};

// `times`: the simulation time at each call.
std::vector<std::pair<int, int32_t>> scanTimers(const TimerScenario& s, const std::vector<float>& times) {
  std::list<ScanTimer> list;
  for (const ScanTimer& t : s.initial()) list.push_back(t);
  std::vector<std::pair<int, int32_t>> fired;
  bool dead[2] = {false, false};
  int32_t nextId = TimerScenario::kFirstAdded;
  for (int call = 0; call < TimerScenario::kCalls; ++call) {
    float now = times[size_t(call)];
    // Set before the walk, as the test destroys its object before running the timers of the same
    // call. The dead object's timers are then erased without firing.
    if (call == TimerScenario::kDiesAtCall) dead[1] = true;
    for (auto it = list.begin(); it != list.end();) {
      auto next = std::next(it);
      if (dead[it->object]) {
        list.erase(it);
      } else if (!(it->fireTime > now)) {
        fired.push_back({it->object, it->id});
        if (TimerScenario::adds(it->id)) {
          int32_t id = nextId++;
          list.push_back({now + TimerScenario::addedDelay(id), 0.0f, true, it->object, id});
        }
        if (it->oneShot) list.erase(it);
        else it->fireTime += it->period;
      }
      it = next;
    }
  }
  return fired;
}

// The timers are measured on the physics clock, so a physics world has to exist around each test.
class TimersTest : public game::test::GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
  }
  void TearDown() override {
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  GameWorld& world = GameWorld::instance();
};

TEST_F(TimersTest, TheOrderFiresWhatAWalkOfTheListFiresInTheSameOrder) {
  TimerScenario scenario;
  auto* kind = new RecorderKind;
  GameTypeNode* type = addType(kind);
  GameInstanceNode* objects[2] = {addObject(type), addObject(type)};
  res::ResRef handles[2];
  for (int i = 0; i < 2; ++i) handles[i].setNode(objects[i]);
  auto add = [&](const ScanTimer& t) {
    uint32_t mask = 0x80 | (t.oneShot ? TimerRecord::kOneShot : 0);
    world.addTimer(new TimerRecord(handles[t.object], t.fireTime, t.period, mask, t.id, nullptr));
  };
  for (const ScanTimer& t : scenario.initial()) add(t);
  std::vector<std::pair<int, int32_t>> fired;
  int32_t nextId = TimerScenario::kFirstAdded;
  // Runs inside runTimers, so the timers it adds join the order while it is being worked through.
  // Ids are handed out in firing order, so one misplaced event would also shift the ids after it.
  kind->onEvent = [&] {
    const RecorderKind::Event& e = kind->events.back();
    // Only the first object is looked at, because the second entry is null once that object has
    // been destroyed.
    int object = e.instance == objects[0]->part().instance ? 0 : 1;
    fired.push_back({object, int32_t(e.argument)});
    if (TimerScenario::adds(int32_t(e.argument))) {
      int32_t id = nextId++;
      float now = PhysicsWorld::instance().simulationTime();
      add({now + TimerScenario::addedDelay(id), 0.0f, true, object, id});
    }
  };
  std::vector<float> times;
  for (int call = 0; call < TimerScenario::kCalls; ++call) {
    PhysicsWorld::instance().Step(TimerScenario::kStep);
    // The clock's own float values are handed to the model; multiplying the call number by the
    // step could round differently and move a timer by a call.
    times.push_back(PhysicsWorld::instance().simulationTime());
    if (call == TimerScenario::kDiesAtCall) {
      destroyObject(objects[1]);
      objects[1] = nullptr;
    }
    world.runTimers();
  }
  std::vector<std::pair<int, int32_t>> expected = scanTimers(scenario, times);
  // Keeps the comparison from passing on two short or empty sequences.
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(fired, expected);
  // The counter, the list and the order are separate records of the same timers and have to agree;
  // releasing the list must empty the order too.
  EXPECT_EQ(world.timerCount, int32_t(world.timers.count()));
  EXPECT_EQ(world.timerOrder.pending(), world.timers.count());
  world.timers.release();
  EXPECT_EQ(world.timerOrder.pending(), 0u);
  destroyObject(objects[0]);
}

}  // namespace

namespace {

class WorldSearchTest : public game::test::GameTest {
protected:
  // Makes a bounded game instance centred at x on the axis with extent 1, so a test places its
  // nodes by one number.
  res::ResourceNode* object(res::ResourceNode* parent, float x, uint32_t flags = 0) {
    auto* node = static_cast<res::BoundedNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | flags, parent));
    node->bounds.setCentreExtent({x, 0, 0}, 1.0f);
    return node;
  }
  // A positive answer is the number of nodes stepped over, with the cursor left on the last of
  // them; -1 means the search came back to the root.
  int32_t next() { return GameWorld::instance().findNextOverlapping(cursor, root, volume); }

  res::ResRef cursor, root;
  BoundingVolume volume;
};

// Expected path: a, then past far to group, then member, then past the mesh to everywhere. The
// children of a and far overlap the volume but are never offered, since the search does not go
// below an object or a group that lies outside.
TEST_F(WorldSearchTest, StopsAtOverlappingObjectsWithoutEnteringObjectsOrGroupsOutside) {
  volume.setCentreExtent({0, 0, 0}, 5.0f);
  res::ResourceNode* top = object(nullptr, 0);
  root.setNode(top);
  EXPECT_EQ(next(), 0) << "nothing below the root";
  res::ResourceNode* a = object(top, 1, res::RIF_OBJECT);
  object(a, 2);  // inside an object: never reached
  res::ResourceNode* far = object(top, 100);
  object(far, 2);  // inside a group outside the volume
  res::ResourceNode* group = object(top, 3);
  res::ResourceNode* member = object(group, 4);
  addNode(res::RESOURCE_MESH, 0, group);
  auto* everywhere = static_cast<res::BoundedNode*>(object(top, 100));
  // An unbounded node overlaps any volume, although its centre at 100 lies far outside this one.
  everywhere->bounds.kind = BoundingVolume::Everything;
  object(top, -50);

  EXPECT_EQ(next(), 1);
  EXPECT_EQ(cursor.target(), a);
  EXPECT_EQ(next(), 2) << "past the group outside";
  EXPECT_EQ(cursor.target(), group);
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(cursor.target(), member);
  EXPECT_EQ(next(), 2) << "over the mesh to an unbounded object";
  EXPECT_EQ(cursor.target(), everywhere);
  EXPECT_EQ(next(), -1) << "the last object lies outside: back at the root";
  EXPECT_FALSE(cursor.target());
  EXPECT_EQ(next(), 1) << "a cleared cursor starts again";
  EXPECT_EQ(cursor.target(), a);
}

// None of the 60 children overlaps, yet the first call answers 51 with the cursor on child 50. A
// positive answer can therefore mean that the step limit was reached, and the caller has to go on
// from the cursor.
TEST_F(WorldSearchTest, TakesAtMostFiftyOneStepsACall) {
  volume.setCentreExtent({0, 0, 0}, 1.0f);
  res::ResourceNode* top = object(nullptr, 0);
  root.setNode(top);
  std::vector<res::ResourceNode*> children;
  for (int i = 0; i < 60; ++i) children.push_back(object(top, 10.0f + float(i)));
  EXPECT_EQ(next(), 51);
  EXPECT_EQ(cursor.target(), children[50]);
  EXPECT_EQ(next(), -1);
  EXPECT_FALSE(cursor.target());
}

}  // namespace

namespace {

// Knows a single event, so the sound only loads if the path zones\hall.evt is split into the group
// zones and the name hall.
class ZoneEvents : public EventSystem {
public:
  SoundEvent* loadEvent(const std::string& group, const std::string& name) override {
    return group == "zones" && name == "hall" ? &event : nullptr;
  }
  bool groupCounts(const std::string&, int*, int*) override { return false; }
  void freeEventData(const std::string&) override {}
  SoundEvent event;
};

class SoundZoneTest : public game::test::GameTest {
protected:
  // The sound system would otherwise keep pointers to the events and other members, which die with
  // the fixture.
  void TearDown() override {
    SoundSystem::instance().setEventSystem(nullptr);
    SoundSystem::instance().setReverbZoneEvent(nullptr);
    world.shutdown();
    GameTest::TearDown();
  }
  // Writes a pack with a single sound node, number 26. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
  void writeSoundPack(const char* data) {
    rpk::PackWriter writer;
    std::string error;
    ASSERT_TRUE(rpk::compileManifest(std::string("node 26 type=RESOURCE_SOUND\n") + data, ".", writer, &error))
        << error;
    ASSERT_TRUE(writer.writeFile("sound.rpk", &error)) << error;
  }
  GameWorld& world = GameWorld::instance();
  ZoneEvents events;
  SoundEvent other;
};

TEST_F(SoundZoneTest, TheEventSoundOfTheSoundPackBecomesTheZoneEventAndStaysLoaded) {
  SoundSystem& sound = SoundSystem::instance();
  sound.setEventSystem(&events);
  // A known event is set first, so a null result shows that the update cleared it.
  sound.setReverbZoneEvent(&other);
  world.updateSoundZone();
  EXPECT_EQ(sound.reverbZoneEvent(), nullptr) << "no sound pack: no zone";
  writeSoundPack("> sourcefile zones\\hall.evt\n");
  world.updateSoundZone();
  EXPECT_EQ(sound.reverbZoneEvent(), &events.event);
  res::ResourceNode* node = engine.findNode(engine.findByName("sound.rpk", 26));
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->loaded());
  // The event is swapped by hand to show that later updates leave the zone alone once the pack's
  // event has been found.
  sound.setReverbZoneEvent(&other);
  world.updateSoundZone();
  EXPECT_EQ(sound.reverbZoneEvent(), &other) << "found once: only kept loaded";
}

// The pack exists here but holds a plain wave file, and the update still clears the event set
// before it.
TEST_F(SoundZoneTest, ASoundEffectIsNoZone) {
  SoundSystem::instance().setReverbZoneEvent(&other);
  writeSoundPack("> sourcefile hall.wav\n");
  world.updateSoundZone();
  EXPECT_EQ(SoundSystem::instance().reverbZoneEvent(), nullptr);
}

}  // namespace
