#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/ground_kind.h"
#include "game/ground_ref.h"
#include "physics/physics_world.h"
#include "script/accessors.h"
#include "script/script_thread.h"
#include "tools/rpk/game_data.h"

namespace game::test {
namespace {

const char* const kMap =
    "package t;\n"
    "import java.lang.Vector3;\n"
    "import java.util.resource.GroundRef;\n"
    "public class Map {\n"
    "  static GroundRef at(int id) {\n"
    "    GroundRef g = new GroundRef(); if (id != 0) g.set(id); else g.deleteNative(); return g;\n"
    "  }\n"
    "  static Vector3 v(float x, float y, float z) {\n"
    "    Vector3 a = new Vector3(); a.x = x; a.y = y; a.z = z; return a;\n"
    "  }\n"
    "  public static void load(int id) { at(id).load(); }\n"
    "  public static float percent(int id) { return at(id).getLoadPercent(); }\n"
    "  public static void fully(int id, int v) { at(id).setFullyLoaded(v); }\n"
    "  public static int scm(int id) { return at(id).loadSCM(\"missing.scm\"); }\n"
    "  public static void water(int id, float h, float d, float c) { at(id).setWater(h, d, c); }\n"
    "  public static void waterNulls(int id) {\n"
    "    at(id).setWater(null, v(0, 1, 0), 1000, 1); at(id).addWaterLimit(v(0, 0, 0), null);\n"
    "  }\n"
    "  public static void limit(int id) { at(id).addWaterLimit(v(1, 2, 3), v(1, 0, 0)); }\n"
    "  public static void fog(int id) { at(id).setFog(0xFF808080, 10, 200, 0, 0.5f, 0, 0); }\n"
    "}\n";

class GroundRefNatives : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    writeFile("t/Map.java", kMap);
    writeMap();
    startMachine();
    map = static_cast<GameInstanceNode*>(engine.findNode(engine.findByName("map.rpk", 2)));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    ground = instanceOf<GroundInstance>(map);
    ASSERT_NE(ground, nullptr);
    // A map in the world is the root of its world tree.
    res::ResRef self;
    self.setNode(map);
    map->setFlags(res::RIF_WORLDTREEROOT);
    map->setWorldTreeParent(self);
    if (res::ResourceNode* child = engine.findNode(engine.findByName("map.rpk", 3)))
      static_cast<res::BoundedNode*>(child)->setWorldTreeParent(self);
  }
  void TearDown() override {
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
    own.settings({"gametype 0x35"});
    rpk::Node node = gameObject(2, own.bytes);
    node.embedded = {gameObject(3, rpk::GameObjectData().bytes)};
    writer.addNode(node);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writer.build(bytes, &error)) << error;
    ASSERT_EQ(RLSaveFile("map.rpk", bytes.data(), int(bytes.size())), int(bytes.size()));
  }

  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    script::Class* cls = vm->findClass("t.Map");
    EXPECT_NE(cls, nullptr);
    if (!cls) return 0;
    auto* t = new script::Thread(*vm, 10, script::kThreadSystem, "T");
    t->pushValues(&args);
    if (!t->callmethod(cls, method, descriptor, script::kCallStatic)) t->run(0);
    uint32_t result = t->flags & script::kThreadFinished ? t->pop() : 0xDEADBEEF;
    t->kill();
    delete t;
    return result;
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }
  static float value(uint32_t w) { return script::vmBitsFloat(w); }
  uint32_t id() const { return map->id(); }
  size_t reported(const std::string& part) const {
    size_t n = 0;
    for (const auto& m : capture.messages) n += m.text.find(part) != std::string::npos;
    return n;
  }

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
  run("water", "(IFFF)V", {id(), bits(5), bits(0), bits(1)});
  EXPECT_EQ(water.waterEnabled, 0);
  run("water", "(IFFF)V", {id(), bits(5), bits(1000), bits(1)});
  EXPECT_EQ(water.waterEnabled, 1);
  EXPECT_FLOAT_EQ(water.waterPoint.y, 5);
  EXPECT_FLOAT_EQ(water.waterNormal.y, 1);
  EXPECT_FLOAT_EQ(water.waterFirst, 1000);
  run("limit", "(I)V", {id()});
  EXPECT_EQ(water.waterLimits.size(), 1u);
  run("waterNulls", "(I)V", {id()});
  EXPECT_EQ(water.waterEnabled, 1);
  EXPECT_EQ(water.waterLimits.size(), 1u);
  EXPECT_EQ(reported("GroundRef.setWater: a null argument (.\\Game\\Natives@"), 1u);
  EXPECT_EQ(reported("GroundRef.addWaterLimit: a null argument (.\\Game\\Natives@"), 1u);
  run("water", "(IFFF)V", {id(), bits(std::numeric_limits<float>::quiet_NaN()), bits(1000), bits(1)});
  EXPECT_EQ(water.waterEnabled, 0) << "no NaN reaches the buoyancy";
}

TEST_F(GroundRefNatives, TheLoadShareCountsParts) {
  ground->totalParts = 10;
  ground->loadedParts = 4;
  EXPECT_FLOAT_EQ(value(run("percent", "(I)F", {id()})), 0.4f);
  ground->totalParts = ground->loadedParts = 0;
  EXPECT_FLOAT_EQ(value(run("percent", "(I)F", {id()})), 1.0f) << "nothing to load";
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
  EXPECT_FLOAT_EQ(ground->fog->fogParams[1], 0.5f);
}

TEST_F(GroundRefNatives, AMissingMaterialFileChangesNothing) {
  ground->materials.make(3);
  EXPECT_EQ(run("scm", "(I)I", {id()}), 1u);
  EXPECT_EQ(ground->materials.elementCount(), 3);
}

TEST_F(GroundRefNatives, LoadReportsAReceiverWithoutHandleAndANonRoot) {
  run("load", "(I)V", {0});
  EXPECT_EQ(reported("Reference conflict (.\\Game\\Natives@"), 1u);
  res::ResourceNode* child = engine.findNode(engine.findByName("map.rpk", 3));
  ASSERT_NE(child, nullptr);
  run("load", "(I)V", {child->id()});
  EXPECT_EQ(reported("non-root ref. (.\\Game\\Natives@"), 1u);
  EXPECT_TRUE(child->flags() & res::RIF_LOADRECURSIVE);
}

}  // namespace
}  // namespace game::test
