/*
 * Runs the script-facing sound calls end to end: a small script class calls the natives, and the
 * tests read the result back from the sound system, the resource engine and the captured reports.
 * The sound system is one shared instance, so the fixture resets its entries, zones, geometry and
 * caps before a test and restores the volumes after it. Two fakes owned by the fixture are
 * installed while a test runs: an event project that logs its load requests, and a world that has
 * nothing but camera views. The last test skips the script and calls SfxRef::play directly, which
 * lets it vary owner, position and views row by row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resources/node_creation.h"
#include "resources/sound_node.h"
#include "script/natives/native_test.h"
#include "script/natives/sfx_ref.h"
#include "script/natives/system_natives.h"
#include "sound/sound_system.h"
#include "sound/track_change.h"

namespace script::test {
namespace {

// Thin static wrappers let a test reach a native by name and descriptor; a wrapper with no result
// to pass on returns 0. nplay takes a flag and an x in place of a position, so located 0 hands the
// native a null Vector3. shapes() counts how many of its six zones got a nonzero handle, and
// unbound() deletes the native side of a reference before using it.
const char* const kSnd =
    "package t;\n"
    "import java.lang.Vector3;\n"
    "import java.sound.Sound;\n"
    "import java.sound.SfxRef;\n"
    "public class Snd extends Thread {\n"
    "  public static int woke;\n"
    "  public void run() { Sound.trackChange.wait(); woke++; }\n"
    "  public static int waitForTrack() { new Snd().start(); return 0; }\n"
    "  public static String trackName() { return Sound.trackName; }\n"
    "  public static int volume(int c, float v) { Sound.setVolume(c, v); return 0; }\n"
    "  public static float getVolume(int c) { return Sound.getVolume(c); }\n"
    "  public static int addSet(String folder) { return Sound.addMusicSet(folder); }\n"
    "  public static int change(int i) { Sound.changeMusicSet(i); return 0; }\n"
    "  public static int mode() { return Sound.getMode(); }\n"
    "  public static int setMode(int m) { return Sound.setMode(m); }\n"

    "  public static int caps() {\n"
    "    return Sound.hasMixHardware() * 100 + Sound.has3DHardware() * 10 + Sound.maxHardwareChannels()\n"
    "        + Sound.enableDebugDump(null); }\n"
    "  public static int roomBox(int preset, int priority, float x, float y, float z) {\n"
    "    return Sound.addRoomBox(preset, priority, x, y, z); }\n"
    "  public static int reverbSphere(float r) { return Sound.addReverbSphere(r, 9); }\n"
    "  public static int shapes() {\n"
    "    int made = 0;\n"
    "    if (Sound.addRoomSphere(1, 2, 3.0f) != 0) made++;\n"
    "    if (Sound.addRoomCapsule(4, 5, 1.5f, 2.5f) != 0) made++;\n"
    "    if (Sound.addRoomCylinder(6, 7, 0.5f, 4.0f) != 0) made++;\n"
    "    if (Sound.addReverbBox(1.0f, 2.0f, 3.0f, 99.0f) != 0) made++;\n"
    "    if (Sound.addReverbCapsule(2.0f, 3.0f, 99.0f) != 0) made++;\n"
    "    if (Sound.addReverbCylinder(0.25f, 0.5f, 99.0f) != 0) made++;\n"
    "    return made; }\n"
    "  public static int moveRoom(int room, float x) { Sound.roomSetPosition(room, x, 2, 3); return 0; }\n"
    "  public static int turnReverb(int zone, float yaw) { Sound.reverbSetOrientation(zone, yaw, 0, 0); return 0; }\n"
    "  public static int removeRoom(int room) { Sound.roomRemove(room); return 0; }\n"
    "  public static int initRooms(int preset) { return Sound.initRooms(preset); }\n"
    "  public static int geometry(String file) { return Sound.addGeometry(file); }\n"
    "  public static int removeGeometry(int g) { Sound.remGeometry(g); return 0; }\n"
    "  public static int events(String media, String file) { return Sound.eventFileOpen(media, file); }\n"
    "  public static int group(String g) { return Sound.loadGroup(g); }\n"
    "  static SfxRef at(int id) { SfxRef s = new SfxRef(); s.set(id); return s; }\n"
    "  public static int create(int id, int parent, String file) {\n"
    "    SfxRef s = at(id); s.createFromFile(at(parent), file); return s.id(); }\n"
    "  public static int createFlags(int parent, String file, int flags) {\n"
    "    SfxRef s = at(0); s.createFromFile(at(parent), file, flags); return s.id(); }\n"
    "  public static int nplay(int id, int located, float x, int key) {\n"
    "    Vector3 p = null;\n"
    "    if (located != 0) { p = new Vector3(); p.x = x; }\n"
    "    return at(id).nplay(p, 0, 1, 0.5f, key); }\n"
    "  public static int stop(int id, int key) { at(id).stop(key); return 0; }\n"
    "  public static float duration(int id) { return at(id).duration(); }\n"
    "  public static int unbound() {\n"
    "    SfxRef s = new SfxRef(); s.deleteNative(); s.stop(1); return s.nplay(null, 0, 1, 1, 3) + (int) s.duration(); }\n"
    "}\n";

// The event project: groups "cars" and "cars/engine" (one event, "idle"); every load
// asked is logged.
class FakeEvents : public EventSystem {
public:
  // Answers the address of the member event, so a started entry can be checked by comparing
  // pointers.
  SoundEvent* loadEvent(const std::string& group, const std::string& name) override {
    return group == "cars/engine" && name == "idle" ? &event : nullptr;
  }
  // Both counts are written even for an unknown group; only the result tells whether the group
  // exists.
  bool groupCounts(const std::string& group, int* events, int* groups) override {
    *events = *groups = 1;
    return group == "cars" || group == "cars/engine";
  }
  void freeEventData(const std::string& group) override { log.push_back("free " + group); }
  bool load(const std::string& media, const char* file) override {
    // A null file is logged as "-", since a string cannot be built from a null pointer and the
    // test must see that null was passed on.
    log.push_back("load " + media + " " + (file ? file : "-"));
    return true;
  }
  bool loadEventData(const std::string& group) override {
    log.push_back("data " + group);
    return true;
  }
  SoundEvent event;
  std::vector<std::string> log;
};

// The game world as the sound effects see it: its active camera views.
class Views final : public WorldControl {
public:
  void requestQuit() override {}
  float timeScale() const override { return 1.0f; }
  void timeWarp(float) override {}
  void setLoadPriority(bool) override {}
  int cameraViewCount() const override { return int(views.size()); }
  uint32_t viewWorldRoot(int i) const override { return views[size_t(i)].first; }
  Vec3 viewPosition(int i) const override { return views[size_t(i)].second; }
  // World root id and camera position of each view, in view order. A test fills this directly;
  // left empty, it means no active view.
  std::vector<std::pair<uint32_t, Vec3>> views;
};

// The values TearDown writes back, because volumes outlive a single test. The first volume test
// counts on this: it expects channel 1 at 1.0 without having set it.
constexpr float kDefaultVolumes[kVolumeChannels] = {1, 1, 1, 1, 0.5f, 1, 1};

class SoundNatives : public NativeTest {
protected:
  // Brings the shared sound system to a known state before the script class is loaded. The fakes
  // go in before start(), so no script code runs without them.
  void SetUp() override {
    NativeTest::SetUp();
    SoundSystem& s = SoundSystem::instance();
    s.clearEntries();
    s.initRooms(0);
    s.initReverbZones();
    s.removeAllGeometry();
    for (int kind = 0; kind < 4; ++kind) s.setCaps(kind, 0);
    s.setListener(zero, zero, zero, zero);
    s.setEventSystem(&events);
    setWorldControl(&views);
    // A track change left pending by an earlier test is taken and dropped here; otherwise a test
    // that expects its own change, or none, would see the old one.
    std::optional<std::string> stale;
    sound::takeTrackChange(stale);
    start({{"t.Snd", kSnd}});
  }
  // The sound system and the world pointer refer to members of this fixture, so both are cleared
  // before those members are destroyed.
  void TearDown() override {
    setWorldControl(nullptr);
    SoundSystem::instance().setEventSystem(nullptr);
    for (int c = 0; c < kVolumeChannels; ++c) setSoundVolume(c, kDefaultVolumes[c]);
    NativeTest::TearDown();
  }
  // Arguments are raw 32-bit slots: a float has to pass through bits() and a text through str(),
  // or the script reads a wrong value.
  int32_t runInt(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return int32_t(run("t.Snd", method, descriptor, std::move(args)));
  }
  // A null text becomes reference 0, which the script sees as null.
  Ref str(const char* text) { return text ? vm->newString(text) : 0; }
  // A loaded sound node made from its text (a file it names is written first).
  res::SoundNode* soundNode(const std::string& text, res::ResourceNode* parent = nullptr) {
    // The text is copied without a closing zero, so its length has to travel with it. The buffer
    // is handed to createSoundNode and not freed here.
    uint32_t length = uint32_t(text.size());
    uint8_t* data = res::allocNodeData(length);
    std::memcpy(data, text.data(), length);
    res::ResRef under;
    under.setNode(parent);
    auto* node = static_cast<res::SoundNode*>(res::createSoundNode(under, data, length));
    // Locking with LOCK_WAIT holds the test until the node is loaded, so callers can read its part
    // at once; 0 is success.
    EXPECT_EQ(node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
    return node;
  }
  // The extra text follows the sourcefile line and must be made of whole lines ending in \r\n. The
  // sound file is only four bytes long, so a test that needs a duration sets the length itself.
  res::SoundNode* sample(const char* extra = "") {
    writeFile("s.wav", "RIFF");
    return soundNode(std::string("sourcefile s.wav\r\n") + extra);
  }
  // Returns copies, so a result still shows how a sound was started after that sound is stopped or
  // the entries are cleared.
  static std::vector<SoundSystem::SoundEntry> playing() {
    std::vector<SoundSystem::SoundEntry> out;
    for (int i = 0; i < SoundSystem::kEntryCount; ++i)
      if (SoundSystem::instance().entry(i).playing) out.push_back(SoundSystem::instance().entry(i));
    return out;
  }
  // Counts the reports that contain the text; a report that has it twice counts once.
  size_t warnings(const std::string& text) const {
    size_t n = 0;
    for (const std::string& r : reports()) n += r.find(text) != std::string::npos;
    return n;
  }
  // Relies on zones() listing the newest zone last; null when there is none.
  static const SoundZone* lastZone() {
    auto zones = SoundSystem::instance().zones();
    return zones.empty() ? nullptr : zones.back();
  }

  const float zero[3] = {0, 0, 0};
  FakeEvents events;
  Views views;
};

// The rows run in order on the same volumes, so a later row sees what earlier ones left. Setting
// channel 0 to 0.3 takes channel 4 along, but setting 4 to 0.2 leaves 0 at 0.3, so that link goes
// one way. Channel 2 takes 3 along, and channels 9 and -1 change nothing.
TEST_F(SoundNatives, VolumeChannelsCarryTheirPartners) {
  struct Case {
    int channel;
    float volume;
    std::vector<std::pair<int, float>> expected;  // channel, value afterwards
  } cases[] = {
      {0, 0.3f, {{0, 0.3f}, {4, 0.3f}, {1, 1.0f}}},
      {4, 0.2f, {{0, 0.3f}, {4, 0.2f}}},
      {2, 0.7f, {{2, 0.7f}, {3, 0.7f}}},
      {9, 1.0f, {{0, 0.3f}, {4, 0.2f}, {2, 0.7f}}},
      {-1, 1.0f, {{0, 0.3f}}},
  };
  for (const Case& c : cases) {
    runInt("volume", "(IF)I", {uint32_t(c.channel), bits(c.volume)});
    for (auto [channel, value] : c.expected) {
      // Each value is checked natively and through the script. Exact comparison works because the
      // float crosses as its bit pattern, without rounding.
      EXPECT_EQ(soundVolume(channel), value) << c.channel << " -> " << channel;
      EXPECT_EQ(real(run("t.Snd", "getVolume", "(I)F", {uint32_t(channel)})), value);
    }
  }
  // Reading beyond the seven channels whose defaults are listed above gives 0.
  EXPECT_EQ(real(run("t.Snd", "getVolume", "(I)F", {7})), 0.0f);
  SoundSystem::instance().setCaps(0, 1);
  SoundSystem::instance().setCaps(1, 1);
  SoundSystem::instance().setCaps(3, 32);
  // One mixing flag, one 3D flag and 32 channels give 1 * 100 + 1 * 10 + 32 = 142, so
  // enableDebugDump(null) has to add 0.
  EXPECT_EQ(runInt("caps", "()I"), 142);
}

// Follows one music set from adding to leaving it, then fills the table. The steps build on each
// other: the mode checks need the set chosen before them, and the last loop needs index 0 already
// used.
TEST_F(SoundNatives, MusicSetsSwitchPlayAndKeepTheirMode) {
  writeFile("music/a.ogg", "x");
  writeFile("music/b.wav", "x");
  EXPECT_EQ(runInt("mode", "()I"), -1) << "no current set";
  EXPECT_EQ(runInt("setMode", "(I)I", {2}), 2) << "the argument without a set";
  EXPECT_EQ(runInt("addSet", "(Ljava.lang.String;)I", {str("music")}), 0);
  // A null folder is refused without using up an index: the loop at the end still gets 1 for the
  // next set.
  EXPECT_EQ(runInt("addSet", "(Ljava.lang.String;)I", {0}), -1);
  runInt("volume", "(IF)I", {1, bits(0.6f)});
  runInt("change", "(I)I", {0});
  std::optional<std::string> name;
  ASSERT_TRUE(sound::takeTrackChange(name)) << "the new set plays";
  // Either of the two files may be the one that plays, so only the folder part of the name is
  // compared.
  EXPECT_EQ(name.value_or("").substr(0, 6), "music/");
  // The result is the mode in force after the call. 5 is not accepted, so the answer is 3, the
  // mode the set already had.
  EXPECT_EQ(runInt("setMode", "(I)I", {5}), 3) << "unchanged";
  EXPECT_EQ(runInt("setMode", "(I)I", {1}), 1);
  EXPECT_EQ(runInt("mode", "()I"), 1);
  // Choosing the set that is already current must not queue a track change. The previous one was
  // taken above, so anything found here would be new.
  runInt("change", "(I)I", {0});
  EXPECT_FALSE(sound::takeTrackChange(name)) << "the current set: no stop, no restart";
  runInt("volume", "(IF)I", {1, bits(0.001f)});
  EXPECT_EQ(soundVolume(kVolumeMusic), 0.001f);
  runInt("change", "(I)I", {uint32_t(-1)});
  EXPECT_EQ(runInt("mode", "()I"), -1) << "an index outside the table is none";
  // Index 0 is taken, so indices 1 to 255 fill a table of 256. The same folder name gets a new
  // index each time, although this test puts no file in it.
  for (int i = 1; i < 256; ++i) ASSERT_EQ(runInt("addSet", "(Ljava.lang.String;)I", {str("none")}), i);
  EXPECT_EQ(runInt("addSet", "(Ljava.lang.String;)I", {str("none")}), -1) << "the 257th";
}

// Follows handles through their life: made, used, forged, removed, and ended by initRooms. A bad
// handle must change nothing and is reported once, however often it is used.
TEST_F(SoundNatives, RoomsAndZonesAreLiveHandles) {
  const int32_t room = runInt("roomBox", "(IIFFF)I", {3, 2, bits(1), bits(2), bits(3)});
  EXPECT_NE(room, 0);
  // This pointer is read again after another zone is added, so a zone must keep its address while
  // it lives. It is not read after its room is removed.
  const SoundZone* box = lastZone();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->shape, SoundZone::kBox);
  EXPECT_EQ(box->size.x, 2.0f);
  EXPECT_EQ(box->size.y, 4.0f);
  EXPECT_EQ(box->size.z, 6.0f);
  // The priority sits in the high byte and the preset in the low one: preset 3 with priority 2
  // gives 0x0203.
  EXPECT_EQ(box->data, 0x0203u);
  runInt("moveRoom", "(IF)I", {uint32_t(room), bits(5)});
  EXPECT_EQ(box->position.x, 5.0f);
  EXPECT_EQ(box->position.z, 3.0f);

  const int32_t zone = runInt("reverbSphere", "(F)I", {bits(4)});
  EXPECT_EQ(lastZone()->data, 1u) << "the first zone of its space";
  runInt("turnReverb", "(IF)I", {uint32_t(zone), bits(1.5f)});
  Mat34 turned;
  // The expected matrix comes from the same yaw of 1.5, so the test fixes the order of the angles,
  // not the matrix formula.
  turned.fromYprValues(1.5f, 0, 0);
  EXPECT_EQ(lastZone()->rotation.m[0][0], turned.m[0][0]);

  // The last value keeps the low 16 bits of a live handle and changes only what is above them, so
  // a lookup by the low part alone would wrongly accept it. Each value is used twice to show that
  // the second use adds no report.
  for (int32_t forged : {12345, 0, -7, room + 0x10000}) {
    runInt("moveRoom", "(IF)I", {uint32_t(forged), bits(9)});
    runInt("moveRoom", "(IF)I", {uint32_t(forged), bits(9)});
    EXPECT_EQ(warnings("has the handle " + std::to_string(forged)), 1u) << forged;
  }
  EXPECT_EQ(box->position.x, 5.0f) << "a forged handle moves nothing";
  runInt("removeRoom", "(I)I", {uint32_t(room)});
  EXPECT_EQ(SoundSystem::instance().zones().size(), 1u);
  // The second removal uses a handle that has just ended: the zone count stays at 1, which is the
  // reverb sphere, and one report appears.
  runInt("removeRoom", "(I)I", {uint32_t(room)});
  EXPECT_EQ(SoundSystem::instance().zones().size(), 1u);
  EXPECT_EQ(warnings("has the handle " + std::to_string(room)), 1u);
  const int32_t again = runInt("roomBox", "(IIFFF)I", {1, 1, bits(1), bits(1), bits(1)});
  EXPECT_NE(again, room) << "a slot used again gives a new handle";
  // initRooms ends the rooms and sets the default preset but leaves the reverb zones, so a room
  // handle from before it is dead afterwards.
  EXPECT_EQ(runInt("initRooms", "(I)I", {4}), 1);
  EXPECT_EQ(SoundSystem::instance().defaultRoomPreset(), 4);
  runInt("removeRoom", "(I)I", {uint32_t(again)});
  EXPECT_EQ(warnings("has the handle " + std::to_string(again)), 1u) << "initRooms ended its rooms";
  EXPECT_EQ(SoundSystem::instance().zones().size(), 1u) << "the reverb zone stays";
}

// Each shape's arguments in their order: radii as given, lengths and box sizes twice
// the halves, the reverb shapes' last value dropped.
TEST_F(SoundNatives, EveryZoneShapeTakesItsArguments) {
  EXPECT_EQ(runInt("shapes", "()I"), 6);
  // The rows are in the order in which shapes() makes the zones. Room data is priority and preset,
  // so (4, 5) gives 0x0504, and a half length of 2.5 gives a size of 5. Reverb data counts within
  // its own space: the first reverb zone gets 1 although three rooms come before it.
  struct Case {
    SoundZone::Space space;
    SoundZone::Shape shape;
    Vec3 size;
    uint32_t data;
  } cases[] = {
      {SoundZone::kRoom, SoundZone::kSphere, {3, 0, 0}, 0x0201},
      {SoundZone::kRoom, SoundZone::kCapsule, {1.5f, 5, 0}, 0x0504},
      {SoundZone::kRoom, SoundZone::kCylinder, {0.5f, 8, 0}, 0x0706},
      {SoundZone::kReverb, SoundZone::kBox, {2, 4, 6}, 1},
      {SoundZone::kReverb, SoundZone::kCapsule, {2, 6, 0}, 2},
      {SoundZone::kReverb, SoundZone::kCylinder, {0.25f, 1, 0}, 3},
  };
  const auto zones = SoundSystem::instance().zones();
  // Stops the test on a different count, because the loop uses the zone index to read the cases.
  ASSERT_EQ(zones.size(), std::size(cases));
  for (size_t i = 0; i < zones.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(zones[i]->space, c.space) << i;
    EXPECT_EQ(zones[i]->shape, c.shape) << i;
    EXPECT_EQ(zones[i]->size.x, c.size.x) << i;
    EXPECT_EQ(zones[i]->size.y, c.size.y) << i;
    EXPECT_EQ(zones[i]->size.z, c.size.z) << i;
    EXPECT_EQ(zones[i]->data, c.data) << i;
  }
}

TEST_F(SoundNatives, GeometryAndEventFiles) {
  // A missing file and a null name both give 0, and removing 0 is accepted silently, so a script
  // can remove whatever it was given without testing it first.
  EXPECT_EQ(runInt("geometry", "(Ljava.lang.String;)I", {str("missing.geo")}), 0);
  EXPECT_EQ(runInt("geometry", "(Ljava.lang.String;)I", {0}), 0);
  runInt("removeGeometry", "(I)I", {0});
  EXPECT_TRUE(reports().empty()) << "0 is nothing loaded";
  writeFile("occlusion.geo", "GEOM");
  const int32_t g = runInt("geometry", "(Ljava.lang.String;)I", {str("occlusion.geo")});
  EXPECT_NE(g, 0);
  EXPECT_EQ(SoundSystem::instance().geometryCount(), 1u);
  runInt("removeGeometry", "(I)I", {uint32_t(g)});
  // The second removal finds a dead handle: it is reported once and the count stays at 0.
  runInt("removeGeometry", "(I)I", {uint32_t(g)});
  EXPECT_EQ(SoundSystem::instance().geometryCount(), 0u);
  EXPECT_EQ(warnings("has the handle"), 1u);

  // A null media path or group gives 0 without reaching the event system, while a null file is
  // passed on. Backslashes in a group name become slashes before the lookup. An unknown group
  // still answers 1, and the empty log shows that no data was loaded for it.
  struct Case {
    const char* method;
    std::vector<const char*> texts;
    int32_t result;
    std::vector<std::string> log;
  } cases[] = {
      {"events", {nullptr, "e.fev"}, 0, {}},
      {"events", {"media", nullptr}, 1, {"load media -"}},
      {"events", {"media", "e.fev"}, 1, {"load media e.fev"}},
      {"group", {nullptr}, 0, {}},
      {"group", {"cars\\engine"}, 1, {"data cars/engine"}},
      {"group", {"nowhere"}, 1, {}},
  };
  for (const Case& c : cases) {
    events.log.clear();
    std::vector<uint32_t> args;
    for (const char* t : c.texts) args.push_back(str(t));
    // The number of texts picks the descriptor: two for events, one for group.
    const char* descriptor = c.texts.size() == 2 ? "(Ljava.lang.String;Ljava.lang.String;)I" : "(Ljava.lang.String;)I";
    EXPECT_EQ(runInt(c.method, descriptor, args), c.result) << c.method;
    EXPECT_EQ(events.log, c.log) << c.method;
  }
}

// A node's text is made of lines, so a file name with a line break would add a line of its own.
// The third row tries this with a second flags line; it and the tab in the fourth row must be
// refused, leaving the reference as it was.
TEST_F(SoundNatives, CreateFromFileMakesASoundNodeUnderTheParent) {
  res::ResourceNode* folder = addNode(res::RESOURCE_SOUND);
  res::SoundNode* before = sample();
  // The form without flags writes 0x1. A backslash in the file name is kept as given, unlike in an
  // event group's name.
  struct Case {
    const char* file;
    int32_t flags;  // -1: the two-argument form
    const char* text;  // null: refused, the handle as it was
  } cases[] = {
      {"e.wav", -1, "sourcefile e.wav\r\nflags 0x1\r\n"},
      {"sounds\\e.wav", 6, "sourcefile sounds\\e.wav\r\nflags 0x6\r\n"},
      {"e.wav\r\nflags 0x2", -1, nullptr},
      {"e\tx.wav", 3, nullptr},
  };
  for (const Case& c : cases) {
    capture.messages.clear();
    const int32_t id = c.flags < 0 ? runInt("create", "(IILjava.lang.String;)I", {before->id(), folder->id(), str(c.file)})
                                   : runInt("createFlags", "(ILjava.lang.String;I)I",
                                            {folder->id(), str(c.file), uint32_t(c.flags)});
    if (!c.text) {
      // create() starts from a reference to an existing node and must still name it after a
      // refusal; createFlags() starts from 0 and must stay there.
      EXPECT_EQ(id, c.flags < 0 ? int32_t(before->id()) : 0) << c.file;
      EXPECT_EQ(warnings("refused a file name with control characters"), 1u) << c.file;
      continue;
    }
    res::ResourceNode* node = engine.findNode(uint32_t(id));
    ASSERT_NE(node, nullptr) << c.file;
    EXPECT_EQ(node->type(), uint32_t(res::RESOURCE_SOUND));
    EXPECT_EQ(node->parent(), folder);
    // The block is compared by its stored length, which also catches extra bytes after the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(node->dataBlock()), node->dataLength()), c.text);
  }
}

TEST_F(SoundNatives, NplayStopAndDuration) {
  res::SoundNode* s = sample("volume 0.8\r\npriority 3\r\n");
  // nplay answers the key it was given, 7. The script passes a factor of 0.5, so the node's volume
  // of 0.8 starts at 0.4.
  EXPECT_EQ(runInt("nplay", "(IIFI)I", {s->id(), 0, bits(0), 7}), 7);
  std::vector<SoundSystem::SoundEntry> on = playing();
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].ownerKey, s->id());
  EXPECT_EQ(on[0].subKey, 7u);
  EXPECT_FLOAT_EQ(on[0].start.volume, 0.4f);
  EXPECT_EQ(on[0].start.priority, 3);
  EXPECT_EQ(on[0].start.flags, 0u);
  EXPECT_EQ(runInt("nplay", "(IIFI)I", {s->id(), 1, bits(10), 8}), -1) << "a position, no active view";
  runInt("stop", "(II)I", {s->id(), 7});
  EXPECT_TRUE(playing().empty());

  res::SfxResource& built = *s->part().sfx;
  built.length = 2.5f;
  EXPECT_EQ(real(run("t.Snd", "duration", "(I)F", {s->id()})), 2.5f);
  // A fresh resource with the same length of 2.5 must still report 0: being loaded decides, not
  // the length field. The reference taken above must not be used once the old resource is
  // replaced.
  s->part().sfx = std::make_unique<res::SfxResource>();  // still loading
  s->part().sfx->length = 2.5f;
  EXPECT_EQ(real(run("t.Snd", "duration", "(I)F", {s->id()})), 0.0f);

  capture.messages.clear();
  // nplay gives -1 and duration gives 0, so the sum is -1. Each of the three calls on the unbound
  // reference reports a conflict of its own.
  EXPECT_EQ(runInt("unbound", "()I"), -1);
  ASSERT_EQ(warnings("Reference conflict (.\\Script\\Natives\\java_sound_sound@"), 3u) << "stop, nplay, duration";
}

// A change told from another thread during a frame reaches the scripts once, at the
// next step, and wakes the waiting thread.
TEST_F(SoundNatives, TrackChangeReachesTheScriptsAtTheNextStep) {
  runInt("waitForTrack", "()I");
  // Lets the new script thread run up to its wait; a change told before that would find nobody
  // waiting.
  vm->step(0);
  std::thread music([] { sound::notifyTrackChange("a"); });
  // The join makes the order certain: the change is already pending when woke is read, so 0 shows
  // that telling it does not run any script.
  music.join();
  Class* snd = vm->findClass("t.Snd");
  EXPECT_EQ(vm_get_static_int_field(snd, "woke"), 0);
  vm->step(0);
  EXPECT_EQ(vm->stringOf(run("t.Snd", "trackName", "()Ljava.lang.String;")), vm->stringOf(vm->newString("a")));
  // The step before delivers the change; after this one the woken thread must have run and counted
  // itself.
  vm->step(0);
  EXPECT_EQ(vm_get_static_int_field(snd, "woke"), 1);
  // Clearing the field first makes a second delivery visible: the next step would write the name
  // again.
  vm_find_set_static_instance_field(vm->findClass("java.sound.Sound"), "trackName", 0);
  vm->step(0);
  EXPECT_EQ(run("t.Snd", "trackName", "()Ljava.lang.String;"), 0u) << "once";
}

// SfxRef::play's refusals in their order, and where it plays.
class SfxPlay : public SoundNatives {};

// Rows with result -1 must start nothing; the others return the key passed in, 5, and leave
// exactly one entry. After the table, a sound event takes the same path to show its flags, volume,
// velocity and arguments.
TEST_F(SfxPlay, RefusesInOrderAndPlaysAtTheCamera) {
  res::ResourceNode* texture = addNode(res::RESOURCE_TEXTURE);
  res::SoundNode* s = sample("priority 2\r\nmaxdist 50\r\n");
  res::SoundNode* e = soundNode("sourcefile cars/engine/idle.evt\r\nflags 2\r\n");
  res::ResourceNode* world = addNode(res::INSTANCE_RENDER);
  auto* owned = static_cast<res::BoundedNode*>(addNode(res::INSTANCE_RENDER));
  // The owner's world is found through this reference. The rows use root + 1 as the id of some
  // other world, in which the owner must not be heard.
  owned->worldRef.setNode(world);
  res::ResRef owner;
  owner.setNode(owned);
  const uint32_t root = world->id();
  const Vec3 near{10, 0, 0}, beyondHearing{300, 0, 0}, beyondMaxDistance{100, 0, 0};
  using Views = std::vector<std::pair<uint32_t, Vec3>>;
  // With an owner, any view in its world will do, not just the first. Without a position the sound
  // starts at the camera with z negated, so a view at (1, 2, 3) gives (1, 2, -3); with no view
  // either, it starts at the origin.
  struct Case {
    const char* name;
    res::ResourceNode* sound;
    bool withOwner;
    const Vec3* position;
    Views views;
    float volume;
    int32_t result;
    Vec3 at;
  } cases[] = {
      {"a texture node", texture, false, nullptr, {}, 1, -1, {}},
      {"a position, no active view", s, false, &near, {}, 1, -1, {}},
      {"an owner in no view's world", s, true, &near, {{root + 1, {}}}, 1, -1, {}},
      {"volume factor 0", s, false, nullptr, {}, 0, -1, {}},
      {"out of hearing", s, false, &beyondHearing, {{0, {}}}, 1, -1, {}},
      {"beyond the max distance", s, false, &beyondMaxDistance, {{0, {}}}, 1, -1, {}},
      {"the owner's world in the second view", s, true, &near, {{root + 1, {}}, {root, {}}}, 1, 5, near},
      {"no position, one view", s, false, nullptr, {{0, {1, 2, 3}}}, 1, 5, {1, 2, -3}},
      {"no position, no view", s, false, nullptr, {}, 1, 5, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Entries from the row before would otherwise be counted as this row's result.
    SoundSystem::instance().clearEntries();
    views.views = c.views;
    res::ResRef sound;
    sound.setNode(c.sound);
    EXPECT_EQ(SfxRef::play(sound, c.withOwner ? &owner : nullptr, 1, c.volume, 0, c.position, 5, 0, nullptr, nullptr,
                           1.5f, 0, 0),
              c.result)
        << c.name;
    std::vector<SoundSystem::SoundEntry> on = playing();
    ASSERT_EQ(on.size(), c.result < 0 ? 0u : 1u) << c.name;
    if (c.result < 0) continue;
    EXPECT_EQ(on[0].start.position.x, c.at.x) << c.name;
    EXPECT_EQ(on[0].start.position.y, c.at.y) << c.name;
    EXPECT_EQ(on[0].start.position.z, c.at.z) << c.name;
    EXPECT_EQ(on[0].start.priority, 3) << "2 x 1.5";
    EXPECT_EQ(on[0].sound, s->part().sample());
  }

  SoundSystem::instance().clearEntries();
  res::ResRef event;
  event.setNode(e);
  const Vec3 velocity{1, 2, 3};
  // The last two values, 11 and 12, must arrive as the event's arguments. The key 9 is what stop
  // needs further down to end this same sound.
  EXPECT_EQ(SfxRef::play(event, nullptr, 1, 0.5f, 0, nullptr, 9, 0, &velocity, nullptr, 1, 11, 12), 9);
  std::vector<SoundSystem::SoundEntry> on = playing();
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].event, e->part().event());
  EXPECT_EQ(on[0].start.flags, StartRecord::kStopUnlessRefreshed) << "the node's flag 0x2";
  EXPECT_EQ(on[0].start.volume, 0.5f) << "an event's volume is 1";
  EXPECT_EQ(on[0].start.velocity.z, 3.0f);
  EXPECT_EQ(on[0].start.priority, 0);
  EXPECT_EQ(on[0].eventArguments[0], 11);
  EXPECT_EQ(on[0].eventArguments[1], 12);
  SfxRef::stop(event, 9);
  EXPECT_TRUE(playing().empty());
}

}  // namespace
}  // namespace script::test
