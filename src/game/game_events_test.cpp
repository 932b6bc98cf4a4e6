/*
 * Checks event delivery from sendEvent down to the script method that is finally called. The
 * script class Obj writes each call into a static log, and the tests compare that log with the
 * expected lines; native kinds are RecorderKind objects that record what they receive and answer
 * as told. The poke native lets a test run C++ code in the middle of a delivery, to change
 * listeners or destroy the target there. Log lines give the kind in decimal, so event 0x10 shows
 * as E16.
 */
#include <cstring>
#include <string>
#include <vector>

#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/object_links.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/utf.h"
#include "script/accessors.h"

namespace game::test {
namespace {

// The script side of the objects: every call is logged as one line in `log`.
const char* const kObj =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "import java.io.Hotkey;\n"
    "public class Obj extends GameRef {\n"
    "  public static String log;\n"
    "  public static GameRef lastSource;\n"
    "  public int asyncMode;\n"
    "  public static native void poke();\n"
    "  static void add(String line) { if (log == null) log = line; else log = log + \"|\" + line; }\n"
    "  static String show(String text) { if (text == null) return \"null\"; return text; }\n"
    "  public void handleEvent(GameRef source, int kind, String text) {\n"
    "    lastSource = source; add(\"E\" + kind + \" \" + show(text)); poke();\n"
    "  }\n"
    "  public void handleEvent(GameRef source, int kind, int id) { lastSource = source; add(\"T\" + kind + \" \" + id); }\n"
    "  public void onTimer(GameRef source, int kind, int id) { add(\"onTimer \" + id); }\n"
    "  public void handleEventAsync(GameRef source, int kind, String text) { add(\"A\" + kind + \" \" + show(text)); }\n"
    "  public void handleEvent(Hotkey key) { add(\"H\"); }\n"
    "  public int getInfo(int kind) { return kind * 10; }\n"
    "}\n";

// Obj imports this class, and the hotkey overload's signature names it.
const char* const kHotkey = "package java.io;\npublic class Hotkey {}\n";

// What the script's poke native does during a delivery.
std::function<void()> gPoke;
// Called by the script's string overload of handleEvent after it has logged its line, so the log
// already holds the current event when gPoke acts.
uint32_t pokeNative(script::CallInfo*) {
  if (gPoke) gPoke();
  return 0;
}

// A pair record between two loose nodes owned by the given objects.
struct OwnedPair {
  // The nodes are tied to the objects through their owner handles, which is how the event code
  // finds the other side: `a` becomes side 0 and `b` side 1.
  OwnedPair(res::ResourceNode* a, res::ResourceNode* b) {
    res::ResourceNode* owners[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      ends[i] = PhysicsNode::createLoose(PhysicsWorld::instance(), nullptr, Vec3{}, nullptr);
      ends[i]->owner.setNode(owners[i]);
    }
    pair.set(ends[0], ends[1], nullptr, nullptr, nullptr, 0);
  }
  ~OwnedPair() {
    // The pair lets go of its nodes before they are destroyed.
    pair.detach();
    for (PhysicsNode* n : ends) PhysicsWorld::instance().DestroyNode(n);
  }
  NodePairLink pair;
  PhysicsNode* ends[2];
};

// Holds the machine with Obj loaded and the helpers that send events, add listeners and read the
// log.
class Events : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    // The sources must be on disk before findClass looks for the class.
    writeFile("t/Obj.java", kObj);
    writeFile("java/io/Hotkey.java", kHotkey);
    startMachine();
    vm->registerNative("t.Obj", "poke", "()V", pokeNative);
    obj = vm->findClass("t.Obj");
    ASSERT_NE(obj, nullptr);
  }
  void TearDown() override {
    // The function captures locals of the finished test by reference, so it must not outlive it.
    gPoke = nullptr;
    GameTest::TearDown();
  }
  // A log never written is null in the script and reads as an empty string here.
  std::string log() {
    const script::StringEntry* e = vm->stringOf(script::vm_get_static_instance_field(obj, "log"));
    return e ? Utf8Text(e->text.data()).text() : "";
  }
  void clearLog() { *obj->getStaticField("log") = 0; }
  // A script-only object (its type has no kind).
  GameInstanceNode* scriptObject(uint32_t eventMask = ~0u) { return addObject(addType(nullptr), "t.Obj", eventMask); }
  // Without a sender node a null pointer is passed, not an empty handle.
  int32_t send(res::ResourceNode* target, uint32_t mask, intptr_t argument, res::ResourceNode* sender = nullptr,
               const char* method = nullptr) {
    res::ResRef to, from;
    to.setNode(target);
    from.setNode(sender);
    return GameWorld::instance().sendEvent(to, sender ? &from : nullptr, mask, argument, method);
  }
  static intptr_t text(const char* t) { return reinterpret_cast<intptr_t>(t); }
  // The first node hears, the second is watched; the record lands on the watched node's links.
  void listen(res::ResourceNode* listener, res::ResourceNode* watched, uint32_t mask, uint32_t message = 0,
              const char* data = nullptr) {
    res::ResRef l, w;
    l.setNode(listener);
    w.setNode(watched);
    ASSERT_EQ(GameRef::addNotification(l, w, mask, message, data, nullptr), 1);
  }
  static size_t records(GameInstanceNode* node) { return node->part().links.count(); }

