/*
 * Exercises the ground kind on three levels, each with its own fixture. The first creates grounds
 * on hand-made nodes and feeds them keyword text, commands, events and info queries. The second
 * writes a pack, loads a map from it and checks mesh ownership, contacts and the network create
 * info. The third also starts the game world, so that collisions and drive passes run through the
 * game's own physics host. In each of them the physics world is initialised before a ground is
 * created and shut down after the grounds are gone, because a ground registers its own simulation
 * world there.
 */
#include "game/ground_kind.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/game_ref.h"
#include "game/kind_table.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "platform/format.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "resources/object_link.h"
#include "tools/rpk/game_data.h"
#include "tools/rpk/pack_writer.h"

namespace game::test {
namespace {

using crvn::test::MessageCapture;

// Through the file API, so that its cache of open files forgets an earlier file.
void save(const rpk::PackWriter& writer, const char* path) {
  std::vector<uint8_t> bytes;
  std::string error;
  // A failed ASSERT returns from this helper alone. The calling test runs on and then meets an
  // absent or older pack, so the first failure in the log is the one to read.
  ASSERT_TRUE(writer.build(bytes, &error)) << error;
  ASSERT_EQ(RLSaveFile(path, bytes.data(), int(bytes.size())), int(bytes.size()));
}

// A shared pack whose nodes 1..count all have the type.
void writeSharedPack(const char* path, uint8_t type, uint32_t count) {
  rpk::PackWriter writer;
  // Ids start at 1, so a test can name a node by its number: with a count of 12, nodes 1 to 12
  // exist and 13 does not.
  for (uint32_t id = 1; id <= count; ++id) {
    rpk::Node node;
    node.id = id;
    node.type = type;
    writer.addNode(node);
  }
  save(writer, path);
}

// Creates grounds without a pack: each node is made by hand and the instance comes straight from
// the kind. The fixture keeps the nodes, so a test that destroys one itself must also take it out
// of the list.
class Ground : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    type_ = addType(CreateGroundType("", nullptr));
  }
  void TearDown() override {
    // The grounds go while the physics world still exists, since each has a world registered with
    // it.
    for (GameInstanceNode* node : nodes_) destroyObject(node);
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }

  GroundInstance* makeGround(const char* text, const Vec3& extent = {50, 50, 50}) {
    auto* node = static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT));
    // The bounds must be set before the instance is created, because creation picks the class of
    // the collision space from the node's extent.
    node->bounds.setBox({0, 0, 0}, extent);
    node->part().typeRef.setNode(type_);
    res::ResRef handle;
    handle.setNode(node);
    node->part().instance = type_->part().gameType->createInstance(handle, text);
    nodes_.push_back(node);
    return static_cast<GroundInstance*>(node->part().instance);
  }
  GameType& kind() { return *type_->part().gameType; }
  // Reads the text into the ground with an explicit length. Each call starts from an empty
  // material table, so nothing carries over from an earlier read in the same test.
  static void read(GroundInstance& g, const std::string& text) {
    ground::loadSCM(g, text.c_str(), int32_t(text.size()));
  }

  GameTypeNode* type_ = nullptr;
  std::vector<GameInstanceNode*> nodes_;
};

TEST_F(Ground, RowZeroOfTheKindsTableMakesAGround) {
  EXPECT_EQ(kindTable[0].factory, &CreateGroundType);
  // The upper-case spelling must find the kind too. No node takes the type here, so the test
  // deletes it itself.
  GameType* type = createGameType("GROUND", "", nullptr);
  EXPECT_NE(dynamic_cast<ground*>(type), nullptr);
  delete type;
}

