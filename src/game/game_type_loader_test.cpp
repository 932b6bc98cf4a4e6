/*
 * Checks how the loader turns game-type data into a node's type part, using real packs written to
 * a temporary folder. The fixture puts a recording factory in the "car" row; load packs the given
 * data, finds the node and locks it, which runs the loader. The factory and its CountedKind write
 * to gLog, and the tests compare that log, the part's fields and the captured messages. gLog is
 * shared by the whole file, so SetUp resets it before each test.
 */
#include "game/game_type_loader.h"

#include <filesystem>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "game/kind_table.h"
#include "game/memory_texts.h"
#include "platform/scan.h"
#include "tools/rpk/game_data.h"
#include "tools/rpk/pack_writer.h"

namespace game::test {
namespace {

// What the car row's factory was given and took, and how many of its types live.
struct FactoryLog {
  // The creation texts as the factory received them; taken holds the .cfg contents fetched through
  // them.
  std::vector<std::string> texts;
  std::vector<std::string> taken;
  bool answerNull = false;
  int alive = 0;
  int loads = 0;
};
// Global because the factory is a free function without an object to keep the log in.
FactoryLog gLog;

class CountedKind : public GameType {
public:
  // The constructor and destructor keep the count of living types, which shows whether a replaced
  // or unloaded type was really deleted.
  CountedKind() { ++gLog.alive; }
  ~CountedKind() override { --gLog.alive; }
  void loadType() override { ++gLog.loads; }
};

// Takes a memory text over as the kinds do.
GameType* recordingFactory(const char* text, res::ResourceNode*) {
  // Logged before the scan, so a call with an empty text is counted as well.
  gLog.texts.push_back(text);
  char path[256] = {};
  int handle = 0, length = 0;
  std::string taken;
  // A text such as "- 5 10" gives "-", handle 5 and length 10. An empty text fails the scan and
  // takes nothing.
  if (RLScan(text, "%255s %d %d", path, &handle, &length) == 3 && takeMemoryText(uint32_t(handle), taken)) {
    EXPECT_EQ(taken.size(), size_t(length));
    gLog.taken.push_back(taken);
  }
  // The null answer comes after the text was taken, so those tests cover a factory that fails
  // late.
  return gLog.answerNull ? nullptr : new CountedKind;
}

class GameTypeLoading : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    gLog = FactoryLog{};
    // Keeps the factory that was in the row, so that TearDown can put it back for other tests.
    previous_ = setKindFactory("car", recordingFactory);
  }
  void TearDown() override {
    setKindFactory("car", previous_);
    GameTest::TearDown();
    // Each .cfg text must be taken or dropped by now, whatever way the test made the load end.
    EXPECT_EQ(memoryTextCount(), 0u);
  }

