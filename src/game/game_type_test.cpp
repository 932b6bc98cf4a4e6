/*
 * Exercises the native game kinds, the GameRef calls that forward to them, the fallback to an
 * object's script, and the pooled records, kind table and gauge. A typical test makes a type node
 * and an object node with the fixture, wraps the node in a handle, and calls through that handle
 * or through GameWorld. Small kinds defined here answer known values or log what reached them, so
 * a wrong instance, handle or part shows up as a wrong number or entry. The tests also cover what
 * comes back for dead handles and for nodes of other types.
 */
#include "game/game_type.h"

#include <cstdio>
#include <memory>

#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/kind_table.h"
#include "game/object_links.h"
#include "game/osd_gauge.h"
#include "script/accessors.h"

namespace game::test {
namespace {

// Each method leaves a distinct trace: control stores its step, drive counts its calls, and
// getInfo adds 1000 to the kind. An answer of 1009 for kind 9 can therefore only have come through
// the script.
const char* const kScripted =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "public class Scripted extends GameRef {\n"
    "  public static float controlled;\n"
    "  public static int driven;\n"
    "  public void control(float dt) { controlled = dt; }\n"
    "  public void drive() { driven = driven + 1; }\n"
    "  public int getInfo(int kind) { return kind + 1000; }\n"
    "}\n";

// A kind that reads a field of its own instance record, as the camera and player do.
struct OwnInstance : GameTypeInstance {
  uint32_t mark = 0x5EED;
};
class OwnFieldKind : public GameType {
public:
  // This override does not call the base method, so it fills in the object handle and raises
  // instanceCount itself. The base type's reports of live instances depend on that count.
  GameTypeInstance* createInstance(const res::ResRef& object, const char*) override {
    auto* instance = new OwnInstance;
    instance->object.setNode(object.target());
    ++instanceCount;
    return instance;
  }
  // The downcast relies on createInstance above having made the record. A plain GameTypeInstance
  // has no mark to read.
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t, intptr_t) override {
    return int32_t(static_cast<OwnInstance*>(instance)->mark);
  }
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void*) override {
    return static_cast<OwnInstance*>(instance)->mark + uint32_t(kind);
  }
};

class GameTypes : public GameTest {
protected:
  std::string hex(uint32_t v) {
    // Eight hex digits and the terminator take 9 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
  }
};

// unloadType reports while one of the two instances is left. Destroying the second before the
// scope ends brings the count to zero, so the type's destructor adds no message.
TEST_F(GameTypes, DestructorReportsLiveInstances) {
  crvn::test::MessageCapture capture;
  {
    GameType type;
    res::ResRef a, b;
    GameTypeInstance* first = type.createInstance(a, nullptr);
    GameTypeInstance* second = type.createInstance(b, nullptr);
    EXPECT_EQ(type.instanceCount, 2);
    EXPECT_EQ(type.destroyInstance(first, 0), 1);
    type.unloadType();
    ASSERT_EQ(capture.messages.size(), 1u);
    // The id prints as zeros because this type never had its owner handle set.
    EXPECT_EQ(capture.messages[0].text, "Gametype destroy (ID 00000000): still has 1 instances");
    type.destroyInstance(second, 0);
  }
  EXPECT_EQ(capture.messages.size(), 1u) << "no instances left, nothing to say";
}

// Deleting a type with live instances produces two messages in a fixed order, the destructor's own
// and then the one unloadType also gives. Both carry the id of the owner node.
TEST_F(GameTypes, DestructorWarnsTwiceWithTheOwnersId) {
  engine.setFrame(1);
  res::NodeInfo info;
  info.type = res::RESTYPE_GAME;
  info.id = 0x00010004;
  res::ResourceNode* owner = engine.registerNode(0, info, nullptr, nullptr, engine.root());
  crvn::test::MessageCapture capture;
  auto* type = new GameType;
  type->owner.setNode(owner);
  res::ResRef a, b;
  // The test owns both records through unique_ptr, since the type is deleted while they are alive
  // and they still have to be freed afterwards.
  std::unique_ptr<GameTypeInstance> first(type->createInstance(a, nullptr));
  std::unique_ptr<GameTypeInstance> second(type->createInstance(b, nullptr));
  delete type;
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, "Gametype destructor (ID 00010004): still has 2 instances");
  EXPECT_EQ(capture.messages[1].text, "Gametype destroy (ID 00010004): still has 2 instances");
  EXPECT_EQ(owner->handleCount(), 0) << "the owner handle is released";
}

