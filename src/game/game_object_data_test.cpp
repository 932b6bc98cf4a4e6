/*
 * Checks the data build of game objects end to end: the tests write small packs to files, load
 * nodes from them through a real engine and look at the resulting parts, figures and warnings.
 * writeMap lays out a map object whose type resolves to GroundKind, so locking the map creates the
 * ground and registers the embedded nodes. The map therefore has to be loaded before the nodes
 * inside it. A test that writes map.rpk again also calls restart before loading from it, so that a
 * fresh engine reads the new file.
 */
#include "game/game_object_data.h"

#include <cstring>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/kind_table.h"
#include "physics/ode_ext.h"
#include "physics/physics_world.h"
#include "platform/async_loader.h"
#include "platform/timer.h"
#include "tools/rpk/game_data.h"
#include "tools/rpk/pack_writer.h"

namespace game::test {
namespace {

// The ground of the tests: its objects are the maps, with an ODE space of their own.
struct MapGround : GameTypeInstance, GroundMeshes {
  ode_ext::SpaceRef space = ode_ext::createPlainSpace({});
  int meshes = 0;
  ~MapGround() override { ode_ext::destroySpace(space); }
  ode_ext::SpaceRef collisionSpace() override { return space; }
  void countMesh(ode_ext::GeomRef) override { ++meshes; }
};

// Points to the ground created last and does not own it. Read it only while that map is loaded.
MapGround* gGround = nullptr;

class GroundKind : public GameType {
public:
  GameTypeInstance* createInstance(const res::ResRef& object, const char*) override {
    auto* ground = new MapGround;
    ground->object.setNode(object.target());
    // The map object is the map of everything below it.
    gameObjectPart(object.target())->worldInstance.setNode(object.target());
    // This override does not call the base method, so it raises the count itself.
    ++instanceCount;
    gGround = ground;
    return ground;
  }
};

// SetUp registers this under "ground", the name in the type's "native ground" line.
GameType* groundFactory(const char*, res::ResourceNode*) { return new GroundKind; }

// Ids local to map.rpk, where 0x35 is taken by the ground type and must not be used again.
constexpr uint32_t kMapId = 2;
constexpr uint32_t kPartId = 3;

// A unit square of two triangles on the plane y = 0, materials 5 and 6.
const std::vector<float> kUnitSquare = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
// Both triangles wind so that (b - a) x (c - a) is (0, 4, 0): they face +y, the side on which the
// collision test puts its ball.
const std::vector<rpk::CollisionTriangle> kUnitSquareTriangles = {{5, {0, 2, 1}}, {6, {0, 3, 2}}};

// Through the file API, so that its cache of open files forgets an earlier file.
void savePack(const rpk::PackWriter& writer, const char* path) {
  std::vector<uint8_t> bytes;
  std::string error;
  // A failed ASSERT returns from this function only; the calling test is marked as failed but runs
  // on.
  ASSERT_TRUE(writer.build(bytes, &error)) << error;
  ASSERT_EQ(RLSaveFile(path, bytes.data(), int(bytes.size())), int(bytes.size()));
}

class MapData : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    // The factory table outlives the test, so the earlier entry is kept and TearDown puts it back.
    previous_ = setKindFactory("ground", groundFactory);
    gGround = nullptr;
    // The pending information is global too, and values left by another test would show up in this
    // one.
    pendingMapInfo() = MapInfo{};
  }
  void TearDown() override {
    setKindFactory("ground", previous_);
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  // A fresh engine, for a pack written again.
  void restart() {
    engine.shutdown();
    engine.init();
    installGameNodes(engine);
    installPhysicsNodes(engine);
  }

  // "map.rpk", the first pack: the ground type 0x35 and the map object 2 of it, which
  // embeds the given nodes and carries the chunks.
  void writeMap(const std::vector<rpk::Node>& embedded, const rpk::GameObjectData& chunks = {},
                bool preload = false) {
    rpk::PackWriter writer;
    // Gives the pack the dependency that extents({1}) names in a later test; the file itself is
    // written at the end of this method.
    writer.addDependency({"other.rpk"});
    rpk::Node type;
    type.id = kGroundTypeId;
    type.type = res::RESTYPE_GAME;
    type.data = rpk::GameTypeData().line("native ground").bytes;
    writer.addNode(type);
    rpk::GameObjectData own = chunks;
    // Added to a copy of the caller's chunks. This setting ties the map object to the ground type,
    // and without it groundOf would find no type to compare.
    own.settings({"gametype 0x35"});
    rpk::Node map = gameObject(kMapId, own.bytes);
    map.embedded = embedded;
    map.preloadEmbedded = preload;
    writer.addNode(map);
    savePack(writer, "map.rpk");
    rpk::PackWriter other;
    rpk::Node one;
    one.id = 1;
    one.type = res::RESOURCE_MESH;
    other.addNode(one);
    savePack(other, "other.rpk");
  }
  GameInstanceNode* node(uint32_t local) {
    return static_cast<GameInstanceNode*>(engine.findNode(engine.findByName("map.rpk", local)));
  }
  GameInstanceNode* loaded(uint32_t local) {
    GameInstanceNode* n = node(local);
    // EXPECT and not ASSERT, which returns without a value and so does not compile in a function
    // that returns a pointer. Callers get null when the node is not found.
    EXPECT_NE(n, nullptr);
    if (n) {
      EXPECT_EQ(n->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    }
    return n;
  }

private:
  GameTypeFactory previous_ = nullptr;
};

TEST_F(MapData, CollisionChunksOfAGroundBuildARealTriangleMesh) {
  for (const char* tag : {"PHYS", "PHY2", "PHY3"}) {
    SCOPED_TRACE(tag);
    writeMap({gameObject(kPartId, rpk::GameObjectData().collisionMesh(tag, kUnitSquareTriangles, kUnitSquare).bytes)});
    GameInstanceNode* map = loaded(kMapId);
    ASSERT_NE(gGround, nullptr);
    // groundOf starts from this reference. GroundKind sets it on the map object itself, and the
    // embedded part needs the map's to find the ground.
    EXPECT_EQ(map->part().worldInstance.target(), map);
    GameInstanceNode* part = loaded(kPartId);
    EXPECT_TRUE(part->flags() & res::RIF_REGISTEREDBYPARENT);
    const CollisionMesh& mesh = part->part().collision;
    ASSERT_TRUE(mesh.shape);
    EXPECT_EQ(gGround->meshes, 1);
    EXPECT_EQ(mesh.arrays.materials, (std::vector<uint32_t>{5, 6}));
    // Vertex 3 starts at float 12, so float 15 is its fourth component, which the decoder fills
    // with 0.
    EXPECT_EQ(mesh.arrays.vertices[4 * 3 + 3], 0.0f);
    EXPECT_EQ(ode_ext::geomSpace(mesh.shape), gGround->space);
    EXPECT_EQ(ode_ext::triangleCount(mesh.shape), 2);
    EXPECT_EQ(ode_ext::triangleSurface(mesh.shape, 1), 6);
    EXPECT_EQ(ode_ext::categoryBits(mesh.shape), CollisionGroupTable[0].category);
    // The centre is 0.3 above the square and the radius 0.5, so the ball reaches 0.2 below the
    // plane and has to touch it.
    ode_ext::GeomRef ball = ode_ext::createSphere({}, 0.5);
    ode_ext::setGeomPose(ball, ode_ext::Pose{{0.2, 0.3, 0.1}, {1, 0, 0, 0}});
    ode_ext::ContactRecord contacts[4];
    EXPECT_GT(ode_ext::collidePair(ball, mesh.shape, 4, contacts), 0);
    ode_ext::destroyGeom(ball);
    EXPECT_EQ(gameObjectFigures().collisionMeshes, 1u);
    // Unloading with 0 is refused with the answer 1 while the shape exists; with 1 it goes
    // through, and the mesh and its figure have to go with it.
    EXPECT_EQ(part->unload(0), 1) << "an object with collision stays";
    EXPECT_EQ(part->unload(1), 0);
    EXPECT_FALSE(part->part().collision.shape);
    EXPECT_EQ(gameObjectFigures().collisionMeshes, 0u);
    restart();
  }
}

TEST_F(MapData, WithoutAGroundOnlyTheCountIsKept) {
  rpk::GameObjectData chunks;
  chunks.collisionMesh("PHY2", kUnitSquareTriangles, kUnitSquare);
  writeMap({});
  rpk::PackWriter writer;
  // This object sits in a pack of its own, not below the map, so groundOf finds no ground for it.
  writer.addNode(gameObject(1, chunks.bytes));
  savePack(writer, "lone.rpk");
  auto* lone = static_cast<GameInstanceNode*>(engine.findNode(engine.findByName("lone.rpk", 1)));
  ASSERT_EQ(lone->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  EXPECT_EQ(lone->part().collision.triangleCount, 2u);
  EXPECT_FALSE(lone->part().collision.shape);
}

TEST_F(MapData, AHighSixteenBitIndexNamesVertex65535) {
  // 65536 vertices make 65535 the highest valid index, which a signed 16-bit read would turn into
  // -1. Vertices 0, 1 and 65535 are set to (0,0,0), (1,0,0) and (1,0,1), so the triangle has an
  // area.
  std::vector<float> vertices(65536 * 3, 0.0f);
  vertices[65535 * 3] = 1;
  vertices[65535 * 3 + 2] = 1;
  vertices[1 * 3] = 1;
  writeMap({gameObject(kPartId, rpk::GameObjectData().collisionMesh("PHY3", {{1, {0, 1, 65535}}}, vertices).bytes)});
  loaded(kMapId);
  const CollisionMesh& mesh = loaded(kPartId)->part().collision;
  ASSERT_TRUE(mesh.shape);
  EXPECT_EQ(mesh.arrays.indices, (std::vector<uint32_t>{0, 1, 65535}));
  // Only vertex 65535 has a z other than 0, so the value 1 proves that the third corner is the
  // right one.
  EXPECT_EQ(ode_ext::triangleVertex(mesh.shape, 0, 2)[2], 1.0);
}

TEST_F(MapData, PolygonGroupsKeepEveryGroupIntact) {
  // The groups differ in vertex size, 12 bytes for word 0x1 and 24 for 0x41, so a wrong size in
  // the first would shift the second. The block comes to (16 + 24 + 12) + (16 + 72 + 24) = 164
  // bytes.
  rpk::PolygonGroup a{7, 0x1, std::vector<uint8_t>(2 * 12, 0xA1), 2, {0, 1, 1}};
  rpk::PolygonGroup b{8, 0x41, std::vector<uint8_t>(3 * 24, 0xB2), 3, {2, 1, 0, 0, 1, 2}};
  writeMap({}, rpk::GameObjectData().polygonGroups("POL4", {a, b}));
  GameInstanceNode* map = loaded(kMapId);
  const PolygonBlock& groups = map->part().polygons;
  EXPECT_EQ(groups.format, 1u);
  ASSERT_EQ(groups.groupCount, 2u);
  std::vector<uint8_t> expected;
  auto word = [&](uint32_t v) {
    // Lowest byte first, as the block stores its words.
    for (int i = 0; i < 4; ++i) expected.push_back(uint8_t(v >> (8 * i)));
  };
  for (const rpk::PolygonGroup* g : {&a, &b}) {
    for (uint32_t v : {g->value, g->vertexCount, uint32_t(g->indices.size() / 3), g->format}) word(v);
    expected.insert(expected.end(), g->vertices.begin(), g->vertices.end());
    for (uint32_t i : g->indices) word(i);
  }
  EXPECT_EQ(groups.data, expected);
  EXPECT_TRUE(map->flags() & res::RIF_WORLDTREELEAF);
  EXPECT_EQ(gameObjectFigures().polygonMemory, expected.size());

  // Sixteen-bit triples are widened; "POLY" vertices are 56 bytes.
  rpk::PolygonGroup wide{1, 0x1, std::vector<uint8_t>(12, 1), 1, {0, 0, 0}};
  writeMap({gameObject(kPartId, rpk::GameObjectData().polygonGroups("POL5", {wide}).bytes),
            gameObject(4, rpk::GameObjectData()
                              .polygonGroups("POLY", {{9, 0, std::vector<uint8_t>(56, 3), 1, {0, 0, 0}}})
                              .bytes)});
  restart();
  loaded(kMapId);
  // Four header words, one vertex of 12 bytes, and one triple that grows from 6 bytes to 12.
  EXPECT_EQ(loaded(kPartId)->part().polygons.data.size(), 16u + 12 + 12);
  const PolygonBlock& poly = loaded(4)->part().polygons;
  EXPECT_EQ(poly.format, 0u);
  // Format 0 has no VDF word, so the header is three words: 12 + 56 + 12 = 80 bytes.
  EXPECT_EQ(poly.data.size(), 12u + 56 + 12);
}

TEST_F(MapData, SettingsMapInformationAndTheZeroChunk) {
  const uint32_t info[5] = {1, 10, 3, 4, 5};
  rpk::GameObjectData chunks;
  chunks.mapInfo(info);
  writeMap({}, chunks);
  loaded(kMapId);
  // The second value is stored as a difference: 10 - 3 = 7.
  EXPECT_EQ(pendingMapInfo().values[1], 7);
  EXPECT_EQ(takePendingMapInfo().values[4], 5);
  EXPECT_EQ(pendingMapInfo().values[4], 0);

  crvn::test::MessageCapture capture;
  // A leftover value that the chunk of the wrong size, 24 bytes and not 20, has to wipe out.
  pendingMapInfo().values[0] = 9;
  rpk::GameObjectData longer;
  longer.chunk("MNFO", std::vector<uint8_t>(24, 1));
  writeMap({gameObject(kPartId, longer.bytes)});
  restart();
  loaded(kMapId);
  loaded(kPartId);
  EXPECT_TRUE(capture.has("invalid mapinfo chunk size"));
  EXPECT_EQ(pendingMapInfo().values[0], 0);

  // A chunk of tag and size 0: the rest (but its last 4 bytes) is settings text.
  std::vector<uint8_t> data(8, 0);
  // The second "params" line has to replace the first. The four dots at the end are the bytes that
  // the size rule (what is left minus 12) cuts off, as tag and size take only 8.
  const std::string text = "params first\r\nparams second-and-longer\r\n....";
  data.insert(data.end(), text.begin(), text.end());
  // Eleven bytes are enough for the walk to take a step but fewer than 12, so the size has to
  // become 0 and not wrap below zero.
  writeMap({gameObject(kPartId, data), gameObject(4, std::vector<uint8_t>(11, 0))});
  restart();
  loaded(kMapId);
  GameInstanceNode* part = loaded(kPartId);
  ASSERT_NE(part->part().params, nullptr);
  EXPECT_EQ(*part->part().params, "second-and-longer");
  EXPECT_TRUE(loaded(4)->loaded()) << "a zero chunk with fewer than 12 bytes left";
}

TEST_F(MapData, RecursiveLoadingQueuesEveryEmbeddedNode) {
  std::vector<rpk::Node> embedded;
  for (uint32_t id = 10; id < 14; ++id) {
    rpk::Node mesh;
    mesh.id = id;
    mesh.type = res::RESOURCE_MESH;
    mesh.data = {'s', '\n'};
    embedded.push_back(mesh);
  }
  writeMap(embedded);
  GameInstanceNode* map = node(kMapId);
  // Set between finding and locking the node, because readEntries looks at the flag once, while
  // the load runs.
  map->orFlags(res::RIF_LOADRECURSIVE);
  ASSERT_EQ(map->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  int queued = 0;
  for (res::ResourceNode* child = map->firstChild(); child; child = child->nextSibling())
    queued += (child->flags() & res::RIF_IN_LOAD_QUEUE) ? 1 : 0;
  EXPECT_EQ(queued, 4);
  EXPECT_EQ(engine.pendingLoads(), 4u);
}

TEST_F(MapData, ExtentsReachTheChildrenAndThePreloadedRangeServesThem) {
  rpk::Node left = gameObject(kPartId, {});
  left.objectData = false;
  // Centre first, then extent: this box spans -12 to -8 in x.
  const float leftBox[6] = {-10, 0, 0, 2, 1, 1};
  std::copy(leftBox, leftBox + 6, left.bounds);
  rpk::Node right = left;
  right.id = 4;
  right.data = {'x', '\n'};
  const float rightBox[6] = {5, 3, 0, 1, 4, 1};
  std::copy(rightBox, rightBox + 6, right.bounds);
  writeMap({left, right}, rpk::GameObjectData().extents({1}), true);
  // The preloaded range arrives through this loader, so it has to run before the map is loaded.
  AsyncLoader::instance().start();
  GameInstanceNode* map = loaded(kMapId);
  EXPECT_EQ(map->bounds.kind, BoundingVolume::Box);
  // The left child's low side gives x = 10 + 2 = 12, and the right child's high side gives y = 3 +
  // 4 = 7.
  EXPECT_FLOAT_EQ(map->bounds.extent.x, 12);
  EXPECT_FLOAT_EQ(map->bounds.extent.y, 7);
  EXPECT_FLOAT_EQ(map->bounds.extent.z, 1);
  ASSERT_NE(map->part().subtree, nullptr);
  res::ResourcePack* pack = engine.packOf(map->id());
  // Waits for at most 2000 sleeps of 1 ms, so a range that never arrives fails the test and does
  // not hang it.
  for (int i = 0; i < 2000 && !map->part().subtree->ready(); ++i) RLSleep(1);
  AsyncLoader::instance().stop();
  ASSERT_TRUE(map->part().subtree->ready());
  const uint32_t before = pack->syncBlockReads;
  loaded(4);
  EXPECT_EQ(pack->syncBlockReads, before + 1) << "read from the preloaded block";
  // Unloading the map also has to give back the preloaded range, so the pack ends up with no
  // blocks.
  EXPECT_EQ(map->unload(1), 0);
  EXPECT_EQ(map->part().subtree, nullptr);
  EXPECT_EQ(pack->blockCount(), 0u);
}

TEST_F(MapData, DamagedChunksAreRefused) {
  // The chunk with the word at that offset of its payload (-4: its size) replaced.
  auto withCount = [](std::vector<uint8_t> bytes, int at, uint32_t value) {
    // The bytes start with the chunk's tag (4) and size (4), so payload offset 0 is byte 8, and -4
    // is the size at byte 4.
    for (int i = 0; i < 4; ++i) bytes[size_t(8 + at + i)] = uint8_t(value >> (8 * i));
    return bytes;
  };
  const std::vector<uint8_t> mesh =
      rpk::GameObjectData().collisionMesh("PHY2", kUnitSquareTriangles, kUnitSquare).bytes;
  const std::vector<uint8_t> groups =
      rpk::GameObjectData().polygonGroups("POL4", {{7, 0x1, std::vector<uint8_t>(24, 0), 2, {0, 1, 1}}}).bytes;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    const char* warning;
  };
  // Offsets count from the payload. In the mesh, the vertex count follows the triangle count and
  // two 16-byte triangles, at 4 + 32 = 36; index 4 is one too high for 4 vertices. In the groups,
  // 0x40000000 vertices of 12 bytes make exactly 3 * 2^32, which would wrap to 0 in 32-bit
  // arithmetic and look as if it fitted.
  const Case cases[] = {
      {"triangles past the payload", withCount(mesh, 0, 0x7FFFFFFF),
       "collision mesh PHY2 rejected: the triangles run past the chunk"},
      {"vertices past the payload", withCount(mesh, 4 + 2 * 16, 0xFFFFFFFF),
       "collision mesh PHY2 rejected: the vertices run past the chunk"},
      {"an index at the vertex count", withCount(mesh, 4 + 4, 4),
       "collision mesh PHY2 rejected: a triangle names a vertex past the vertex count"},
      {"groups past the payload", withCount(groups, 4, 1000000), "polygon groups POL4 rejected"},
      {"vertices of a group past the payload", withCount(groups, 12, 0x40000000), "polygon groups POL4 rejected"},
      {"a format of size 0", withCount(groups, 20, 0), "polygon groups POL4 rejected: a vertex format of size 0"},
      {"a huge extents index", rpk::GameObjectData().extents({0xFFFFFFF0}).bytes, "which its pack lacks"},
      {"a range past the file", rpk::GameObjectData().subtree(0xFFFFF000, 0x2000).bytes, "lies outside map.rpk"},
      {"a chunk past the data", withCount(rpk::GameObjectData().mapInfo({1, 2, 3, 4, 5}).bytes, -4, 999),
       "runs past the end of its data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeMap({gameObject(kPartId, c.data)});
    loaded(kMapId);
    // Starts after the map has loaded, so only messages from loading the damaged part can satisfy
    // the check.
    crvn::test::MessageCapture capture;
    GameInstanceNode* part = loaded(kPartId);
    bool warned = false;
    for (const auto& m : capture.messages) warned = warned || m.text.find(c.warning) != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_FALSE(part->part().collision.shape);
    EXPECT_EQ(part->part().polygons.groupCount, 0u);
    EXPECT_EQ(part->part().subtree, nullptr);
    restart();
  }
  // Embedded entries whose count runs past the data register nothing.
  rpk::Node damaged = gameObject(kPartId, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F});
  damaged.objectData = false;
  writeMap({damaged});
  loaded(kMapId);
  crvn::test::MessageCapture capture;
  EXPECT_EQ(loaded(kPartId)->firstChild(), nullptr);
  EXPECT_FALSE(capture.messages.empty());
}

}  // namespace
}  // namespace game::test
