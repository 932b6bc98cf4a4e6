/*
 * Exercises the camera kind from creation to destruction, with the physics world, the script
 * machine and the engine singletons running. The fixture binds a small script config, makes
 * cameras from creation texts and sends them text commands as events of kind 0x10. Tests then read
 * the instance fields, the physics body, the render camera or the viewport list. Those about
 * motion run control, drive and the body's step in that order, because the forces depend on what
 * control has just written. World, engine and driving lines outlive a test, so whatever a test
 * changes there is put back by the test itself or by the fixture.
 */
#include "game/camera_kind.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/spline.h"
#include "game/driving_lines.h"
#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/ground_kind.h"
#include "game/kind_table.h"
#include "game/player_kind.h"
#include "game/script_calls.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "net/net_qe_data.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/typed_args.h"
#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "resources/view_nodes.h"
#include "script/natives/config.h"

namespace game::test {
namespace {

using crvn::test::MessageCapture;

// The forces are tuned per step, so tests count steps of the world's own length; the orbit test
// takes 50 of them as one second.
constexpr float kStep = PhysicsWorld::kStepLength;

// The script class from which the camera type takes its defaults. The maximum force is 0.0 on
// purpose, so that the fallback to 1 is exercised, while the other values set in init are positive
// and can be recognised in the assertions.
const char* const kConfig =
    "package java.util;\n"
    "public class Config {\n"
    "  public static float camera_AOV;\n  public static float camera_torque;\n"
    "  public static float camera_force;\n  public static float camera_damping;\n"
    "  public static float camera_perpdamping;\n  public static float camera_ext_clipplane;\n"
    "  public static float camera_max_force;\n  public static int camera_nocollision;\n"
    "  public static int camera_render;\n"
    "  public static void init() {\n"
    "    camera_AOV = 60.0;\n    camera_torque = 0.5;\n    camera_force = 0.5;\n    camera_damping = 0.5;\n"
    "    camera_perpdamping = 0.5;\n    camera_ext_clipplane = 0.5;\n    camera_max_force = 0.0;\n"
    "  }\n"
    "}\n";

// A controller that hands out the address of each axis value through out (info kind
// 67), as a player does.
class AxesKind : public GameType {
public:
  // Answers 1 only for the axis question with an axis from 0 to 11. The caller gets a pointer into
  // axes, not a copy, so the kind must outlive the reading.
  uint32_t getInfo(GameTypeInstance*, int32_t kind, void* out) override {
    auto* address = static_cast<AxisValueAddress*>(out);
    if (kind != kInfoAxisAddress || !address || address->axis < 0 || address->axis >= kPlayerAxisCount) return 0;
    address->value = &axes[address->axis];
    return 1;
  }
  float axes[kPlayerAxisCount] = {};
};

// The fixture with one camera type shared by the cameras of a test. Cameras come from make and are
// listed in nodes_, and the helpers reach their body and render camera through the references that
// the instance holds.
class Camera : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    // The source has to be on disk before the machine is started and asked for the class.
    writeFile("java/util/Config.java", kConfig);
    startMachine();
    script::Class* config = vm->findClass("java.util.Config");
    ASSERT_NE(config, nullptr);
    Config::bind(config);
    // The static fields get their values in init, so it must run before the first camera is made;
    // otherwise the type would find zeros.
    callScriptStatic(config, "init", "()V", 0, kVMArgEnd);
    // Time scale, viewport cameras and blur belong to singletons that other tests alter, so each
    // test starts from known values.
    GameWorld::instance().setTimeWarp(1);
    GfxEngine::instance().clearViewportCameras();
    GfxEngine::instance().motionBlur = {};
    type_ = addType(CreateCameraType("", nullptr));
  }
  void TearDown() override {
    // The objects go while the physics world still exists, since a camera owns a body in it.
    for (GameInstanceNode* node : nodes_) destroyObject(node);
    // The parts that the cameras gave to the world go now, not in a later test.
    GameWorld::instance().flushDeletions();
    // The slots are global: a line left in one would be found by a later test's spline tracking.
    for (int i = 0; i < kDrivingLineCount; ++i) drivingLine(i)->clear();
    Config::bind(nullptr);
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }

