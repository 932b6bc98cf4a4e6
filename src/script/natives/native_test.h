#pragma once
// Natives exercised through compiled script code: the sample's java/ sources and the
// test's own classes compiled by our compiler, the machine started with the engine's
// packages and the game package, over a resource engine and a clock of the test's
// own. Nodes are registered by the test or read from packs it writes; game objects
// have kinds that record what they are asked. Reports are kept with their exact
// texts; a fatal end is the test support's exception.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_objects_fixture.h"
#include "game/game_packages.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/part_natives.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "resources/resources_test_support.h"
#include "script/natives/engine_packages.h"
#include "script/script_run_fixture.h"

namespace script::test {

class NativeTest : public RunTest, public game::test::GameObjects, protected res::test::PackFiles {
protected:
  NativeTest() : GameObjects(engine, vm) {}

  // A test class: its full name ("t.Probe") and its source.
  using Source = std::pair<std::string, std::string>;

  void SetUp() override {
    // Not RunTest's start: the machine starts once the classes are written.
    MachineTest::SetUp();
    RLInitFileTables();
    engine.init();
    installGameNodes(engine);
    namespace fs = std::filesystem;
    fs::remove_all("java");
    fs::copy(fs::path(CRVN_SAMPLE_DIR) / "java", "java", fs::copy_options::recursive);
  }
  void TearDown() override {
    releaseHandles();
    vm->shutdown();
    engine.shutdown();
    RLCloseFiles();
    RunTest::TearDown();
  }

  // Writes the test's classes, starts the machine as the game world does (runtime
  // errors are warnings) and compiles the sample's sources and the test's.
  void start(const std::vector<Source>& classes = {}) {
    for (const auto& [name, source] : classes) {
      std::string path = name;
      for (char& c : path)
        if (c == '.') c = '/';
      writeFile(path + ".java", source);
    }
    vm->init(enginePackages());
    registerGamePackages(*vm);
    vm->nonFatalErrors = 1;
    ASSERT_GT(vm->compileAll("java"), 0);
    if (!classes.empty()) {
      ASSERT_EQ(vm->compileAll("t"), int(classes.size()));
    }
  }
  // A static method of a test class.
  uint32_t run(const char* className, const char* method, const char* descriptor = "()I",
               std::vector<uint32_t> args = {}) {
    Class* c = vm->findClass(className);
    EXPECT_NE(c, nullptr) << className;
    return c ? call(c, method, descriptor, std::move(args)) : 0;
  }
  // The texts reported so far.
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages) out.push_back(m.text);
    return out;
  }
  res::ResourceEngine engine;
  crvn::test::MessageCapture capture;
  crvn::test::ScopedTestClock clock;
};

}  // namespace script::test
