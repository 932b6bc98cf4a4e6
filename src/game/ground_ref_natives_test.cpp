/*
 * Exercises the map natives from the script side: the tests call static methods of a small Java
 * class, which wraps a node id in a GroundRef and calls natives on it, and then look at the C++
 * records behind. SetUp writes that class and a pack with one ground and one wall object, starts
 * the machine, and locks the map as the root of its own world tree. Where the small map lacks
 * something, a test fills the ground's counters, references or collision space directly. Error
 * texts are counted in the captured messages. The occlusion and space probes of GroundRef are
 * covered here as well.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/ground_kind.h"
#include "game/ground_ref.h"
#include "game/object_creation.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "physics/ode_ext.h"
#include "render/scene/effect.h"
#include "render/scene/render_type.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resource_pack.h"
#include "script/accessors.h"
#include "script/script_thread.h"
#include "tools/rpk/game_data.h"

namespace game::test {
namespace {

// An id of 0 has a meaning in both helpers: at(0) deletes the native side of the new GroundRef,
// giving a receiver without a handle, and ref(0) gives null, so that nothing is ignored. The
// descriptors that the tests pass to run must match these signatures.
const char* const kMap =
    "package t;\n"
    "import java.lang.Vector3;\n"
    "import java.lang.Ypr;\n"
    "import java.util.resource.GroundRef;\n"
    "import java.util.resource.ResourceRef;\n"
    "public class Map {\n"
    "  static GroundRef at(int id) {\n"
    "    GroundRef g = new GroundRef(); if (id != 0) g.set(id); else g.deleteNative(); return g;\n"
    "  }\n"
    "  static Vector3 v(float x, float y, float z) {\n"
    "    Vector3 a = new Vector3(); a.x = x; a.y = y; a.z = z; return a;\n"
    "  }\n"
    "  public static void load(int id) { at(id).load(); }\n"
    "  public static void reset(int id) { at(id).reset(); }\n"
    "  public static int renderType(int id) { return at(id).getRenderType(); }\n"
    "  public static void flush(int id) { at(id).flushSubtrees(); }\n"
    "  public static float percent(int id) { return at(id).getLoadPercent(); }\n"
    "  public static void fully(int id, int v) { at(id).setFullyLoaded(v); }\n"
    "  public static int scm(int id) { return at(id).loadSCM(\"missing.scm\"); }\n"
    "  public static void water(int id, float h, float d, float c) { at(id).setWater(h, d, c); }\n"
    "  public static void waterNulls(int id) {\n"
    "    at(id).setWater(null, v(0, 1, 0), 1000, 1); at(id).addWaterLimit(v(0, 0, 0), null);\n"
    "  }\n"
    "  public static void limit(int id) { at(id).addWaterLimit(v(1, 2, 3), v(1, 0, 0)); }\n"
    "  public static void fog(int id) { at(id).setFog(0xFF808080, 10, 200, 0, 0.5f, 0, 0); }\n"
    "  static ResourceRef ref(int id) { if (id == 0) return null; ResourceRef r = new ResourceRef(); r.set(id); return r; }\n"
    "  public static float factor(int id, float a, float b, int ignore) {\n"
    "    return at(id).occlusionFactor(v(a, 1, 0), v(b, 1, 0), ref(ignore));\n"
    "  }\n"
    "  public static int occluded(int id, float a, float b) { return at(id).isOccluded(v(a, 1, 0), v(b, 1, 0)); }\n"
    "  public static int space(int id, float x, float hx) {\n"
    "    return at(id).checkSpace(v(x, 1, 0), v(hx, 1, 1), new Ypr(), null);\n"
    "  }\n"
    "  public static int probeNulls(int id) {\n"
    "    GroundRef g = at(id); Vector3 a = v(0, 1, 0);\n"
    "    if (g.isOccluded(null, a) != 0 || g.isOccluded(a, null, null) != 0) return 1;\n"
    "    if (g.occlusionFactor(null, a) != -1 || g.occlusionFactor(a, null, null) != -1) return 2;\n"
    "    if (g.checkSpace(a, null, new Ypr(), null) != 0 || g.checkSpace(a, a, null, null) != 0) return 3;\n"
    "    return 0;\n"
    "  }\n"
    "}\n";

class GroundRefNatives : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    // Both files have to exist before the machine starts and the engine looks up the map.
    writeFile("t/Map.java", kMap);
    writeMap();
    startMachine();
    // The 2 is the node's id inside the pack. The id that scripts need is the engine's own, which
    // id() reads from the node.
    map = static_cast<GameInstanceNode*>(engine.findNode(engine.findByName("map.rpk", 2)));
    ASSERT_NE(map, nullptr);
    // The lock waits until the map is loaded; the ground record is asked for only after that.
    ASSERT_EQ(map->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    ground = instanceOf<GroundInstance>(map);
    ASSERT_NE(ground, nullptr);
    // A map in the world is the root of its world tree.
    res::ResRef self;
    // The map becomes its own world tree parent, which is where setFog's search for the root ends.
    // Without the root flag, load and reset would report a non-root.
    self.setNode(map);
    map->setFlags(res::RIF_WORLDTREEROOT);
    map->setWorldTreeParent(self);
  }
  void TearDown() override {
    // The reverse of SetUp: the engine, whose map holds a physics world and shapes, shuts down
    // before PhysicsWorld does.
    engine.shutdown();
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }

  // "map.rpk": the ground type 0x35 and the ground object 2 with an object 3 in it.
  static void writeMap() {
    rpk::PackWriter writer;
    rpk::Node type;
    type.id = kGroundTypeId;
    type.type = res::RESTYPE_GAME;
    type.data = rpk::GameTypeData().line("native ground").bytes;
    writer.addNode(type);
    rpk::GameObjectData own;
    // The gametype setting refers to the type node above by its id, so the two have to agree.
    own.settings({"gametype 0x35"});
    rpk::Node node = gameObject(2, own.bytes);
    // Object 3 is a wall of triangles in the plane x = 30.
    const std::vector<float> wall = {30, -5, -5, 30, -5, 5, 30, 5, 5, 30, 5, -5};
    // Two triangles share the diagonal from corner 0 to corner 2 and make a square of 10 by 10,
    // reaching from -5 to 5 in y and z.
    const std::vector<rpk::CollisionTriangle> triangles = {{0, {0, 1, 2}}, {0, {0, 2, 3}}};
    node.embedded = {gameObject(3, rpk::GameObjectData().collisionMesh("PHY2", triangles, wall).bytes)};
    writer.addNode(node);
    std::vector<uint8_t> bytes;
    std::string error;
    // The ASSERT macros need a function that returns void, so writeMap cannot answer a status.
    ASSERT_TRUE(writer.build(bytes, &error)) << error;
    ASSERT_EQ(RLSaveFile("map.rpk", bytes.data(), int(bytes.size())), int(bytes.size()));
  }

  // Arguments travel as 32-bit words: ids and ints as they are, floats through bits().
  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return runStatic(*vm, "t.Map", method, descriptor, std::move(args));
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }
  static float value(uint32_t w) { return script::vmBitsFloat(w); }
  uint32_t id() const { return map->id(); }
  // Counts the messages since the fixture was made, so the numbers add up within one test and have
  // to be compared with running totals.
  size_t reported(const std::string& part) const {
    size_t n = 0;
    for (const auto& m : capture.messages) n += m.text.find(part) != std::string::npos;
    return n;
  }

  // A box in the ground's space, centred on the probes' line y = 1 at x, 1 long in x.
  ode_ext::GeomRef wall(float x) {
    // At x = 10 the box reaches from 9.5 to 10.5, and in y from 0 to 2, so a probe along y = 1, z
    // = 0 meets it in the middle.
    ode_ext::GeomRef g = ode_ext::createBox(ground->odeSpace, 1, 2, 2);
    ode_ext::Pose pose;
    pose.position = {x, 1, 0};
    ode_ext::setGeomPose(g, pose);
    return g;
  }
  // A physics instance with a box under the object, in the ground's space.
  PhysicsNode* body(res::ResourceNode* parent, float x) {
    // The 0.5 works as a half length: a body at x = 5 is met at 4.5.
    PhysicsType* type = PhysicsWorld::instance().CreateType(0, kShapeBox, 0.5f, 1, 1, nullptr);
    res::ResRef handle, owner;
    owner.setNode(parent);
    PhysicsNode* node = PhysicsRef::create(handle, owner, type, {x, 1, 0}, Mat34::identity(), "b", 0, 0);
    // The same space that wall() uses, so the probes find both sorts of box.
    node->buildShape(ground->odeSpace, {});
    return node;
  }
  // Answers the share of the way from a to b at which the first obstacle is met, or -1 when there
  // is none.
  float factor(float a, float b, uint32_t ignore = 0) {
    return value(run("factor", "(IFFI)F", {id(), bits(a), bits(b), ignore}));
  }

  // Neither pointer is owned by the fixture; both hold from SetUp until the engine shuts down in
  // TearDown.
  GameInstanceNode* map = nullptr;
  GroundInstance* ground = nullptr;
  crvn::test::MessageCapture capture;
};

TEST_F(GroundRefNatives, TheGroundRecordIsFoundFromInsideTheMap) {
  res::ResRef handle;
  handle.setNode(map);
  EXPECT_EQ(groundObject(handle), ground);
  res::ResRef none;
  EXPECT_EQ(groundObject(none), nullptr);
}

TEST_F(GroundRefNatives, WaterNeedsPositiveCoefficients) {
  PhysicsWorld& water = *ground->physics;
  // A density of 0 is finite but not positive, so the water stays off.
  run("water", "(IFFF)V", {id(), bits(5), bits(0), bits(1)});
  EXPECT_EQ(water.waterEnabled, 0);
  run("water", "(IFFF)V", {id(), bits(5), bits(1000), bits(1)});
  EXPECT_EQ(water.waterEnabled, 1);
  EXPECT_FLOAT_EQ(water.waterPoint.y, 5);
  EXPECT_FLOAT_EQ(water.waterNormal.y, 1);
  EXPECT_FLOAT_EQ(water.waterFirst, 1000);
  run("limit", "(I)V", {id()});
  EXPECT_EQ(water.waterLimits.size(), 1u);
  // Nulls are reported and change nothing: the water stays on and the one limit stays the only
  // one.
  run("waterNulls", "(I)V", {id()});
  EXPECT_EQ(water.waterEnabled, 1);
  EXPECT_EQ(water.waterLimits.size(), 1u);
  EXPECT_EQ(reported("GroundRef.setWater: a null or not finite argument (.\\Game\\Natives@"), 1u);
  EXPECT_EQ(reported("GroundRef.addWaterLimit: a null or not finite argument (.\\Game\\Natives@"), 1u);
  // The height is the NaN here. Both coefficients are good, so it is the point check that switches
  // the water off.
  run("water", "(IFFF)V", {id(), bits(std::numeric_limits<float>::quiet_NaN()), bits(1000), bits(1)});
  EXPECT_EQ(water.waterEnabled, 0) << "no NaN reaches the buoyancy";
}

TEST_F(GroundRefNatives, TheLoadShareCountsParts) {
  ground->totalParts = 10;
  ground->loadedParts = 4;
  EXPECT_FLOAT_EQ(value(run("percent", "(I)F", {id()})), 0.4f);
  // With both counters at 0 a plain division would give NaN.
  ground->totalParts = ground->loadedParts = 0;
  EXPECT_FLOAT_EQ(value(run("percent", "(I)F", {id()})), 1.0f) << "nothing to load";
  // A game object added without a parent belongs to no map, so no ground is found for it.
  res::ResourceNode* outside = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  EXPECT_FLOAT_EQ(value(run("percent", "(I)F", {outside->id()})), 0.0f);
  EXPECT_FLOAT_EQ(value(run("percent", "(I)F", {0})), 0.0f);
  EXPECT_EQ(reported("Reference conflict"), 0u) << "silent";
  run("fully", "(II)V", {id(), 7});
  EXPECT_EQ(ground->fullyLoaded, 7);
}

TEST_F(GroundRefNatives, FogIsANewEnabledRecordThatTheGroundKeeps) {
  run("fog", "(I)V", {id()});
  ASSERT_NE(ground->fog, nullptr);
  EXPECT_EQ(ground->fog->enabled, 1);
  EXPECT_EQ(ground->fog->fogColour, 0xFF808080u);
  EXPECT_FLOAT_EQ(ground->fog->fogStart, 10);
  EXPECT_FLOAT_EQ(ground->fog->fogEnd, 200);
  // The script passes 0, 0.5, 0, 0 as its last four floats; finding 0.5 at index 1 shows that they
  // keep their order.
  EXPECT_FLOAT_EQ(ground->fog->fogParams[1], 0.5f);
}

TEST_F(GroundRefNatives, GetRenderTypeBindsTheTypeToTheRenderObject) {
  EXPECT_EQ(run("renderType", "(I)I", {id()}), 0u) << "this map's ground has no render type";
  res::ResourceNode* typeNode = res::registerDynamic(map, res::RESTYPE_RENDER_OBJECT, 0);
  // Marked as loaded by hand, since a node registered at run time has no pack data to load from.
  res::setLoadedFull(typeNode);
  res::ResourceNode* object = res::registerDynamic(map, res::INSTANCE_RENDER, 0);
  res::setLoadedFull(object);
  ground->renderTypeRef.setNode(typeNode);
  ground->renderRef.setNode(object);
  EXPECT_EQ(run("renderType", "(I)I", {id()}), object->id());
  const RenderType* type = RenderType::findCached(typeNode->id(), 0);
  ASSERT_NE(type, nullptr);
  // One bind after two calls: the first call ended before it had a type.
  EXPECT_EQ(type->binds(), 1);
  EXPECT_EQ(type->bound(), res::partOf<res::RenderInstancePart>(object));
  res::ResourceNode* outside = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  EXPECT_EQ(run("renderType", "(I)I", {outside->id()}), 0u);
}

TEST_F(GroundRefNatives, AMissingMaterialFileChangesNothing) {
  // Three entries made beforehand would show a change if the failed load cleared or rebuilt the
  // table.
  ground->materials.make(3);
  EXPECT_EQ(run("scm", "(I)I", {id()}), 1u);
  EXPECT_EQ(ground->materials.elementCount(), 3);
}

TEST_F(GroundRefNatives, LoadOnALoadedMapLoadsOnlyTheLoadableChildren) {
  res::ResourceNode* object = engine.findNode(engine.findByName("map.rpk", 3));
  ASSERT_NE(object, nullptr);
  // A child already in the load queue is passed over by the walk, so the first load must leave it
  // unloaded.
  object->orFlags(res::RIF_IN_LOAD_QUEUE);
  run("load", "(I)V", {id()});
  EXPECT_FALSE(object->state() & res::NODE_LOADED) << "queued: left to the queue";
  object->clearFlags(res::RIF_IN_LOAD_QUEUE);
  // The second run differs only by the cleared queue flag, and now the child is loaded. That
  // neither run reports a non-root shows that the map is still a root after load has set its
  // flags.
  run("load", "(I)V", {id()});
  EXPECT_TRUE(object->state() & res::NODE_LOADED);
  EXPECT_TRUE(map->flags() & res::RIF_LOADRECURSIVE);
  EXPECT_EQ(reported("non-root ref."), 0u);
}

TEST_F(GroundRefNatives, LoadReportsAReceiverWithoutHandleAndANonRoot) {
  run("load", "(I)V", {0});
  EXPECT_EQ(reported("Reference conflict (.\\Game\\Natives@"), 1u);
  res::ResourceNode* child = engine.findNode(engine.findByName("map.rpk", 3));
  ASSERT_NE(child, nullptr);
  // Object 3 lies inside the map and is not a root.
  run("load", "(I)V", {child->id()});
  EXPECT_EQ(reported("non-root ref. (.\\Game\\Natives@"), 1u);
  // The flag on the child proves that the call went on after its report.
  EXPECT_TRUE(child->flags() & res::RIF_LOADRECURSIVE);
}

TEST_F(GroundRefNatives, ASegmentReportsTheNearestObstacle) {
  wall(10);
  wall(15);
  // The box at 10 has its near face at 9.5, so the factor is 9.5 / 20 = 0.475; the box at 15 would
  // give 14.5 / 20.
  EXPECT_NEAR(factor(0, 20), 9.5f / 20, 1e-3) << "the nearer face";
  // From inside a box the ray meets the face it leaves by.
  EXPECT_NEAR(factor(9.9f, 100), 0, 0.01) << "starting inside the wall";
  // The face at 9.5 lies just short of the end: 9.5 / 9.51 is about 0.999.
  EXPECT_NEAR(factor(0, 9.51f), 1, 0.01) << "ending at its face";
  EXPECT_FLOAT_EQ(factor(0, 5), -1.0f);
  EXPECT_EQ(run("occluded", "(IFF)I", {id(), bits(0), bits(20)}), 1u);
  EXPECT_EQ(run("occluded", "(IFF)I", {id(), bits(0), bits(5)}), 0u);
}

TEST_F(GroundRefNatives, TheIgnoredObjectAndUnprobedNodesNeverBlock) {
  res::ResourceNode* car = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT, map);
  body(car, 5);
  PhysicsNode* marker = body(map, 8);
  // With this bit set the probes pass the marker by, though its box is in the space.
  marker->flags |= 0x40;
  wall(12);
  // The car's near face is at 4.5, which gives 0.225.
  EXPECT_NEAR(factor(0, 20), 4.5f / 20, 1e-3);
  // With the car ignored the next face would be the marker's at 7.5, or 0.375. The expected 0.575
  // is the wall's face at 11.5, so the marker must have been skipped as well.
  EXPECT_NEAR(factor(0, 20, car->id()), 11.5f / 20, 1e-3) << "the car and the 0x40 node skipped";
}

TEST_F(GroundRefNatives, TheMapsTrianglesBlockUnlessTheirObjectIsIgnored) {
  res::ResourceNode* object = engine.findNode(engine.findByName("map.rpk", 3));
  ASSERT_NE(object, nullptr);
  // Locking object 3 loads it, and its triangles then appear as the ground's single mesh.
  ASSERT_EQ(object->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  ASSERT_EQ(ground->meshes.size(), 1u);
  // The plane x = 30 lies halfway between 20 and 40.
  EXPECT_NEAR(factor(20, 40), 0.5f, 1e-3);
  EXPECT_FLOAT_EQ(factor(20, 40, object->id()), -1.0f);
  EXPECT_EQ(run("space", "(IFF)I", {id(), bits(30), bits(1)}), 1u);
}

TEST_F(GroundRefNatives, DegenerateProbesHitNothing) {
  wall(0);
  EXPECT_FLOAT_EQ(factor(0, 0), -1.0f) << "a segment of length 0";
  EXPECT_EQ(run("occluded", "(IFF)I", {id(), bits(0), bits(0)}), 0u);
  res::ResourceNode* outside = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  EXPECT_FLOAT_EQ(value(run("factor", "(IFFI)F", {outside->id(), bits(-5), bits(5), 0})), -1.0f);
  EXPECT_EQ(run("occluded", "(IFF)I", {outside->id(), bits(-5), bits(5)}), 0u);
  // The wall at 0 fills x from -0.5 to 0.5: a space centred on it is taken, while one at x = 5 is
  // free.
  EXPECT_EQ(run("space", "(IFF)I", {id(), bits(0), bits(1)}), 1u);
  EXPECT_EQ(run("space", "(IFF)I", {id(), bits(5), bits(1)}), 0u);
  // A negative or NaN size is refused: the answer is 0 even though the wall is there, and each of
  // the two calls leaves a report.
  EXPECT_EQ(run("space", "(IFF)I", {id(), bits(0), bits(-1)}), 0u);
  EXPECT_EQ(run("space", "(IFF)I", {id(), bits(0), bits(std::numeric_limits<float>::quiet_NaN())}), 0u);
  EXPECT_EQ(reported("GroundRef.checkSpace: a null or not finite argument (.\\Game\\Natives@"), 2u);
  // probeNulls answers the number of the first group that went wrong, so 0 means that all three
  // held.
  EXPECT_EQ(run("probeNulls", "(I)I", {id()}), 0u);
  EXPECT_EQ(reported("GroundRef.isOccluded: a null or not finite argument"), 2u);
  EXPECT_EQ(reported("GroundRef.occlusionFactor: a null or not finite argument"), 2u);
  // Two reports came from the bad sizes above and two more from probeNulls.
  EXPECT_EQ(reported("GroundRef.checkSpace: a null or not finite argument"), 4u);
}

TEST_F(GroundRefNatives, ResetDestroysTheRenderInstancesWithEffectsOnly) {
  // The first instance gets an effect, the last a callback effect, and the middle one neither, so
  // it is the one that must survive.
  res::ResRef instances[3];
  for (res::ResRef& instance : instances) {
    res::ResourceNode* n = res::registerDynamic(map, res::INSTANCE_RENDER, 0);
    res::setLoadedFull(n);
    instance.setNode(n);
  }
  res::partOf<res::RenderInstancePart>(instances[0])->effect = std::make_unique<Effect>();
  res::partOf<res::RenderInstancePart>(instances[2])->callbackEffect =
      std::make_unique<CallbackEffect>(nullptr, nullptr, nullptr, nullptr, nullptr);
  run("reset", "(I)V", {id()});
  EXPECT_EQ(reported("non-root ref."), 0u);
  // The handles are looked at only after the pending deletions have run, when the destroyed
  // instances are really gone.
  GameWorld::instance().flushDeletions();
  EXPECT_FALSE(instances[0]);
  EXPECT_TRUE(instances[1]);
  EXPECT_FALSE(instances[2]);
  EXPECT_EQ(instanceOf<GroundInstance>(map), ground) << "the map stays loaded";
  // The survivor was registered by the test, which removes it again.
  delete instances[1].target();
}

TEST_F(GroundRefNatives, FlushSubtreesFreesThePacksBlocks) {
  res::ResourcePack* pack = engine.packOf(map->id());
  ASSERT_NE(pack, nullptr);
  // Reading the map's own range of the pack makes one block, which gives the flush something to
  // free.
  ASSERT_NE(pack->loadSubtree(map->dataOffset(), map->dataLength(), nullptr), nullptr);
  EXPECT_EQ(pack->blockCount(), 1u);
  run("flush", "(I)V", {id()});
  EXPECT_EQ(pack->blockCount(), 0u);
  run("flush", "(I)V", {0});
  EXPECT_EQ(reported("Reference conflict (.\\Game\\Natives@"), 1u);
}

}  // namespace
}  // namespace game::test
