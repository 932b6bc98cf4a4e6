/*
 * Drives the input natives from compiled script code and compares what the script sees with the
 * state of the input system, the controller and the hotkey table. A script class forwards to the
 * natives and counts handler calls, while the fixture's helpers call that class and set keys and
 * axes directly. The hotkey table and the input system are shared by the whole process, so each
 * test has to leave them empty for the next one.
 */
#include "script/natives/input_natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/controller.h"
#include "input/input_system.h"
#include "script/natives/native_test.h"

namespace script::test {
namespace {

// The array has 70 places, more than the table's 64 entries, so a test can try one hotkey too
// many. It also keeps the hotkeys reachable for the collector. In codeWords a negative count
// passes a null array, and elements without a given word stay null.
const char* const kKeys =
    "package t;\n"
    "import java.io.*;\n"
    "import java.game.GameLogic;\n"
    "public class Keys extends HotkeyEventHandler {\n"
    "  public static Hotkey[] keys = new Hotkey[70];\n"
    "  public static int calls, firedKey;\n"
    "  public void handleHotkeyEvent(Hotkey h) { calls++; firedKey = h.key; }\n"
    "  public static void reset() { calls = 0; firedKey = 0; }\n"
    "  public static void make(int i, int flags, int key, int filter, int handled) {\n"
    "    Hotkey h = new Hotkey();\n"
    "    h.flags = flags; h.key = key; h.eventFilter = filter;\n"
    "    if (handled != 0) h.handler = new Keys();\n"
    "    keys[i] = h;\n"
    "    Input.createHotkey(h);\n"
    "  }\n"
    "  public static void drop(int i) { Input.deleteHotkey(keys[i]); }\n"
    "  public static int state(int i) { return keys[i].state; }\n"
    "  public static void check(Controller c) { Input.checkHotkeys(c); }\n"
    "  public static void flush() { Input.flushHotkeys(); }\n"
    "  public static int active(int device, int i) {\n"
    "    int[] a = Input.activeAxis(device);\n"
    "    return a == null ? -99 : a[i];\n"
    "  }\n"
    "  public static int codeWords(String a, String b, int n) {\n"
    "    if (n < 0) return GameLogic.kismajomCheck(null);\n"
    "    String[] words = new String[n];\n"
    "    if (n > 0) words[0] = a;\n"
    "    if (n > 1) words[1] = b;\n"
    "    return GameLogic.kismajomCheck(words);\n"
    "  }\n"
    "  public static int devices() { return Input.getDevices(); }\n"
    "  public static String name(int d) { return Input.getDeviceName(d); }\n"
    "  public static int type(int d) { return Input.getDeviceType(d); }\n"
    "  public static float axis(int d, int c) { return Input.getAxis(d, c); }\n"
    "  public static String axisName(int d, int c) { return Input.axisName(d, c); }\n"
    "  public static int axisType(int d, int c) { return Input.axisType(d, c); }\n"
    "  public static int lastKey() { return Input.lastKey(); }\n"
    "  public static void map(Controller c, int axis) { Input.mapAxis(c, axis, 1, 0, 0, 1, 0, 1); }\n"
    "  public static void init() { Input.native_init(); }\n"
    "  public static void destroy() { Input.native_destroy(); }\n"
    "}\n";

// The same values as HotkeyTable::kWatchAxis and kWatchKey.
constexpr int32_t kAxis = 1, kKey = 2;

// Holds one game object whose kind owns a real controller, so that checkHotkeys and mapAxis travel
// the full way from a script object to a Controller.
class InputNatives : public NativeTest {
public:
  void SetUp() override {
    NativeTest::SetUp();
    // The machine must be running with its classes compiled before the game object below can get a
    // script object.
    start({{"t.Keys", kKeys}});
    kind->controller.init();
    controllerObject = addObject(addType(kind), "java.io.Controller")->part().scriptObject;
  }
  void TearDown() override {
    // These singletons outlive the test, so hotkeys, devices and pressed keys are reset here. The
    // base class comes last because it shuts the machine down.
    HotkeyTable::instance().clear();
    InputSystem& input = InputSystem::instance();
    input.clearDevices();
    for (int k = 0; k < InputSystem::kKeyCount; ++k) input.setKeyDown(k, false);
    NativeTest::TearDown();
  }
  // Creates the hotkey in script, so the table reads the fields of a real Hotkey object. Without
  // handled its handler stays null.
  void make(int i, int32_t flags, int32_t key, int32_t filter, bool handled = true) {
    run("t.Keys", "make", "(IIIII)V", {uint32_t(i), uint32_t(flags), uint32_t(key), uint32_t(filter), handled});
  }
  void check() { run("t.Keys", "check", "(Ljava.io.Controller;)V", {controllerObject}); }
  void flush() { run("t.Keys", "flush", "()V"); }
  void drop(int i) { run("t.Keys", "drop", "(I)V", {uint32_t(i)}); }
  int32_t calls() { return vm_get_static_int_field(vm->findClass("t.Keys"), "calls"); }
  // The key of the hotkey last given to the handler, not the result of the lastKey native.
  int32_t lastKey() { return vm_get_static_int_field(vm->findClass("t.Keys"), "firedKey"); }
  int32_t state(int i) { return int32_t(run("t.Keys", "state", "(I)I", {uint32_t(i)})); }
  // Static, so the steps below, which capture nothing, can call it without the fixture.
  static void press(int key, bool down = true) { InputSystem::instance().setKeyDown(key, down); }
  void axis(int a, float value) { kind->controller.setAxisValue(a, value); }

