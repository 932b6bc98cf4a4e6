/*
 * Takes game objects and physics instances through creation, loading, updates and unloading, and
 * checks what each step leaves behind. The fixture puts a logging kind behind the name "object",
 * so calls made through a game type land in gKinds, where the tests read them back. Pack objects
 * are written to a small pack and loaded by locking them; run-time objects are made below a loaded
 * one. Script cases also start the machine and look at its roots, collector and threads.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/game_object_data.h"
#include "game/game_test_fixture.h"
#include "game/kind_table.h"
#include "game/object_creation.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "resources/node_creation.h"
#include "script/accessors.h"
#include "tools/rpk/game_data.h"
#include "tools/rpk/pack_writer.h"

namespace game::test {
namespace {

// A kind that logs what its objects go through and answers as told.
struct KindLog {
  std::vector<std::string> created;  // creation data ("(none)" for null)
  int instancesCreated = 0;
  int destroyed = 0;
  std::vector<float> detailValues;
  std::vector<float> selections;
  int32_t destroyAnswer = 1;
};
// Shared by all LoggingKind objects, since tests hold no pointer to them. SetUp assigns a fresh
// log, so counts start at zero in each test.
KindLog gKinds;

class LoggingKind : public GameType {
public:
  GameTypeInstance* createInstance(const res::ResRef& object, const char* data) override {
    gKinds.created.push_back(data ? data : "(none)");
    return GameType::createInstance(object, data);
  }
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t arg) override {
    // The refusal comes before the count and the base call, so a refused instance stays whole and
    // is not counted as destroyed.
    if (!gKinds.destroyAnswer) return 0;
    ++gKinds.destroyed;
    return GameType::destroyInstance(instance, arg);
  }
  void instanceCreated(GameTypeInstance*) override { ++gKinds.instancesCreated; }
  void detailValue(GameTypeInstance*, float value) override { gKinds.detailValues.push_back(value); }
  // Answers with a band of 0.1 either side of the value: for 1.4 it is 1.3 to 1.5.
  // UpdatesFollowTheDetailBand relies on these numbers.
  int32_t selectDetail(GameTypeInstance*, float* low, float* high, float value) override {
    gKinds.selections.push_back(value);
    *low = value - 0.1f;
    *high = value + 0.1f;
    return 1;
  }
};

GameType* loggingFactory(const char*, res::ResourceNode*) { return new LoggingKind; }

const char* const kMade =
    "package t;\n"
    "public class Made {\n"
    "  public static int made;\n"
    "  public static int finished;\n"
    "  public Made() { made = made + 1; }\n"
    "}\n";
// The sleep splits the constructor in two: with started at 1 and finished at 0 it is known to be
// suspended between them.
const char* const kSlow =
    "package t;\n"
    "public class Slow {\n"
    "  public static int started;\n"
    "  public static int finished;\n"
    "  public Slow() { started = 1; Thread.sleep(1000); finished = 1; }\n"
    "}\n";

class GameObjectNodes : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    gKinds = KindLog{};
    previous_ = setKindFactory("object", loggingFactory);
    PhysicsWorld::Init();
  }
  void TearDown() override {
    PhysicsWorld::Shutdown();
    setKindFactory("object", previous_);
    GameTest::TearDown();
  }

  // A pack "p.rpk": game type 1 of the data, and game object 2 of that type with the
  // creation data "abc"; extra nodes follow.
  void writePack(const rpk::GameTypeData& type, std::vector<rpk::Node> extra = {}) {
    rpk::PackWriter writer;
    rpk::Node typeNode;
    typeNode.id = 1;
    typeNode.type = res::RESTYPE_GAME;
    typeNode.name = "kind";
    typeNode.data = type.bytes;
    writer.addNode(typeNode);
    rpk::Node object;
    object.id = 2;
    object.type = res::INSTANCE_GAME;
    object.objectData = true;
    object.hasBounds = true;
    // The number after gametype is the id of the type node above, which is how the object finds
    // its type; the text after params becomes the creation data.
    object.data = rpk::GameObjectData().settings({"gametype 1", "params abc"}).bytes;
    writer.addNode(object);
    for (const rpk::Node& node : extra) writer.addNode(node);
    std::string error;
    ASSERT_TRUE(writer.writeFile("p.rpk", &error)) << error;
  }
  GameInstanceNode* packObject() {
    auto* node = static_cast<GameInstanceNode*>(engine.findNode(engine.findByName("p.rpk", 2)));
    EXPECT_NE(node, nullptr);
    return node;
  }
  GameInstanceNode* loadedObject() {
    GameInstanceNode* node = packObject();
    EXPECT_EQ(node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    return node;
  }
  // A handle of the fixture's own, alive until the test ends.
  const res::ResRef& handleTo(res::ResourceNode* node) {
    // Each handle has its own allocation, so references given out earlier stay valid when the
    // vector grows.
    handles_.push_back(std::make_unique<res::ResRef>());
    handles_.back()->setNode(node);
    return *handles_.back();
  }
  bool rooted(script::Ref object) const {
    const std::vector<script::Ref>& roots = vm->roots();
    return std::find(roots.begin(), roots.end(), object) != roots.end();
  }
  // Runs the collector to the end twice. If a cycle is already under way, the first round only
  // finishes it; the second then starts from state 0.
  void collect() {
    for (int cycle = 0; cycle < 2; ++cycle) {
      vm->allocCount = vm->gcThreshold;
      int steps = 0;
      // The step comes before the test because a round can start in state 0, where testing first
      // would end the loop at once. The cap keeps a collector that never gets back to 0 from
      // hanging the run.
      do {
        vm->gcStep();
      } while (vm->gcState != 0 && ++steps < 100000);
    }
  }

private:
  GameTypeFactory previous_ = nullptr;
  std::vector<std::unique_ptr<res::ResRef>> handles_;
};

// The creation data abc goes from the pack to the kind's createInstance, and params is null
// afterwards. Unloading takes back the instance, the type reference and the loaded count.
TEST_F(GameObjectNodes, APackObjectMakesItsInstanceThroughItsType) {
  writePack(rpk::GameTypeData().line("native object").lodAmp(2));
  GameInstanceNode* object = loadedObject();
  GameObjectPart& part = object->part();
  ASSERT_NE(part.instance, nullptr);
  EXPECT_EQ(gKinds.created, std::vector<std::string>{"abc"});
  EXPECT_EQ(gKinds.instancesCreated, 1);
  EXPECT_EQ(part.params, nullptr);
  EXPECT_EQ(part.typeRef.target(), engine.findNode(engine.findByName("p.rpk", 1)));
  EXPECT_EQ(object->detail, 1.0f);
  EXPECT_EQ(object->detailScale, 2.0f);
  EXPECT_EQ(engine.loadedGameInstances, 1u);

  EXPECT_EQ(object->unload(0), 0);
  EXPECT_FALSE(object->loaded());
  EXPECT_EQ(part.instance, nullptr);
  EXPECT_EQ(part.typeRef.target(), nullptr);
  EXPECT_EQ(gKinds.destroyed, 1);
  EXPECT_EQ(engine.loadedGameInstances, 0u);
  // Loaded again, it reads its data again.
  EXPECT_EQ(object->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  EXPECT_NE(part.instance, nullptr);
  EXPECT_EQ(engine.loadedGameInstances, 1u);
}

TEST_F(GameObjectNodes, AKindThatRefusesKeepsItsObjectLoaded) {
  writePack(rpk::GameTypeData().line("native object"));
  GameInstanceNode* object = loadedObject();
  gKinds.destroyAnswer = 0;
  EXPECT_EQ(object->unload(0), 1);
  EXPECT_TRUE(object->loaded());
  gKinds.destroyAnswer = 1;
}

TEST_F(GameObjectNodes, ScriptTypesConstructAndRootTheirObjects) {
  writeFile("t/Made.java", kMade);
  writeFile("t/Slow.java", kSlow);
  startMachine();
  writePack(rpk::GameTypeData().line("script t.Made"));
  GameInstanceNode* object = loadedObject();
  script::Class* made = vm->findClass("t.Made");
  EXPECT_EQ(script::vm_get_static_int_field(made, "made"), 1);
  // A plain reference value, which does not keep the object alive: only the entry in the machine's
  // roots does, as the two collections below show.
  const script::Ref own = object->part().scriptObject;
  ASSERT_NE(own, 0u);
  auto* handle = static_cast<res::ResRef*>(vm->getNative(own, script::kNativeResRef));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->target(), object);
  collect();
  EXPECT_NE(vm->object(own), nullptr) << "the engine's object outlives collections";
  EXPECT_EQ(object->unload(1), 0);
  EXPECT_FALSE(rooted(own));
  collect();
  EXPECT_EQ(vm->object(own), nullptr);

  // A constructor that waits: the object is made and its thread goes on later.
  auto* slowType = createGameTypeNode(vm->findClass("t.Slow"), 0);
  const res::ResRef& root = handleTo(engine.root()->firstChild());
  GameInstanceNode* slow = createGameInstance(root, handleTo(slowType), nullptr, nullptr, 0);
  ASSERT_NE(slow, nullptr);
  script::Class* slowClass = vm->findClass("t.Slow");
  // createGameInstance came back while the constructor was still in its sleep, so a caller may get
  // an object whose constructor has not finished.
  EXPECT_EQ(script::vm_get_static_int_field(slowClass, "started"), 1);
  EXPECT_EQ(script::vm_get_static_int_field(slowClass, "finished"), 0);
  EXPECT_NE(slow->part().scriptObject, 0u);
  EXPECT_TRUE(rooted(slow->part().scriptObject));
  bool waiting = false;
  for (IntrusiveListNode* n = vm->readyThreads.first(); n; n = vm->readyThreads.next(n))
    waiting = waiting || std::string(static_cast<script::Thread*>(n)->name) == "THRD-CREATE";
  EXPECT_TRUE(waiting);
}

TEST_F(GameObjectNodes, RunTimeObjects) {
  writePack(rpk::GameTypeData().line("native object"));
  GameInstanceNode* map = loadedObject();
  const res::ResRef& parent = handleTo(map);
  auto* type = static_cast<GameTypeNode*>(engine.findNode(engine.findByName("p.rpk", 1)));

  // With an empty type handle the object is still made and loaded, only without an instance.
  // createNativeGameInstance differs: without a type it answers null.
  GameInstanceNode* bare = createGameInstance(parent, res::ResRef(), "x", nullptr, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->loaded());
  EXPECT_EQ(bare->part().instance, nullptr);
  EXPECT_TRUE(bare->flags() & res::RIF_UPDATEABLE);
  EXPECT_EQ(bare->parent(), map);

  GameInstanceNode* native = createGameInstance(parent, handleTo(type), "run", nullptr, 0.5f);
  ASSERT_NE(native, nullptr);
  EXPECT_NE(native->part().instance, nullptr);
  EXPECT_EQ(gKinds.created.back(), "run");
  EXPECT_EQ(native->reqDetail, 0.5f);
  EXPECT_EQ(createGameInstance(res::ResRef(), handleTo(type), nullptr, nullptr, 0), nullptr);

  startMachine();
  writeFile("t/Made.java", kMade);
  script::Ref given = vm->findClass("t.Made")->newInstance();
  // The script object passed in is adopted as it is and becomes a root, so collections spare it
  // while the game object keeps it.
  GameInstanceNode* asked = createNativeGameInstance(parent, handleTo(type), given, "n");
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->part().scriptObject, given);
  EXPECT_TRUE(rooted(given));
  EXPECT_EQ(createNativeGameInstance(parent, res::ResRef(), 0, nullptr), nullptr);

  res::ResourceNode* mesh = res::createMeshNode(parent, "a.scx");
  const std::string wrong = "create: Wrong GameType! " + std::string(engine.packName(mesh->id())) + ":0x" +
                            [&] {
                              char text[16];
                              std::snprintf(text, sizeof text, "%08X", mesh->id());
                              return std::string(text);
                            }();
  EXPECT_EQ(crvn::test::fatalText([&] { createGameInstance(parent, handleTo(mesh), nullptr, nullptr, 0); }), wrong);
  EXPECT_EQ(crvn::test::fatalText([&] { createNativeGameInstance(parent, handleTo(mesh), 0, nullptr); }), wrong);
  // A type made from no class has neither a GameType nor a script class, so there is nothing to
  // construct an object with and creation ends in a fatal error.
  GameTypeNode* empty = createGameTypeNode(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(std::string(empty->name()), "_gametype");
  char expected[96];
  std::snprintf(expected, sizeof expected, "create: Undefined GameType Constructor! %08X (_gametype)", empty->id());
  EXPECT_EQ(crvn::test::fatalText([&] { createGameInstance(parent, handleTo(empty), nullptr, nullptr, 0); }),
            expected);
  // The id of a node of another type gives null; the id of an existing type node gives that same
  // node, now bound to the class passed in.
  EXPECT_EQ(createGameTypeNode(nullptr, mesh->id()), nullptr);
  EXPECT_EQ(createGameTypeNode(vm->findClass("t.Made"), empty->id()), empty);
  EXPECT_EQ(empty->part().scriptClass, vm->findClass("t.Made"));
}

TEST_F(GameObjectNodes, UpdatesFollowTheDetailBand) {
  writePack(rpk::GameTypeData().line("native object").lodAmp(2));
  GameInstanceNode* object = loadedObject();
  GameObjectPart& part = object->part();
  engine.setFrame(10);
  object->requestDetail(0.4f);
  EXPECT_FLOAT_EQ(object->reqDetail, 0.8f) << "scaled, not clamped";
  // The type's factor of 2 turns 0.4 into 0.8 and 0.7 into 1.4. Within a frame the highest request
  // wins, so the lower one has to come first to be seen.
  object->requestDetail(0.7f);
  EXPECT_FLOAT_EQ(object->reqDetail, 1.4f);
  // The band starts as 0 to 1, so 1.4 falls outside it and the kind is asked for a level; its
  // answer makes the band 1.3 to 1.5.
  EXPECT_EQ(object->update(nullptr), 1);
  EXPECT_EQ(object->update(nullptr), 0) << "once a frame";
  EXPECT_EQ(gKinds.detailValues, std::vector<float>{object->reqDetail});
  ASSERT_EQ(gKinds.selections.size(), 1u);
  EXPECT_FLOAT_EQ(part.minDetail, 1.3f);
  EXPECT_FLOAT_EQ(part.maxDetail, 1.5f);
  engine.setFrame(11);
  // 0.72 becomes 1.44, inside 1.3 to 1.5: the kind still gets the detail value but is not asked
  // for a level.
  object->requestDetail(0.72f);
  object->update(nullptr);
  EXPECT_EQ(gKinds.selections.size(), 1u) << "inside the band no level is chosen";

  object->detail = 1.4f;
  EXPECT_EQ(object->wantsUpdate(0), 0);
  part.partFlags |= GameObjectPart::kAlwaysUpdate;
  EXPECT_EQ(object->wantsUpdate(0), 1);
  // A new frame is needed, since update works once a frame. The three detail values come from
  // frames 10, 11 and 12.
  engine.setFrame(12);
  EXPECT_EQ(object->wantsUpdate(1), 0);
  EXPECT_EQ(gKinds.detailValues.size(), 3u) << "a non-zero argument updates at once";
}

TEST_F(GameObjectNodes, UnloadRules) {
  writePack(rpk::GameTypeData().line("native object"),
            {[] {
              rpk::Node child;
              child.id = 3;
              child.parent = 2;
              child.type = res::INSTANCE_GAME;
              return child;
            }()});
  GameInstanceNode* object = loadedObject();
  const res::ResRef& parent = handleTo(object);
  res::ResourceNode* ownChild = engine.findNode(engine.findByName("p.rpk", 3));
  ASSERT_EQ(ownChild->parent(), object);
  // With the pack's own child there are now four sorts: own, dynamic, made at run time and
  // registered from another pack. Unloading without force deletes the first two and keeps the last
  // two.
  res::ResourceNode* dynamicChild = res::registerDynamic(object, res::RESOURCE_MESH, 0);
  res::ResourceNode* updateable = res::createMeshNode(parent, "u.scx");
  res::NodeInfo info;
  info.type = res::RESOURCE_MESH;
  info.id = res::makeId(engine.findPack("other.rpk"), 7);
  res::ResourceNode* foreign = engine.registerNode(object->id(), info, nullptr, nullptr, object);
  // Handles are taken before the unload, because a deleted node's handle turns empty while a raw
  // pointer would dangle.
  const res::ResRef &keepUpdateable = handleTo(updateable), &keepForeign = handleTo(foreign),
                   &ownGone = handleTo(ownChild), &dynamicGone = handleTo(dynamicChild);

  EXPECT_EQ(object->unload(0), 0);
  EXPECT_FALSE(ownGone) << "its own pack's child";
  EXPECT_FALSE(dynamicGone);
  EXPECT_TRUE(keepUpdateable);
  EXPECT_TRUE(keepForeign);

  // A run-time object refuses unless forced; forced, all its dynamic children go.
  ASSERT_EQ(object->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  GameInstanceNode* runTime = createGameInstance(parent, res::ResRef(), nullptr, nullptr, 0);
  const res::ResRef& runTimeChild = handleTo(res::createMeshNode(handleTo(runTime), "c.scx"));
  EXPECT_EQ(runTime->unload(0), 1);
  EXPECT_TRUE(runTime->loaded());
  // The refusing child makes its parent refuse, and the parent is touched.
  engine.setFrame(50);
  EXPECT_EQ(object->unload(0), 1);
  EXPECT_EQ(object->lastTouch(), 50u);
  EXPECT_TRUE(object->loaded());
  // Force overrides the refusal and also deletes the run-time child, a sort that the unforced
  // unload above kept.
  EXPECT_EQ(runTime->unload(1), 0);
  EXPECT_FALSE(runTimeChild);
  EXPECT_FALSE(runTime->flags() & res::RIF_UPDATEABLE);
}

TEST_F(GameObjectNodes, PhysicsInstanceBounds) {
  PhysicsWorld& world = PhysicsWorld::instance();
  Mat34 turned = Mat34::identity();
  // The turn swaps the x and y extents: a box of 1, 2, 3 gets bounds of 2, 1, 3. A sphere of
  // radius 0.5 gets 0.55, and a type without a shape gets a sphere of size 0.
  turned.m[0][0] = 0, turned.m[0][1] = -1, turned.m[1][0] = 1, turned.m[1][1] = 0;  // a quarter turn about z
  const Vec3 at = Vec3::make(1, 2, 3);
  res::ResRef root;
  PhysicsType shapeless(world);
  struct Case {
    PhysicsType* type;
    BoundingVolume::Kind kind;
    Vec3 extent;
  };
  const Case cases[] = {
      {&shapeless, BoundingVolume::Sphere, {0, 0, 0}},
      {world.CreateType(1, kShapeBox, 1, 2, 3, nullptr), BoundingVolume::Box, {2, 1, 3}},
      {world.CreateType(1, kShapeSphere, 0.5f, 0, 0, nullptr), BoundingVolume::Sphere, {0.55f, 0.55f, 0.55f}},
  };
  for (const Case& c : cases) {
    PhysicsNode* body = PhysicsNode::createLoose(world, nullptr, at, &turned);
    body->type.assign(c.type);
    PhysicsInstanceNode* instance = createPhysicsInstance(root, 0, body, "b");
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->loaded());
    EXPECT_TRUE(instance->flags() & res::RIF_UPDATEABLE);
    EXPECT_EQ(instance->physicsNode(), body);
    EXPECT_EQ(instance->bounds.kind, c.kind);
    EXPECT_EQ(instance->bounds.centre.x, 1.0f);
    EXPECT_NEAR(instance->bounds.extent.x, c.extent.x, 1e-6);
    EXPECT_NEAR(instance->bounds.extent.y, c.extent.y, 1e-6);
    EXPECT_NEAR(instance->bounds.extent.z, c.extent.z, 1e-6);
    body->type.release();
    delete instance;
  }
}

}  // namespace
}  // namespace game::test
