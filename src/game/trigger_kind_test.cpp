/*
 * Runs the trigger kind against a real physics world, game world and script machine. Its fixture
 * makes each trigger by calling createInstance on an object node, then looks at the shape record,
 * the physics node and the ODE geom and body behind the instance. States go in through
 * GameRef::sendState and events through handleEvent or GameWorld::sendEvent, with a script class
 * counting those it hears. The last test joins these parts: a ball drops through a trigger, and a
 * small host passes the physics world's events to the game world.
 */
#include "game/trigger_kind.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "game/ground_kind.h"
#include "game/kind_table.h"
#include "physics/node_pair_link.h"
#include "physics/physics_host.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/typed_args.h"
#include "script/accessors.h"

namespace game::test {
namespace {

using crvn::test::MessageCapture;

// Counts the events its script gets, by kind.
const char* const kCounter =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "public class Counter extends GameRef {\n"
    "  public static int entered;\n"
    "  public static int left;\n"
    "  public void handleEvent(GameRef source, int kind, String text) {\n"
    "    if (kind == 32) entered = entered + 1;\n"
    "    if (kind == 64) left = left + 1;\n"
    "  }\n"
    "}\n";

// The newest trigger's object is nodes_.back(), which the tests use to address it. TearDown
// destroys what is still in nodes_, so a test that destroys an object itself must also take it out
// of the list.
class Trigger : public GameTest {
protected:
  // The script source is on disk before the machine starts, and the physics world is up before any
  // trigger asks it for a shape or a node.
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Counter.java", kCounter);
    startMachine();
    PhysicsWorld::Init();
    type_ = addType(CreateTriggerType("", nullptr));
  }
  // The order matters: objects are destroyed and the pending deletions flushed while the physics
  // world still exists, because each trigger instance holds references to its shape and body
  // there.
  void TearDown() override {
    for (GameInstanceNode* node : nodes_) destroyObject(node);
    GameWorld::instance().flushDeletions();
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  // Wires the object by hand: the type reference is set first, then the instance that
  // createInstance returns is stored in the node, where sendState and destroyObject work on it.
  // With no parent given the trigger stands outside a ground; with one, its body goes into that
  // ground's space.
  TriggerInstance* make(const char* text, const char* scriptClass = nullptr, res::ResourceNode* parent = nullptr) {
    auto* node = addObject(nullptr, scriptClass, ~0u, parent);
    node->part().typeRef.setNode(type_);
    res::ResRef handle;
    handle.setNode(node);
    node->part().instance = kind().createInstance(handle, text);
    nodes_.push_back(node);
    return static_cast<TriggerInstance*>(node->part().instance);
  }
  GameType& kind() { return *type_->part().gameType; }
  static ShapeRecord& shape(TriggerInstance* t) { return *t->shape.type->shape(); }
  static PhysicsNode* body(TriggerInstance* t) {
    return static_cast<PhysicsInstanceNode*>(t->body.target())->physicsNode();
  }
  // Each handle has its own heap allocation, so a reference returned earlier stays valid when the
  // vector grows. The handles last as long as the fixture.
  const res::ResRef& handleTo(res::ResourceNode* node) {
    handles_.push_back(std::make_unique<res::ResRef>());
    handles_.back()->setNode(node);
    return *handles_.back();
  }
  GameInstanceNode* object() { return addObject(addType(new RecorderKind)); }
  // The counters are static fields, so they add up over all objects that use the script class.
  int scriptCount(const char* field) { return script::vm_get_static_int_field(vm->findClass("t.Counter"), field); }

  GameTypeNode* type_ = nullptr;
  std::vector<GameInstanceNode*> nodes_;
  std::vector<std::unique_ptr<res::ResRef>> handles_;
};

TEST_F(Trigger, RowFiveOfTheKindsTableAndASphereOfRadiusTwoAndAHalf) {
  EXPECT_EQ(kindTable[5].factory, &CreateTriggerType);
  TriggerInstance* t = make("1,2,3,0,0,0,sphere,2.5");
  EXPECT_EQ(static_cast<trigger&>(kind()).loadCount, 1);
  EXPECT_EQ(shape(t).kind, kShapeSphere);
  EXPECT_FLOAT_EQ(shape(t).dims[0], 2.5f);
  EXPECT_EQ(t->instanceFlags, TriggerInstance::kSphereFlags);
  // Masking with both bits and expecting one checks two things: the trigger bit is set and the
  // static bit is not.
  EXPECT_EQ(t->shape.type->flags & (kTypeTrigger | kTypeStatic), kTypeTrigger);
  PhysicsNode* root = body(t);
  // The mask is the expected value plus bit 0, so equality also proves that bit 0 is clear.
  EXPECT_EQ(root->flags & 0x15043u, 0x15042u) << "flag 1 cleared";
  ASSERT_TRUE(ode_ext::alive(root->body));
  EXPECT_FALSE(ode_ext::gravityMode(root->body));
  EXPECT_FALSE(ode_ext::autoDisable(root->body).on);
  EXPECT_EQ(ode_ext::categoryBits(root->geom), CollisionGroupTable[3].category);
  EXPECT_EQ(ode_ext::collideBits(root->geom), CollisionGroupTable[3].collide);
  EXPECT_DOUBLE_EQ(ode_ext::sphereRadius(root->geom), 2.5);
  EXPECT_EQ(ode_ext::position(root->body), (ode_ext::Vector{1, 2, 3}));
  EXPECT_EQ(kind().collide(t), &t->body);
  EXPECT_EQ(kind().getInfo(t, 22, nullptr), 1u);
  for (int32_t list : {8, 9, 28}) EXPECT_EQ(kind().getInfo(t, list, nullptr), 0u) << list;
}

TEST_F(Trigger, ShapesAndTheirSizes) {
  // One bad size resets all three: "box,1,2,-1" gives 10, 0, 0 and not 1, 2, 0, with a single
  // warning. The long number is past the float range (about 3.4e38) and warns, while the word nan
  // in the radius's place gives the default without a warning.
  const struct {
    const char* text;
    int32_t kind;
    float dims[3];
    uint32_t flags;
    int warnings;
  } cases[] = {
      {"", kShapeSphere, {10, 0, 0}, TriggerInstance::kSphereFlags, 0},
      {"0,0,0,0,0,0", kShapeSphere, {10, 0, 0}, TriggerInstance::kSphereFlags, 0},
      {"0,0,0,0,0,0,SPHERE,-3", kShapeSphere, {10, 0, 0}, TriggerInstance::kSphereFlags, 1},
      {"0,0,0,0,0,0,sphere,-0.5,nan", kShapeSphere, {10, 0, 0}, TriggerInstance::kSphereFlags, 1},
      {"0,0,0,0,0,0,sphere,nan", kShapeSphere, {10, 0, 0}, TriggerInstance::kSphereFlags, 0},
      {"0,0,0,0,0,0,sphere,1000000000000000000000000000000000000000000000000", kShapeSphere, {10, 0, 0},
       TriggerInstance::kSphereFlags, 1},
      {"0,0,0,0,0,0,box,1,2,-1", kShapeBox, {10, 0, 0}, TriggerInstance::kTriggerFlags, 1},
      {"0,0,0,0,0,0,box,1,2,3", kShapeBox, {1, 2, 3}, TriggerInstance::kTriggerFlags, 0},
      {"0,0,0,0,0,0,rod,1,2,0", kShapeCapsule, {}, TriggerInstance::kTriggerFlags, 0},
  };
  // The capture is new in each round, so the warnings are counted per row. The triggers themselves
  // pile up in nodes_ until TearDown.
  for (const auto& c : cases) {
    MessageCapture capture;
    TriggerInstance* t = make(c.text);
    EXPECT_EQ(shape(t).kind, c.kind) << c.text;
    // The rod row leaves its sizes empty, as only its shape kind, flags and warnings are compared.
    if (c.kind == kShapeSphere || c.kind == kShapeBox) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(shape(t).dims[i], c.dims[i]) << c.text;
      }
    }
    EXPECT_EQ(t->instanceFlags, c.flags) << c.text;
    EXPECT_EQ(int(capture.messages.size()), c.warnings) << c.text;
    if (c.kind != kShapeSphere) {
      EXPECT_FALSE(ode_ext::alive(body(t)->body)) << "no mass, no body: " << c.text;
    }
  }
}

