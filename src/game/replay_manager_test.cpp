/*
 * Checks recording, playback, removal and the file format of the replay with a game type that logs
 * its replay hooks and an owner script that counts what it hears. The fixture sets the simulation
 * clock by hand, so replay times follow from plain subtraction. Most playback tests start from
 * recordTwo(), then move the clock through step() and compare the hook log, the script's counters
 * and the spans. The file tests either save and reload a replay or build chunks byte by byte, to
 * reach input that save() does not write.
 */
#include "game/replay_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/game_packages.h"
#include "game/game_test_fixture.h"
#include "game/script_calls.h"
#include "physics/physics_world.h"
#include "script/natives/resource_data_file.h"

namespace game::test {
namespace {

// A kind that records itself when asked (info kind 75), writes its frames' and records'
// times as its replay data, and logs the replay operations it gets.
class ReplayKind : public RecorderKind {
public:
  // The register question needs an instance and answers the new id; being non-zero, it ends the
  // descent in recordBelow().
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    if (kind == ReplayManager::kRegisterInfo && instance) return uint32_t(replayRegister(instance));
    if (kind == ReplayManager::kCategoryInfo) return category;
    return RecorderKind::getInfo(instance, kind, out);
  }
  // The manager takes the replay object over, so it is not deleted here.
  int32_t replayRegister(GameTypeInstance* instance) override {
    auto* replay = new ReplayObject;
    replay->object.setNode(instance->object.target());
    replay->typeRef.setNode(owner.target());
    return ReplayManager::current()->addObject(replay);
  }
  // Writes a count and that many times, first for frames and then for records; replayLoad()
  // depends on this order.
  int32_t replaySave(ResourceDataFile* file, ReplayObject* replay) override {
    file->writeInt(replay->frameCount);
    for (auto* n = replay->frames.first(); n; n = replay->frames.next(n))
      file->writeFloat(static_cast<ReplayFrame*>(n)->time);
    file->writeInt(replay->recordCount);
    for (auto* n = replay->records.first(); n; n = replay->records.next(n))
      file->writeFloat(static_cast<ReplayRecord*>(n)->time);
    return 0;
  }
  // The first pass reads frames, the second records. The data length is ignored, as save() leaves
  // it at 0.
  int32_t replayLoad(ResourceDataFile* file, ReplayObject* replay, int32_t) override {
    for (bool frames : {true, false}) {
      int32_t n = 0;
      // Each time takes 4 bytes, so 10 bytes left allow a count of at most 2. That also spares the
      // reads below their own check.
      if (!file->readInt(n) || n < 0 || n > file->valuesLeft() / 4) return -1;
      for (int32_t i = 0; i < n; ++i) {
        float t = 0;
        file->readFloat(t);
        if (frames) {
          auto* frame = new ReplayFrame;
          frame->time = t;
          replay->addFrame(frame);
        } else {
          auto* record = new ReplayRecord;
          record->time = t;
          replay->appendRecord(record);
        }
      }
    }
    return 0;
  }
  int32_t replayCreate(ReplayObject* replay) override {
    calls.push_back("create");
    // A forced create on a standing object is logged but makes no second one.
    if (!replay->object && make) replay->object.setNode(make());
    return 0;
  }
  int32_t replayAttach(GameTypeInstance*, ReplayObject*) override {
    calls.push_back("attach");
    return 0;
  }
  int32_t replayDetach(GameTypeInstance*) override {
    calls.push_back("detach");
    return 0;
  }
  int32_t replayClear(GameTypeInstance*) override {
    calls.push_back("clear");
    return 0;
  }
  // Tells how often a hook ran since the fixture was set up.
  int count(const char* call) const { return int(std::count(calls.begin(), calls.end(), call)); }