TEST_F(Ground, CreationConfiguresItsOwnWorldAndRegistersIt) {
  // The map info waits outside the ground and must be filled in before creation. The new ground
  // takes the values over and the pending record goes back to zero, so the next map does not
  // inherit them.
  pendingMapInfo().values[0] = 7;
  pendingMapInfo().values[4] = 9;
  GroundInstance* g = makeGround("0x0,1.0,2.0,3.0,0,0,0,missing.cfg,x");
  const ode_ext::WorldParams p = ode_ext::worldParams(g->odeWorld);
  // Gravity passes through a float, so the exact comparison needs the widened 9.81f. The double
  // 9.81 is a slightly different number and would fail.
  EXPECT_EQ(p.gravity, (ode_ext::Vector{0, -double(9.81f), 0}));
  EXPECT_DOUBLE_EQ(p.erp, 0.2);
  EXPECT_DOUBLE_EQ(p.cfm, 0.00001);
  EXPECT_EQ(p.iterations, 20);
  EXPECT_DOUBLE_EQ(p.overRelaxation, 1.3);
  EXPECT_TRUE(p.autoDisable);
  EXPECT_DOUBLE_EQ(p.linearThreshold, 0.03);
  EXPECT_DOUBLE_EQ(p.angularThreshold, 0.05);
  EXPECT_EQ(p.autoDisableSteps, 5);
  EXPECT_DOUBLE_EQ(p.autoDisableTime, 0.05);
  EXPECT_DOUBLE_EQ(p.maxCorrectingVel, 10);
  EXPECT_DOUBLE_EQ(p.surfaceLayer, 0.005);
  EXPECT_EQ(PhysicsWorld::instance().worlds.count(), 1u);
  // The count alone does not prove that records exist: it is 1 here while index 0 answers null.
  EXPECT_EQ(g->materials.materialCount, 1) << "a missing .cfg builds no materials";
  EXPECT_EQ(g->materials.material(0), nullptr);
  EXPECT_EQ(g->mapInfo.values[0], 7);
  EXPECT_EQ(g->mapInfo.values[4], 9);
  EXPECT_EQ(pendingMapInfo().values[0], 0);
  GameInstanceNode* node = nodes_.back();
  // Masking first allows the node further event bits; only 0x4 and 0x10, together 0x14, have to be
  // there.
  EXPECT_EQ(node->part().eventMask & kGroundEvents, kGroundEvents);
  EXPECT_EQ(node->part().worldInstance.target(), node);
  ASSERT_TRUE(g->bodyRef);
  EXPECT_TRUE(g->bodyRef.target()->flags() & res::RIF_NOCOLLISION);
  EXPECT_EQ(kind().collide(g), &g->bodyRef);

  // Both handles are copied out because the instance that holds them is gone after the next call.
  const ode_ext::WorldRef world = g->odeWorld;
  const ode_ext::SpaceRef space = g->odeSpace;
  destroyObject(node);
  // The node is already destroyed; left in the list, it would be destroyed a second time in
  // TearDown.
  nodes_.clear();
  EXPECT_EQ(PhysicsWorld::instance().worlds.count(), 0u);
  EXPECT_FALSE(ode_ext::alive(world));
  EXPECT_FALSE(ode_ext::alive(space));
}

TEST_F(Ground, TheSpaceFollowsTheNodesExtent) {
  // A small and a very large extent both get a plain space, and the one between them gets a grid.
  // The third case has unequal sides with the same sum as the second, 10005 + 9995 = 20000, and
  // must answer alike.
  const struct {
    Vec3 extent;
    int spaceClass;
  } cases[] = {
      {{100, 100, 100}, ode_ext::kPlainSpaceClass},
      {{10000, 10, 10000}, ode_ext::kPlainSpaceClass},
      {{10005, 10, 9995}, ode_ext::kPlainSpaceClass},
      {{2000, 10, 2000}, ode_ext::kGridSpaceClass},
  };
  for (const auto& c : cases) {
    GroundInstance* g = makeGround("", c.extent);
    EXPECT_EQ(ode_ext::geomClass(ode_ext::asGeom(g->odeSpace)), c.spaceClass) << c.extent.x;
  }
}