  game::test::ControllerKind* kind = new game::test::ControllerKind;  // the type node owns it
  Ref controllerObject = 0;
};

// Runs each sequence on the same machine and compares the recorded numbers as one list, so a
// failure shows the whole course of a case. The first check after a create only records, which is
// why most cases check once before they press anything.
TEST_F(InputNatives, HotkeySequences) {
  struct Case {
    const char* name;
    void (*steps)(InputNatives&, std::vector<int32_t>& callsAfterEachCheck);
    std::vector<int32_t> calls;
  };
  // The steps record what they watch (mostly the handler calls so far) as they go.
  const Case cases[] = {
      {"filter 1: down, up",
       [](InputNatives& t, std::vector<int32_t>& c) {
         // Filter 1 wants presses only: the first check records 0, the press makes one call and
         // the release adds none.
         t.make(0, kKey, 30, 1);
         t.check(), c.push_back(t.calls());
         press(30), t.check(), c.push_back(t.calls());
         press(30, false), t.check(), c.push_back(t.calls());
       },
       {0, 1, 1}},
      {"filter 3: down, up",
       [](InputNatives& t, std::vector<int32_t>& c) {
         // Filter 3 wants both changes, so the release makes the second call.
         t.make(0, kKey, 30, 3);
         t.check(), c.push_back(t.calls());
         press(30), t.check(), c.push_back(t.calls());
         press(30, false), t.check(), c.push_back(t.calls());
       },
       {0, 1, 2}},
      {"flush while held",
       [](InputNatives& t, std::vector<int32_t>& c) {
         t.make(0, kKey, 30, 1);
         // The key is already down at the first check, so that check records 1 without a call.
         press(30), t.check(), c.push_back(t.calls());
         // After the flush the held key is recorded again, still without a call. The release does
         // not pass filter 1, and only the new press gives the 1 at the end.
         t.flush(), t.check(), c.push_back(t.calls());
         press(30, false), t.check(), c.push_back(t.calls());
         press(30), t.check(), c.push_back(t.calls());
       },
       {0, 0, 0, 1}},
      {"two entries change in one call",
       [](InputNatives& t, std::vector<int32_t>& c) {
         t.make(0, kKey, 30, 1);
         t.make(1, kKey, 31, 1);
         t.check();
         press(30), press(31);
         // Each check lets one entry fire: key 30 first, then key 31, whose change was left
         // pending.
         for (int i = 0; i < 2; ++i) t.check(), c.push_back(t.calls()), c.push_back(t.lastKey());
         // Both changes are used up by now, so the count stays at 2.
         t.check(), c.push_back(t.calls());
       },
       {1, 30, 2, 31, 2}},
      {"an axis swings from -0.5 to 0.5",
       [](InputNatives& t, std::vector<int32_t>& c) {
         // Filter 3 would report a press or a release, so the 0 calls show that the swing counts
         // as neither.
         t.make(0, kAxis, 5, 3);
         t.axis(5, -0.5f), t.check(), c.push_back(t.state(0));
         // The stored state keeps the old side, so the script still reads -1 although the axis is
         // at 0.5.
         t.axis(5, 0.5f), t.check(), c.push_back(t.calls()), c.push_back(t.state(0));
       },
       {-1, 0, -1}},
      {"a null handler fires without a call and stops the check",
       [](InputNatives& t, std::vector<int32_t>& c) {
         t.make(0, kKey, 30, 1, false);
         t.make(1, kKey, 31, 1);
         t.check();
         // Entry 0 fires without a handler and ends the check. The count stays 0, but its state
         // field is already 1.
         press(30), press(31), t.check(), c.push_back(t.calls()), c.push_back(t.state(0));
         // Entry 0 has nothing new, so the check gets as far as entry 1 and its handler.
         t.check(), c.push_back(t.calls());
       },
       {0, 1, 1}},
      {"keys and axes outside their tables read 0",
       [](InputNatives& t, std::vector<int32_t>& c) {
         t.make(0, kKey, 300, 3);
         t.make(1, kAxis, 200, 3);
         t.make(2, kAxis, -1, 3);
         // Two checks are needed, since the first one could not fire whatever it read.
         t.check(), t.check(), c.push_back(t.calls()), c.push_back(t.state(0) + t.state(1) + t.state(2));
       },
       {0, 0}},
      {"a deleted hotkey is not checked",
       [](InputNatives& t, std::vector<int32_t>& c) {
         t.make(0, kKey, 30, 1);
         t.check();
         t.drop(0);
         // The key goes down after the entry is gone, so nothing fires and the table counts 0
         // entries.
         press(30), t.check(), c.push_back(t.calls()), c.push_back(HotkeyTable::instance().used());
       },
       {0, 0}},
  };
  for (const Case& c : cases) {
    // The cases share the table, the script's counters, the keys and the controller, so these are
    // reset before each one.
    HotkeyTable::instance().clear();
    run("t.Keys", "reset", "()V");
    for (int k = 0; k < InputSystem::kKeyCount; ++k) press(k, false);
    kind->controller.init();
    std::vector<int32_t> seen;
    c.steps(*this, seen);
    EXPECT_EQ(seen, c.calls) << c.name;
  }
  // Runtime errors in the script are only warnings in this setup, so they would show up here and
  // not as a failed call.
  EXPECT_TRUE(reports().empty());
}

}  // namespace
}  // namespace script::test