  std::vector<std::string> calls;
  // Makes the node for a played object; when empty, replayCreate only logs.
  std::function<res::ResourceNode*()> make;
  // Answers the category question that saveObject() asks for types with a dynamic id.
  uint32_t category = 0;
};

// The owner's script counts what it hears; Probe drives the natives (the sample's
// java.game.Replay) without a manager.
const char* const kOwner =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "import java.game.Replay;\n"
    "public class Owner extends GameRef {\n"
    "  public static int added;\n"
    "  public static int removed;\n"
    "  public static int removeId;\n"
    "  public static int deleteReplay;\n"
    "  public void addObject(GameRef o) { added++; meddle(); }\n"
    "  public void remObject(GameRef o) { removed++; meddle(); }\n"
    "  void meddle() {\n"
    "    Replay r = new Replay();\n"
    "    if (removeId != 0) r.removeObject(removeId);\n"
    "    if (deleteReplay != 0) { r.delete_native(); r.create_native(); }\n"
    "  }\n"
    "}\n";
// Hands out a prepared object from the method that showObject() calls when a replay object has no
// type.
const char* const kMaker =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "public class Maker {\n"
    "  public static GameRef made;\n"
    "  public GameRef replay_create() { return made; }\n"
    "}\n";
// Answers that should be 0 are summed into one check; the two mode queries are compared apart
// because theirs is -1.
const char* const kReplayProbe =
    "package t;\n"
    "import java.game.Replay;\n"
    "public class Probe {\n"
    "  public static int withoutManager() {\n"
    "    Replay r = new Replay();\n"
    "    r.record(null); r.play(null); r.ghost(null); r.clear(); r.reset(); r.stop();\n"
    "    r.seekRel(1.0f); r.seekAbs(0.5f); r.delete_native();\n"
    "    int zeros = r.save(null) + r.load(null) + r.rplID(0) + r.rplID(r) + r.instID(1) + r.setInst(1, r)\n"
    "      + r.recordObject(r) + r.stopObject(r) + r.playObject(1) + r.removeObject(1) + r.flagObject(1, 1);\n"
    "    if (zeros != 0 || r.length() != 0.0f || r.pos() != 0.0f) return 0;\n"
    "    return r.native_mode() == -1 && r.objectMode(1) == -1 ? 1 : 0;\n"
    "  }\n"
    "}\n";

// Sets up a machine with the scripts, a logging type, an owner object and a current manager.
// TearDown() deletes whichever manager is current at the end.
class ReplayTest : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Owner.java", kOwner);
    writeFile("t/Probe.java", kReplayProbe);
    writeFile("t/Maker.java", kMaker);
    const char* replay = "java/game/Replay.java";
    std::filesystem::copy_file(std::filesystem::path(CRVN_SAMPLE_DIR) / replay, replay);
    startMachine();
    registerGamePackages(*vm);
    kind = new ReplayKind;
    type = addType(kind);
    ownerObject = addObject(addType(nullptr), "t.Owner");
    res::ResRef ownerRef;
    ownerRef.setNode(ownerObject);
    ReplayManager::setCurrent(new ReplayManager(ownerRef));
    // A start other than 0 keeps clock time and replay time apart, so mixing them up shows in the
    // results.
    PhysicsWorld::instance().time = 10;
    // Played objects get the same type as the recorded ones, so their hooks land in the same log.
    kind->make = [this] { return addObject(type); };
  }
  void TearDown() override {
    // Goes first because its destructor still uses the world and the script machine; the objects
    // it gives up are flushed next. After a test that deleted the manager itself, this deletes
    // null.
    delete ReplayManager::current();
    GameWorld::instance().flushDeletions();
    // The physics world is shared between tests, so the clock is put back.
    PhysicsWorld::instance().time = 0;
    GameTest::TearDown();
  }
  ReplayManager& replay() { return *ReplayManager::current(); }
  int added() { return int(*vm->findClass("t.Owner")->getStaticField("added")); }
  int removed() { return int(*vm->findClass("t.Owner")->getStaticField("removed")); }
  // Gives a reference to the static field itself, so a test can also set it.
  uint32_t& ownerField(const char* name) { return *vm->findClass("t.Owner")->getStaticField(name); }
  // Fills the handle and returns it, so that it can be passed on within one call.
  static res::ResRef& refTo(res::ResRef& ref, res::ResourceNode* node) {
    ref.setNode(node);
    return ref;
  }
  void frameAt(ReplayObject& object, float time) {
    auto* frame = new ReplayFrame;
    frame->time = time;
    object.addFrame(frame);
  }
  // Two recorded objects: frames to 1 s and to 2 s, a record each.
  void recordTwo() {
    first = addObject(type);
    second = addObject(type);
    res::ResRef root;
    replay().record(refTo(root, engine.root()));
    // The owner lies in the world too, but its type has no kind to register it, so two objects
    // remain, with ids 1 and 2.
    ASSERT_EQ(replay().objects.count(), 2u);
    for (float t : {0.0f, 0.5f, 1.0f}) frameAt(*replay().findObject(1), t);
    for (float t : {0.0f, 2.0f}) frameAt(*replay().findObject(2), t);
    for (int id : {1, 2}) replay().findObject(id)->appendRecord(new ReplayRecord);
    PhysicsWorld::instance().time = 12;
    // Clock 12 less the start at 10 puts the position at 2, which stop() takes as the length and
    // as the end of both spans.
    replay().step(12);
    replay().stop();
  }
  // A game type node with a pack id, so that files name it by reference.
  GameTypeNode* packType(uint32_t index) {
    res::NodeInfo info;
    info.type = res::RESTYPE_GAME;
    info.id = res::makeId(engine.findPack("types.rpk"), index);
    auto* node = static_cast<GameTypeNode*>(engine.addNode(info.id, 0, info, nullptr, nullptr));
    node->setLoaded(1);
    packKind = new ReplayKind;
    node->part().gameType = packKind;
    // replayRegister() copies this reference into the replay object, so it has to lead to the pack
    // type.
    packKind->owner.setNode(node);
    return node;
  }
  std::vector<uint8_t> bytesOf(const char* path) {
    std::string text = readFile(path);
    return {text.begin(), text.end()};
  }
  // Wraps the bytes in a real data file, so that only the replay chunks are made by hand, and
  // answers what load() answers.
  int32_t loadBytes(const std::vector<uint8_t>& replayBytes) {
    ResourceDataFile out;
    EXPECT_EQ(out.open("hand.rpl", 1), 1);
    out.writeBytes(replayBytes.data(), int32_t(replayBytes.size()));
    out.close();
    ResourceDataFile in;
    EXPECT_EQ(in.open("hand.rpl", 0), 1);
    return replay().load(in);
  }
  // The length is written as given and not checked against what follows, which lets tests build
  // chunks that lie.
  static void chunk(std::vector<uint8_t>& out, const char* tag, uint32_t length) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
    word(out, length);
  }
  // Lowest byte first: 0x10200 becomes 00 02 01 00.
  static void word(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  // Copies the bit pattern, so NaN can be written as well.
  static void real(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    word(out, bits);
  }

  ReplayKind* kind = nullptr;
  ReplayKind* packKind = nullptr;
  GameTypeNode* type = nullptr;
  GameInstanceNode* ownerObject = nullptr;
  GameInstanceNode* first = nullptr;
  GameInstanceNode* second = nullptr;
  // Collects the warnings, so tests can ask for a text or for silence.
  crvn::test::MessageCapture capture;
};