// Any other word names a collision-mesh file, whose absence is fatal.
TEST_F(Trigger, AMeshWordOfAtMostSixtyFourCharacters) {
  // The word is longer than the limit on purpose: of its 100 letters the fatal message may show
  // only the first 64.
  const std::string word(100, 'm');
  const std::string text = "0,0,0,0,0,0," + word + ",1";
  EXPECT_EQ(crvn::test::fatalText([&] { make(text.c_str()); }), "Fatal! Missing mesh file:\r\n " + word.substr(0, 64));
}

TEST_F(Trigger, APoseValueOutOfRangeTakesZero) {
  MessageCapture capture;
  // Only z is beyond the float range, so x and y must keep 1 and 2. Unlike a bad size, a bad pose
  // value does not reset its neighbours.
  TriggerInstance* t = make("1,2,-1000000000000000000000000000000000000000000000000,0,0,0,box,1,1,1");
  EXPECT_EQ(capture.messages.size(), 1u);
  // A box trigger has no ODE body, so its position is read from the geom.
  EXPECT_EQ(ode_ext::geomPose(body(t)->geom).position, (ode_ext::Vector{1, 2, 0}));
}

TEST_F(Trigger, TheBodyStartsAtThePositionPlusTheRotatedOffset) {
  TriggerInstance* t = make("1,0,0,1.5707964,0,0,box,1,1,1,0,0,2");
  // The offset is (0, 0, 2), so turning it gives twice the third column of the rotation matrix,
  // and that is added to the position (1, 0, 0).
  const Vec3 at = body(t)->position;
  Mat34 r;
  r.fromYprValues(1.5707964f, 0, 0);
  EXPECT_NEAR(at.x, 1 + r.m[0][2] * 2, 1e-5);
  EXPECT_NEAR(at.y, r.m[1][2] * 2, 1e-5);
  EXPECT_NEAR(at.z, r.m[2][2] * 2, 1e-5);
  // Without the rotation the node would stand at (1, 0, 2) and this sum would be 0, so the check
  // fails if the offset is added unturned.
  EXPECT_GT(std::fabs(at.x - 1) + std::fabs(at.z - 2), 1.0f) << "the offset turned with the trigger";
}

