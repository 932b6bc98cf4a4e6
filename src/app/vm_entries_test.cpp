/*
 * Checks the two script entries against a real resource engine and a small pack written for each
 * test. SetUp builds the pack in memory from manifest text and writes it out, and the tests then
 * look its nodes up by name and number.
 */
#include "app/vm_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "testsupport/test_support.h"
#include "tools/rpk/manifest.h"

namespace {

class VmEntriesTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RLInitFileTables();
    engine.init();
    rpk::PackWriter writer;
    std::string error;
    // Node 3 is a render instance and node 5 a game instance, and the tests below rely on these
    // numbers.
    ASSERT_TRUE(rpk::compileManifest("node 3 type=INSTANCE_RENDER bounds=0,0,0,1,1,1\n"
                                     "node 5 type=INSTANCE_GAME bounds=0,0,0,1,1,1\n",
                                     ".", writer, &error))
        << error;
    ASSERT_TRUE(writer.writeFile("cars.rpk", &error)) << error;
  }
  void TearDown() override {
    engine.shutdown();
    RLCloseFiles();
    TempFolderTest::TearDown();
  }
  res::ResourceEngine engine;
};

TEST_F(VmEntriesTest, FindResourceAnswersTheEnginesLookup) {
  res::ResourceId id = VmFindResource("cars.rpk", 3);
  EXPECT_NE(id, 0u);
  // The pack name matches whatever its case.
  EXPECT_EQ(id, engine.findByName("CARS.RPK", 3));
  EXPECT_NE(engine.findNode(id, res::INSTANCE_RENDER), nullptr);
  EXPECT_EQ(VmFindResource("other.rpk", 3), engine.findByName("other.rpk", 3));
  EXPECT_NE(VmFindResource("other.rpk", 3), id);
}

TEST_F(VmEntriesTest, DestroyingAGameObjectHidesARenderInstance) {
  res::ResRef none;
  // An empty handle destroys nothing and answers 0.
  EXPECT_EQ(VmDestroyGameObject(none), 0);
  res::ResRef render, game;
  ASSERT_NE(render.set(VmFindResource("cars.rpk", 3)), nullptr);
  ASSERT_NE(game.set(VmFindResource("cars.rpk", 5)), nullptr);
  EXPECT_EQ(VmDestroyGameObject(render), 1);
  EXPECT_EQ(VmDestroyGameObject(game), 1);
  // The destroyed render instance is still reachable through its handle and is merely flagged
  // invisible.
  EXPECT_NE(render.target()->flags() & res::RIF_INVISIBLE, 0u);
  EXPECT_EQ(game.target()->flags() & res::RIF_INVISIBLE, 0u);
}

}  // namespace