TEST_F(ReplayTest, RecordingRegistersTheObjectsAndStopEndsTheirSpans) {
  recordTwo();
  EXPECT_EQ(replay().state, ReplayManager::kIdle);
  EXPECT_FLOAT_EQ(replay().length, 2.0f);
  EXPECT_FLOAT_EQ(replay().endTime - replay().startTime, 2.0f);
  ReplayObject* a = replay().findObject(1);
  EXPECT_EQ(a->mode, ReplayObject::kStopped);
  EXPECT_EQ(a->frameCount, 3);
  EXPECT_EQ(a->recordCount, 1);
  // stop() rewinds, although adding frames had left the last one current.
  EXPECT_EQ(a->currentFrame, a->frames.first());
  // The first object's frames end at 1, but it was recorded until the stop at 2.
  EXPECT_FLOAT_EQ(a->endTime, 2.0f);
  EXPECT_EQ(a->object.target(), nullptr);
  // One for each object: the second loop in stop() finds the handles already empty and does not
  // detach again.
  EXPECT_EQ(kind->count("detach"), 2);
  // Recorded objects stay in the world.
  GameWorld::instance().flushDeletions();
  res::ResRef still;
  EXPECT_NE(refTo(still, second).target(), nullptr);
}

TEST_F(ReplayTest, PlaybackCreatesObjectsInTheirSpanAndTellsTheOwner) {
  recordTwo();
  replay().play(res::ResRef());
  EXPECT_EQ(replay().findObject(1)->mode, ReplayObject::kPlaying);
  // play() started at clock 12, so this is replay time 0.5, inside both spans.
  replay().step(12.5f);
  EXPECT_EQ(kind->count("create"), 2);
  EXPECT_EQ(added(), 2);
  ReplayObject* a = replay().findObject(1);
  // Shortened by hand, because recordTwo() ends both spans at 2.
  a->endTime = 1.0f;
  replay().step(13.5f);  // past the first object's end
  EXPECT_EQ(removed(), 1);
  EXPECT_EQ(a->object.target(), nullptr);
  EXPECT_NE(replay().findObject(2)->object.target(), nullptr);
  replay().stop();
  // Only the second object was still shown, so stop() adds one removal.
  EXPECT_EQ(removed(), 2);
  EXPECT_EQ(replay().state, ReplayManager::kIdle);
}