TEST_F(Ground, MaterialAndParamsSelectRecords) {
  GroundInstance& g = *makeGround("");
  // Each material line moves the selection to its own record, so only the last one, index 2, stays
  // selected. That record 0 has the same name apart from case makes no difference here.
  read(g, "materials 3\nmaterial 0 Asphalt\nmaterial 1 grass\nmaterial 2 asphalt\n");
  EXPECT_STREQ(g.materials.material(2)->name, "asphalt");
  EXPECT_FALSE(g.materials.material(0)->selected());
  EXPECT_FALSE(g.materials.material(1)->selected());
  EXPECT_TRUE(g.materials.material(2)->selected());
  // A params line selects by name, ignoring case: ASPHALT matches records 0 and 2, and the type
  // line after it writes 4 into both. Record 1 keeps 0.
  read(g, "materials 3\nmaterial 0 Asphalt\nmaterial 1 grass\nmaterial 2 asphalt\nparams ASPHALT\ntype 4\n");
  EXPECT_EQ(g.materials.material(0)->surfaceType, 4);
  EXPECT_EQ(g.materials.material(1)->surfaceType, 0);
  EXPECT_EQ(g.materials.material(2)->surfaceType, 4);
  // Three materials have the indices 0 to 2. Index 3 selects nothing and also drops the selection
  // of record 1, so the type line changes no record; the 4s from the read before are gone with the
  // old table.
  read(g, "materials 3\nmaterial 1 grass\nmaterial 3 rock\ntype 5\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.materials.material(i)->surfaceType, 0) << "index 3 deselects all";
  EXPECT_EQ(g.materials.material(3), nullptr);
  EXPECT_EQ(g.materials.material(-1), nullptr);
}

TEST_F(Ground, RecordDefaultsAndTheTyreTable) {
  GroundInstance& g = *makeGround("");
  // The ground's factor has to be set before the text is read, as it goes into the tyre table: 1.2
  // * 0.5 = 0.6 in row 0. The other rows hold 1.49 in that column.
  g.groundFriction = 0.5f;
  read(g, "materials 2\nmaterial 0 a\nfriction 1.2\nmaterial 1 b\npacdata 3 13 0.002\n");
  const GroundMaterial& a = *g.materials.material(0);
  EXPECT_EQ(a.skidMarkColor, 0x80000000u);
  EXPECT_EQ(a.ffEffect, -1);
  EXPECT_FLOAT_EQ(a.skidMarkWidth[1], 3.3f);
  EXPECT_FLOAT_EQ(a.tyreBumpValues[1], 10.0f);
  ASSERT_TRUE(a.tyreTable);
  EXPECT_FLOAT_EQ(a.tyreTable->rows[0][kTyreFrictionColumn], 0.6f);
  for (int row = 1; row < kTyreKinds; ++row) EXPECT_FLOAT_EQ(a.tyreTable->rows[row][kTyreFrictionColumn], 1.49f);
  const GroundMaterial& b = *g.materials.material(1);
  ASSERT_TRUE(b.tyreTable);
  // One pacdata line creates the whole table from the template row and then changes a single cell,
  // row 3, column 13. The ground's factor of 0.5 does not touch the template values.
  for (int row = 0; row < kTyreKinds; ++row)
    for (int column = 0; column < kTyreColumns; ++column)
      EXPECT_FLOAT_EQ(b.tyreTable->rows[row][column], row == 3 && column == 13 ? 0.002f : kTyreTemplateRow[column]);
}

TEST_F(Ground, OutOfRangeLinesAreIgnoredWithAWarning) {
  GroundInstance& g = *makeGround("");
  // Row 16, column 36 and row -1 each lie just outside the table. A rejected line must not even
  // leave a table of template values behind, and it warns exactly once.
  for (const char* line : {"pacdata 16 0 1", "pacdata 0 36 1", "pacdata -1 0 1"}) {
    MessageCapture capture;
    read(g, std::string("materials 1\nmaterial 0 a\n") + line + "\n");
    EXPECT_FALSE(g.materials.material(0)->tyreTable) << line;
    EXPECT_EQ(capture.messages.size(), 1u) << line;
  }
  {
    MessageCapture capture;
    read(g, "materials 0\n");
    EXPECT_EQ(g.materials.material(0), nullptr);
    EXPECT_EQ(capture.messages.size(), 1u);
  }
  // An excessive count is cut down to the limit instead of being refused, so 5000 still yields a
  // table.
  read(g, "materials 5000\n");
  EXPECT_EQ(g.materials.elementCount(), kMaxGroundMaterials);
  // The read empties the large table first, so record 0 does not exist when these lines ask for
  // it.
  read(g, "friction 2\nmaterial 0 a\n");
  EXPECT_EQ(g.materials.material(0), nullptr) << "lines before materials act on nothing";
}

TEST_F(Ground, SkidSlotsFillUpAndStop) {
  // Both packs must be on disk before the text is read, since its skid lines are resolved to nodes
  // of these packs while reading.
  writeSharedPack("particles.rpk", res::RESTYPE_RENDER_OBJECT, 12);
  writeSharedPack("sound.rpk", res::RESOURCE_SOUND, 20);
  GroundInstance& g = *makeGround("");
  std::string text = "materials 1\nmaterial 0 a\n";
  // Three particle lines meet two checked slots: nodes 1 and 2 stay in slots 0 and 1, and the
  // third line must not displace them. The second line gives no spans, which leaves that slot its
  // default of 49.9.
  text += "skid_PS 0xFFFF0001 0 1 0 1 0 10 0 2\nskid_PS 0xFFFF0002\nskid_PS 0xFFFF0003\n";
  // The fifth sound is 0x0100, node 256 in a pack of 20. Its slot stays empty but still counts, so
  // sixteen lines give a count of 16 with a gap at index 4, and the seventeenth line must not
  // raise it.
  for (int i = 1; i <= 16; ++i) text += "skid_SFX 0xFFFF" + std::string(i == 5 ? "0100" : "0001") + " 2\n";
  text += "skid_SFX 0xFFFF0002\n";
  MessageCapture capture;
  read(g, text);
  const GroundMaterial& m = *g.materials.material(0);
  res::ResourceEngine& e = engine;
  EXPECT_EQ(m.skidParticles[0].particles.target()->id(), e.findByName("particles.rpk", 1));
  EXPECT_EQ(m.skidParticles[1].particles.target()->id(), e.findByName("particles.rpk", 2));
  EXPECT_FLOAT_EQ(m.skidParticles[1].spanA, 49.9f);
  // No line of the text names node 10; the record has this skid mark type without being told.
  EXPECT_EQ(m.skidMarkType.target()->id(), e.findByName("particles.rpk", 10));
  EXPECT_EQ(m.skidSoundCount, 16);
  EXPECT_FALSE(m.skidSounds[4].sound);
  EXPECT_TRUE(m.skidSounds[15].sound);
  EXPECT_FLOAT_EQ(m.skidSounds[0].values[0], 2.0f);
  // The line gives only one number, so the second value keeps its default of 1.1.
  EXPECT_FLOAT_EQ(m.skidSounds[0].values[1], 1.1f);
  EXPECT_TRUE(capture.has("Invalid SFX ignored in scm: ffff0100"));
  // a = 5 is half way along A (u = 0.25), b = 1 half way along B.
  const SkidParticleSlot& slot = m.skidParticles[0];
  EXPECT_FLOAT_EQ(slot.evaluate(5, 1), 0.5f);
  // Inputs outside the two spans are held at their ends: -3 counts as the start and gives 0, and
  // 99 counts as the end and gives 1, with no extrapolation.
  EXPECT_FLOAT_EQ(slot.evaluate(-3, 0), 0.0f);
  EXPECT_FLOAT_EQ(slot.evaluate(99, 99), 1.0f);
  GroundMaterial copy;
  copy.skidSounds[0].sound.setNode(m.skidSounds[0].sound.target());
  copy.skidSoundCount = 1;
  copy.clearAllSounds();
  EXPECT_FALSE(copy.skidSounds[0].sound);
  EXPECT_EQ(copy.skidSoundCount, 0);
}

TEST_F(Ground, ACfgWithoutMaterialsLeavesCountOne) {
  // Without a materials line there is no record for type and friction to write to. Creation still
  // succeeds and ends in the same state as with a missing file.
  writeFile("ground.cfg", "type 3\nfriction 1\n");
  GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,ground.cfg");
  EXPECT_EQ(g->materials.materialCount, 1);
  EXPECT_EQ(g->materials.material(0), nullptr);
  writeFile("two.cfg", "materials 2\nmaterial 1 mud\ncollcoeff 0.25\n");
  g = makeGround("0x0,0,0,0,0,0,0,two.cfg");
  EXPECT_EQ(g->materials.materialCount, 2);
  EXPECT_FLOAT_EQ(g->materials.material(1)->collCoeff, 0.25f);
}

// Contacts and vehicles reach the materials only through the ground type's surface
// block, by the material index of map data.
TEST_F(Ground, TheTypesSurfaceBlockAnswersMaterialsByIndex) {
  writeFile("two.cfg", "materials 2\nmaterial 1 mud\n");
  struct Case {
    const char* text;
    int32_t index;
    const char* name;  // null: no material
  };
  // Record 0 of two.cfg exists although no line names it, so it answers with an empty name and not
  // with null. Indices 2 and -1 fall outside the two records, and with no file even index 0 has
  // none.
  const Case cases[] = {{"0x0,0,0,0,0,0,0,two.cfg", 1, "mud"},   {"0x0,0,0,0,0,0,0,two.cfg", 0, ""},
                        {"0x0,0,0,0,0,0,0,two.cfg", 2, nullptr}, {"0x0,0,0,0,0,0,0,two.cfg", -1, nullptr},
                        {"0x0,0,0,0,0,0,0,none.cfg", 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " index " << c.index);
    GroundInstance* g = makeGround(c.text);
    const PhysicsNode* body = static_cast<PhysicsInstanceNode*>(g->bodyRef.target())->physicsNode();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->type.type->groundSurface.materials, &g->materials);
    EXPECT_FLOAT_EQ(body->type.type->groundSurface.globalFriction, 1.0f);
    const GroundMaterial* m = groundMaterial(body, c.index);
    if (c.name) {
      ASSERT_NE(m, nullptr);
      EXPECT_STREQ(m->name, c.name);
    } else {
      EXPECT_EQ(m, nullptr);
    }
  }
  // A contact with something that has no body passes null here and must get no material.
  EXPECT_EQ(groundMaterial(nullptr, 0), nullptr);
}