  CameraInstance* make(const char* text) {
    // Builds the object by hand in the order creation needs: the type reference first, then a
    // handle to the node, then the instance, which is stored in the part once createInstance
    // returns. The node goes to the end of nodes_, so nodes_.back() is the newest camera until a
    // test pushes something else.
    auto* node = static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT));
    node->part().typeRef.setNode(type_);
    res::ResRef handle;
    handle.setNode(node);
    node->part().instance = kind().createInstance(handle, text);
    nodes_.push_back(node);
    return static_cast<CameraInstance*>(node->part().instance);
  }
  // A game object of no kind at the point: its position is its bounds' centre.
  GameInstanceNode* resting(const Vec3& at) {
    // These nodes are not entered in nodes_, so the loop in TearDown leaves them alone. With no
    // body and no instance, they take the look and move stages through the plain position query.
    auto* node = static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT));
    node->bounds.setBox(at, {0.5f, 0.5f, 0.5f});
    return node;
  }
  camera& kind() { return *static_cast<camera*>(type_->part().gameType); }
  void send(CameraInstance* c, const std::string& text) {
    // The text travels as a pointer in the event argument, and there is no sender. The string has
    // to live only as long as the call.
    kind().handleEvent(c, nullptr, 0x10, reinterpret_cast<intptr_t>(text.c_str()));
  }
  // The target in the world-tree node that holds the camera's body.
  static void sameRegion(res::ResourceNode* target, CameraInstance* c) {
    // While the move distance is positive, simulate releases a look or move target whose region
    // differs from the body's. A test that follows something must therefore share the region
    // first, or the target is gone after one step.
    static_cast<res::BoundedNode*>(target)->worldRef.setNode(
        static_cast<res::BoundedNode*>(c->body.target())->worldRef.target());
  }
  static std::string idOf(res::ResourceNode* node) {
    // Commands name objects by id in hexadecimal. The longest 32-bit id needs 11 characters with
    // prefix and terminator, so 16 are enough.
    char text[16];
    RLFormat(text, "0x%x", node->id());
    return text;
  }
  static res::CameraPart& cameraPart(CameraInstance* c) {
    return static_cast<res::CameraNode*>(c->cameraNode.target())->part();
  }
  // One physics step of the camera alone: its control, its forces, the body stepped,
  // and the world's clock.
  void step(CameraInstance* c, int n = 1) {
    for (int i = 0; i < n; ++i) {
      // control comes first because drive uses the forces it stores. The world's step comes last
      // and moves the clock on, which the look prediction and the orbit angle read.
      kind().control(c, kStep);
      kind().drive(c, kStep);
      PhysicsWorld::instance().StepSingle(kStep, c->bodyNode());
      PhysicsWorld::instance().Step(kStep);
    }
  }
  static bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
  static bool finiteState(PhysicsNode* body) {
    // The node's fields are refreshed from the physics library first; otherwise the check would
    // look at values from before the step.
    body->syncFromBody();
    return finite(body->position) && finite(body->linearVel) && finite(body->angularVel) &&
           finite(body->getForce()) && finite(body->getTorque());
  }

  GameTypeNode* type_ = nullptr;
  // Destroyed in TearDown. A test that destroys one of them itself must also remove it from here.
  std::vector<GameInstanceNode*> nodes_;
};

TEST_F(Camera, RowOneMakesACameraThatReadsItsOptions) {
  EXPECT_EQ(kindTable[1].factory, &CreateCameraType);
  CameraInstance* c = make("1,2,3,0,0,0,0");
  camera& k = kind();
  EXPECT_EQ(k.loaded, 1);
  EXPECT_FLOAT_EQ(k.aov, 60);
  // The config's 0.5 is kept with its sign turned.
  EXPECT_FLOAT_EQ(k.perpDamping, -0.5f);
  EXPECT_FLOAT_EQ(k.maxForce, 1) << "a maximum force that is not positive";
  EXPECT_FLOAT_EQ(k.farPlane, GfxEngine::instance().viewDistance);
  ASSERT_NE(k.bodyType.type, nullptr);
  // A mass of 0.05, so an inverse mass of 20; the two damping terms below are scaled by the same
  // mass.
  EXPECT_FLOAT_EQ(k.bodyType.type->inverseMass, 1 / 0.05f);
  EXPECT_FLOAT_EQ(k.bodyType.type->dampingTerms[0], 0.05f * -0.05f);
  EXPECT_FLOAT_EQ(k.bodyType.type->dampingTerms[1], 0.05f * -0.1f);
  EXPECT_FALSE(k.bodyType.type->flags & kTypeReleaseWithLastNode);

  EXPECT_FLOAT_EQ(c->currentAov, 60);
  EXPECT_FLOAT_EQ(c->nearPlane, 0.5f);
  // Negative because sideDamped adds the velocity across the spring times this value: -0.5 slows a
  // sideways drift, where 0.5 would feed it.
  EXPECT_FLOAT_EQ(c->sideStrength, -0.5f);
  EXPECT_EQ(c->anchor.y, 2);
  PhysicsNode* body = c->bodyNode();
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(ode_ext::alive(body->body));
  EXPECT_FALSE(ode_ext::gravityMode(body->body));
  EXPECT_EQ(body->flags & 0x44022, 0x44022u);
  EXPECT_FALSE(ode_ext::geomEnabled(body->geom)) << "by default the camera does not collide";
  // 21 is 0x1 + 0x4 + 0x10, the same kinds as kCameraEvents.
  EXPECT_EQ(nodes_.back()->part().eventMask & 21u, 21u);
  auto* render = dynamic_cast<res::RenderInstanceNode*>(c->renderInstance.target());
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->part().renderType.target(), c->cameraNode.target());
  // This bone ties the picture to the body. control queues the heading and shake rotation on it,
  // and the motion blur reads its world matrix, so both find nothing to work on without it.
  const res::BoneRecord* bone = render->part().findBone("bone00");
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->attached.target(), c->body.target());
  EXPECT_FLOAT_EQ(cameraPart(c).aov, 60);
  EXPECT_FLOAT_EQ(cameraPart(c).farPlane, 10 * GfxEngine::instance().viewDistance);

  // 0x3F sets the six lowest creation bits. They show up as pitch hold, kept collision, autozoom
  // and kept far plane (0x100 + 0x200 + 0x400 + 0x10000 = 0x10700), with both reset bits clear,
  // and only bits 0 and 1 stay in creationFlags.
  CameraInstance* kept = make("0,0,0,0,0,0,0x3F");
  EXPECT_TRUE(ode_ext::geomEnabled(kept->bodyNode()->geom)) << "creation flag bit 4";
  EXPECT_EQ(kept->flags & 0x11F00, 0x10700u);
  EXPECT_EQ(kept->creationFlags, 3u);
}