TEST_F(Trigger, SetStateMovesAndGivesASphereItsRadius) {
  TriggerInstance* box = make("0,0,0,0,0,0,box,1,2,3");
  TypedArgs state;
  // The seventh value, 4, is the radius. The same state is sent to the box, which must ignore it,
  // and then to the sphere.
  state.build("fffffff", 5, 6, 7, 0, 0, 0, 4);
  GameRef::sendState(handleTo(nodes_.back()), &state);
  EXPECT_EQ(ode_ext::geomPose(body(box)->geom).position, (ode_ext::Vector{5, 6, 7}));
  EXPECT_FLOAT_EQ(shape(box).dims[0], 1) << "a box keeps its size";

  TriggerInstance* ball = make("0,0,0,0,0,0,sphere,1");
  // The body gets a velocity first, so that the zero velocity below shows that setting a state
  // stops it.
  ode_ext::setLinearVel(body(ball)->body, {1, 2, 3});
  GameRef::sendState(handleTo(nodes_.back()), &state);
  EXPECT_FLOAT_EQ(shape(ball).dims[0], 4);
  // The bounding radius is the sphere's radius plus a margin of 0.05. The instance node's own
  // bounds and the ODE geom must follow the new size too.
  EXPECT_FLOAT_EQ(shape(ball).boundingRadius, 4.05f);
  Vec3 centre;
  EXPECT_FLOAT_EQ(static_cast<PhysicsInstanceNode*>(ball->body.target())->bounds.centerRadius(centre), 4.05f);
  EXPECT_DOUBLE_EQ(ode_ext::sphereRadius(body(ball)->geom), 4);
  EXPECT_EQ(ode_ext::linearVel(body(ball)->body), (ode_ext::Vector{0, 0, 0}));
  TypedArgs moveOnly;
  moveOnly.build("ffffff", 1, 1, 1, 0, 0, 0);
  GameRef::sendState(handleTo(nodes_.back()), &moveOnly);
  EXPECT_FLOAT_EQ(shape(ball).dims[0], 4) << "no radius: -1";
  // No expectation follows: a null state only has to come back without harm.
  GameRef::sendState(handleTo(nodes_.back()), nullptr);
}

// A script's value out of the float range drops the whole state: the body and the
// sphere stay as they were.
TEST_F(Trigger, AStateOutOfRangeIsIgnored) {
  const float inf = std::numeric_limits<float>::infinity();
  TriggerInstance* ball = make("1,2,3,0,0,0,sphere,1");
  // Each state has one bad value among good ones. If just the bad value were dropped, the first
  // would move the ball to (5, 6, 7) and the second would set its radius to 2, so the checks below
  // catch a half-applied state.
  TypedArgs radius, position;
  radius.build("fffffff", 5.0f, 6.0f, 7.0f, 0.0f, 0.0f, 0.0f, inf);
  position.build("fffffff", std::nanf(""), 6.0f, 7.0f, 0.0f, 0.0f, 0.0f, 2.0f);
  for (TypedArgs* state : {&radius, &position}) {
    MessageCapture capture;
    GameRef::sendState(handleTo(nodes_.back()), state);
    EXPECT_EQ(capture.messages.size(), 1u);
    EXPECT_FLOAT_EQ(shape(ball).dims[0], 1);
    EXPECT_DOUBLE_EQ(ode_ext::sphereRadius(body(ball)->geom), 1);
    EXPECT_EQ(ode_ext::geomPose(body(ball)->geom).position, (ode_ext::Vector{1, 2, 3}));
  }
}