TEST_F(ReplayTest, AGhostWithFlagBitZeroStaysAfterItsEnd) {
  recordTwo();
  replay().findObject(1)->endTime = 1.0f;
  replay().findObject(1)->flags = ReplayObject::kKeepAfterEnd;
  replay().play(res::ResRef());
  replay().step(12.5f);
  // Time 1.9 is past the object's end at 1 but below the length of 2, so showObject() does reach
  // the flag.
  replay().step(13.9f);
  EXPECT_NE(replay().findObject(1)->object.target(), nullptr);
  EXPECT_EQ(removed(), 0);
}

TEST_F(ReplayTest, ASmallSeekChangesNothingAndALargerOneRestartsFromTheFirstFrame) {
  recordTwo();
  replay().play(res::ResRef());
  replay().step(12.5f);
  float start = replay().startTime;
  // Half of the 0.001 tolerance, so neither the start nor the create count may move.
  replay().seek(replay().position + 0.0005f);
  EXPECT_EQ(replay().startTime, start);
  EXPECT_EQ(kind->count("create"), 2);
  // The last frame lies at time 1, after the target of 0.25, which forces a rewind.
  replay().findObject(1)->currentFrame = static_cast<ReplayFrame*>(replay().findObject(1)->frames.last());
  replay().seek(0.25f);
  EXPECT_FLOAT_EQ(replay().position, 0.25f);
  // The clock itself still reads 12; only step() was given 12.5.
  EXPECT_FLOAT_EQ(replay().startTime, 12 - 0.25f);
  EXPECT_EQ(replay().findObject(1)->currentFrame, replay().findObject(1)->frames.first());
  // Two from the step and two from the seek, though both objects were already there.
  EXPECT_EQ(kind->count("create"), 4);  // forced
  EXPECT_EQ(replay().state & ReplayManager::kSeeking, 0);
}

TEST_F(ReplayTest, RemovingTheLastObjectZeroesTheSpan) {
  recordTwo();
  EXPECT_EQ(replay().removeObject(1), 1);
  // The second object alone still spans 0 to 2.
  EXPECT_FLOAT_EQ(replay().length, 2.0f);
  EXPECT_EQ(replay().removeObject(2), 1);
  EXPECT_EQ(replay().startTime, 0.0f);
  EXPECT_EQ(replay().endTime, 0.0f);
  EXPECT_EQ(replay().length, 0.0f);
  // The object is already gone, so its id is no longer found.
  EXPECT_EQ(replay().removeObject(2), 0);
}