TEST_F(Ground, FogCommandsAndTheFogInfo) {
  GroundInstance* g = makeGround("");
  // The event's argument carries the text as a pointer. The command word is matched without regard
  // to case.
  kind().handleEvent(g, nullptr, 0x10, reinterpret_cast<intptr_t>("FOG 0xFF808080 10.0 200.0"));
  ASSERT_TRUE(g->fog);
  EXPECT_EQ(g->fog->enabled, 1);
  EXPECT_EQ(g->fog->fogColour, 0xFF808080u);
  EXPECT_FLOAT_EQ(g->fog->fogStart, 10.0f);
  EXPECT_FLOAT_EQ(g->fog->fogEnd, 200.0f);
  // The same command with a colour but no distances switches the fog off. The record itself
  // remains, which the info query below relies on.
  kind().handleEvent(g, nullptr, 0x10, reinterpret_cast<intptr_t>("fog 0xFF808080"));
  EXPECT_EQ(g->fog->enabled, 0);

  FogSettings* out = nullptr;
  EXPECT_EQ(kind().getInfo(g, kInfoFog, &out), 1u);
  EXPECT_EQ(out, g->fog.get());
  // The pointer is still the ground's own record. Taking it over as if it were new would free the
  // record and keep a dangling pointer, so the call has to notice that it is the same one.
  EXPECT_EQ(kind().getInfo(g, kInfoFog, &out), 0u) << "the held record changes nothing";
  EXPECT_EQ(g->fog.get(), out);
  // The ground becomes the owner of this record and the test must not delete it. The record it
  // replaces is freed, so pointers fetched earlier are no longer valid.
  out = new FogSettings;
  out->fogEnd = 5;
  EXPECT_EQ(kind().getInfo(g, kInfoFog, &out), 0u);
  EXPECT_FLOAT_EQ(g->fog->fogEnd, 5);
  g->fog.reset();
  out = nullptr;
  EXPECT_EQ(kind().getInfo(g, kInfoFog, &out), 0u);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Ground, EventsStayWithTheGroundAndInfoAnswers) {
  GroundInstance* g = makeGround("");
  EXPECT_EQ(kind().handleEvent(g, nullptr, 0x4, reinterpret_cast<intptr_t>("1.0,0")), 1);
  // The position starts at 1, 2, 3 so that the 0 read back proves that the query wrote to it.
  Vec3 position{1, 2, 3};
  EXPECT_EQ(kind().getInfo(g, 2, &position), 1u);
  EXPECT_EQ(position.x, 0);
  res::ResRef body;
  // This query answers in two ways at once: the return value is the body's node id, and the handle
  // passed in is bound to the same node.
  EXPECT_EQ(kind().getInfo(g, 1, &body), g->bodyRef.target()->id());
  EXPECT_EQ(body.target(), g->bodyRef.target());
  res::ResRef render;
  EXPECT_EQ(kind().getInfo(g, 23, &render), 0u) << "no render type";
  EXPECT_EQ(kind().getInfo(g, 3, nullptr), 0u);
}

