#pragma once
// Game objects on real nodes, with recorder kinds and script classes compiled by our
// compiler from the sources of the test and the sample's core library.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_objects_fixture.h"
#include "game/game_packages.h"
#include "game/game_world.h"
#include "physics/physics_resource_nodes.h"
#include "platform/file.h"
#include "platform/flzd.h"
#include "resources/resource_engine.h"
#include "script/java_machine.h"
#include "script/natives/engine_packages.h"
#include "script/script_thread.h"
#include "testsupport/test_support.h"
#include "tools/rpk/pack_writer.h"

namespace game::test {

class GameTest : public crvn::test::TempFolderTest, public GameObjects {
protected:
  GameTest() : GameObjects(engine, vm) {}

  void SetUp() override {
    TempFolderTest::SetUp();
    InitLZW();
    RLInitFileTables();
    engine.init();
    installGameNodes(engine);
    installPhysicsNodes(engine);
    namespace fs = std::filesystem;
    // The files of each package, not its sub-packages; the start-up script in java/util
    // needs the controller and the sample car.
    for (const char* package : {"java/lang", "java/util", "java/util/resource", "java/sound", "java/io",
                                "java/game/parts", "java/game/cars"}) {
      fs::create_directories(package);
      for (const auto& file : fs::directory_iterator(fs::path(CRVN_SAMPLE_DIR) / package))
        if (file.is_regular_file()) fs::copy_file(file.path(), fs::path(package) / file.path().filename());
    }
  }
  void TearDown() override {
    GameWorld& world = GameWorld::instance();
    world.deadNotifications.release();
    // A test's pass links, dead or alive, are not the next test's.
    for (IntrusiveList* list : {&world.controlList, &world.driveList, &world.animateList, &world.timers})
      list->release();
    world.controlCount = world.driveCount = world.animateCount = world.timerCount = 0;
    engine.shutdown();
    releaseHandles();
    vm.reset();
    RLCloseFiles();
    TempFolderTest::TearDown();
  }

  // The machine over the sources written so far, runtime errors as warnings.
  void startMachine() {
    vm = std::make_unique<script::JavaMachine>();
    vm->init(script::enginePackages());
    // The sample's GameRef declares them.
    vm_register_game(*vm);
    vm->nonFatalErrors = 1;
  }

  res::ResourceEngine engine;
  std::unique_ptr<script::JavaMachine> vm;
};

// A static method of a test class run to its end on a system thread: its int result,
// or 0xDEADBEEF when it did not finish.
inline uint32_t runStatic(script::JavaMachine& vm, const char* className, const char* method, const char* descriptor,
                          std::vector<uint32_t> args = {}) {
  script::Class* cls = vm.findClass(className);
  EXPECT_NE(cls, nullptr) << className;
  if (!cls) return 0;
  auto* t = new script::Thread(vm, 10, script::kThreadSystem, "T");
  t->pushValues(&args);
  if (!t->callmethod(cls, method, descriptor, script::kCallStatic)) t->run(0);
  uint32_t result = t->flags & script::kThreadFinished ? t->pop() : 0xDEADBEEF;
  t->kill();
  delete t;
  return result;
}

// A pack node of game-object data (map chunks) with bounds.
inline rpk::Node gameObject(uint32_t id, std::vector<uint8_t> data) {
  rpk::Node node;
  node.id = id;
  node.type = res::INSTANCE_GAME;
  node.objectData = true;
  node.hasBounds = true;
  node.data = std::move(data);
  return node;
}

}  // namespace game::test