TEST_F(GameTypes, ForwardingCallsHandTheKindItsInstance) {
  auto* kind = new OwnFieldKind;
  GameInstanceNode* node = addObject(addType(kind));
  res::ResRef h;
  h.setNode(node);
  EXPECT_EQ(GameRef::command(h, nullptr, 0x10, 0), 0x5EED);
  // The kind adds the item number to its mark: 0x5EED + 2 = 0x5EEF. A wrong instance pointer would
  // give another sum.
  EXPECT_EQ(GameRef::getInfo(h, 2, nullptr), 0x5EEFu);
  // A type node without a native kind gives its objects no instance record, so the same two calls
  // have nothing to forward to and answer 0.
  GameInstanceNode* scriptOnly = addObject(addType(nullptr));
  res::ResRef s;
  s.setNode(scriptOnly);
  EXPECT_EQ(GameRef::command(s, nullptr, 0x10, 0), 0) << "no instance: nothing happens";
  EXPECT_EQ(GameRef::getInfo(s, 2, nullptr), 0u);
  destroyObject(node);
  EXPECT_EQ(h.target(), nullptr);
  EXPECT_EQ(GameRef::command(h, nullptr, 0x10, 0), 0) << "dead handle";
  EXPECT_EQ(GameRef::DelNet(h), 0);
}

// A kind that logs the operations that take the object's handle.
class HandleKind : public GameType {
public:
  void setState(const res::ResRef& object, const TypedArgs* state) override {
    log.push_back({"setState", object.target(), nullptr, state});
  }
  void netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) override {
    log.push_back({"netMakeCreateInfo", object.target(), part, nullptr});
  }
  void AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* context) override {
    log.push_back({"AddNet", object.target(), part, context});
  }
  void DelNet(const res::ResRef& object, GameObjectPart* part) override {
    log.push_back({"DelNet", object.target(), part, nullptr});
  }
  void netPack(const res::ResRef& object, GameObjectPart* part) override {
    log.push_back({"netPack", object.target(), part, nullptr});
  }
  // One record shape serves all five operations. The part is null for setState, which receives
  // none, and extra holds either the state or the network context as an untyped pointer.
  struct Call {
    std::string operation;
    res::ResourceNode* object;
    GameObjectPart* part;
    const void* extra;
  };
  std::vector<Call> log;
};

TEST_F(GameTypes, HandleOperationsForwardTheHandleAndTypePart) {
  auto* kind = new HandleKind;
  GameInstanceNode* node = addObject(addType(kind));
  res::ResRef h;
  h.setNode(node);
  // These pointers are made-up addresses. HandleKind only stores and compares them, so a kind used
  // here must not dereference them.
  const auto* state = reinterpret_cast<const TypedArgs*>(0x10);
  auto* context = reinterpret_cast<Net_Node*>(0x20);
  GameRef::sendState(h, state);
  GameRef::netMakeCreateInfo(h);
  GameRef::AddNet(h, context);
  EXPECT_EQ(GameRef::DelNet(h), 0);
  GameRef::netPack(h);
  const char* const order[] = {"setState", "netMakeCreateInfo", "AddNet", "DelNet", "netPack"};
  ASSERT_EQ(kind->log.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kind->log[i].operation, order[i]);
    EXPECT_EQ(kind->log[i].object, node);
    // Entry 0 is setState, the one operation without a part. The other four must receive the
    // address of the node's own part, not of a copy.
    EXPECT_EQ(kind->log[i].part, i == 0 ? nullptr : &node->part());
  }
  EXPECT_EQ(kind->log[0].extra, state);
  EXPECT_EQ(kind->log[2].extra, context);
  // A mesh node has no game type to forward to. The log must still hold five entries after these
  // calls.
  res::ResRef mesh;
  mesh.setNode(addNode(res::RESOURCE_MESH));
  GameRef::netPack(mesh);
  EXPECT_EQ(GameRef::addNotification(h, mesh, 0x10, 0, nullptr, nullptr), 0) << "no game object to watch";
  EXPECT_EQ(kind->log.size(), 5u);
  destroyObject(node);
}