TEST_F(Ground, ObstaclesOnlyWhileEnabled) {
  GroundInstance* g = makeGround("");
  res::ResourceNode* other = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT);
  const std::string add = "obs_add " + std::to_string(other->id());
  const std::string remove = "obs_rem " + std::to_string(other->id());
  // A new ground has obstacles disabled, so the command is accepted but adds nothing.
  ground::command(*g, add.c_str());
  EXPECT_TRUE(g->obstacles.empty());
  g->obstaclesEnabled = 1;
  ground::command(*g, add.c_str());
  // An id of 0 names no object and must not leave an empty entry, so the count stays at 1.
  ground::command(*g, "obs_add 0");
  ASSERT_EQ(g->obstacles.count(), 1u);
  EXPECT_EQ(static_cast<ObjectLink*>(g->obstacles.first())->handle.target(), other);
  ground::command(*g, remove.c_str());
  EXPECT_TRUE(g->obstacles.empty());
}

}  // namespace
}  // namespace game::test

namespace game::test {
namespace {

// A unit square of two triangles on the plane y = 0.
const std::vector<float> kSquare = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
// Each entry is a material index and three vertex indices. The square is split along x = z:
// triangle 0 covers x > z, triangle 1 covers x < z. The vertex order turns both upwards; for 0, 2,
// 1 the edges (2, 0, 2) and (2, 0, 0) have the cross product (0, 4, 0).
const std::vector<rpk::CollisionTriangle> kSquareTriangles = {{0, {0, 2, 1}}, {1, {0, 3, 2}}};

// Loads real packs through the engine, so that embedded objects build their meshes as part of a
// map.
class GroundMap : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
  }
  void TearDown() override {
    // Nodes that are still loaded own bodies and shapes, so the engine lets them go before the
    // physics world is shut down.
    engine.shutdown();
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  // Finds a node of map.rpk by its id within the pack and waits until it is loaded. A null result
  // is reported and handed back, so a caller has to check before using it.
  GameInstanceNode* loaded(uint32_t local) {
    auto* n = static_cast<GameInstanceNode*>(engine.findNode(engine.findByName("map.rpk", local)));
    EXPECT_NE(n, nullptr);
    if (n) {
      EXPECT_EQ(n->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    }
    return n;
  }
};

// "map.rpk": the ground type 0x35 and the ground object 2 with the embedded objects;
// with a .cfg path, the ground's creation text names it.
void writeMap(const std::vector<rpk::Node>& embedded, const std::string& cfg = "") {
  rpk::PackWriter writer;
  rpk::Node type;
  type.id = kGroundTypeId;
  type.type = res::RESTYPE_GAME;
  type.data = rpk::GameTypeData().line("native ground").bytes;
  writer.addNode(type);
  rpk::GameObjectData own;
  // The settings refer to the type node by its id. In the params text the file name is the eighth
  // field, after seven zeros, the same layout that the hand-made grounds use.
  if (cfg.empty()) own.settings({"gametype 0x35"});
  else own.settings({"gametype 0x35", "params 0x0,0,0,0,0,0,0," + cfg});
  rpk::Node map = gameObject(2, own.bytes);
  map.embedded = embedded;
  writer.addNode(map);
  save(writer, "map.rpk");
}

// The map's meshes go into the ground's space; the ground takes them out before its
// space goes, and their objects destroy them afterwards.
TEST_F(GroundMap, MeshesOfTheMapCollideAndOutliveTheGroundsSpace) {
  writeMap({gameObject(3, rpk::GameObjectData().collisionMesh("PHY2", kSquareTriangles, kSquare).bytes)});

  // The map is loaded before its part, because the part's mesh goes into the space that the ground
  // creates.
  GameInstanceNode* mapNode = loaded(2);
  GroundInstance* g = instanceOf<GroundInstance>(mapNode);
  ASSERT_NE(g, nullptr);
  GameInstanceNode* part = loaded(3);
  const ode_ext::GeomRef mesh = part->part().collision.shape;
  ASSERT_TRUE(mesh);
  EXPECT_EQ(g->meshes, std::vector<ode_ext::GeomRef>{mesh});
  EXPECT_EQ(ode_ext::geomSpace(mesh), g->odeSpace);
  ode_ext::GeomRef ball = ode_ext::createSphere({}, 0.5);
  // The centre lies 0.3 above the plane and the radius is 0.5, so the ball reaches 0.2 into the
  // mesh and must produce contacts.
  ode_ext::setGeomPose(ball, ode_ext::Pose{{0.2, 0.3, 0.1}, {1, 0, 0, 0}});
  ode_ext::ContactRecord contacts[4];
  EXPECT_GT(ode_ext::collidePair(ball, mesh, 4, contacts), 0);
  ode_ext::destroyGeom(ball);

  const ode_ext::SpaceRef space = g->odeSpace;
  ASSERT_EQ(lockedGameType(mapNode->part(), 0)->destroyInstance(g, 1), 1);
  // The instance was destroyed directly through its kind and not by unloading the node, so the
  // node's pointer has to be cleared by hand.
  mapNode->part().instance = nullptr;
  EXPECT_FALSE(ode_ext::alive(space));
  EXPECT_TRUE(ode_ext::alive(mesh));
  EXPECT_FALSE(ode_ext::geomSpace(mesh));
  EXPECT_EQ(part->unload(1), 0);
  EXPECT_FALSE(ode_ext::alive(mesh));
}

// A ball stepped through the physics world falls onto the map's mesh and rests there;
// its contacts find the ground's materials by the triangles' material words. The
// ground goes first, the map's objects after it.
TEST_F(GroundMap, ABallSteppedOntoTheMapsMeshRestsOnItsMaterials) {
  writeMap({gameObject(3, rpk::GameObjectData().collisionMesh("PHY2", kSquareTriangles, kSquare).bytes)});
  GameInstanceNode* mapNode = loaded(2);
  GroundInstance* g = instanceOf<GroundInstance>(mapNode);
  ASSERT_NE(g, nullptr);
  // The pack was written without a .cfg, so the materials are read into the ground afterwards.
  // Index 1 is the one that triangle 1 names.
  const std::string cfg = "materials 2\nmaterial 1 grass\n";
  ground::loadSCM(*g, cfg.c_str(), int32_t(cfg.size()));
  GameInstanceNode* part = loaded(3);
  const ode_ext::GeomRef mesh = part->part().collision.shape;
  ASSERT_TRUE(mesh);
  PhysicsNode* groundBody = static_cast<PhysicsInstanceNode*>(g->bodyRef.target())->physicsNode();
  physics::test::RecordingHost host;
  // The recording host answers from these tables: which simulation world belongs to the map, and
  // which physics node an object collides as. The mesh belongs to the part, so the part needs an
  // entry of its own that leads to the ground's body.
  host.grounds[mapNode] = {g->physics.get(), g->odeWorld, g->odeSpace, mapNode->id()};
  host.materials[part] = host.materials[mapNode] = groundBody;
  PhysicsWorld::setHost(&host);

  PhysicsWorld& world = PhysicsWorld::instance();
  PhysicsType* type = g->physics->CreateType(1, kShapeSphere, 0.25f, 0, 0, nullptr);
  // At x = -0.5, z = 0.5 the ball is above triangle 1, whose material is 1. With a radius of 0.25
  // it comes to rest with its centre at y = 0.25.
  PhysicsNode* ball = PhysicsNode::createLoose(*g->physics, type, {-0.5f, 1.0f, 0.5f}, nullptr);
  ball->buildShape(g->odeSpace, g->odeWorld);
  ASSERT_TRUE(ode_ext::alive(ball->body));
  for (int i = 0; i < 100; ++i) world.Step(PhysicsWorld::kStepLength);
  EXPECT_NEAR(ode_ext::position(ball->body)[1], 0.25, 0.05) << "on the mesh, not through it";
  EXPECT_LT(std::fabs(ode_ext::linearVel(ball->body)[1]), 0.05);
  ode_ext::ContactRecord contacts[4];
  ASSERT_GT(ode_ext::collidePair(ball->geom, mesh, 4, contacts), 0);
  EXPECT_EQ(world.contactNode(mesh), groundBody);
  const GroundMaterial* m = groundMaterial(world.contactNode(mesh), contacts[0].surfaceNumber);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name, "grass");

  // The ball's body and shape live in the ground's world and space, so it has to go before the
  // ground does.
  g->physics->DestroyNode(ball);
  ASSERT_EQ(lockedGameType(mapNode->part(), 0)->destroyInstance(g, 1), 1);
  mapNode->part().instance = nullptr;
  EXPECT_EQ(part->unload(1), 0);
  EXPECT_FALSE(ode_ext::alive(mesh));
  // The host is a local of this test; the physics world must not keep a pointer to it after the
  // return.
  PhysicsWorld::setHost(nullptr);
}

// Builds a record from exactly the bytes of the string. Zeros inside it count, and a terminating
// zero is present only when the caller puts one into the string.
std::unique_ptr<Net_QEData> netRecord(const std::string& bytes) {
  auto entry = std::make_unique<Net_QEData>(uint32_t(bytes.size()), nullptr);
  entry->append(bytes.data(), uint32_t(bytes.size()));
  return entry;
}

TEST_F(GroundMap, TheCreateInfoRoundTrip) {
  writeMap({});
  GameInstanceNode* map = loaded(2);
  GroundInstance* g = instanceOf<GroundInstance>(map);
  ASSERT_NE(g, nullptr);
  GameType& kind = *lockedGameType(map->part(), 0);
  res::ResRef handle;
  handle.setNode(map);
  auto* root = new Net_Node;
  // The session must be running before AddNet, which gives the map its network node under this
  // root.
  NetGame::instance().setSession(root, NetGame::kRunning);

  GameRef::AddNet(handle, nullptr);
  Net_Node* own = map->part().netLink.node;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->object.target(), map);
  EXPECT_EQ(static_cast<Net_DynamicNode*>(own)->fieldCount(), 3);
  EXPECT_EQ(own->references(), 2) << "the root's and the link's";
  // The map is already bound to its own node, so binding it to a different one is a fatal error
  // that names the map's id.
  Net_Node other;
  char mismatch[64];
  RLFormat(mismatch, "ground::AddNet mismatch in %08X", map->id());
  EXPECT_EQ(crvn::test::fatalText([&] { kind.AddNet(handle, &map->part(), &other); }), mismatch);
  // The pending peers become the recipients of the create info, 5 here, and are then cleared so
  // that the same peers are not sent it again.
  own->pending = 5;
  GameRef::netMakeCreateInfo(handle);
  ASSERT_EQ(own->outgoing().size(), 1u);
  auto* sent = static_cast<Net_QEData*>(own->outgoing()[0].get());
  // The nine characters of the text and its zero make ten bytes. The receiving side insists on
  // that zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent->data()), sent->length()), std::string("map.rpk:2", 10));
  EXPECT_EQ(sent->recipients()->peers, 5u);
  EXPECT_EQ(own->pending, 0u);
  EXPECT_EQ(kind.destroyInstance(g, 0), 0) << "bound during a network game";
  EXPECT_EQ(GameRef::DelNet(handle), 0);
  EXPECT_EQ(map->part().netLink.node, nullptr);