// A walk over the objects that tells the owner, by name.
struct Walk {
  const char* name;
  void (*run)(ReplayManager&);
};
// Each entry leads to a call of the owner's script: the step creates objects at 0.5, the seek goes
// past both ends at 2 and removes them, and the rest drop what is shown.
const Walk kWalks[] = {
    {"step", [](ReplayManager& m) { m.step(12.5f); }},
    {"seek", [](ReplayManager& m) { m.seek(2.5f); }},
    {"stop", [](ReplayManager& m) { m.stop(); }},
    {"reset", [](ReplayManager& m) { m.reset(); }},
    {"clear", [](ReplayManager& m) { m.clear(); }},
};

class ReplayWalkTest : public ReplayTest, public ::testing::WithParamInterface<Walk> {};

// The owner's script removes object 1 (the first it hears of) and tries to delete and
// make the manager while the walk runs.
TEST_P(ReplayWalkTest, TheOwnersScriptOnlyMarksObjectsAndCannotReplaceTheReplay) {
  recordTwo();
  replay().play(res::ResRef());
  std::string name = GetParam().name;
  // The other walks need objects on show to have something to remove. The script's switches are
  // set only afterwards, so this step runs undisturbed.
  if (name != "step") replay().step(12.5f);
  ownerField("removeId") = 1;
  ownerField("deleteReplay") = 1;
  ReplayManager* before = ReplayManager::current();
  GetParam().run(replay());
  EXPECT_EQ(ReplayManager::current(), before);
  EXPECT_TRUE(capture.has("Replay: delete_native refused while the replay calls a script"));
  EXPECT_TRUE(capture.has("Replay: create_native refused while the replay calls a script"));
  EXPECT_EQ(replay().findObject(1), nullptr);
  // Only object 1 is removed by the script, while clear() removes both.
  EXPECT_EQ(replay().objects.count(), name == "clear" ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Walks, ReplayWalkTest, ::testing::ValuesIn(kWalks),
                         [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); });

TEST_F(ReplayTest, SetInstStopObjectAndResetTellTheOwner) {
  first = addObject(type);
  res::ResRef root, object;
  replay().record(refTo(root, engine.root()));
  // The answer is the id of the stopped object, and the owner hears of it even during a recording.
  EXPECT_EQ(replay().stopObject(refTo(object, first)), 1);
  EXPECT_EQ(removed(), 1);
  EXPECT_EQ(replay().findObject(1)->mode, ReplayObject::kStopped);
  // setInst() reports "addObject" only for an object in playing mode.
  replay().findObject(1)->mode = ReplayObject::kPlaying;
  EXPECT_EQ(replay().setInst(1, object), 1);
  EXPECT_EQ(kind->count("attach"), 1);
  EXPECT_EQ(added(), 1);
  // No object has id 7, so nothing is attached.
  EXPECT_EQ(replay().setInst(7, object), 0);
  replay().findObject(1)->flags = 1;
  replay().reset();
  // One removal from stopObject() and one from the reset.
  EXPECT_EQ(removed(), 2);
  EXPECT_EQ(replay().findObject(1)->flags, 0);
  EXPECT_EQ(replay().position, ReplayObject::kBeforeStart);
}