TEST_F(Camera, CommandsSetTheirFields) {
  CameraInstance* c = make("0,0,0,0,0,0,0,1,0,0.5,100,60,1.5");
  send(c, "zoom 40 3");
  // An AOV of 0 selects the type's 60, and a negative speed applies it without easing, so the
  // result can be read with no frame in between.
  send(c, "zoom 0 -1");
  EXPECT_FLOAT_EQ(c->currentAov, 60) << "the type's AOV at once";
  EXPECT_FLOAT_EQ(cameraPart(c).aov, 60);
  // The angle is refused but the limits of the same command are still taken. The hold works with
  // the tangent of the angle, which has no finite value at pi/2.
  send(c, "pitch 2 -1 1");
  EXPECT_FALSE(c->flags & kCameraPitchHold) << "2 is not below pi/2";
  EXPECT_FLOAT_EQ(c->pitchLow, -1);
  // Limits left out return to their wide defaults, so the upper one reads 100000 again.
  send(c, "pitch 0.5");
  EXPECT_TRUE(c->flags & kCameraPitchHold);
  EXPECT_FLOAT_EQ(c->pitchHigh, 100000);
  send(c, "fog 0xFF808080 10 200");
  EXPECT_FLOAT_EQ(cameraPart(c).fogEnable, 1);
  EXPECT_FLOAT_EQ(cameraPart(c).fogEnd, 200);
  EXPECT_EQ(cameraPart(c).fogColour, 0xFF808080u);
  send(c, "fog 5");
  EXPECT_FLOAT_EQ(cameraPart(c).fogEnable, 0) << "an integer only";
  // Set by hand so that clearing them can be seen. While they stand, the next stage jumps to its
  // target and skips the smoothing that this command sets.
  c->flags |= kCameraResetLook | kCameraResetMove;
  send(c, "smooth 0.1 0.2 0.3");
  EXPECT_FALSE(c->flags & (kCameraResetLook | kCameraResetMove));
  EXPECT_FLOAT_EQ(c->smoothVelocity, 0.3f);
  // The limits must end up in order, 1 below 2: autozoom scales the AOV when the size ratio is
  // under zoomLow or over zoomHigh.
  send(c, "autozoom 1 0 1 0 0 2 1");
  EXPECT_TRUE(c->flags & kCameraAutozoom);
  EXPECT_FLOAT_EQ(c->zoomLow, 1);
  EXPECT_FLOAT_EQ(c->zoomHigh, 2);
  // Zeros are no usable range, so the limits are the defaults 20 and 90.
  send(c, "aov 0 0");
  EXPECT_FLOAT_EQ(c->aovLow, 20);
  EXPECT_FLOAT_EQ(c->aovHigh, 90);
  // A zero direction cannot be normalised, so straight ahead, (0, 0, -1), is the result.
  send(c, "look 0 0,0,-5 0,0,0 0");
  EXPECT_EQ(c->viewDirection.z, -1);
  EXPECT_EQ(c->viewDirection.x, 0);
  // (3, 0, 4) has length 5 and is stored as the unit vector (0.6, 0, 0.8).
  send(c, "look 0 0,0,-5 3,0,4 2");
  EXPECT_FLOAT_EQ(c->viewDirection.x, 0.6f);
  EXPECT_FLOAT_EQ(c->turnStrength, 2);
  send(c, "torque 1");
  EXPECT_FLOAT_EQ(c->angularDamping, 0.1f);
  // A near plane that is not positive falls back to the type's 0.5. The render camera holds ten
  // times the instance's values, so 50 becomes 500.
  send(c, "nearfar -1 50");
  EXPECT_FLOAT_EQ(cameraPart(c).nearPlane, 5) << "the type's near plane x 10";
  EXPECT_FLOAT_EQ(cameraPart(c).farPlane, 500);
  // The upper case shows that command names match regardless of case.
  send(c, "DIST 1 20 4");
  EXPECT_FLOAT_EQ(c->moveDistance, 4);
  send(c, "simulate 1");
  EXPECT_TRUE(c->flags & kCameraRealTime);
  // There is nothing to compare: an unrecognised command only has to return without harm.
  send(c, "unknown 1 2 3");
}