// Sends the same query to different node types: a native object, a scripted one, one with neither,
// a game type, a physics instance and an empty handle. The last two and the bare object answer 0.
TEST_F(GameTypes, GetInfoByNodeType) {
  writeFile("t/Scripted.java", kScripted);
  startMachine();
  auto* kind = new RecorderKind;
  kind->infoAnswer = 77;
  GameTypeNode* type = addType(kind);
  GameInstanceNode* native = addObject(type);
  GameInstanceNode* scripted = addObject(addType(nullptr), "t.Scripted");
  GameInstanceNode* bare = addObject(addType(nullptr));
  res::ResourceNode* physics = addNode(res::INSTANCE_PHYSICS, res::RIF_INSTANCE);
  GameWorld& world = GameWorld::instance();
  // The starting value 5 is a marker: after all the queries it must still be there.
  int out = 5;
  // Each query gets a fresh handle that is released on return, and all of them share the address
  // of out, which the recorder's log is checked against.
  auto info = [&](res::ResourceNode* node, int32_t k) {
    res::ResRef h;
    h.setNode(node);
    return world.getInfo(h, k, &out);
  };
  EXPECT_EQ(info(native, 7), 77u);
  ASSERT_EQ(kind->infos.size(), 1u);
  EXPECT_EQ(kind->infos[0].instance, native->part().instance);
  EXPECT_EQ(kind->infos[0].out, &out);
  EXPECT_EQ(info(scripted, 9), 1009u);
  EXPECT_EQ(info(bare, 9), 0u);
  EXPECT_EQ(info(type, 3), 77u);
  EXPECT_EQ(kind->infos.back().instance, nullptr) << "a game type answers without an instance";
  EXPECT_EQ(info(physics, 2), 0u);
  EXPECT_EQ(info(nullptr, 2), 0u);
  EXPECT_EQ(out, 5) << "out unchanged";
  EXPECT_EQ(world.getNodeInfo(scripted, 1, nullptr), 1001u);
  EXPECT_EQ(world.getNodeInfo(physics, 1, nullptr), 0u);
  // Up to here the same node answered 1001 for item 1. Clearing the flag alone turns the answer
  // into 0, although the script is still attached.
  scripted->clearFlags(res::RIF_OBJECT);
  EXPECT_EQ(world.getNodeInfo(scripted, 1, nullptr), 0u) << "only objects flagged RIF_OBJECT";
  destroyObject(native);
}

// Uses the plain GameType, whose operations pass through to the object's script, and reads the
// results back from the script's static fields.
TEST_F(GameTypes, BaseOperationsCallTheScript) {
  writeFile("t/Scripted.java", kScripted);
  startMachine();
  auto* kind = new GameType;
  GameInstanceNode* node = addObject(addType(kind), "t.Scripted");
  GameTypeInstance* instance = node->part().instance;
  kind->control(instance, 0.25f);
  kind->drive(instance, 0.02f);
  // Scripted declares no animate method and no field records one, so this line checks only that
  // the call returns.
  kind->animate(instance, 0.02f);
  script::Class* cls = vm->findClass("t.Scripted");
  // 0.25 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(script::vm_get_static_float_field(cls, "controlled"), 0.25f);
  EXPECT_EQ(script::vm_get_static_int_field(cls, "driven"), 1);
  EXPECT_EQ(kind->getInfo(instance, 8, nullptr), 1008u);
  EXPECT_EQ(kind->getInfo(nullptr, 8, nullptr), 0u);
  EXPECT_EQ(kind->handleEvent(instance, nullptr, 0x800, 0), 1) << "the node locks";
  destroyObject(node);
}

TEST_F(GameTypes, EventMaskBits) {
  GameInstanceNode* node = addObject(addType(nullptr), nullptr, 0);
  res::ResRef h;
  h.setNode(node);
  GameRef::setEventMask(h, 0x90);
  // Setting adds bits to those already there: 0x90 and 0x1 give 0x91, and clearing 0x10 then
  // leaves 0x81.
  GameRef::setEventMask(h, 0x1);
  GameRef::clearEventMask(h, 0x10);
  EXPECT_EQ(node->part().eventMask, 0x81u);
  res::ResourceNode* mesh = addNode(res::RESOURCE_MESH);
  res::ResRef m;
  m.setNode(mesh);
  crvn::test::MessageCapture capture;
  // A node without a game part has no mask to change, so each call reports the node instead, with
  // its id as eight hex digits.
  GameRef::setEventMask(m, 1);
  GameRef::clearEventMask(m, 1);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, "setEventMask on invalid type! (5/" + hex(mesh->id()) + ")");
  EXPECT_EQ(capture.messages[1].text, "clearEventMask on invalid type! (5/" + hex(mesh->id()) + ")");
}