namespace script::test {
namespace {

TEST_F(InputNatives, FullTableCreatesNothing) {
  // Keys 0 to 63 fill the 64 entries, and the hotkey made after them finds no free one.
  for (int i = 0; i < HotkeyTable::kEntryCount; ++i) make(i, kKey, i, 1);
  EXPECT_EQ(HotkeyTable::instance().used(), HotkeyTable::kEntryCount);
  make(64, kKey, 100, 1);
  EXPECT_EQ(HotkeyTable::instance().used(), HotkeyTable::kEntryCount);
  // Records the directions first; otherwise the next check could not fire for any entry.
  check();
  // Key 100 belongs only to the hotkey that was turned away, so its press must not reach the
  // handler.
  press(100), check();
  EXPECT_EQ(calls(), 0);
  make(3, kKey, 100, 1);
  EXPECT_EQ(HotkeyTable::instance().used(), HotkeyTable::kEntryCount) << "a hotkey made again takes a free entry";
  EXPECT_TRUE(reports().empty());
}

TEST_F(InputNatives, CodeWords) {
  Ref abc = vm->newString("abc"), empty = vm->newString("");
  // The typed keys are blank, so "abc" never matches and an empty word does. {abc, empty} gives 1,
  // {empty, null} skips the null and gives 0, and a count of -1 passes a null array and gives -1.
  const struct {
    Ref first, second;
    int32_t count, index;
  } cases[] = {{abc, empty, 2, 1}, {abc, 0, 1, -1}, {0, 0, -1, -1}, {empty, 0, 2, 0}, {abc, abc, 2, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(int32_t(run("t.Keys", "codeWords", "(Ljava.lang.String;Ljava.lang.String;I)I",
                          {c.first, c.second, uint32_t(c.count)})),
              c.index)
        << c.count;
}

TEST_F(InputNatives, DevicesAndControls) {
  InputSystem& input = InputSystem::instance();
  // The devices get the indexes 0 to 2 in the order they are added. Most checks below use the
  // wheel at index 1.
  input.addDevice({"Keyboard", 1, {{"Esc", 1, 1.0f}}, -1});
  input.addDevice({"Wheel", 3, {{"X", 2, -0.25f}, {"Y", 0x12, 0.5f}}, 0x2000005});
  input.addDevice({"Tracker", InputSystem::kHeadTracker, {}, -1});
  EXPECT_EQ(run("t.Keys", "devices", "()I"), 3u);
  EXPECT_EQ(text(run("t.Keys", "name", "(I)Ljava.lang.String;", {1})), u"Wheel");
  // Index 3 is one past the last device, which gives a null string.
  EXPECT_EQ(run("t.Keys", "name", "(I)Ljava.lang.String;", {3}), 0u);
  EXPECT_EQ(int32_t(run("t.Keys", "type", "(I)I", {1})), 3);
  EXPECT_EQ(int32_t(run("t.Keys", "type", "(I)I", {uint32_t(-1)})), -1);
  EXPECT_EQ(real(run("t.Keys", "axis", "(II)F", {1, 0})), -0.25f);
  EXPECT_EQ(real(run("t.Keys", "axis", "(II)F", {1, 2})), 0.0f);
  EXPECT_EQ(text(run("t.Keys", "axisName", "(II)Ljava.lang.String;", {1, 1})), u"Y");
  EXPECT_EQ(run("t.Keys", "axisName", "(II)Ljava.lang.String;", {1, 5}), 0u);
  EXPECT_EQ(int32_t(run("t.Keys", "axisType", "(II)I", {1, 1})), 0x12);
  EXPECT_EQ(int32_t(run("t.Keys", "axisType", "(II)I", {7, 0})), -1);
  EXPECT_EQ(run("t.Keys", "lastKey", "()I"), 0u);
  EXPECT_EQ(int32_t(run("t.Keys", "active", "(II)I", {1, 0})), 5);
  // Reading the active axis uses it up, so it is set again for the next read. The read after that
  // finds -1, and the script gets null.
  input.device(1)->activeAxis = 0x2000005;
  EXPECT_EQ(int32_t(run("t.Keys", "active", "(II)I", {1, 1})), 2);
  EXPECT_EQ(int32_t(run("t.Keys", "active", "(II)I", {1, 0})), -99) << "-1 gives null";

  // Maps controller axis 6 to control 0 of device 1, the wheel's "X".
  run("t.Keys", "map", "(Ljava.io.Controller;I)V", {controllerObject, 6});
  EXPECT_EQ(kind->controller.mappingCount(), 1);
  EXPECT_EQ(kind->controller.mapping(0).control, 0);
  EXPECT_TRUE(kind->controller.isAxisAnalog(6)) << "the first mapping takes the control's kind";

  // The counters keep running across tests, so only the difference counts. One tracker among the
  // three devices means one tracker shutdown.
  int trackers = HeadTracker::shutdowns(), shutdowns = input.shutdowns();
  run("t.Keys", "destroy", "()V");
  EXPECT_EQ(input.shutdowns(), shutdowns + 1);
  EXPECT_EQ(HeadTracker::shutdowns(), trackers + 1);
  EXPECT_EQ(input.deviceCount(), 0);
}

TEST_F(InputNatives, InitBeforeTheDisplayIsFatal) {
  std::string fatal = crvn::test::fatalText([this] { run("t.Keys", "init", "()V"); });
  EXPECT_EQ(fatal, "Input engine cannot be initialized before the 3d engine");
}

}  // namespace
}  // namespace script::test