  script::Class* obj = nullptr;
};

// The target's mask 0x1 does not cover event 0x10, so its own kind stays silent, yet the listener
// on 0x10 still hears it.
TEST_F(Events, MaskDecidesTheObjectNotItsListeners) {
  auto* kind = new RecorderKind;
  GameInstanceNode* target = addObject(addType(kind), "t.Obj", 0x1);
  GameInstanceNode* listener = scriptObject();
  listen(listener, target, 0x10);
  EXPECT_EQ(send(target, 0x10, text("transmission 0")), 1);
  EXPECT_TRUE(kind->events.empty());
  EXPECT_EQ(log(), "E16 transmission 0");
  destroyObject(target);
}

// The kind sees the event both times. Answer 1 keeps it from the script, answer 0 lets the script
// log it.
TEST_F(Events, NativeKindFirstThenScript) {
  auto* kind = new RecorderKind;
  GameInstanceNode* target = addObject(addType(kind), "t.Obj");
  struct Case {
    int32_t answer;
    const char* log;
  };
  for (Case c : {Case{1, ""}, Case{0, "E16 look"}}) {
    kind->eventAnswer = c.answer;
    kind->events.clear();
    clearLog();
    // The top bit lies outside the event bits, so the kind must see plain 0x10.
    send(target, 0x80000010, text("look"));
    ASSERT_EQ(kind->events.size(), 1u);
    EXPECT_EQ(kind->events[0].kind, 0x10u) << "control bits do not travel";
    EXPECT_EQ(kind->events[0].instance, target->part().instance);
    EXPECT_EQ(log(), c.log) << "answer " << c.answer;
  }
  destroyObject(target);
}

// Each row sets up one record, sends event 0x10 with the text "go", and checks what the listener's
// script logged and how many records the target has left.
TEST_F(Events, ListenerRecords) {
  struct Case {
    const char* name;
    uint32_t mask;
    uint32_t message;
    const char* data;
    bool withSender;
    const char* heard;
    size_t recordsAfter;
  };
  // In the masks 0x40000000 refuses events with a sender and 0x80000000 makes the record one-shot;
  // 0xC0000010 has both, and is used up although nothing was forwarded. The data row forwards kind
  // 4 with "0.5,1"; kind 4 reads that as a value and a pair handle, and as no live pair has handle
  // 1, the script is not called.
  const Case cases[] = {
      {"plain forward", 0x10, 0, nullptr, false, "E16 go", 1},
      {"no-sender record, event without sender", 0x40000010, 0, nullptr, false, "E16 go", 1},
      {"no-sender record, event with sender", 0x40000010, 0, nullptr, true, "", 1},
      {"one-shot, forwarded", 0x80000010, 0, nullptr, false, "E16 go", 0},
      {"one-shot, not forwarded", 0xC0000010, 0, nullptr, true, "", 0},
      {"message and data", 0x10, 0x10000004, "0.5,1", false, "", 1},
      {"message without data bit", 0x10, 0x400, nullptr, false, "E1024 go", 1},
      {"mask does not match", 0x20, 0, nullptr, false, "", 1},
  };
  for (const Case& c : cases) {
    clearLog();
    // Mask 0 keeps the target's own script out of the shared log.
    GameInstanceNode* target = scriptObject(0);
    GameInstanceNode* listener = scriptObject();
    GameInstanceNode* sender = scriptObject(0);
    listen(listener, target, c.mask, c.message, c.data);
    send(target, 0x10, text("go"), c.withSender ? sender : nullptr);
    EXPECT_EQ(log(), c.heard) << c.name;
    EXPECT_EQ(records(target), c.recordsAfter) << c.name;
  }
}