TEST_F(GameTypes, TimersAndRecordsComeFromThePool) {
  GameInstanceNode* node = addObject(addType(nullptr));
  res::ResRef h, empty;
  h.setNode(node);
  GameWorld& world = GameWorld::instance();
  // The pool is shared by the whole program, so the test compares against the count at its start
  // and does not expect zero.
  size_t before = TimerRecordPool::instance().inUse();
  EXPECT_EQ(GameRef::addTimer(empty, 1.0f, TimerRecord::kScriptTimer, 3), 0);
  EXPECT_EQ(GameRef::addTimer(h, 2.5f, TimerRecord::kScriptTimer, 3, "onTimer"), 1);
  EXPECT_EQ(world.timerCount, 1);
  auto* timer = static_cast<TimerRecord*>(world.timers.first());
  EXPECT_EQ(timer->fireTime, 2.5f);
  // Bit 7 is in the low 28 bits that travel with an event. Bit 31 is one of the control bits kept
  // for timers and notification records.
  EXPECT_EQ(timer->mask, 0x80000080u);
  EXPECT_EQ(timer->timerId, 3);
  EXPECT_STREQ(timer->methodName(), "onTimer");
  EXPECT_EQ(TimerRecordPool::instance().inUse(), before + 1);
  // The timer record outlives its object: it stays in the world's list with an empty handle, and
  // only releasing the list returns it to the pool.
  delete node;
  EXPECT_FALSE(timer->handle) << "the object's death clears the timer's handle";
  world.timers.release();
  EXPECT_EQ(TimerRecordPool::instance().inUse(), before);
  void* record = ObjectLinkPool::instance().alloc();
  ObjectLinkPool::instance().giveBack(record);
  auto* link = new ObjectLink(empty);
  EXPECT_EQ(static_cast<void*>(link), record) << "the last record given back is handed out first";
  delete link;
  // 70 is beyond the 32 bits of an event mask. Taking off whole multiples of 32 leaves 70 - 64 =
  // 6.
  NotifyLink notify(empty, 70, 9);
  EXPECT_EQ(notify.eventBit, 6u);
}

// The order of the rows matters because findKind answers the row index: trigger is row 5, whatever
// the letter case, and an unknown name gives -1.
TEST(KindTable, RowsInOrderAndFactories) {
  const char* const order[] = {"ground", "camera", "object", "car", "part", "trigger", "player", "cursor", "bot"};
  for (int row = 0; row < kKindCount; ++row) EXPECT_STREQ(kindTable[row].kind, order[row]);
  EXPECT_EQ(findKind("TriGGer"), 5);
  EXPECT_EQ(findKind("plane"), -1);
  EXPECT_EQ(createGameType("car", "", nullptr), nullptr) << "a kind not built answers no type";
  // Static because the factory is passed as a plain function pointer. A lambda with captures would
  // not convert to one.
  static std::string seen;
  // The table outlives this test, so the earlier factory is kept and put back at the end.
  GameTypeFactory previous = setKindFactory("Cursor", [](const char* text, res::ResourceNode*) -> GameType* {
    seen = text;
    return new GameType;
  });
  GameType* type = createGameType("CURSOR", nullptr, nullptr);
  EXPECT_NE(type, nullptr);
  EXPECT_EQ(seen, "");
  delete type;
  setKindFactory("cursor", previous);
  EXPECT_EQ(setKindFactory("plane", nullptr), nullptr);
}

TEST(OsdGauge, ShownValueAndFormat) {
  OsdGauge gauge(1, 2);
  EXPECT_EQ(gauge.color, 0xFFFFFFFFu);
  EXPECT_EQ(gauge.format[0], 0);
  // Values are clamped to the range 0 to 999999: 500 passes unchanged, -3 becomes 0 and 1234567
  // becomes 999999.
  for (auto [value, shown] : {std::pair{500.0f, 500.0f}, {-3.0f, 0.0f}, {1234567.0f, 999999.0f}})
    EXPECT_EQ(gauge.shownValue(value), shown) << value;
  gauge.scale = 2;
  gauge.offset = 1;
  // The scale applies before the offset: 10 * 2 + 1 = 21. The other order would give 22.
  EXPECT_EQ(gauge.shownValue(10), 21.0f);
  // Longer text is cut to its first 15 characters and still ends in a terminator.
  gauge.setFormat("%d km/h and much more text");
  EXPECT_STREQ(gauge.format, "%d km/h and muc");
}

}  // namespace
}  // namespace game::test