  // A pack of one game type named "racer" with the data, locked (and so loaded).
  GameTypeNode* load(const rpk::GameTypeData& data) {
    // A new name for each call, "t0.rpk", then "t1.rpk", keeps a test's packs apart in the one
    // engine.
    const std::string pack = "t" + std::to_string(packs_++) + ".rpk";
    rpk::PackWriter writer;
    rpk::Node node;
    node.id = 1;
    node.type = res::RESTYPE_GAME;
    node.name = "racer";
    node.data = data.bytes;
    writer.addNode(node);
    std::string error;
    EXPECT_TRUE(writer.writeFile(pack, &error)) << error;
    auto* type = static_cast<GameTypeNode*>(engine.findNode(engine.findByName(pack.c_str(), 1)));
    EXPECT_NE(type, nullptr);
    if (type) {
      // LOCK_WAIT makes the load finish within the call, so the caller can look at the part at
      // once.
      EXPECT_EQ(type->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    }
    return type;
  }

private:
  GameTypeFactory previous_ = nullptr;
  int packs_ = 0;
};

TEST_F(GameTypeLoading, NativeLineHandsTheFileOrWarnsWhenItIsMissing) {
  writeFile("car.cfg", "mass 1200\n");
  GameTypeNode* made = load(rpk::GameTypeData().line("native car car.cfg"));
  ASSERT_NE(made->part().gameType, nullptr);
  EXPECT_EQ(made->part().gameType->owner.target(), made);
  EXPECT_EQ(gLog.taken, std::vector<std::string>{"mass 1200\n"});
  EXPECT_EQ(gLog.loads, 1);

  crvn::test::MessageCapture capture;
  // With the file missing the factory is not called at all, so the node ends without a type.
  GameTypeNode* missing = load(rpk::GameTypeData().line("native car gone.cfg"));
  EXPECT_TRUE(capture.has("Missing .cfg: gone.cfg"));
  EXPECT_EQ(missing->part().gameType, nullptr);

  // The upper-case name shows that kinds match without regard to case. The unknown kind after it
  // must not disturb the type already made.
  GameTypeNode* bare = load(rpk::GameTypeData().line("native CAR").line("native nokind x.cfg"));
  ASSERT_NE(bare->part().gameType, nullptr);
  EXPECT_EQ(gLog.texts.back(), "");
}

TEST_F(GameTypeLoading, InlineCfgIsCopiedOrUnpacked) {
  const std::string cfg = "mass 1200\nwheels 4\nmass 1200\nwheels 4\n";
  load(rpk::GameTypeData().inlineCfg("car", cfg, false));
  load(rpk::GameTypeData().inlineCfg("car", cfg, true));
  load(rpk::GameTypeData().inlineCfg("car", "", false));
  load(rpk::GameTypeData().inlineCfg("nokind", cfg, false));
  EXPECT_EQ(gLog.taken, (std::vector<std::string>{cfg, cfg}));
  // Four loads but three factory calls, as "nokind" stops before the factory. The empty cfg
  // reaches it with an empty text, which is why only two texts were taken.
  ASSERT_EQ(gLog.texts.size(), 3u);
  EXPECT_EQ(gLog.texts[2], "");
  EXPECT_EQ(gLog.texts[0].substr(0, 2), "- ");
}

TEST_F(GameTypeLoading, InlineCfgFailures) {
  rpk::GameTypeData packed;
  packed.inlineCfg("car", "mass 1200\nwheels 4\nmass 1200\nwheels 4\n", true);
  packed.bytes[packed.bytes.size() - 3] ^= 0xFF;  // the code stream, behind the header
  // The size in the header is untouched, so the loader still treats the text as packed and fails
  // when the unpacked length does not match.
  EXPECT_EQ(crvn::test::fatalText([&] { load(packed); }), "Invalid .cfg for car");

  gLog.answerNull = true;
  crvn::test::MessageCapture capture;
  GameTypeNode* type = load(rpk::GameTypeData().inlineCfg("car", "mass 1\n", false));
  // For an inline cfg a factory that answers null is only a warning, and the node still loads.
  EXPECT_TRUE(capture.has("Cannot create gametype: car/racer"));
  EXPECT_EQ(type->part().gameType, nullptr);
}

TEST_F(GameTypeLoading, ExternalCfgTakesTheFileOfTheLineBefore) {
  writeFile("a.cfg", "mass 900\n");
  // "cfg" is not a key the loader acts on; the line just supplies the file name for the chunk
  // behind it.
  GameTypeNode* type = load(rpk::GameTypeData().line("cfg car a.cfg").externalCfg("car"));
  EXPECT_NE(type->part().gameType, nullptr);
  EXPECT_EQ(gLog.taken, std::vector<std::string>{"mass 900\n"});
  // With no line before the chunk there is no file name, so the kind is made without a text.
  load(rpk::GameTypeData().externalCfg("car"));
  EXPECT_EQ(gLog.texts.back(), "");

  EXPECT_EQ(crvn::test::fatalText([&] { load(rpk::GameTypeData().line("cfg car b.cfg").externalCfg("car")); }),
            "Missing .cfg: b.cfg");
  // The same null answer that only warns for an inline cfg is fatal here.
  gLog.answerNull = true;
  EXPECT_EQ(crvn::test::fatalText([&] { load(rpk::GameTypeData().externalCfg("car")); }),
            "Cannot create gametype: car/racer");
}

TEST_F(GameTypeLoading, ALaterKindReplacesTheEarlierType) {
  GameTypeNode* type = load(rpk::GameTypeData().line("native car").line("native car"));
  // Both types were made and loaded, but the first was deleted when the second was adopted.
  EXPECT_EQ(gLog.alive, 1);
  EXPECT_EQ(gLog.loads, 2);
  EXPECT_EQ(type->unload(0), 0);
  EXPECT_FALSE(type->loaded());
  EXPECT_EQ(type->part().gameType, nullptr);
  EXPECT_EQ(gLog.alive, 0);
}

TEST_F(GameTypeLoading, ScriptClasses) {
  writeFile("t/Plain.java", "package t;\npublic class Plain { }\n");
  writeFile("a/b/C.java", "package a.b;\npublic class C { }\n");
  writeFile("Top.java", "public class Top { }\n");
  writeFile("t/Image.java", "package t;\npublic class Image { }\n");
  // Comes after the sources are written, since the machine is started over the files present.
  startMachine();
  std::vector<uint8_t> image = vm->compileSource("./t", "Image");
  ASSERT_FALSE(image.empty());
  // With the source and any compiled file gone, the class can come only from the image in the
  // chunk.
  std::filesystem::remove("t/Image.java");
  std::filesystem::remove("t/Image.class");
  struct Case {
    rpk::GameTypeData data;
    const char* name;
  };
  // Covers a dotted name, a path with either separator, a class file without a folder, an image
  // chunk and a name chunk.
  const Case cases[] = {
      {rpk::GameTypeData().line("script t.Plain"), "t.Plain"},
      {rpk::GameTypeData().line("script a\\b\\C.class"), "a.b.C"},
      {rpk::GameTypeData().line("script a/b/C.class"), "a.b.C"},
      {rpk::GameTypeData().line("script Top.class"), "Top"},
      {rpk::GameTypeData().classImage(image), "t.Image"},
      {rpk::GameTypeData().className("t.Plain"), "t.Plain"},
  };
  for (const Case& c : cases) {
    GameTypeNode* type = load(c.data);
    ASSERT_NE(type->part().scriptClass, nullptr) << c.name;
    EXPECT_EQ(type->part().scriptClass->name(), c.name);
  }
  crvn::test::MessageCapture capture;
  // A line without a name leaves the class null, and the warning names the node, not the class.
  EXPECT_EQ(load(rpk::GameTypeData().line("script"))->part().scriptClass, nullptr);
  EXPECT_TRUE(capture.has("Missing class: racer"));
}

TEST_F(GameTypeLoading, DetailScaleAndDescription) {
  EXPECT_EQ(load(rpk::GameTypeData().line("lod_amp 2"))->part().lodAmp, 2.0f);
  EXPECT_EQ(load(rpk::GameTypeData().lodAmp(3.5f))->part().lodAmp, 3.5f);
  // The data ends without a line end, and the last line must still be read to its final letter.
  rpk::GameTypeData unended;
  const std::string last = "description A fast car";
  unended.bytes.assign(last.begin(), last.end());
  EXPECT_EQ(*load(unended)->part().description, " A fast car");
  // The carriage return must not end up in the stored description.
  EXPECT_EQ(*load(rpk::GameTypeData().line("description Two words\r"))->part().description, " Two words");
}

}  // namespace
}  // namespace game::test