TEST_F(ReplayTest, AFileWrittenAndReadBackKeepsObjectsFramesAndRecords) {
  GameTypeNode* fromPack = packType(3);
  GameInstanceNode* packed = addObject(fromPack);
  res::ResRef root, h;
  replay().record(refTo(root, engine.root()));
  ASSERT_EQ(replay().objects.count(), 1u);
  // This second object has a type but no live instance, so it is saved with empty frame and record
  // lists.
  replay().addObject([&] {
    auto* r = new ReplayObject;
    r->typeRef.setNode(fromPack);
    return r;
  }());
  for (float t : {0.0f, 0.75f}) frameAt(*replay().findObject(1), t);
  replay().findObject(1)->appendRecord(new ReplayRecord);
  replay().stop();
  (void)packed;
  {
    ResourceDataFile file;
    ASSERT_EQ(file.open("race.rpl", 1), 1);
    EXPECT_EQ(replay().save(file), 1);
    file.close();
  }
  std::vector<uint8_t> bytes = bytesOf("race.rpl");
  // The data file's own head takes 12 bytes. The header chunk is 8 bytes of tag and length plus 8
  // of content, so the first object follows at 28.
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "RPLH");
  EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 32), "RPLO");
  EXPECT_EQ(bytes[32], 4);  // the object chunk's length stays 4
  replay().clear();
  EXPECT_EQ(replay().objects.count(), 0u);
  ResourceDataFile file;
  ASSERT_EQ(file.open("race.rpl", 0), 1);
  EXPECT_EQ(replay().load(file), 1);
  ASSERT_EQ(replay().objects.count(), 2u);
  ReplayObject* a = replay().findObject(1);
  EXPECT_EQ(a->typeRef.target(), fromPack);
  EXPECT_EQ(a->mode, ReplayObject::kPlaying);
  EXPECT_EQ(a->frameCount, 2);
  EXPECT_EQ(a->recordCount, 1);
  // Reading the frames had moved it to 0.75 before loadObject() put it back.
  EXPECT_EQ(a->time, 0.0f);
  EXPECT_EQ(replay().version, ReplayManager::kVersion);
  // No step ran, so stop() saved a length of 0; reading the frame at 0.75 stretched it again.
  EXPECT_FLOAT_EQ(replay().length, 0.75f);
  EXPECT_TRUE(capture.messages.empty());
  replay().state = ReplayManager::kPlaying;
  EXPECT_EQ(replay().load(file), 0);  // not idle
}

TEST_F(ReplayTest, ADynamicTypeThatIsNotACarIsWarnedAboutAndSaveAnswersZero) {
  recordTwo();
  // The fixture's type has a dynamic id, so saveObject() asks for its category, and 3 is not the
  // car's.
  kind->category = 3;
  ResourceDataFile file;
  ASSERT_EQ(file.open("bad.rpl", 1), 1);
  EXPECT_EQ(replay().save(file), 0);
  EXPECT_TRUE(capture.has("save_replay: unsupported gametype category 3"));
}

TEST_F(ReplayTest, AFailedWriteMakesSaveAnswerZero) {
  ResourceDataFile file;
  // On Linux this device opens but refuses writes for lack of space, so the failure shows only
  // through writeFailed().
  if (!file.open("/dev/full", 1)) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(replay().save(file), 0);
}

TEST_F(ReplayTest, HandMadeFilesTheOldHeaderANewerVersionAndUnknownChunks) {
  std::vector<uint8_t> old;
  chunk(old, "RPLH", 4);
  real(old, 3.5f);
  // An unknown tag with its 3 bytes has to be skipped for the end tag to be found.
  chunk(old, "XTRA", 3);
  old.insert(old.end(), {1, 2, 3});
  chunk(old, "EOF\0", 0);
  EXPECT_EQ(loadBytes(old), 1);
  EXPECT_EQ(replay().version, ReplayManager::kOldVersion);
  EXPECT_EQ(replay().length, 3.5f);

  replay().clear();
  packType(4);
  std::vector<uint8_t> newer;
  // Placed before the header, so that an object has already been read when the newer version stops
  // the load.
  chunk(newer, "RPLO", 4);
  word(newer, 0);
  word(newer, 0);  // no type
  chunk(newer, "RPLH", 8);
  word(newer, 0x10200);
  real(newer, 1);
  EXPECT_EQ(loadBytes(newer), 0);
  EXPECT_EQ(replay().objects.count(), 1u);
  // A newer version ends the load with 0 but without a warning.
  EXPECT_TRUE(capture.messages.empty());
  // An object without a type is warned about when it is played, not created.
  replay().play(res::ResRef());
  // The length is still 0, so the step shows time 0. Only with an end above that does showObject()
  // get as far as the missing type.
  replay().findObject(1)->endTime = 5;
  replay().step(11);
  EXPECT_TRUE(capture.has("Replay: cannot create object"));
  EXPECT_EQ(replay().findObject(1)->mode, ReplayObject::kStopped);
}