// The record turns event 0x10 into kind 4 with its own data. A native listener is used because it
// sees the raw argument, where a script would need a live pair.
TEST_F(Events, ForwardedEventComesFromTheWatchedObject) {
  GameInstanceNode* target = scriptObject(0);
  auto* kind = new RecorderKind;
  // The forwarded text lives only while the listener handles it.
  std::vector<std::string> texts;
  kind->onEvent = [&] { texts.emplace_back(reinterpret_cast<const char*>(kind->events.back().argument)); };
  GameInstanceNode* listener = addObject(addType(kind));
  GameInstanceNode* sender = scriptObject(0);
  listen(listener, target, 0x10, 0x10000004, "0.25,7");
  send(target, 0x10, text("go"));
  send(target, 0x10, text("go"), sender);
  ASSERT_EQ(kind->events.size(), 2u);
  // The first event had no sender, so the watched object stands in; the second keeps the one it
  // was given.
  EXPECT_EQ(kind->events[0].sender, target->id());
  EXPECT_EQ(kind->events[1].sender, sender->id());
  for (const auto& e : kind->events) EXPECT_EQ(e.kind, 4u);
  EXPECT_EQ(texts, (std::vector<std::string>{"0.25,7", "0.25,7"}));
  destroyObject(listener);
}

// A second record for the same listener, target and event replaces the first, while one for
// another event stands beside it: three calls leave two records, and one is dead.
TEST_F(Events, ReplacedRecordWaitsOnDeadNotifications) {
  GameInstanceNode* target = scriptObject(0);
  GameInstanceNode* listener = scriptObject();
  listen(listener, target, 0x10);
  listen(listener, target, 0x20);
  listen(listener, target, 0x10, 0x400);
  EXPECT_EQ(records(target), 2u);
  EXPECT_EQ(GameWorld::instance().deadNotifications.count(), 1u);
  send(target, 0x10, text("x"));
  // Only the replacement speaks: its message 0x400 is 1024, and no E16 line appears.
  EXPECT_EQ(log(), "E1024 x");
}

// New records go to the front, so the calls below are made in reverse of the delivery order.
TEST_F(Events, ScriptThatChangesListenersDuringDelivery) {
  GameInstanceNode* target = scriptObject(0);
  GameInstanceNode* first = scriptObject();
  GameInstanceNode* second = scriptObject();
  GameInstanceNode* third = scriptObject();
  listen(third, target, 0x10);
  listen(second, target, 0x10);
  listen(first, target, 0x10);  // in front: delivered first
  int pokes = 0;
  gPoke = [&] {
    // The first listener's script replaces the second's record (the walk's next one).
    if (pokes++ == 0) listen(second, target, 0x10, 0x400);
  };
  send(target, 0x10, text("go"));
  // The replacement sits in front of the walk's position, so it is not reached during this event.
  EXPECT_EQ(log(), "E16 go|E16 go") << "the replaced record is skipped, the third listener still hears";
  EXPECT_EQ(GameWorld::instance().deadNotifications.count(), 1u);
  EXPECT_EQ(records(target), 3u);
}