  auto* peer = new Net_Node;
  const uint32_t packs = engine.packCount();
  {
    MessageCapture capture;
    EXPECT_EQ(kind.netUseCreateInfo(netRecord("map.rpk:2").get(), peer), 0) << "no zero inside the payload";
    // Eleven characters and the zero make twelve bytes, so this text is well formed and is refused
    // only because no such pack is registered.
    EXPECT_EQ(kind.netUseCreateInfo(netRecord(std::string("other.rpk:2", 12)).get(), peer), 0);
    EXPECT_EQ(kind.netUseCreateInfo(netRecord(std::string(100, 'a') + ":2" + std::string(1, '\0')).get(), peer), 0);
    EXPECT_EQ(capture.messages.size(), 3u);
  }
  EXPECT_EQ(engine.packCount(), packs) << "a peer's pack name registers nothing";
  EXPECT_EQ(kind.netUseCreateInfo(sent, peer), 1);
  EXPECT_EQ(peer->object.target(), map);
  EXPECT_EQ(map->part().netLink.node, peer);
  // Binding through a peer's record marks both sides: the node gets its flag and the ground
  // instance becomes remote.
  EXPECT_TRUE(peer->flags & 0x2);
  EXPECT_TRUE(g->instanceFlags & GameTypeInstance::kRemote);

