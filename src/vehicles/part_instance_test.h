#pragma once
// Part objects on real nodes of an engine, with render types from a pack of the test and
// a recorder vehicle kind that answers what a part asks of its vehicle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <deque>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_test_fixture.h"
#include "game/game_world.h"
#include "game/object_creation.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "tools/rpk/manifest.h"
#include "tools/rpk/pack_writer.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {

// The live bodies and geoms of the nodes from `node` on, their siblings and children.
inline void collect(PhysicsNode* node, std::vector<ode_ext::BodyRef>& bodies, std::vector<ode_ext::GeomRef>& geoms) {
  for (; node; node = node->nextSibling) {
    if (ode_ext::alive(node->body)) bodies.push_back(node->body);
    if (ode_ext::alive(node->geom)) geoms.push_back(node->geom);
    collect(node->firstChild, bodies, geoms);
  }
}

// A car's instance record and its wheel states as bytes, to see that nothing changed.
inline std::vector<unsigned char> carBytes(const CarInstance& c) {
  const size_t wheels = sizeof(WheelState) * size_t(c.wheelCount);
  std::vector<unsigned char> bytes(sizeof(CarInstance) + wheels);
  std::memcpy(bytes.data(), &c, sizeof(CarInstance));
  if (c.wheels) std::memcpy(bytes.data() + sizeof(CarInstance), c.wheels.get(), wheels);
  return bytes;
}

// Answers getInfo kind 7 with its category, 39 with its free slots, 43 with itself and
// 63 with its owner id; records every command text it is sent.
class RecorderVehicle : public game::test::RecorderKind {
public:
  static constexpr uint32_t kOwnerId = 4242;
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override {
    if (kind == 16 && argument) texts.emplace_back(reinterpret_cast<const char*>(argument));
    return RecorderKind::handleEvent(instance, sender, kind, argument);
  }
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    RecorderKind::getInfo(instance, kind, out);
    if (kind == 7) return uint32_t(category);
    if (kind == 39) return uint32_t(freeSlots);
    if (kind == 43) {
      if (out) static_cast<res::ResRef*>(out)->setNode(instance->object.target());
      return instance->object.target()->id();
    }
    if (kind == 63) return kOwnerId;
    return 0;
  }
  GameTypeInstance* createInstance(const res::ResRef& object, const char*) override {
    auto* instance = new GameTypeInstance;
    instance->object.setNode(object.target());
    return instance;
  }
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t) override {
    delete instance;
    return 1;
  }

  int32_t category = 5;
  int32_t freeSlots = 1;
  std::vector<std::string> texts;
};

// The pack "parts.rpk" of the tests: render types 1 to 4 over texture 20 and meshes 10
// and 11 (files of a few bytes); 5 is a render type without mesh.
inline const char* kPartsManifest =
    "node 1 type=RESTYPE_RENDER_OBJECT\n> mesh 10\n> texture 20\n"
    "node 2 type=RESTYPE_RENDER_OBJECT\n> mesh 10\n> texture 20\n"
    "node 3 type=RESTYPE_RENDER_OBJECT\n> mesh 11\n> texture 20\n"
    "node 4 type=RESTYPE_RENDER_OBJECT\n> mesh 11\n> texture 20\n"
    "node 5 type=RESTYPE_RENDER_OBJECT\n> texture 20\n"
    "node 10 type=RESOURCE_MESH\n> sourcefile m.scx\nnode 11 type=RESOURCE_MESH\n> sourcefile m.scx\n"
    "node 20 type=RESOURCE_TEXTURE\n> flags 1\n> sourcefile t.dds\n";

// One box body of 2 kg.
inline constexpr const char* kBox = "body 0 0 0 0 0 0 2 box 0.5 0.5 0.5\n";