TEST_F(ReplayTest, ChunksThatDoNotFitStopTheLoadWithAWarningAndKeepWhatWasRead) {
  struct Case {
    const char* what;
    // Appends the faulty bytes after one good object.
    std::function<void(std::vector<uint8_t>&)> tail;
    const char* warning;
    bool last = false;  // nothing follows the tail
  };
  // Cases that end inside a chunk are marked last, because a following chunk would supply the
  // bytes they lack.
  const Case cases[] = {
      {"unknown category", [](std::vector<uint8_t>& b) { chunk(b, "RPLO", 4), word(b, 9); },
       "Replay: object of unknown category 9"},
      {"short object chunk", [](std::vector<uint8_t>& b) { chunk(b, "RPLO", 2), word(b, 0); },
       "Replay: object chunk of a wrong length"},
      {"short header", [](std::vector<uint8_t>& b) { chunk(b, "RPLH", 2), word(b, 0); },
       "Replay: header of a wrong length"},
      {"chunk past the end", [](std::vector<uint8_t>& b) { chunk(b, "XTRA", 100); }, "Replay: chunk past the end"},
      {"half a chunk head", [](std::vector<uint8_t>& b) { chunk(b, "RPLO", 4), b.resize(b.size() - 2); },
       "Replay: file ends inside a chunk header", true},
      {"no type reference", [](std::vector<uint8_t>& b) { chunk(b, "RPLO", 4), word(b, 0); },
       "Replay: file ends inside an object chunk", true},
      {"object data past the end", [](std::vector<uint8_t>& b) { chunk(b, "RPLO", 1000), word(b, 0), word(b, 0); },
       "Replay: object chunk past the end"},
      {"object data that does not load", [](std::vector<uint8_t>& b) { chunk(b, "RPLO", 4), word(b, 5); },
       "Replay: object data does not fit the file"},
      {"NaN replay length",
       [](std::vector<uint8_t>& b) { chunk(b, "RPLH", 8), word(b, ReplayManager::kVersion), real(b, NAN); },
       "Replay: header of a wrong replay length"},
      {"negative replay length",
       [](std::vector<uint8_t>& b) { chunk(b, "RPLH", 8), word(b, ReplayManager::kVersion), real(b, -1); },
       "Replay: header of a wrong replay length"},
  };
  // Adds a frame before failing, so the count below also shows that a partly loaded object is
  // dropped.
  ReplayManager::carReplayLoader = [](ResourceDataFile&, ReplayObject& r, int32_t) {
    r.addFrame(new ReplayFrame);
    return false;
  };
  for (const Case& c : cases) {
    replay().clear();
    capture.messages.clear();
    std::vector<uint8_t> bytes;
    chunk(bytes, "RPLO", 4);
    word(bytes, 0);
    word(bytes, 0);
    c.tail(bytes);
    // A good object after the fault: if loading went on, the count would be 2 instead of 1.
    if (!c.last) {
      chunk(bytes, "RPLO", 4);
      word(bytes, 0);
      word(bytes, 0);
    }
    EXPECT_EQ(loadBytes(bytes), 0) << c.what;
    EXPECT_EQ(replay().objects.count(), 1u) << c.what;
    EXPECT_TRUE(capture.has(c.warning)) << c.what;
  }
  // The loader is static, so it would carry over into later tests.
  ReplayManager::carReplayLoader = nullptr;
}