  // With an argument of 0 the bound ground refused to go; with 1 it is destroyed regardless and
  // its link to the peer's node is cleared.
  EXPECT_EQ(kind.destroyInstance(g, 1), 1);
  map->part().instance = nullptr;
  EXPECT_EQ(map->part().netLink.node, nullptr);
  EXPECT_EQ(peer->references(), 1);
  peer->release();
  // The session gives up its root before the last reference to that node is released.
  NetGame::instance().setSession(nullptr, NetGame::kIdle);
  root->release();
}

// The map in a started game world, whose physics host is the game's own.
class GroundMapInWorld : public GroundMap {
protected:
  void SetUp() override {
    GroundMap::SetUp();
    ASSERT_EQ(world.init(), 1);
  }
  void TearDown() override {
    // Shutdown runs in reverse: scripts, then the game world, and only then the engine and the
    // physics world in the base fixture.
    world.shutdownScripts();
    world.shutdown();
    GroundMap::TearDown();
  }
  // The ground goes first, the map's objects after it.
  void unloadMap(GameInstanceNode* map, const std::vector<GameInstanceNode*>& objects) {
    ASSERT_EQ(lockedGameType(map->part(), 0)->destroyInstance(map->part().instance, 1), 1);
    map->part().instance = nullptr;
    for (GameInstanceNode* object : objects) EXPECT_EQ(object->unload(1), 0);
  }
  GameWorld& world = GameWorld::instance();
};