TEST_F(Camera, RenderAndHideReachTheViewportsAndTheWorldsFog) {
  CameraInstance* c = make("0,0,0,0,0,0,2,1,0,0.5,100,60,1.5");
  // Stored in nodes_ like a camera, so from here on nodes_.back() is the ground object.
  GameInstanceNode* world = addObject(addType(CreateGroundType("", nullptr)));
  nodes_.push_back(world);
  GroundInstance* ground = instanceOf<GroundInstance>(world);
  ASSERT_NE(ground, nullptr);
  ground::command(*ground, "fog 0xFF808080 10.0 200.0");
  ground->fog->fogParams[3] = 4;
  // render takes its fog from the world object that holds the camera, so the camera has to be
  // placed in it first.
  static_cast<res::BoundedNode*>(c->object.target())->worldRef.setNode(world);
  GfxEngine& gfx = GfxEngine::instance();
  // Changed after creation to show that render reads the view distance again: 700 times 10 gives
  // the 7000 below.
  gfx.viewDistance = 700;

  send(c, "render 0");
  EXPECT_EQ(gfx.viewportCameraCount(), 0) << "no viewport";
  EXPECT_FLOAT_EQ(cameraPart(c).farPlane, 7000);
  EXPECT_FLOAT_EQ(cameraPart(c).fogEnable, 1);
  EXPECT_FLOAT_EQ(cameraPart(c).fogEnd, 200);
  EXPECT_EQ(cameraPart(c).fogColour, 0xFF808080u);
  EXPECT_FLOAT_EQ(cameraPart(c).rendererValues[3], 4);
  EXPECT_FLOAT_EQ(cameraPart(c).aspect, 1.5f);

  // Sent twice with the same viewport: the second replaces the first entry, and the camera is
  // counted as a view once.
  send(c, "render 3 0 0 0xFFFFFFF0 5 1 -1");
  send(c, "render 3 0 0 0xFFFFFFF0 5 1 -1");
  ASSERT_EQ(gfx.viewportCameraCount(), 1) << "one state per viewport";
  const GfxEngine::ViewportCamera* held = gfx.viewportCamera(3);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->camera, c->cameraNode.target()->id());
  EXPECT_EQ(held->environmentMap, 1);
  EXPECT_EQ(held->postEffects, GfxEngine::instance().settings().postFX);
  EXPECT_TRUE(held->active);
  EXPECT_EQ(held->priority, 0) << "priority above 0xFFFF0000";
  EXPECT_EQ(held->value, 5);
  EXPECT_EQ(GameWorld::instance().cameraViewCount(), 1) << "the view flag";

  // Strengths above 0 make it visible that hide clears them.
  gfx.motionBlur.strengthA = gfx.motionBlur.strengthB = 0.5f;
  send(c, "hide 3");
  EXPECT_EQ(gfx.viewportCamera(3), nullptr);
  EXPECT_EQ(GameWorld::instance().cameraViewCount(), 0);
  EXPECT_EQ(gfx.motionBlur.strengthA, 0);
  EXPECT_EQ(gfx.motionBlur.strengthB, 0);
  // The engine outlives the test, so the distance goes back to 1000 for the tests that follow.
  gfx.viewDistance = 1000;
}

TEST_F(Camera, AControllingPlayersAxesSteerTheCamera) {
  auto* axes = new AxesKind;
  // Each axis gets its own value, so a swapped index would show in the results. Axis 11 is then
  // raised to 2, beyond what control lets through.
  for (int i = 0; i < kPlayerAxisCount; ++i) axes->axes[i] = 0.01f * float(i);
  axes->axes[11] = 2;
  GameInstanceNode* player = addObject(addType(axes));
  nodes_.push_back(player);
  CameraInstance* c = make("");
  send(c, "activate " + idOf(player));
  EXPECT_EQ(c->controlFlags() & kCameraControlled, kCameraControlled);
  EXPECT_EQ(c->controller.target(), player);
  kind().control(c, kStep);
  // Axis 4 is 0.04, so the sideways force is -0.24. In z, axis 10 dominates: 3 x (-0.12 + 100) =
  // 299.64.
  EXPECT_FLOAT_EQ(c->controlForce.x, 3 * 0.04f * -2);
  EXPECT_FLOAT_EQ(c->controlForce.z, 3 * (0.06f * -2 + 0.1f * 1000));
  EXPECT_FLOAT_EQ(c->controlTorque.y, 0.01f * -20);
  EXPECT_FLOAT_EQ(c->heading.y, 0.08f);
  EXPECT_FLOAT_EQ(c->targetAov, 90) << "60 x 1.5, limited to 90";
  send(c, "deactivate");
  EXPECT_FALSE(c->controlFlags() & kCameraControlled);
  // The stored force is cleared by the next control call, not read back by the command itself;
  // left in place it would go on pushing the camera.
  kind().control(c, kStep);
  EXPECT_EQ(lengthSq(c->controlForce), 0);
}