// The target's script destroys the target before the listeners are reached.
TEST_F(Events, ScriptThatDestroysItsTargetDuringDelivery) {
  auto* kind = new RecorderKind;
  // With answer 0 the event goes on to the script, which pokes.
  kind->eventAnswer = 0;
  GameInstanceNode* target = addObject(addType(kind), "t.Obj");
  GameInstanceNode* listener = scriptObject();
  listen(listener, target, 0x10);
  listen(listener, target, 0x20);
  // Clearing the pointer keeps a later poke from destroying the object again.
  gPoke = [&] {
    if (target) destroyObject(target);
    target = nullptr;
  };
  // 0x30 matches both records, 0x10 and 0x20, so either would log a line if the walk still took
  // place.
  send(target, 0x30, text("go"));
  EXPECT_EQ(log(), "E48 go") << "the object's own script ran; its listeners went with it";
  EXPECT_EQ(target, nullptr);
}

// Two objects listen to each other, so one event bounces between them until the depth limit stops
// it.
TEST_F(Events, LoopingNotificationsStopAtDepth32) {
  auto* kindA = new RecorderKind;
  auto* kindB = new RecorderKind;
  GameInstanceNode* a = addObject(addType(kindA), nullptr, 0x10);
  GameInstanceNode* b = addObject(addType(kindB), nullptr, 0x10);
  listen(b, a, 0x10);
  listen(a, b, 0x10);
  crvn::test::MessageCapture capture;
  send(a, 0x10, text("loop"));
  // Of the 32 levels `a` takes the odd ones and `b` the even ones, 16 each. Level 33 would be for
  // `a` again, which is why the warning names its id.
  EXPECT_EQ(kindA->events.size(), 16u);
  EXPECT_EQ(kindB->events.size(), 16u);
  // The limit is reached once and reported once.
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, "GameWorld::deliverEvent: events nest deeper than 32, event 10 to " +
                                          std::string([&] {
                                            char id[16];
                                            std::snprintf(id, sizeof id, "%08X", a->id());
                                            return std::string(id);
                                          }()) +
                                          " dropped");
  destroyObject(a);
  destroyObject(b);
}

// Sends each kind of event to a script-only object and compares the exact text or number its
// method receives.
TEST_F(Events, FormatEventTexts) {
  GameInstanceNode* target = scriptObject();
  GameInstanceNode* other = scriptObject();
  OwnedPair owned(target, other);
  NodePairLink& pair = owned.pair;
  pair.pointA = Vec3::make(1.5f, -2.0f, 0.25f);
  // Scaled by 0.0001 this becomes the 2.0 in the collision row.
  pair.strength = 20000.0f;
  // Value events name the pair by this handle, so the pair has to be entered first.
  uint32_t handle = GameWorld::instance().pairRecords().enter(&pair);
  char valueText[64], prefixed[64];
  // The handle is hexadecimal and must be understood with and without the 0x prefix.
  std::snprintf(valueText, sizeof valueText, "0.5,%x", handle);
  std::snprintf(prefixed, sizeof prefixed, "3,0x%x", handle);
  const std::string otherId = std::to_string(int32_t(other->id()));
  struct Case {
    uint32_t mask;
    intptr_t argument;
    const char* method;
    std::string heard;
  };
  // Collision and touch rows pass the pair's address, timer rows a bare number, and the others a
  // text. Row 0x800 passes no text and the script must get null, not an empty string. A method
  // name replaces handleEvent, as "onTimer" shows.
  const Case cases[] = {
      {0x1, reinterpret_cast<intptr_t>(&pair), nullptr, "E1 " + otherId + " 2.0 1.5 -2.0 0.25"},
      // The other object's script answers info 24 (kind x 10).
      {0x4, text(valueText), nullptr, "E4 240 0.5"},
      {0x4, text(prefixed), nullptr, "E4 240 3.0"},
      {0x20, reinterpret_cast<intptr_t>(&pair), nullptr, "E32 " + otherId},
      {0x40, reinterpret_cast<intptr_t>(&pair), nullptr, "E64 " + otherId},
      {0x80, 77, nullptr, "T128 77"},
      {0x80, 78, "onTimer", "onTimer 78"},
      {0x400, text("ai_info_repair"), nullptr, "E1024 ai_info_repair"},
      {0x800, 0, nullptr, "E2048 null"},
      {0x100000, 0, nullptr, "H"},
  };
  for (const Case& c : cases) {
    clearLog();
    send(target, c.mask, c.argument, nullptr, c.method);
    EXPECT_EQ(log(), c.heard) << std::hex << c.mask;
  }
  EXPECT_EQ(script::vm_get_static_instance_field(obj, "lastSource"), target->part().scriptObject)
      << "without a sender the source is the target";
  // The registry must not keep a pointer to a pair that ends with this test.
  GameWorld::instance().pairRecords().remove(handle);
}

