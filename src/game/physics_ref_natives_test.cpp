/*
 * Runs the physics natives from a small script class and checks the results on the C++ side, in
 * the physics world and its collision geometry. Each test calls a static method of that class
 * through run(), passing node ids and float bit patterns as 32-bit words, and looks up the
 * resulting node by its id. The fixture sets up the physics world with a host whose grounds the
 * tests register themselves. Bodies with mass are made directly in C++, because the script calls
 * make massless ones. The spring tests watch the world's link count to see when a spring joins and
 * leaves it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "game/body_state.h"
#include "game/game_test_fixture.h"
#include "game/object_creation.h"
#include "physics/physics_host.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "physics/spring.h"
#include "script/accessors.h"
#include "script/script_thread.h"

namespace game::test {
namespace {

// The public methods are the entry points for run(); the others build their arguments. The place
// method fixes y at 2 and z at 3, drop discards its spring so that it can be collected, and retune
// passes a null body through ref(0) before it deletes the native part.
const char* const kPhys =
    "package t;\n"
    "import java.lang.Vector3;\n"
    "import java.lang.Ypr;\n"
    "import java.util.resource.PhysicsRef;\n"
    "import java.util.resource.ResourceRef;\n"
    "import java.util.resource.Spring;\n"
    "public class Phys {\n"
    "  static ResourceRef at(int id) { ResourceRef r = new ResourceRef(); r.set(id); return r; }\n"
    "  static PhysicsRef ref(int id) {\n"
    "    if (id == 0) return null;\n"
    "    PhysicsRef p = new PhysicsRef(); p.set(id); return p;\n"
    "  }\n"
    "  static Vector3 v(float x, float y, float z) {\n"
    "    Vector3 a = new Vector3(); a.x = x; a.y = y; a.z = z; return a;\n"
    "  }\n"
    "  public static int box(int parent, float x, float y, float z) {\n"
    "    PhysicsRef p = new PhysicsRef(); p.createBox(at(parent), x, y, z, \"b\"); return p.id();\n"
    "  }\n"
    "  public static int sphere(int parent, float r) {\n"
    "    PhysicsRef p = new PhysicsRef(); p.createSphere(at(parent), r, \"s\"); return p.id();\n"
    "  }\n"
    "  public static int shape(int parent, int id) {\n"
    "    PhysicsRef p = new PhysicsRef(); p.create(at(parent), id, \"r\"); return p.id();\n"
    "  }\n"
    "  public static void place(int id, float x, float yaw) {\n"
    "    Ypr r = new Ypr(); r.y = yaw; ref(id).setMatrix(v(x, 2, 3), r);\n"
    "  }\n"
    "  public static float x(int id) { return ref(id).getPos().x; }\n"
    "  public static float yaw(int id) { return ref(id).getOri().y; }\n"
    "  public static int zeros(int id) {\n"
    "    Vector3 p = ref(id).getPos(); Ypr o = ref(id).getOri();\n"
    "    if (p.x == 0 && p.y == 0 && p.z == 0 && o.y == 0 && o.p == 0 && o.r == 0) return 1;\n"
    "    return 0;\n"
    "  }\n"
    "  public static Spring spring(int a, int b, float rest, float k) {\n"
    "    Spring s = new Spring();\n"
    "    s.setBody1(ref(a), v(0, 0, 0)); s.setBody2(ref(b), null); s.setF(rest, k, 0);\n"
    "    return s;\n"
    "  }\n"
    "  public static void drop(int a, int b) { spring(a, b, 0, 1); }\n"
    "  public static void retune(Spring s) { s.setBody2(ref(0), v(1, 1, 1)); s.setF(1, 2, 3); s.deleteNative(); }\n"
    "}\n";

// The grounds the test registers: a node (a world-tree root) with an ODE world and space.
class GroundHost : public NullPhysicsHost {
public:
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    // The lookup is by the exact node, so an object inside a ground is not found here under its
    // own handle.
    auto found = grounds.find(handle.target());
    if (found == grounds.end()) return false;
    out = found->second;
    return true;
  }
  // The keys are plain pointers that do not keep their nodes alive.
  std::map<const res::ResourceNode*, Ground> grounds;
};

class PhysicsRefNatives : public GameTest {
protected:
  // The script source has to be written, and the physics world and its host set up, before the
  // machine starts.
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Phys.java", kPhys);
    PhysicsWorld::Init();
    PhysicsWorld::setHost(&host);
    startMachine();
  }
  // The host is taken out first, then the physics world shuts down while the spaces and worlds it
  // was given still exist. Spaces go before worlds, and the base fixture goes last.
  void TearDown() override {
    PhysicsWorld::setHost(nullptr);
    PhysicsWorld::Shutdown();
    for (ode_ext::SpaceRef s : spaces) ode_ext::destroySpace(s);
    for (ode_ext::WorldRef w : worlds) ode_ext::destroyWorld(w);
    GameTest::TearDown();
  }

  // The result is the raw 32-bit word: an int, an object reference, or a float that value() turns
  // back.
  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return runStatic(*vm, "t.Phys", method, descriptor, std::move(args));
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }
  static float value(uint32_t w) { return script::vmBitsFloat(w); }
  uint32_t box(res::ResourceNode* parent, float x, float y, float z) {
    return run("box", "(IFFF)I", {parent->id(), bits(x), bits(y), bits(z)});
  }
  // An id that belongs to no physics node gives null, which the tests check before they use the
  // result.
  PhysicsNode* body(uint32_t id) {
    res::ResRef h;
    h.setNode(engine.findNode(id));
    return physicsNodeOf(h);
  }
  // A world-tree root known to the physics host as a ground with a space.
  res::ResourceNode* addGround() {
    res::ResourceNode* node = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT | res::RIF_WORLDTREEROOT);
    res::ResRef self;
    self.setNode(node);
    // The root is made its own world-tree parent, so a search for the ground from it or from an
    // object below ends at this node.
    static_cast<res::BoundedNode*>(node)->setWorldTreeParent(self);
    worlds.push_back(ode_ext::createWorld(ode_ext::groundWorldParams(9.81)));
    spaces.push_back(ode_ext::createPlainSpace({}));
    // The ODE world comes before the space in this initialiser; both are also kept in the
    // fixture's lists so that TearDown can destroy them.
    host.grounds[node] = {&PhysicsWorld::instance(), worlds.back(), spaces.back(), 0};
    return node;
  }
  // A body with mass in a physics instance under the parent (no world: it stays put).
  uint32_t massive(res::ResourceNode* parent, const Vec3& at) {
    // The mass of 1 is what separates this from the script's createBox. The half extents of 0.5
    // make a unit cube.
    PhysicsType* type = PhysicsWorld::instance().CreateType(1, kShapeBox, 0.5f, 0.5f, 0.5f, nullptr);
    res::ResRef handle, owner;
    owner.setNode(parent);
    PhysicsNode* node = PhysicsRef::create(handle, owner, type, at, Mat34::identity(), "m", 0, 0);
    // Without an ODE world nothing simulates the body, so the forces and positions that a test
    // reads come from its own calls.
    node->buildShape({}, {});
    return handle.target()->id();
  }
  size_t reported(const std::string& text) const {
    size_t n = 0;
    // A message counts once however often the text occurs in it.
    for (const auto& m : capture.messages) n += m.text.find(text) != std::string::npos;
    return n;
  }
  void collect() {
    // Raising the allocation count to the threshold makes the collector due. The do loop takes one
    // step before it looks at the state, because an idle collector is already at 0. Script threads
    // get a turn after each cycle, and the second cycle picks up what the first one left.
    for (int cycle = 0; cycle < 2; ++cycle) {
      vm->allocCount = vm->gcThreshold;
      do vm->gcStep();
      while (vm->gcState != 0);
      vm->runThreads(0, -10);
    }
  }

  // As a member the host outlives the test body, and TearDown detaches it from the physics world
  // before it is destroyed.
  GroundHost host;
  std::vector<ode_ext::WorldRef> worlds;
  std::vector<ode_ext::SpaceRef> spaces;
  crvn::test::MessageCapture capture;
};

// Having no mass shows as a live geom without a live body. The bounding box lists minimum and
// maximum per axis, so the sizes 2, 4, 6 must give -1 to 1, -2 to 2 and -3 to 3; passing full
// sizes as half extents would double them.
TEST_F(PhysicsRefNatives, ABoxIsMasslessAtTheOriginWithItsFullSizesInCollisionGroupTwo) {
  res::ResourceNode* parent = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  const uint32_t id = box(parent, 2, 4, 6);
  PhysicsNode* node = body(id);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(engine.findNode(id)->parent(), parent);
  EXPECT_EQ(ode_ext::geomClass(node->geom), ode_ext::kBoxClass);
  EXPECT_FALSE(ode_ext::alive(node->anyBody()));
  const std::array<double, 6> aabb = ode_ext::geomAabb(node->geom);
  const std::array<double, 6> expected = {-1, 1, -2, 2, -3, 3};
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(aabb[i], expected[i], 1e-9) << i;
  EXPECT_EQ(ode_ext::categoryBits(node->geom), CollisionGroupTable[2].category);
  EXPECT_EQ(ode_ext::collideBits(node->geom), CollisionGroupTable[2].collide);
  EXPECT_TRUE(node->type.type->flags & kTypeReleaseWithLastNode);
  EXPECT_FALSE(ode_ext::alive(ode_ext::geomSpace(node->geom))) << "outside any ground nothing can hit it";
}

TEST_F(PhysicsRefNatives, UnderAGroundTheGeomJoinsTheGroundsSpace) {
  res::ResourceNode* ground = addGround();
  res::ResourceNode* inside = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT, ground);
  // The ground itself and an object inside it must lead to the same space, which covers both the
  // direct lookup and the one through the world tree.
  for (res::ResourceNode* parent : {ground, inside}) {
    PhysicsNode* node = body(run("sphere", "(IF)I", {parent->id(), bits(0.5f)}));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ode_ext::geomClass(node->geom), ode_ext::kSphereClass);
    EXPECT_EQ(ode_ext::geomSpace(node->geom), spaces.back());
  }
}

TEST_F(PhysicsRefNatives, SizesThePhysicsLibraryWouldAbortOnAreRefused) {
  res::ResourceNode* parent = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  // The type count is taken up front to show that refused calls make no type, not merely no node.
  const int32_t types = PhysicsWorld::instance().typeCount;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(box(parent, -1, 1, 1), 0u);
  EXPECT_EQ(box(parent, 1, 0, 1), 0u);
  EXPECT_EQ(box(parent, 1, 1, nan), 0u);
  EXPECT_EQ(box(parent, 1, 1, std::numeric_limits<float>::infinity()), 0u);
  EXPECT_EQ(run("sphere", "(IF)I", {parent->id(), bits(-2)}), 0u);
  EXPECT_EQ(run("shape", "(II)I", {parent->id(), addNode(res::RESOURCE_TEXTURE)->id()}), 0u) << "no shape resource";
  // Four box calls fail, each through a different kind of bad value: negative, zero, NaN and
  // infinite. The failed shape call adds to neither count.
  EXPECT_EQ(reported("no box made"), 4u);
  EXPECT_EQ(reported("no sphere made"), 1u);
  EXPECT_EQ(PhysicsWorld::instance().typeCount, types);
  EXPECT_EQ(parent->firstChild(), nullptr);
}

TEST_F(PhysicsRefNatives, SetMatrixMovesTheBodyAndRefusesValuesThatAreNotFinite) {
  res::ResourceNode* parent = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  const uint32_t id = box(parent, 1, 1, 1);
  run("place", "(IFF)V", {id, bits(5), bits(0.5f)});
  EXPECT_FLOAT_EQ(value(run("x", "(I)F", {id})), 5);
  EXPECT_NEAR(value(run("yaw", "(I)F", {id})), 0.5f, 1e-6);
  // The geom is checked next to the script's answer, since moving the node without its collision
  // geometry would go unnoticed in getPos.
  EXPECT_NEAR(ode_ext::geomPose(body(id)->geom).position[0], 5, 1e-6);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    run("place", "(IFF)V", {id, bits(bad), bits(0)});
    // Here the position is fine and the angle is bad. If the position were applied before the
    // check, x would become 1 and the expectation of 5 below would fail.
    run("place", "(IFF)V", {id, bits(1), bits(bad)});
  }
  // Two bad values, each tried once as a position and once as an angle, give four reports.
  EXPECT_EQ(reported("not finite"), 4u);
  EXPECT_FLOAT_EQ(value(run("x", "(I)F", {id})), 5);
  EXPECT_NEAR(value(run("yaw", "(I)F", {id})), 0.5f, 1e-6);
}

// The handle holds a live node that is not a physics instance. Reads must still give the script
// real objects with zeros, and the move must end quietly at the missing body.
TEST_F(PhysicsRefNatives, AHandleToAnotherNodeTypeReadsZerosAndMovesNothing) {
  res::ResourceNode* texture = addNode(res::RESOURCE_TEXTURE);
  EXPECT_EQ(run("zeros", "(I)I", {texture->id()}), 1u);
  run("place", "(IFF)V", {texture->id(), bits(5), bits(0.5f)});
  EXPECT_EQ(reported("not finite"), 0u);
}

TEST_F(PhysicsRefNatives, SetPoseTeleportsOnceAndQueuesTheOwnerOnce) {
  GameInstanceNode* owner = addObject(addType(new RecorderKind));
  res::ResRef handle;
  handle.setNode(engine.findNode(massive(owner, {0, 0, 0})));
  Mat34 turn;
  turn.fromYprValues(0.25f, 0, 0);
  // The result is 1 when the pose changed and 0 when the body was already there, so the repeated
  // call must neither move the body nor queue the owner again.
  EXPECT_EQ(PhysicsRef::setPose(handle, {1, 2, 3}, turn), 1);
  EXPECT_EQ(PhysicsRef::setPose(handle, {1, 2, 3}, turn), 0);
  PhysicsNode* node = physicsNodeOf(handle);
  EXPECT_NEAR(ode_ext::position(node->body)[1], 2, 1e-6);
  EXPECT_LT(node->rotation.distanceSq(turn), 1e-10f);
  int queued = 0;
  for (IntrusiveListNode* at = PhysicsWorld::instance().moved.first(); at; at = PhysicsWorld::instance().moved.next(at))
    ++queued;
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(PhysicsRef::setPose(res::ResRef(), {1, 2, 3}, turn), 0) << "an empty handle";
  // The queue is flushed while the owner that it refers to still exists.
  PhysicsWorld::instance().FlushMoved();
  destroyObject(owner);
}

TEST_F(PhysicsRefNatives, ASpringPullsOnlyOnceBothBodiesAreGiven) {
  res::ResourceNode* parent = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  const uint32_t a = massive(parent, {0, 0, 0}), b = massive(parent, {0, 2, 0});
  PhysicsWorld& world = PhysicsWorld::instance();
  const int32_t links = world.linkCount;
  // A body id of 0 becomes a null reference in the script, so setBody2 leaves the second end
  // empty.
  const script::Ref lone = run("spring", "(IIFF)Ljava.util.resource.Spring;", {a, 0, bits(0), bits(5)});
  // The root keeps the spring object from being collected while the test still counts its link.
  vm->addRoot(lone);
  EXPECT_EQ(world.linkCount, links + 1);
  world.applyLinks();
  EXPECT_EQ(ode_ext::force(body(a)->body)[1], 0) << "only body A";
  EXPECT_EQ(world.linkCount, links + 1) << "kept for its second body";

  const script::Ref pair = run("spring", "(IIFF)Ljava.util.resource.Spring;", {a, b, bits(0), bits(5)});
  vm->addRoot(pair);
  world.applyLinks();
  // With stiffness 5, rest length 0 and bodies 2 apart, the pull is 5 * 2 = 10 on A towards B, and
  // -10 on B. The lone spring is applied in the same call and must add nothing.
  EXPECT_NEAR(ode_ext::force(body(a)->body)[1], 10, 1e-5) << "a zero rest length: k times the distance";
  EXPECT_NEAR(ode_ext::force(body(b)->body)[1], -10, 1e-5);
}

TEST_F(PhysicsRefNatives, ACollectedSpringLeavesThePhysicsWorld) {
  res::ResourceNode* parent = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  const uint32_t a = massive(parent, {0, 0, 0}), b = massive(parent, {0, 2, 0});
  const int32_t links = PhysicsWorld::instance().linkCount;
  // No root is added and the script drops its reference, so the next collection finds the spring
  // object unreachable.
  run("drop", "(II)V", {a, b});
  EXPECT_EQ(PhysicsWorld::instance().linkCount, links + 1);
  collect();
  EXPECT_EQ(PhysicsWorld::instance().linkCount, links);
}

TEST_F(PhysicsRefNatives, ASpringKeptPastItsWorldsClearDoesNothing) {
  res::ResourceNode* parent = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  const uint32_t a = massive(parent, {0, 0, 0});
  const script::Ref kept = run("spring", "(IIFF)Ljava.util.resource.Spring;", {a, 0, bits(0), bits(5)});
  vm->addRoot(kept);
  PhysicsWorld::instance().clear();
  EXPECT_EQ(PhysicsWorld::instance().linkCount, 0);
  // The script object outlived its spring. The setters must find the link empty and do nothing,
  // while deleteNative must still free the holder and clear the slot, which the last check reads.
  run("retune", "(Ljava.util.resource.Spring;)V", {kept});
  EXPECT_EQ(vm->getNative(kept, script::kNativeSpring), nullptr);
}

}  // namespace
}  // namespace game::test