class PartTest : public game::test::GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    PhysicsWorld::Init();
    writePack("parts.rpk", kPartsManifest);
    for (const char* file : {"m.scx", "t.dds"}) ASSERT_EQ(RLSaveFile(file, "bytes", 5), 5);
  }
  void TearDown() override {
    for (res::ResRef& object : objects_) GameWorld::instance().destroyObject(object);
    GameWorld::instance().flushDeletions();
    objects_.clear();
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }

  static void writePack(const char* path, const std::string& manifest) {
    rpk::PackWriter writer;
    std::string error;
    ASSERT_TRUE(rpk::compileManifest(manifest, ".", writer, &error)) << error;
    ASSERT_TRUE(writer.writeFile(path, &error)) << error;
  }

  // A part type from a .cfg text, loaded.
  part& newType(const std::string& cfg) {
    auto* type = new part;
    type->configText = cfg;
    addType(type);
    type->loadType();
    return *type;
  }
  GameTypeNode* typeNode(part& type) { return static_cast<GameTypeNode*>(type.owner.target()); }

  // A node of parts.rpk.
  res::ResourceNode* packNode(uint32_t local) { return engine.findNode(engine.findByName("parts.rpk", local)); }
  res::ResRef& renderType(uint32_t local) {
    handles_.emplace_back();
    handles_.back().setNode(packNode(local));
    return handles_.back();
  }
  // A click body of a box shape at the position.
  void addClick(part& type, const Vec3& position) {
    PhysicsType* shape = PhysicsWorld::instance().CreateType(0, kShapeBox, 0.5f, 0.5f, 0.5f, nullptr);
    shape->flags = (shape->flags | kTypeTrigger) & ~kTypeReleaseWithLastNode;
    type.clickBody.kind = kBodySensor;
    type.clickBody.position = position;
    type.clickBody.shape.assign(shape);
  }
  BodyDef& addVisual(part& type, uint32_t local, uint32_t flags) {
    BodyDef* body = type.configureVisual(renderType(local), {}, {});
    EXPECT_NE(body, nullptr);
    body->flags = flags;
    return *body;
  }

  // A game object of the type under the parent (the root when null).
  res::ResourceNode* newObject(GameTypeNode* type, const char* text, res::ResourceNode* parent = nullptr) {
    res::ResRef up, typeRef;
    up.setNode(parent);
    typeRef.setNode(type);
    GameInstanceNode* node = createNativeGameInstance(up, typeRef, 0, text);
    EXPECT_NE(node, nullptr);
    objects_.emplace_back();
    objects_.back().setNode(node);
    return node;
  }
  PartInstance& newPart(part& type, const char* text = "", res::ResourceNode* parent = nullptr) {
    return instanceOf(newObject(typeNode(type), text, parent));
  }
  static PartInstance& instanceOf(res::ResourceNode* node) {
    return *static_cast<PartInstance*>(static_cast<GameInstanceNode*>(node)->part().instance);
  }
  // A recorder vehicle object; the kind stays the fixture's.
  res::ResourceNode* newVehicle(RecorderVehicle*& kind) {
    kind = new RecorderVehicle;
    res::ResourceNode* node = newObject(addType(kind), nullptr);
    static_cast<GameInstanceNode*>(node)->part().eventMask = ~0u;
    return node;
  }
  static void destroyNow(const res::ResRef& object) {
    GameWorld::instance().destroyObject(object);
    GameWorld::instance().flushDeletions();
  }

  // Children of a node by name.
  static res::ResourceNode* child(res::ResourceNode* node, const char* name) {
    for (res::ResourceNode* c = node->firstChild(); c; c = c->nextSibling())
      if (c->name() && !std::strcmp(c->name(), name)) return c;
    return nullptr;
  }
  static int childrenOfType(res::ResourceNode* node, uint32_t type) {
    int count = 0;
    for (res::ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) count += c->type() == type;
    return count;
  }

  std::deque<res::ResRef> objects_;
  std::deque<res::ResRef> handles_;
};

}  // namespace vehicles::test