// Here the target owns side 1, so side 0 has to be picked, and a native kind gives the answer
// instead of a script.
TEST_F(Events, PairEventAsksTheOtherObjectForItsRelatedObject) {
  auto* kind = new RecorderKind;
  kind->infoAnswer = 0x1234;
  GameInstanceNode* target = scriptObject();
  GameInstanceNode* other = addObject(addType(kind));
  OwnedPair owned(other, target);
  NodePairLink& pair = owned.pair;
  uint32_t handle = GameWorld::instance().pairRecords().enter(&pair);
  char valueText[64];
  std::snprintf(valueText, sizeof valueText, "-1.25,%x", handle);
  send(target, 0x4, text(valueText));
  // 0x1234 is 4660 in decimal.
  EXPECT_EQ(log(), "E4 4660 -1.25");
  ASSERT_EQ(kind->infos.size(), 1u);
  // 24 is kInfoRelatedObject.
  EXPECT_EQ(kind->infos[0].kind, 24);
  GameWorld::instance().pairRecords().remove(handle);
  destroyObject(other);
}

// Four bad arguments: a removed handle, one never issued, a text without a handle, and null. None
// may reach the script.
TEST_F(Events, StaleOrForgedPairHandleIsIgnored) {
  GameInstanceNode* target = scriptObject();
  NodePairLink pair;
  uint32_t handle = GameWorld::instance().pairRecords().enter(&pair);
  GameWorld::instance().pairRecords().remove(handle);
  char stale[64];
  std::snprintf(stale, sizeof stale, "0.5,%x", handle);
  crvn::test::MessageCapture capture;
  for (const char* argument : {static_cast<const char*>(stale), "0.5,deadbeef", "0.5", static_cast<const char*>(nullptr)}) {
    send(target, 0x4, text(argument));
    EXPECT_EQ(log(), "") << (argument ? argument : "null");
  }
  // One warning for each argument; unlike the depth warning these are not held back.
  EXPECT_EQ(capture.messages.size(), 4u);
  EXPECT_TRUE(capture.has(std::string("GameWorld::formatEvent: pair event without a live pair record (") + stale + ")"));
}

// A nonzero asyncMode on the object sends the same text to handleEventAsync, logged as A instead
// of E.
TEST_F(Events, AsyncModeSelectsHandleEventAsync) {
  GameInstanceNode* target = scriptObject();
  script::vm_set_int_field(target->part().scriptObject, "asyncMode", 1);
  send(target, 0x10, text("ghost 1"));
  EXPECT_EQ(log(), "A16 ghost 1");
}

// The sender has a native kind only, so a GameRef script object has to be made for the script to
// see it.
TEST_F(Events, SenderBecomesTheSource) {
  GameInstanceNode* target = scriptObject();
  auto* kind = new RecorderKind;
  GameInstanceNode* sender = addObject(addType(kind));
  send(target, 0x10, text("x"), sender);
  script::Ref source = script::vm_get_static_instance_field(obj, "lastSource");
  ASSERT_NE(source, 0u);
  EXPECT_EQ(sender->part().scriptObject, 0u) << "made for the call, not kept";
  EXPECT_EQ(vm->object(source)->cls->name(), "java.util.resource.GameRef");
  // The new object carries its own handle to the sender in its native slot.
  auto* handle = static_cast<res::ResRef*>(vm->getNative(source, script::kNativeResRef));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->target(), sender);
  res::ResRef s;
  s.setNode(sender);
  EXPECT_NE(GameRef::getScriptObject(*vm, s), source) << "each call makes another";
  destroyObject(sender);
  EXPECT_EQ(handle->target(), nullptr) << "the object's handle is emptied with the node";
}

}  // namespace
}  // namespace game::test