// Counts the drives of each of its objects.
class DrivenKind : public RecorderKind {
public:
  // Looking up a missing key creates it with 0, so an object that was never driven reads as 0 and
  // not as an error.
  void drive(GameTypeInstance* instance, float) override { ++drives[instance->object.target()]; }
  std::map<const res::ResourceNode*, int> drives;
};

// The map's floor has no kind of its own: it collides as the map's ground body, whose
// materials its triangles name. An object of a kind collides as its kind answers.
TEST_F(GroundMapInWorld, AMapObjectWithoutAKindCollidesAsTheGroundBodyWithTheMapsMaterials) {
  writeFile("map.cfg", "materials 2\nmaterial 1 grass\n");
  writeMap({gameObject(3, rpk::GameObjectData().collisionMesh("PHY2", kSquareTriangles, kSquare).bytes)}, "map.cfg");
  GameInstanceNode* mapNode = loaded(2);
  GroundInstance* g = instanceOf<GroundInstance>(mapNode);
  ASSERT_NE(g, nullptr);
  GameInstanceNode* floor = loaded(3);
  PhysicsNode* groundBody = static_cast<PhysicsInstanceNode*>(g->bodyRef.target())->physicsNode();
  ASSERT_NE(groundBody, nullptr);
  GameInstanceNode* other = addObject(addType(new RecorderKind));
  // Belonging to the map's world is not enough to collide as its ground: this object has a kind,
  // and that kind's answer of nothing is what counts.
  other->part().worldInstance.setNode(mapNode);

  const struct {
    const char* name;
    res::ResourceNode* owner;
    PhysicsNode* node;
  } cases[] = {
      {"the map's floor", floor, groundBody},
      {"the map", mapNode, groundBody},
      {"an object in the map whose kind collides as nothing", other, nullptr},
      {"no object", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    res::ResRef owner;
    owner.setNode(c.owner);
    EXPECT_EQ(PhysicsWorld::host().collideNode(owner), c.node) << c.name;
  }
  const ode_ext::GeomRef mesh = floor->part().collision.shape;
  ASSERT_TRUE(mesh);
  PhysicsNode* contact = PhysicsWorld::instance().contactNode(mesh);
  EXPECT_EQ(contact, groundBody);
  const GroundMaterial* m = groundMaterial(contact, kSquareTriangles[1].material);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name, "grass");

  destroyObject(other);
  unloadMap(mapNode, {floor});
}

// An object in the ground's world tree is driven in the ground's pass and not in the
// main world's; one outside it the other way round; each once a physics step.
TEST_F(GroundMapInWorld, AnObjectOnTheGroundIsDrivenInTheGroundsPassOnly) {
  writeMap({});
  GameInstanceNode* mapNode = loaded(2);
  ASSERT_NE(instanceOf<GroundInstance>(mapNode), nullptr);
  auto* kind = new DrivenKind;
  GameTypeNode* type = addType(kind);
  GameInstanceNode* onGround = addObject(type);
  GameInstanceNode* elsewhere = addObject(type);
  // The second handle stays empty on purpose: as a region, an empty handle stands for the main
  // world.
  res::ResRef map, mainWorld;
  map.setNode(mapNode);
  // Only this object is put under the map; the other has no parent there. Both are registered in
  // the same way below, so the parent alone decides which pass drives them.
  onGround->setWorldTreeParent(map);
  for (GameInstanceNode* object : {onGround, elsewhere}) {
    res::ResRef handle;
    handle.setNode(object);
    world.registerCallback(handle, 9);
  }

  const struct {
    const char* name;
    const res::ResRef* region;
    int onGround, elsewhere;
  } passes[] = {{"the main world's pass", &mainWorld, 0, 1}, {"the ground's pass", &map, 1, 0}};
  for (const auto& pass : passes) {
    kind->drives.clear();
    world.drivePass(PhysicsWorld::kStepLength, pass.region);
    EXPECT_EQ(kind->drives[onGround], pass.onGround) << pass.name;
    EXPECT_EQ(kind->drives[elsewhere], pass.elsewhere) << pass.name;
  }
  kind->drives.clear();
  // One step runs the main world's pass and the ground's, so the counts of the table add up to 0 +
  // 1 and 1 + 0. A count of 2 would mean that an object was driven in both.
  PhysicsWorld::instance().Step(PhysicsWorld::kStepLength);
  EXPECT_EQ(kind->drives[onGround], 1);
  EXPECT_EQ(kind->drives[elsewhere], 1);

  destroyObject(onGround);
  destroyObject(elsewhere);
  unloadMap(mapNode, {});
}

}  // namespace
}  // namespace game::test