TEST_F(Camera, SetParentMovesTheRenderInstance) {
  CameraInstance* c = make("");
  res::ResRef parent;
  parent.setNode(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT));
  kind().setParent(c, parent, c->object);
  EXPECT_EQ(c->renderInstance.target()->parent(), parent.target());
}

TEST_F(Camera, ACameraWithoutBodyIgnoresCommands) {
  CameraInstance* c = make("");
  // The body is destroyed and its reference released, so bodyNode finds none. Events are still
  // answered with 1, but they change nothing.
  GameRef::destroy(c->body);
  c->body.release();
  send(c, "dist 1 2 3");
  EXPECT_EQ(c->moveDistance, 0);
  EXPECT_EQ(kind().handleEvent(c, nullptr, 0x1, 0), 1);
  EXPECT_FALSE(c->flags & kCameraCollided);
}

TEST_F(Camera, InfoKinds) {
  CameraInstance* c = make("1,2,3,0,0,0,1");
  res::ResRef out;
  EXPECT_EQ(kind().getInfo(c, 1, &out), c->body.target()->id());
  EXPECT_EQ(out.target(), c->body.target());
  Vec3 p{};
  EXPECT_EQ(kind().getInfo(c, 2, &p), 1u);
  EXPECT_NEAR(p.y, 2, 1e-6);
  // Kinds answered with a plain 1, with no place to write to.
  for (int32_t k : {8, 9, 28, 48}) EXPECT_EQ(kind().getInfo(c, k, nullptr), 1u) << k;
  EXPECT_EQ(kind().getInfo(c, 10, nullptr), 1u);
  EXPECT_EQ(kind().getInfo(c, 34, &out), c->renderInstance.target()->id());
  EXPECT_EQ(out.target(), c->renderInstance.target());
  EXPECT_EQ(kind().getInfo(c, 5, nullptr), 0u);
  struct Case {
    float distance;
    int32_t answer;
  };
  // The answer is the distance times 100, cut towards zero and held within the 32-bit range: 2.345
  // gives 234 and 1e12 gives the largest integer. The exact distance goes out through the pointer.
  for (const Case& k : {Case{2.345f, 234}, Case{-1.5f, -150}, Case{1e12f, 2147483647}, Case{-1e12f, INT32_MIN}}) {
    c->moveDistance = k.distance;
    float distance = 0;
    EXPECT_EQ(int32_t(kind().getInfo(c, 77, &distance)), k.answer) << k.distance;
    EXPECT_EQ(distance, k.distance);
  }
}

TEST_F(Camera, SetStatePutsTheBodyAtRest) {
  CameraInstance* c = make("");
  TypedArgs state;
  // Four triples, of which the first is the position and the third the linear velocity.
  state.build("ffffffffffff", 1.0, 2.0, 3.0, 0.5, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 1.0, 0.0);
  res::ResRef handle;
  handle.setNode(c->object.target());
  kind().setState(handle, &state);
  PhysicsNode* body = c->bodyNode();
  body->syncFromBody();
  EXPECT_NEAR(body->position.z, 3, 1e-6);
  EXPECT_NEAR(body->linearVel.x, 4, 1e-6);
  // The velocity is kept although the body sleeps, so it takes effect only once something wakes
  // the body.
  EXPECT_TRUE(PhysicsNode::isDisabled(body));
  // The smoothed follow point moves along with the body; left behind, it would drag the camera
  // back towards the old place.
  EXPECT_FLOAT_EQ(c->moveBase.y, 2);
}