TEST_F(ReplayTest, TruncationAtEveryByteKeepsTheObjectsReadSoFar) {
  packType(5);
  res::ResRef typeRef;
  for (int i = 0; i < 2; ++i) {
    auto* r = new ReplayObject;
    r->typeRef.setNode(packKind->owner.target());
    replay().addObject(r);
    frameAt(*r, 0.5f);
  }
  {
    ResourceDataFile file;
    ASSERT_EQ(file.open("full.rpl", 1), 1);
    ASSERT_EQ(replay().save(file), 1);
    file.close();
  }
  std::vector<uint8_t> full = bytesOf("full.rpl");
  size_t valuesEnd = 0;
  {
    ResourceDataFile file;
    ASSERT_EQ(file.open("full.rpl", 0), 1);
    // The values follow the 12 bytes of head; what comes after them are the file's tables.
    valuesEnd = 12 + size_t(file.valuesLeft());
  }
  // The replay data cut at every byte, the data file's tables kept behind it.
  for (size_t n = 12; n < valuesEnd; ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
    cut.insert(cut.end(), full.begin() + long(valuesEnd), full.end());
    // The word at offset 8 takes the new total size, so the data file still opens and only the
    // replay data is short.
    uint32_t size = uint32_t(cut.size());
    std::memcpy(cut.data() + 8, &size, 4);
    ASSERT_EQ(RLSaveFile("cut.rpl", cut.data(), int(cut.size())), int(cut.size()));
    replay().clear();
    capture.messages.clear();
    ResourceDataFile file;
    ASSERT_EQ(file.open("cut.rpl", 0), 1) << n;
    int32_t result = replay().load(file);
    EXPECT_LE(replay().objects.count(), 2u) << n;
    // A cut exactly between chunks is a valid end and answers 1; a cut elsewhere has to leave a
    // warning.
    EXPECT_TRUE(result == 1 || !capture.messages.empty()) << n;
  }
}

TEST_F(ReplayTest, TheScriptsMadeObjectIsARootUntilItsReplayObjectGoes) {
  script::Ref loose = vm->findClass("t.Owner")->newInstance();
  // This one is already a root through its game object, unlike the loose one above.
  script::Ref own = addObject(type, "t.Owner")->part().scriptObject;
  auto rooted = [&](script::Ref o) { return std::count(vm->roots().begin(), vm->roots().end(), o) == 1; };
  ASSERT_FALSE(rooted(loose));
  auto* a = new ReplayObject;
  auto* b = new ReplayObject;
  replay().addObject(a);
  replay().addObject(b);
  a->keepScriptObject(loose);
  b->keepScriptObject(own);
  EXPECT_TRUE(rooted(loose));
  // No walk is running, so the object is deleted at once and its destructor gives up the root.
  replay().removeObject(a->id);
  replay().removeObject(b->id);
  EXPECT_FALSE(rooted(loose));
  // keepScriptObject() had declined this one, so removal must leave its root in place.
  EXPECT_TRUE(rooted(own));
}

TEST_F(ReplayTest, AnObjectWithoutTypeIsMadeByItsScriptTypesReplayCreate) {
  GameInstanceNode* made = addObject(type, "t.Owner");
  script::Class* maker = vm->findClass("t.Maker");
  *maker->getStaticField("made") = made->part().scriptObject;
  auto* r = new ReplayObject;
  replay().addObject(r);
  // Set after addObject(), which makes the span empty and the mode recording.
  r->endTime = 1;
  r->mode = ReplayObject::kPlaying;
  r->scriptType = maker->newInstance();
  // The test holds the maker as a root while the replay object refers to it.
  vm->addRoot(r->scriptType);
  replay().showObject(*r, 0.5f, false);
  EXPECT_EQ(r->object.target(), made);
  EXPECT_EQ(r->typeRef.target(), type);
  // The hook runs although the script made the object; the filled handle keeps ReplayKind from
  // making another.
  EXPECT_EQ(kind->count("create"), 1);
  EXPECT_EQ(added(), 1);
  vm->removeRoot(r->scriptType);
}

TEST_F(ReplayTest, EveryNativeWithoutAManagerAnswersZeroOrMinusOne) {
  // The destructor also clears the current manager, so the natives called next find none.
  delete ReplayManager::current();
  EXPECT_EQ(callScriptStatic(vm->findClass("t.Probe"), "withoutManager", "()I", kVMWait, kVMArgEnd), 1u);
}

}  // namespace
}  // namespace game::test