TEST_F(Trigger, TwoEnterOneLeavesAndTheScriptHearsEveryEvent) {
  TriggerInstance* t = make("", "t.Counter");
  GameInstanceNode* node = nodes_.back();
  const res::ResRef& handle = handleTo(node);
  PhysicsNode* a = PhysicsNode::createLoose(PhysicsWorld::instance(), nullptr, Vec3{}, nullptr);
  a->owner.setNode(node);
  NodePairLink pair;
  pair.set(body(t), a, nullptr, nullptr, nullptr, 0);
  // Every event goes in twice, so occupants runs 2, 4, 2. The script hears only the delivered
  // copy, which is why it counts two enters and one leave.
  for (uint32_t kind : {0x20u, 0x20u, 0x40u}) {
    EXPECT_EQ(this->kind().handleEvent(t, nullptr, kind, reinterpret_cast<intptr_t>(&pair)), 0);
    GameWorld::instance().sendEvent(handle, nullptr, kind, reinterpret_cast<intptr_t>(&pair));
  }
  EXPECT_EQ(t->occupants, 2) << "each event counted twice: once directly, once delivered";
  EXPECT_EQ(scriptCount("entered"), 2);
  EXPECT_EQ(scriptCount("left"), 1);
  // The pair is a local linked to both nodes, so it is taken off them before one is destroyed and
  // before it goes out of scope itself.
  pair.detach();
  PhysicsWorld::instance().DestroyNode(a);
}

// The physics world's calls into a ground's world and the game world's events.
class InstanceGroundHost final : public NullPhysicsHost {
public:
  // Answers false when the handle's object has no ground instance; otherwise it hands out that
  // ground's physics, ODE world, space and object id.
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    GroundInstance* g = instanceOf<GroundInstance>(handle.target());
    if (!g) return false;
    out = {g->physics.get(), g->odeWorld, g->odeSpace, handle.target()->id()};
    return true;
  }
  // The pair travels as the integer argument with no sender, the same form in which the test above
  // sends its events.
  void sendEvent(const res::ResRef& target, uint32_t mask, NodePairLink* pair) override {
    GameWorld::instance().sendEvent(target, nullptr, mask, reinterpret_cast<intptr_t>(pair));
  }
};

TEST_F(Trigger, ABallFallingThroughEntersAndLeaves) {
  InstanceGroundHost host;
  // The physics world keeps a pointer to this local host, so the host must be taken off again
  // before the test returns.
  PhysicsWorld::setHost(&host);
  GameTypeNode* groundType = addType(CreateGroundType("", nullptr));
  GameInstanceNode* map = addObject(groundType);
  GroundInstance* g = instanceOf<GroundInstance>(map);
  // Made under the map, the trigger's body is in the map's space and world.
  TriggerInstance* t = make("0,0,0,0,0,0,sphere,1", "t.Counter", map);
  PhysicsNode* sensor = body(t);
  PhysicsType* ballType = PhysicsWorld::instance().CreateType(1, kShapeSphere, 0.25f, 0, 0, nullptr);
  // The ball starts 2 above the trigger's centre. The two touch at 1 + 0.25 = 1.25, so it begins
  // outside and the first count recorded is 0.
  PhysicsNode* ball = PhysicsNode::createLoose(PhysicsWorld::instance(), ballType, Vec3{0, 2, 0}, nullptr);
  ball->buildShape(g->odeSpace, g->odeWorld);
  ball->owner.setNode(object());
  std::vector<int> occupants;
  for (int step = 0; step < 120; ++step) {
    PhysicsWorld::instance().Step(PhysicsWorld::kStepLength);
    // Only changes are recorded, so the list does not depend on how many steps the ball spends
    // inside, and a flicker at the edge would show as extra entries.
    if (occupants.empty() || occupants.back() != t->occupants) occupants.push_back(t->occupants);
  }
  EXPECT_EQ(occupants, (std::vector<int>{0, 1, 0})) << "in once, out once";
  EXPECT_EQ(scriptCount("entered"), 1);
  EXPECT_EQ(scriptCount("left"), 1);
  EXPECT_LT(ode_ext::position(ball->body)[1], -1.5) << "the ball fell through";
  EXPECT_TRUE(ode_ext::isEnabled(sensor->body)) << "the trigger never sleeps";
  EXPECT_EQ(ode_ext::position(sensor->body)[1], 0.0) << "nor falls";
  PhysicsWorld::instance().DestroyNode(ball);
  // The trigger goes before the map because its body lives in the map's space and world. It leaves
  // nodes_ so that TearDown does not destroy it again.
  destroyObject(nodes_.back());
  nodes_.pop_back();
  destroyObject(map);
  PhysicsWorld::setHost(nullptr);
}

}  // namespace
}  // namespace game::test