TEST_F(Camera, TheCreateInfoPacket) {
  CameraInstance* c = make("1,2,3,0,0,0,1");
  res::ResRef handle;
  handle.setNode(c->object.target());
  auto* root = new Net_Node;
  // Binding an object to the network needs a running session, so one is set up around a bare root
  // node.
  NetGame::instance().setSession(root, NetGame::kRunning);
  GameRef::AddNet(handle, nullptr);
  auto* own = dynamic_cast<Net_DynamicNode*>(nodes_.back()->part().netLink.node);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->fieldCount(), 7);
  own->pending = 5;
  GameRef::netMakeCreateInfo(handle);
  ASSERT_EQ(own->outgoing().size(), 1u);
  auto* sent = static_cast<Net_QEData*>(own->outgoing()[0].get());
  ASSERT_GT(sent->length(), 4u);
  const uint8_t* bytes = sent->data();
  // The packet starts with the object's id, lowest byte first, and the creation text follows it.
  const uint32_t id = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
  EXPECT_EQ(id, c->object.target()->id());
  // The text has 25 characters; the length of 26 takes in its terminating zero, which is sent as
  // well.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4), sent->length() - 4),
            std::string("1.0,2.0,3.0,0.0,0.0,0.0,1", 26));
  GameRef::netPack(handle);
  float x = 0;
  std::memcpy(&x, own->fieldPtr(0), sizeof x);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_EQ(GameRef::DelNet(handle), 0);
  EXPECT_EQ(nodes_.back()->part().netLink.node, nullptr);
  // The session lets go of the root before the test releases it, so no pointer to a freed node
  // stays behind.
  NetGame::instance().setSession(nullptr, NetGame::kIdle);
  root->release();
}

// A node bound again keeps its fields: a second binding adds none.
TEST_F(Camera, ANodeBoundTwiceKeepsItsFields) {
  CameraInstance* c = make("");
  res::ResRef handle;
  handle.setNode(c->object.target());
  auto* root = new Net_Node;
  NetGame::instance().setSession(root, NetGame::kRunning);
  auto* given = new Net_DynamicNode;
  for (int i = 0; i < 2; ++i) {
    GameRef::AddNet(handle, given);
    EXPECT_EQ(given->fieldCount(), 6) << "binding " << i;
    GameRef::DelNet(handle);
  }
  given->release();
  NetGame::instance().setSession(nullptr, NetGame::kIdle);
  root->release();
}

// The faults of the force laws: no direction, no time or no limit give no torque and no
// force from their stage, and the body stays finite.
TEST_F(Camera, DegenerateStagesLeaveTheBodyFinite) {
  GameInstanceNode* target = resting({0, 0, 0});
  CameraInstance* c = make("0,0,0,0,0,0,0");
  sameRegion(target, c);
  // Offset 0 puts the look point exactly on the camera at the origin. lookStage then has no
  // direction to normalise and returns before any torque.
  send(c, "look " + idOf(target) + " 0,0,0 0,0,-1 1 0");
  kind().drive(c, kStep);
  EXPECT_EQ(lengthSq(c->bodyNode()->getTorque()), 0) << "look point at the eye: no turn";
  step(c);
  EXPECT_TRUE(finiteState(c->bodyNode())) << "look point at the eye";
  CameraInstance* still = make("5,0,0,0,0,0,0");
  sameRegion(target, still);
  send(still, "look " + idOf(target) + " 0,0,0 0,0,-1 1 0");
  // Near alignment is scaled by 0.1 x dt, which cannot be divided by when dt is 0, so the stage
  // leaves the turn out. The target is a quarter turn off the view, which is why the same call
  // with a real step does turn.
  kind().drive(still, 0);
  EXPECT_EQ(lengthSq(still->bodyNode()->getTorque()), 0) << "no time, no turn";
  kind().drive(still, kStep);
  EXPECT_GT(lengthSq(still->bodyNode()->getTorque()), 0) << "with time it turns";
  EXPECT_TRUE(finiteState(still->bodyNode()));

  CameraInstance* f = make("0,0,0,0,0,0,0");
  send(f, "look " + idOf(target) + " 0,0,0 0,0,-1 1 0");
  send(f, "autozoom 0 1 1 0 1 0 0");
  // With the anchor, the look point and the body all at the origin, every fraction between them is
  // the body's own place. The velocity is cleared too, since a camera without move distance is
  // otherwise dragged.
  f->anchor = {0, 0, 0};
  f->bodyNode()->setLinearVel({0, 0, 0});
  kind().drive(f, kStep);
  EXPECT_EQ(lengthSq(f->bodyNode()->getForce()), 0) << "fixed follow at distance 0";
  EXPECT_TRUE(finiteState(f->bodyNode()));

  f->flags |= kCameraAutozoom;
  f->lookDistance = 5;
  for (float limit : {0.0f, -1.0f}) {
    // Both limits are divisors in autozoom, which skips one that is not positive.
    f->zoomLow = f->zoomHigh = limit;
    f->targetAov = f->currentAov = 60;
    kind().autozoom(*f, {1, 0, 0});
    EXPECT_TRUE(std::isfinite(f->targetAov)) << limit;
  }
  // Without a current AOV autozoom returns before it writes, so the 40 has to survive.
  f->currentAov = 0;
  f->targetAov = 40;
  kind().autozoom(*f, {1, 0, 0});
  EXPECT_EQ(f->targetAov, 40) << "no AOV, no zoom";
}

