#pragma once
// Game objects on real nodes, with recorder kinds and script classes compiled by our
// compiler from the sources of the test and the sample's core library.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "physics/physics_resource_nodes.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "resources/resource_engine.h"
#include "script/java_machine.h"
#include "script/natives/engine_packages.h"
#include "testsupport/test_support.h"

namespace game::test {

// A kind that logs every event and info query it gets, and answers as told.
class RecorderKind : public GameType {
public:
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override {
    res::ResourceNode* from = sender ? sender->target() : nullptr;
    events.push_back({instance, from ? from->id() : 0, kind, argument});
    if (onEvent) onEvent();
    return eventAnswer;
  }
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    infos.push_back({instance, kind, out});
    return infoAnswer;
  }

  struct Event {
    GameTypeInstance* instance;
    res::ResourceId sender;
    uint32_t kind;
    intptr_t argument;
  };
  struct Info {
    GameTypeInstance* instance;
    int32_t kind;
    void* out;
  };
  std::vector<Event> events;
  std::vector<Info> infos;
  int32_t eventAnswer = 1;
  uint32_t infoAnswer = 0;
  std::function<void()> onEvent;
};

class GameTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    InitLZW();
    RLInitFileTables();
    engine.init();
    installGameNodes(engine);
    installPhysicsNodes(engine);
    namespace fs = std::filesystem;
    for (const char* package : {"java/lang", "java/util/resource", "java/sound"}) {
      fs::create_directories(package);
      for (const auto& e : fs::directory_iterator(fs::path(CRVN_SAMPLE_DIR) / package))
        fs::copy_file(e.path(), fs::path(package) / e.path().filename());
    }
  }
  void TearDown() override {
    GameWorld::instance().deadNotifications.release();
    GameWorld::instance().timers.release();
    GameWorld::instance().timerCount = 0;
    engine.shutdown();
    // The fixture's handles are its own: a finalizer that frees its object's handle
    // finds none.
    for (auto& [object, handle] : handles_)
      if (vm && vm->object(object) && vm->getNative(object, script::kNativeResRef) == handle.get())
        vm->setNative(object, script::kNativeResRef, nullptr);
    vm.reset();
    RLCloseFiles();
    TempFolderTest::TearDown();
  }

  // The machine over the sources written so far, runtime errors as warnings.
  void startMachine() {
    vm = std::make_unique<script::JavaMachine>();
    vm->init(script::enginePackages());
    vm->nonFatalErrors = 1;
  }

  res::ResourceNode* addNode(uint32_t type, uint32_t flags = 0, res::ResourceNode* parent = nullptr) {
    res::NodeInfo info;
    info.type = type;
    info.id = engine.allocId();
    info.flags = flags;
    res::ResourceNode* node = engine.registerNode(0, info, nullptr, nullptr, parent ? parent : engine.root());
    node->setLoaded(1);
    return node;
  }
  // A game type whose GameType is `kind` (owned by the node), or none.
  GameTypeNode* addType(GameType* kind, script::Class* scriptClass = nullptr) {
    auto* node = static_cast<GameTypeNode*>(addNode(res::RESTYPE_GAME));
    node->part().gameType = kind;
    node->part().scriptClass = scriptClass;
    if (kind) kind->owner.setNode(node);
    return node;
  }
  // A game object of the type: its kind's instance and, with a class, a script object
  // of it bound to the node.
  GameInstanceNode* addObject(GameTypeNode* type, const char* scriptClass = nullptr, uint32_t eventMask = ~0u) {
    auto* node = static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT));
    GameObjectPart& part = node->part();
    res::ResRef handle;
    handle.setNode(node);
    if (type) {
      part.typeRef.setNode(type);
      if (GameType* kind = type->part().gameType) part.instance = kind->createInstance(handle, nullptr);
    }
    if (scriptClass) {
      script::Ref object = vm->findClass(scriptClass)->newInstance();
      handles_.push_back({object, std::make_unique<res::ResRef>()});
      handles_.back().second->setNode(node);
      vm->setNative(object, script::kNativeResRef, handles_.back().second.get());
      vm->addRoot(object);
      part.scriptObject = object;
    }
    part.eventMask = eventMask;
    return node;
  }
  // Gives the instance back to its kind and deletes the node.
  void destroyObject(GameInstanceNode* node) {
    GameObjectPart& part = node->part();
    if (part.instance) lockedGameType(part, 0)->destroyInstance(part.instance, 1);
    part.instance = nullptr;
    delete node;
  }

  res::ResourceEngine engine;
  std::unique_ptr<script::JavaMachine> vm;

private:
  std::vector<std::pair<script::Ref, std::unique_ptr<res::ResRef>>> handles_;
};

}  // namespace game::test
