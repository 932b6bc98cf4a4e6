/*
 * Runs small script classes on the machine of a started game world and checks what the natives of
 * GameRef did to nodes, lists and the message log. A test calls a static method of t.Probe through
 * run(), which passes ids, ints and float bits as 32-bit words and gives the result back as one
 * such word. Creation, state and info calls end in a recording kind, so a test can compare what
 * reached the type with what the script sent. World, engine and info table are shared state: the
 * fixture starts and stops the world around each test, while changes to the info table are undone
 * by the test itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "game/info_kinds.h"
#include "game/object_links.h"
#include "physics/physics_world.h"
#include "platform/typed_args.h"
#include "render/scene/effect.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "script/accessors.h"
#include "script/script_thread.h"
#include "tools/rpk/game_data.h"

namespace game::test {
namespace {

// Results come back as plain numbers, so the methods encode failure in them. createUnderEmpty
// gives -1 when a reference came back, else the id of the receiver, so 0 proves both that null was
// returned and that the receiver stayed unbound. unbound uses -1 in the same way for a position
// that should have been null.
const char* const kGameRefProbe =
    "package t;\n"
    "import java.lang.Vector3;\n"
    "import java.lang.Ypr;\n"
    "import java.util.resource.GameRef;\n"
    "import java.util.resource.ResourceRef;\n"
    "public class Probe {\n"
    "  static GameRef at(int id) { GameRef g = new GameRef(); g.set(id); return g; }\n"
    "  public static int createUnderRoot(int type) {\n"
    "    GameRef g = new GameRef(); g.create(null, type, \"p\", \"n\"); return g.id();\n"
    "  }\n"
    "  public static int createUnderEmpty(int type) {\n"
    "    GameRef g = new GameRef(); GameRef made = g.create(new GameRef(), type, \"p\", \"n\");\n"
    "    if (made != null) return -1;\n"
    "    return g.id();\n"
    "  }\n"
    "  public static GameRef createScripted(int type) { return new GameRef().create(null, type, null, \"s\"); }\n"
    "  public static int createWithPose(int type) {\n"
    "    GameRef g = new GameRef(); g.create(null, type, 1.0, 2.0, 3.0, 0.0, 0.0, 0.0); return g.id();\n"
    "  }\n"
    "  public static GameRef nativeInstance() {\n"
    "    GameRef g = new GameRef(); g.createNativeInstance(new GameRef(), null, \"x\", null); return g;\n"
    "  }\n"
    "  public static float createdDetail(int type, float detail) {\n"
    "    GameRef.setcreatedetail(detail);\n"
    "    GameRef g = new GameRef(); g.create(null, type, \"p\", \"n\"); return g.getDetail();\n"
    "  }\n"
    "  public static int detailOf(int id) {\n"
    "    ResourceRef r = new ResourceRef(); r.set(id); GameRef g = new GameRef(); g.set(r);\n"
    "    return (int) g.getDetail();\n"
    "  }\n"
    "  public static void poses(int id) {\n"
    "    GameRef g = at(id);\n"
    "    Vector3 v = new Vector3(); v.x = 4; v.y = 5; v.z = 6;\n"
    "    Ypr r = new Ypr(); r.y = 1; r.p = 2; r.r = 3;\n"
    "    g.setPos(v); g.setMatrix(v, null); g.setMatrix(v, r); g.setState(v, r, v, null);\n"
    "  }\n"
    "  public static int oriIsZero(int id) {\n"
    "    Ypr r = at(id).getOri();\n"
    "    if (r.y == 0 && r.p == 0 && r.r == 0) return 1;\n"
    "    return 0;\n"
    "  }\n"
    "  public static int info(int id, int kind, int argument) { return at(id).getInfo(kind, argument); }\n"
    "  public static void removeNotification(int listener, int watched, int mask) {\n"
    "    at(listener).remNotification(at(watched), mask);\n"
    "  }\n"
    "  public static void addNotification(int listener, int watched, int mask) {\n"
    "    at(listener).addNotification(at(watched), mask, 0, null);\n"
    "  }\n"
    "  public static void timers(int id) { GameRef g = at(id); g.addTimer(1.5, 7); g.removeTimer(7); }\n"
    "  public static void callback(int id, int kind) { at(id).registerCallback(kind); }\n"
    "  public static int cleanOut(int id) { return at(id).cleanOut(); }\n"
    "  public static int flags(int id, int set, int clear) {\n"
    "    GameRef g = at(id); g.setFlags(set); g.clearFlags(clear); return g.getFlags();\n"
    "  }\n"
    "  public static int unbound() {\n"
    "    GameRef g = new GameRef(); g.deleteNative();\n"
    "    if (g.getPos() != null) return -1;\n"
    "    return g.getFlags();\n"
    "  }\n"
    "}\n";

// The handler takes away its own notification while the event is still being delivered, which
// changes the list the sender is walking. The counter is static so that a test can read it from
// the class without holding the object.
const char* const kListener =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "public class Listener extends GameRef {\n"
    "  public static int heard;\n"
    "  public void handleEvent(GameRef source, int kind, String text) {\n"
    "    heard = heard + 1;\n"
    "    remNotification(source, 16);\n"
    "  }\n"
    "}\n";

// A recorder that also keeps what creation and state setting hand it, and fills the
// handle of info kind 1 with its body.
class PoseKind : public RecorderKind {
public:
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override {
    // A null text is stored as "(none)", which keeps it apart from an empty one.
    params.push_back(creationData ? creationData : "(none)");
    return RecorderKind::createInstance(object, creationData);
  }
  void setState(const res::ResRef&, const TypedArgs* state) override {
    // The twelve slots start at -1 and get() returns how many floats it read, so a state of six
    // floats leaves -1 in slots 6 to 11 and shows that nothing was sent for them.
    std::vector<float> v(12, -1.0f);
    states.push_back(state->get("ffffffffffff", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                                &v[9], &v[10], &v[11]));
    values.push_back(v);
  }
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    RecorderKind::getInfo(instance, kind, out);
    // For kind 1 the out pointer is taken as a ResRef, so a caller asking for that kind must
    // supply a real handle there. Without a body the handle is left as it came.
    if (kind == 1 && body) static_cast<res::ResRef*>(out)->setNode(body);
    return infoAnswer;
  }
  std::vector<std::string> params;
  std::vector<int> states;
  std::vector<std::vector<float>> values;
  res::ResourceNode* body = nullptr;
};

// A started world over a "system.rpk" with the game-type root (node 1), the world root
// (node 4) and a map object below it (node 5); the scripts run on the world's machine.
class GameRefNatives : public GameTest {
protected:
  // The scripts and the pack are written to disk and the physics world is started before
  // GameWorld::init() runs. The kind and its type node are added last, to the running world.
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Probe.java", kGameRefProbe);
    writeFile("t/Listener.java", kListener);
    rpk::PackWriter writer;
    rpk::Node types;
    types.id = 1;
    types.type = res::RESTYPE_GAME;
    writer.addNode(types);
    writer.addNode(gameObject(4, rpk::GameObjectData().bytes));
    rpk::Node map = gameObject(5, rpk::GameObjectData().bytes);
    // Node ids count inside the pack here: 5 hangs below 4, which becomes the world root. The
    // engine hands out ids of its own, which is why mapObject() looks node 5 up by pack name and
    // number.
    map.parent = 4;
    writer.addNode(map);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writer.build(bytes, &error)) << error;
    ASSERT_EQ(RLSaveFile("system.rpk", bytes.data(), int(bytes.size())), int(bytes.size()));
    PhysicsWorld::Init();
    ASSERT_EQ(GameWorld::instance().init(), 1);
    kind = new PoseKind;
    type = addType(kind);
  }
  // Takes things down in the reverse order of SetUp: scripts first, then the world that holds
  // their machine, then physics and the base fixture.
  void TearDown() override {
    GameWorld::instance().shutdownScripts();
    GameWorld::instance().shutdown();
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }

  script::JavaMachine& machine() { return *GameWorld::instance().machine(); }
  // Every argument is one 32-bit word in the order of the descriptor, floats as their bits;
  // "(IF)F" takes an id and bits(0.5f) and returns float bits again.
  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return runStatic(machine(), "t.Probe", method, descriptor, std::move(args));
  }
  res::ResourceNode* node(uint32_t id) { return engine.findNode(id); }
  // Read anew from the world's handle on each call, so it gives null once the root has been
  // deleted.
  res::ResourceNode* worldRoot() { return GameWorld::instance().worldRoot().target(); }
  res::ResourceNode* mapObject() { return engine.findNode(engine.findByName("system.rpk", 5)); }
  // A created object of the recorder type, by the script.
  GameInstanceNode* created() {
    return static_cast<GameInstanceNode*>(node(run("createUnderRoot", "(I)I", {type->id()})));
  }
  // Counts messages that contain the text anywhere, so a test can look for a fixed part and ignore
  // what surrounds it.
  size_t reported(const std::string& text) const {
    return size_t(std::count_if(capture.messages.begin(), capture.messages.end(),
                                [&](const auto& m) { return m.text.find(text) != std::string::npos; }));
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }

  crvn::test::MessageCapture capture;
  PoseKind* kind = nullptr;
  GameTypeNode* type = nullptr;
};

// Only created() gets as far as the kind, which leaves a single "p" in params. The attempt under
// an empty GameRef ends before the kind is asked and writes no message, unlike a null parent,
// which means the world root.
TEST_F(GameRefNatives, CreationPlacesUnderTheWorldRootOrGivesNullSilently) {
  ASSERT_NE(worldRoot(), nullptr);
  res::ResourceNode* made = created();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent(), worldRoot());
  EXPECT_EQ(run("createUnderEmpty", "(I)I", {type->id()}), 0u) << "a parent without a target";
  EXPECT_EQ(reported("GameRef not created"), 0u);
  EXPECT_EQ(kind->params, (std::vector<std::string>{"p"}));
}

TEST_F(GameRefNatives, WithoutAWorldRootCreationGivesNullSilently) {
  // Deleting the node empties the world's handle to it, so a null parent has nothing to fall back
  // to. The empty params list shows that the kind is not asked in that case.
  delete worldRoot();
  ASSERT_EQ(worldRoot(), nullptr);
  EXPECT_EQ(run("createUnderRoot", "(I)I", {type->id()}), 0u);
  EXPECT_EQ(reported("GameRef not created"), 0u);
  EXPECT_TRUE(kind->params.empty());
}

TEST_F(GameRefNatives, TheSixFloatFormPrintsThePoseAsTheParameterText) {
  ASSERT_NE(node(run("createWithPose", "(I)I", {type->id()})), nullptr);
  // The six numbers reach the kind as one string, comma separated and with six decimals each; 1.0
  // becomes "1.000000".
  EXPECT_EQ(kind->params, (std::vector<std::string>{"1.000000,2.000000,3.000000,0.000000,0.000000,0.000000"}));
}

// Tries three ids that cannot produce an object: a node of another resource type, an id allocated
// without making a node for it, and a game type with neither kind nor script class. Each gives 0
// and one message, with the object name "n" in brackets, so three are expected. The last creation
// proves that no failure stays behind.
TEST_F(GameRefNatives, ATypeThatCannotMakeObjectsIsReportedAndTheProgramGoesOn) {
  res::ResourceNode* texture = addNode(res::RESOURCE_TEXTURE);
  GameTypeNode* empty = addType(nullptr);
  for (uint32_t id : {texture->id(), engine.allocId(), empty->id()}) {
    EXPECT_EQ(run("createUnderRoot", "(I)I", {id}), 0u) << id;
  }
  EXPECT_EQ(reported("GameRef not created (n)"), 3u);
  EXPECT_NE(created(), nullptr) << "later creations work";
}

TEST_F(GameRefNatives, ScriptTypesGiveTheirObjectAndNativeInstancesTakeTheReceiver) {
  // This type has no native kind, only a script class. create() then returns an object of that
  // class, not the plain GameRef it was called on.
  GameTypeNode* scripted = addType(nullptr, machine().findClass("t.Listener"));
  script::Ref object = run("createScripted", "(I)Ljava.util.resource.GameRef;", {scripted->id()});
  ASSERT_NE(object, 0u);
  EXPECT_EQ(machine().object(object)->cls->name(), "t.Listener");

  // Here the receiver itself becomes the script object of the new node: its native handle points
  // to the node and the node's scriptObject points back to it.
  script::Ref receiver = run("nativeInstance", "()Ljava.util.resource.GameRef;");
  ASSERT_NE(receiver, 0u);
  auto* handle = static_cast<res::ResRef*>(machine().getNative(receiver, script::kNativeResRef));
  ASSERT_TRUE(handle && handle->target());
  EXPECT_EQ(handle->target()->parent(), worldRoot()) << "an empty parent falls back to the world root";
  EXPECT_EQ(gameObjectPart(handle->target())->scriptObject, receiver);
  res::ResourceNode* classType = gameObjectPart(handle->target())->typeRef.target();
  EXPECT_STREQ(classType->name(), "_gametype");
  // A second instance from the same class must reuse the "_gametype" node of the first, so the two
  // type references are compared by address.
  script::Ref again = run("nativeInstance", "()Ljava.util.resource.GameRef;");
  auto* second = static_cast<res::ResRef*>(machine().getNative(again, script::kNativeResRef));
  EXPECT_EQ(gameObjectPart(second->target())->typeRef.target(), classType) << "one type node per class";
}

// The detail is static in GameRef and outlives the call that set it. The first run passes 0 to
// learn the type's own value, the second overrides it with 0.5, and the third passes 0 again,
// which both checks the return to the own value and leaves no override for later creations.
TEST_F(GameRefNatives, TheCreationDetailHoldsUntilSetToZero) {
  const float own = script::vmBitsFloat(run("createdDetail", "(IF)F", {type->id(), bits(0)}));
  EXPECT_FLOAT_EQ(script::vmBitsFloat(run("createdDetail", "(IF)F", {type->id(), bits(0.5f)})), 0.5f);
  EXPECT_FLOAT_EQ(script::vmBitsFloat(run("createdDetail", "(IF)F", {type->id(), bits(0)})), own);
}

// The probe makes four calls with position 4,5,6 and angles 1,2,3. setPos and setMatrix with null
// angles send zeros for the orientation, so an earlier rotation is not kept. setState sends twelve
// floats, with zeros for its null last argument. The -1 entries are slots that were never sent.
TEST_F(GameRefNatives, PosesSendSixOrTwelveFloatsAndSetPosResetsTheOrientation) {
  res::ResourceNode* object = created();
  run("poses", "(I)V", {object->id()});
  const std::vector<int> read = {6, 6, 6, 12};
  EXPECT_EQ(kind->states, read);
  const std::vector<std::vector<float>> expected = {
      {4, 5, 6, 0, 0, 0, -1, -1, -1, -1, -1, -1},
      {4, 5, 6, 0, 0, 0, -1, -1, -1, -1, -1, -1},
      {4, 5, 6, 1, 2, 3, -1, -1, -1, -1, -1, -1},
      {4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0},
  };
  EXPECT_EQ(kind->values, expected);
  // The probe reads the fields of the result, so 1 also means that getOri() returned an object of
  // zeros and not null.
  EXPECT_EQ(run("oriIsZero", "(I)I", {object->id()}), 1u) << "no physics instance";
}

// detailOf() binds the GameRef through a ResourceRef, which lets it point to a node that is no
// game object. getDetail() then answers 0 and reports once.
TEST_F(GameRefNatives, GetDetailOfAnotherNodeTypeIsTheWrongResourceType) {
  EXPECT_EQ(run("detailOf", "(I)I", {addNode(res::RESOURCE_TEXTURE)->id()}), 0u);
  EXPECT_EQ(reported("Wrong ResourceType"), 1u);
}

// A script can only pass an int where some info kinds expect an address. For kind 2 the native
// must hand over storage of its own, neither 12345 nor null. For kind 1 the recorder puts body
// into that storage as a handle, and the script receives the id of the node in it.
TEST_F(GameRefNatives, InfoKindsThatCarryAddressesGetScratchStorage) {
  res::ResourceNode* object = created();
  res::ResourceNode* body = addNode(res::INSTANCE_PHYSICS);
  kind->body = body;
  kind->infoAnswer = 1;
  const uint32_t id = object->id();
  EXPECT_EQ(run("info", "(III)I", {id, 2, 12345}), 1u);
  EXPECT_NE(kind->infos.back().out, reinterpret_cast<void*>(12345));
  EXPECT_NE(kind->infos.back().out, nullptr);
  EXPECT_EQ(run("info", "(III)I", {id, 1, 0}), body->id());
  const size_t asked = kind->infos.size();
  // Without its row, kind 8 counts as not for scripts, as kind 74 does. Two rounds ask for both:
  // every call gives 0 although infoAnswer is 1, the kind sees none of them, and each kind is
  // reported once, not twice.
  InfoKindTable::instance().eraseRow(8);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(run("info", "(III)I", {id, 74, 12345}), 0u);
    EXPECT_EQ(run("info", "(III)I", {id, 8, 0}), 0u);
  }
  // The table is one instance for the whole process, so row 8 has to be put back; otherwise later
  // users of the table would find kind 8 refused. Row 90 below is erased for the same reason.
  InfoKindTable::instance().setRow(8, {InfoArgument::none, InfoAnswer::kindAnswer, true});
  EXPECT_EQ(kind->infos.size(), asked) << "kinds not for scripts are not asked";
  EXPECT_EQ(reported("info kind 74 is not for scripts"), 1u);
  EXPECT_EQ(reported("info kind 8 is not for scripts"), 1u);
  InfoKindTable::instance().setRow(90, {InfoArgument::integer, InfoAnswer::kindAnswer, true});
  run("info", "(III)I", {id, 90, 12345});
  // An integer kind gets the number itself in place of an address, so it must not be read through
  // as a pointer.
  EXPECT_EQ(kind->infos.back().out, reinterpret_cast<void*>(12345)) << "an int kind gets the int";
  InfoKindTable::instance().eraseRow(90);
}

TEST_F(GameRefNatives, RemNotificationTakesOneRecordAtATimeAndDefersItsDeletion) {
  res::ResourceNode* watched = created();
  res::ResourceNode* listener = created();
  res::ResRef l;
  l.setNode(listener);
  GameObjectPart* part = gameObjectPart(watched);
  // The two equal records are pushed straight into the list, because addNotification would replace
  // the first by the second.
  for (int i = 0; i < 2; ++i) part->links.pushFront(new NotificationRecord(l, 16, 0, nullptr, nullptr));
  GameWorld& world = GameWorld::instance();
  // Each call takes one record though both match: the count goes from 2 to 1 and then to 0. The
  // removed records wait in deadNotifications and leave it with flushDeletions(), so a delivery in
  // progress never meets a freed record.
  for (size_t left : {1u, 0u}) {
    run("removeNotification", "(III)V", {listener->id(), watched->id(), 16});
    EXPECT_EQ(part->links.count(), left);
  }
  EXPECT_EQ(world.deadNotifications.count(), 2u);
  world.flushDeletions();
  EXPECT_EQ(world.deadNotifications.count(), 0u);
}

TEST_F(GameRefNatives, AddNotificationReplacesTheSameListenerAndMask) {
  res::ResourceNode* watched = created();
  res::ResourceNode* listener = created();
  GameObjectPart* part = gameObjectPart(watched);
  // The second 16 replaces the first, which moves to the dead list, while 32 differs and is added.
  // That makes two live records and one dead.
  for (uint32_t mask : {16u, 16u, 32u}) run("addNotification", "(III)V", {listener->id(), watched->id(), mask});
  ASSERT_EQ(part->links.count(), 2u);
  EXPECT_EQ(static_cast<NotificationRecord*>(part->links.first())->mask, 32u) << "the newest at the front";
  EXPECT_EQ(GameWorld::instance().deadNotifications.count(), 1u);
}

TEST_F(GameRefNatives, AHandlerThatRemovesItsOwnNotificationLetsTheDeliveryFinish) {
  GameTypeNode* scripted = addType(nullptr, machine().findClass("t.Listener"));
  script::Ref listenerObject = run("createScripted", "(I)Ljava.util.resource.GameRef;", {scripted->id()});
  ASSERT_NE(listenerObject, 0u);
  auto* listener = static_cast<res::ResRef*>(machine().getNative(listenerObject, script::kNativeResRef));
  // With all bits set the listener's own mask holds no event back, so only the masks of the
  // records decide.
  gameObjectPart(listener->target())->eventMask = ~0u;
  res::ResourceNode* watched = created();
  GameObjectPart* part = gameObjectPart(watched);
  res::ResRef w;
  w.setNode(watched);
  // Both masks contain bit 16, since 0x80000010 & 16 is 16, so one event of kind 16 matches both
  // records. Each delivery removes one record through the handler. The walk must still reach the
  // second, which gives two calls, an empty list and two dead records.
  for (uint32_t mask : {16u, 0x80000010u}) {
    part->links.pushBack(new NotificationRecord(*listener, mask, 0, nullptr, nullptr));
  }
  GameWorld::instance().sendEvent(w, nullptr, 16, 0);
  script::Class* cls = machine().findClass("t.Listener");
  EXPECT_EQ(script::vm_get_static_int_field(cls, "heard"), 2) << "both records delivered";
  EXPECT_EQ(part->links.count(), 0u);
  EXPECT_EQ(GameWorld::instance().deadNotifications.count(), 2u);
}

TEST_F(GameRefNatives, TimersCallbacksAndFlagsLeaveWhatIsNotTheirs) {
  res::ResourceNode* object = created();
  res::ResRef h;
  h.setNode(object);
  GameWorld& world = GameWorld::instance();
  // This timer shares the number 7 with the script's timer but has another mask. removeTimer(7)
  // from the script may only touch timers with the script mask.
  GameRef::addTimer(h, 5.0f, 0x80000100u, 7);
  run("timers", "(I)V", {object->id()});
  // A removed timer stays in the list with an empty handle, so the count remains 2 and the emptied
  // handle is what marks it as cancelled.
  ASSERT_EQ(world.timers.count(), 2u);
  auto* other = static_cast<TimerRecord*>(world.timers.first());
  auto* script = static_cast<TimerRecord*>(world.timers.last());
  EXPECT_TRUE(other->handle) << "another mask";
  EXPECT_FALSE(script->handle);
  EXPECT_EQ(script->mask, TimerRecord::kScriptTimer);
  EXPECT_FLOAT_EQ(script->fireTime, PhysicsWorld::instance().simulationTime() + 1.5f);

  // Kind 5 must add the object to none of the three lists, and kind 28 adds it to the animate
  // list. The sum in the first check also relies on the drive list being empty.
  const size_t control = world.controlList.count(), animate = world.animateList.count();
  run("callback", "(II)V", {object->id(), 5});
  EXPECT_EQ(world.controlList.count() + world.driveList.count() + world.animateList.count(), control + animate);
  run("callback", "(II)V", {object->id(), 28});
  EXPECT_EQ(world.animateList.count(), animate + 1);

  // The queue flags are not for scripts to change. The script asks to set NOTMOVING and
  // IN_UPDATE_QUEUE and to clear IN_LOAD_QUEUE; afterwards NOTMOVING is set, IN_UPDATE_QUEUE is
  // not, and IN_LOAD_QUEUE is still there. NOTMOVING can be cleared again by the second call.
  object->orFlags(res::RIF_IN_LOAD_QUEUE);
  const uint32_t queued = res::RIF_IN_LOAD_QUEUE;
  uint32_t after = run("flags", "(III)I", {object->id(), res::RIF_NOTMOVING | res::RIF_IN_UPDATE_QUEUE, queued});
  EXPECT_EQ(after & (queued | res::RIF_NOTMOVING | res::RIF_IN_UPDATE_QUEUE), queued | res::RIF_NOTMOVING);
  after = run("flags", "(III)I", {object->id(), 0, res::RIF_NOTMOVING});
  EXPECT_EQ(after & (queued | res::RIF_NOTMOVING), queued);
}

TEST_F(GameRefNatives, CleanOutDestroysTheRunTimeRenderInstancesWithEffects) {
  EXPECT_EQ(run("cleanOut", "(I)I", {created()->id()}), 0u) << "a run-time object";
  res::ResourceNode* map = mapObject();
  ASSERT_NE(map, nullptr);
  // Unlike the run-time object above, this node comes from the pack, and it is marked as a tree
  // root and no longer as an object before cleanOut is asked.
  map->setFlags(res::RIF_WORLDTREEROOT);
  map->clearFlags(res::RIF_OBJECT);
  res::ResRef instances[3];
  for (int i = 0; i < 3; ++i) {
    res::ResourceNode* n = res::registerDynamic(map, res::INSTANCE_RENDER, 0);
    res::setLoadedFull(n);
    instances[i].setNode(n);
  }
  // Instance 0 gets an effect, instance 2 a callback effect, and instance 1 neither, so cleanOut
  // answers 2. Either sort of effect is enough to be destroyed.
  res::partOf<res::RenderInstancePart>(instances[0])->effect = std::make_unique<Effect>();
  res::partOf<res::RenderInstancePart>(instances[2])->callbackEffect =
      std::make_unique<CallbackEffect>(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(run("cleanOut", "(I)I", {map->id()}), 2u);
  // The call only schedules the deletion; the handles keep their targets until flushDeletions()
  // and are empty after it.
  EXPECT_TRUE(instances[0] && instances[2]) << "destroyed at the next flush";
  GameWorld::instance().flushDeletions();
  EXPECT_FALSE(instances[0]);
  EXPECT_TRUE(instances[1]);
  EXPECT_FALSE(instances[2]);
  // cleanOut spared this one, so the test deletes it by hand.
  delete instances[1].target();
}

TEST_F(GameRefNatives, AReceiverWithoutAHandleIsAReferenceConflictOrSilent) {
  // deleteNative() takes the handle from the receiver first. Both natives then give their empty
  // answer, null and 0, but the single message comes from getPos.
  EXPECT_EQ(run("unbound", "()I"), 0u);
  EXPECT_EQ(reported("Reference conflict (.\\Game\\Natives@"), 1u) << "getPos reports, getFlags does not";
}

}  // namespace
}  // namespace game::test