TEST_F(Camera, MotionBlurFromTheBodysSpeedInTheViewsFrame) {
  CameraInstance* c = make("");
  auto* render = static_cast<res::RenderInstanceNode*>(c->renderInstance.target());
  // The flag in the render instance without which the blur stage does nothing.
  render->part().flags |= 0x10000;
  c->bodyNode()->setLinearVel({0, 0, -100});
  GfxEngine::MotionBlur& blur = GfxEngine::instance().motionBlur;
  kind().drive(c, kStep);
  EXPECT_FLOAT_EQ(blur.strengthB, 0.9f) << "at most 0.9";
  // Unlike the strengths, the direction is not scaled by the AOV: 0.03 x factor x speed.
  EXPECT_FLOAT_EQ(blur.direction[2], 0.03f * GfxEngine::instance().settings().blurFactor * 100);
  c->currentAov = 0;
  kind().drive(c, kStep);
  EXPECT_EQ(blur.strengthA, 0) << "no AOV";
  EXPECT_EQ(blur.strengthB, 0);
}

// Numbers past the float range from a creation text or a command never reach the body.
TEST_F(Camera, ValuesOutOfRangeAreDropped) {
  // Sixty nines are about 1e60, while a float ends near 3.4e38.
  const std::string huge(60, '9');
  {
    MessageCapture capture;
    CameraInstance* c = make((huge + ",1,2,0,0,0,0").c_str());
    EXPECT_EQ(capture.messages.size(), 1u);
    EXPECT_TRUE(finiteState(c->bodyNode()));
    // The text gives y as 1, but one bad number discards the whole pose.
    EXPECT_EQ(c->bodyNode()->position.y, 0) << "the pose is taken as 0";
  }
  CameraInstance* c = make("");
  send(c, "roll " + huge + " 0 1");
  send(c, "force " + huge + " " + huge + " 0 0");
  send(c, "dist 0 " + huge + " " + huge);
  step(c, 3);
  EXPECT_TRUE(finiteState(c->bodyNode()));
}

TEST_F(Camera, FollowingARestingObjectSettlesAtTheMoveDistance) {
  GameInstanceNode* target = resting({0, 0, 0});
  CameraInstance* c = make("0,0,10,0,0,0,0");
  sameRegion(target, c);
  send(c, "move " + idOf(target) + " 0,0,0 5 0,0,0");
  EXPECT_FLOAT_EQ(c->moveDistance, 5);
  // Long enough for the spring to pull the camera from 10 in to 5 and come to rest there.
  step(c, 600);
  EXPECT_NEAR(length(c->bodyNode()->localToWorld(nullptr)), 5, 0.05);
  EXPECT_LT(length(c->bodyNode()->linearVel), 0.05);
}

TEST_F(Camera, AFreeCameraIsSlowedByMinusItsVelocity) {
  CameraInstance* c = make("0,0,0,0,0,0,0");
  c->bodyNode()->setLinearVel({2, 0, -1});
  // drive without a step leaves the force accumulated, where it can be read. Nothing is followed,
  // so only the drag of minus the velocity acts.
  kind().drive(c, kStep);
  const Vec3 f = c->bodyNode()->getForce();
  EXPECT_NEAR(f.x, -2, 1e-5);
  EXPECT_NEAR(f.z, 1, 1e-5);
}

TEST_F(Camera, ThePitchGuardHoldsThePitchUnderItsLimit) {
  // 100 up and 1 ahead is an angle of about 1.56 from the level, so looking straight at the target
  // would break the limit of 1.0. The camera also starts tilted beyond it, so the guard has to
  // bring it back as well.
  GameInstanceNode* target = resting({0, 100, -1});
  CameraInstance* c = make("0,0,0,0,1.5,0,0");
  sameRegion(target, c);
  send(c, "look " + idOf(target) + " 0,0,0 0,0,-1 1 0");
  send(c, "torque 0.000001");
  send(c, "maxpitch 1.0");
  step(c, 100);
  Vec3 angles;
  angles.yprFromMat34(c->bodyNode()->rotation);
  EXPECT_LT(std::fabs(angles.y), 1.05f);
}

TEST_F(Camera, AnOrbitTurnsAroundTheTargetAtItsSpeed) {
  GameInstanceNode* target = resting({0, 0, 0});
  CameraInstance* c = make("0,0,5,0,0,0,0");
  sameRegion(target, c);
  send(c, "move " + idOf(target) + " 0,0,0 5 0,0,0");
  send(c, "force 5 1 -1 0");
  // The distance settles first, then the orbit gets 100 steps to catch up with its moving angle,
  // so that the measurement sees steady turning.
  step(c, 50);
  send(c, "angle 0 1 0.5 -1");
  step(c, 100);
  auto around = [&] {
    const Vec3 p = c->bodyNode()->localToWorld(nullptr);
    return std::atan2(p.x, p.z);
  };
  const float before = around();
  step(c, 50);
  // atan2 jumps by a full turn at the back; the remainder brings the difference into half a turn
  // either way.
  const float turned = std::remainder(around() - before, 2 * 3.14159265f);
  EXPECT_NEAR(std::fabs(turned), 0.5f, 0.1f) << "one second at 0.5 rad/s";
}

TEST_F(Camera, SlowMotionIsMadeUpInOwnSubSteps) {
  physics::test::RecordingHost host;
  PhysicsWorld::setHost(&host);
  CameraInstance* c = make("0,0,0,0,0,0,0");
  GameWorld::instance().setTimeWarp(0.5f);
  // At half speed 0.15 s of the 0.3 s are missing, cut to 0.1 s. Four steps of 0.02 leave 0.02,
  // which is split into two halves of 0.01.
  kind().animate(c, 0.3f);
  float madeUp = 0;
  int steps = 0;
  for (const auto& call : host.calls) {
    if (call.what != "drive") continue;
    madeUp += call.dt;
    ++steps;
  }
  EXPECT_NEAR(madeUp, 0.1f, 1e-6) << "at most 0.1 s, not 0.15 s";
  EXPECT_EQ(steps, 6) << "four steps and two halves";
  host.calls.clear();
  GameWorld::instance().setTimeWarp(1);
  kind().animate(c, 0.3f);
  EXPECT_TRUE(host.calls.empty());
  // The recorder is a local object, so the world must drop it before the test ends.
  PhysicsWorld::setHost(nullptr);
}

TEST_F(Camera, SplineCommandsPlaceTheBodyOnTheLineWithinItsWidth) {
  cSpline line;
  cSplineSegment segment;
  segment.init();
  // A straight line of 100 along -x, three wide on either side, so positions and widths can be
  // worked out by hand.
  ASSERT_TRUE(segment.set({0, 0, 0}, {-100, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, true));
  segment.widthA0 = segment.widthA1 = segment.widthB0 = segment.widthB1 = 3;
  line.appendSegment(segment);
  *drivingLine(0) = line;
  CameraInstance* c = make("-20,0,0,0,0,0,0");
  // 10 ahead of the camera's own place on the line, 5 to the side and 1 up. The side exceeds the
  // width and is cut to 3 - 0.2 = 2.8.
  send(c, "spline 10 5 1 0 0 1");
  EXPECT_TRUE(c->flags & kCameraSpline);
  EXPECT_FLOAT_EQ(c->moveDistance, 0.01f);
  EXPECT_NEAR(c->spline.side, 2.8f, 1e-5) << "the width less 0.2";
  float along = 0, side = 0;
  line.project({-20, 0, 0}, along, side);
  Vec3 expected = line.getPos(along + 10, 2.8f);
  const Vec3 p = c->bodyNode()->localToWorld(nullptr);
  EXPECT_NEAR(p.x, expected.x, 1e-3);
  EXPECT_NEAR(p.y, expected.y + 1, 1e-3);
  EXPECT_NEAR(p.z, expected.z, 1e-3);

  // Now the body itself stands 4 out on the other side, and the side taken from its position is
  // cut to -2.8, keeping its sign.
  c->bodyNode()->setPosition(line.getPos(along + 10, -4));
  send(c, "spline_move 2 1 1");
  EXPECT_NEAR(c->spline.side, -2.8f, 1e-5);
  c->bodyNode()->syncFromBody();
  EXPECT_NEAR(length(c->bodyNode()->linearVel), 2, 1e-4) << "along the line at the spline speed";
}

// A destroyed camera leaves no viewport naming it.
TEST_F(Camera, DestroyingACameraWithdrawsItsViewports) {
  CameraInstance* c = make("");
  send(c, "render 2");
  send(c, "render 4");
  ASSERT_EQ(GfxEngine::instance().viewportCameraCount(), 2);
  destroyObject(nodes_.back());
  // Already destroyed, so TearDown must not meet it again.
  nodes_.pop_back();
  EXPECT_EQ(GfxEngine::instance().viewportCameraCount(), 0);
}

// The range walks the driving-line slots: one past them is clamped, one turned round is dropped.
TEST_F(Camera, SplineRangesStayInTheDrivingLineSlots) {
  struct Case {
    const char* command;
    int32_t first, last;
    size_t warnings;
  } cases[] = {
      {"spline 0 0 0 0 2147483647 1", 0, kDrivingLineCount - 1, 0},
      {"spline 0 0 0 -5 3 1", 0, 3, 0},
      {"spline 0 0 0 6 2 1", 1, 2, 1},
  };
  CameraInstance* c = make("");
  for (const Case& k : cases) {
    // A range that no case produces by clamping, so the turned-round 6 to 2 shows that the old
    // values stay, along with one warning.
    c->spline.first = 1;
    c->spline.last = 2;
    MessageCapture capture;
    send(c, k.command);
    EXPECT_EQ(c->spline.first, k.first) << k.command;
    EXPECT_EQ(c->spline.last, k.last) << k.command;
    EXPECT_EQ(capture.messages.size(), k.warnings) << k.command;
  }
}

}  // namespace
}  // namespace game::test
