/*
 * Calls the network natives of GameRef from a script class and checks the node tree, the reference
 * counts, the queued events and the messages they leave. NetGame is a single shared instance: a
 * test hands it the fixture's root and a fake peer table with runSession(), and before that the
 * natives find no session. Objects are either scripted, and then networked by the test, or
 * received, which means bound to a node that looks like one from a peer. The last test checks
 * NetLink alone, without scripts or a session.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "net/net_session.h"
#include "resources/node_creation.h"
#include "script/accessors.h"
#include "script/script_thread.h"

namespace game::test {
namespace {

// The form of send() picks the text and overload: 0 sends null, 1 sends "go" with event 3 and mask
// 5, and anything else sends "all" with the default event and mask.
const char* const kNet =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "public class Net {\n"
    "  static GameRef at(int id) { GameRef g = new GameRef(); g.set(id); return g; }\n"
    "  public static void add(int id) { at(id).addNet(); }\n"
    "  public static void del(int id) { at(id).delNet(); }\n"
    "  public static int type(int id) { return at(id).netType(); }\n"
    "  public static int ownerId(int id) { return at(id).netOwnerID(); }\n"
    "  public static int ownerIndex(int id) { return at(id).netOwnerIndex(); }\n"
    "  public static int priority(int id) { return at(id).netOwnerPriority(); }\n"
    "  public static int drop(int id) { return at(id).netDropOwner(); }\n"
    "  public static float timeDiff(int id) { return at(id).netTimeDiff(); }\n"
    "  public static int send(int id, int form) {\n"
    "    GameRef g = at(id);\n"
    "    if (form == 0) return g.setNetEvent(null);\n"
    "    if (form == 1) return g.setNetEvent(\"go\", 3, 5);\n"
    "    return g.setNetEvent(\"all\");\n"
    "  }\n"
    "}\n";

// The peers of index 1 and 2 (ids 7 and 9) and owner keys 0 (this process, id 1), 1
// (peer 7) and 2 (id 30, not present).
class FakeSession : public Net_Session {
public:
  struct Peer {
    uint32_t id = 0;
    int priority = 0;
    float timeDiff = 0;
  };
  // The two tables have different indexes: owners goes by the key in a node id, peers by peer
  // index. Key 2 names id 30, which no peer has, so such a node has an owner that is not present.
  FakeSession() {
    owners = {1, 7, 30};
    peers[0] = {1, 1, 0};
    peers[1] = {7, 0xFFFE, 0.25f};
    peers[2] = {9, 2, 0.5f};
  }
  Owner ownerOf(const Net_Node& node) const override {
    // A node id carries the owner key in the bits from kOwnerKeyShift up and a serial number below
    // them.
    return {owners[(node.id >> kOwnerKeyShift) & kOwnerKeyMask], node.id & kSerialMask};
  }
  // Id 0 marks an empty slot and is refused, otherwise a search for 0 would find the first free
  // one.
  int peerIndex(uint32_t peerId) const override {
    for (int i = 0; i < 32; ++i)
      if (peerId && peers[size_t(i)].id == peerId) return i;
    return -1;
  }
  int ownerPriority(uint32_t peerId) const override {
    const int i = peerIndex(peerId);
    return i < 0 ? 0 : peers[size_t(i)].priority;
  }
  int dropOwner(uint32_t peerId) override {
    const int i = peerIndex(peerId);
    if (i < 0) return 0;
    // Only the peer slot is emptied. The owners table keeps the id, so a node of a dropped peer
    // still has an owner key but no peer index.
    peers[size_t(i)] = {};
    return 1;
  }
  float peerTimeDiff(int index) const override { return peers[size_t(index)].timeDiff; }
  // Starts at 1 because slot 0 is this process. Peers 1 and 2 give 0b110.
  uint32_t presentMask() const override {
    uint32_t mask = 0;
    for (int i = 1; i < 32; ++i)
      if (peers[size_t(i)].id) mask |= 1u << i;
    return mask;
  }

  std::array<uint32_t, 32> owners{};
  std::array<Peer, 32> peers{};
};

class GameRefNetNatives : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Net.java", kNet);
    startMachine();
    // The fixture holds the first reference to the root and gives it up at the end of TearDown.
    root = new Net_Node;
  }
  void TearDown() override {
    // The session goes first, so NetGame no longer points to the root and the fake when they are
    // taken apart.
    NetGame::instance().setSession(nullptr, NetGame::kIdle);
    for (GameInstanceNode* object : objects) {
      // The references the objects' links hold.
      if (Net_Node* node = object->part().netLink.detach()) {
        // The node's handle to the object is let go while the node is surely alive, since the
        // second release may destroy it. The object itself is destroyed after that.
        node->object.release();
        node->release();
      }
      destroyObject(object);
    }
    root->release();
    GameTest::TearDown();
  }
  void runSession(NetGame::State state = NetGame::kRunning) { NetGame::instance().setSession(root, state, &session); }

  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args) {
    return runStatic(*vm, "t.Net", method, descriptor, std::move(args));
  }
  int32_t ask(const char* method, res::ResourceNode* object) {
    // Made signed so that the -1 of netType and netOwnerIndex can be compared directly.
    return int32_t(run(method, "(I)I", {object->id()}));
  }
  // A game object of the name whose type is script only, with a script object.
  GameInstanceNode* scripted(const char* name) {
    auto* node = static_cast<GameInstanceNode*>(
        res::registerDynamic(nullptr, res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT, nullptr, 0, name));
    node->setLoaded(1);
    // There is a script object but no native instance, which is the combination that makes addNet
    // build the node itself. Registering it as a root keeps the machine from collecting it while
    // only the native part refers to it.
    node->part().scriptObject = vm->findClass("t.Net")->newInstance();
    vm->addRoot(node->part().scriptObject);
    objects.push_back(node);
    return node;
  }
  // A game object bound to a node a peer made, owned by the key.
  GameInstanceNode* received(uint32_t ownerKey) {
    GameInstanceNode* object = scripted("r");
    auto* node = new Net_DynamicNode;
    // Any non-zero value makes the node foreign, so netType answers 0 for it.
    node->owner = 1;
    // The shift binds before the or: the key goes into the high bits and 5 is the serial number.
    node->id = ownerKey << Net_Session::kOwnerKeyShift | 5;
    root->addChild(node);
    // As in addNet, the root now holds the node, and the retain below is for the object's link.
    node->release();
    object->part().netLink.attach(node);
    node->retain();
    node->object.setNode(object);
    return object;
  }
  size_t reported(const std::string& text) const {
    size_t n = 0;
    for (const auto& m : capture.messages) n += m.text.find(text) != std::string::npos;
    return n;
  }

  Net_Node* root = nullptr;
  FakeSession session;
  std::vector<GameInstanceNode*> objects;
  crvn::test::MessageCapture capture;
};

TEST_F(GameRefNetNatives, WithoutARunningSessionTheNativesGiveTheirDefaults) {
  GameInstanceNode* object = received(1);
  // The first round has no session at all, the second one has a root but is idle. The answers must
  // be the same although the object does have a node.
  for (const bool idle : {false, true}) {
    if (idle) runSession(NetGame::kIdle);
    EXPECT_EQ(ask("type", object), -1) << idle;
    EXPECT_EQ(ask("ownerId", object), 0);
    EXPECT_EQ(ask("priority", object), 0);
    EXPECT_EQ(script::vmBitsFloat(run("timeDiff", "(I)F", {object->id()})), 0.0f);
    EXPECT_EQ(run("send", "(II)I", {object->id(), 2}), 0u);
  }
  GameInstanceNode* fresh = scripted("n");
  run("add", "(I)V", {fresh->id()});
  EXPECT_EQ(fresh->part().netLink.node, nullptr) << "an idle session takes no objects";
}

TEST_F(GameRefNetNatives, AScriptObjectGetsOneDynamicNodeUnderTheRoot) {
  runSession();
  GameInstanceNode* object = scripted("n");
  EXPECT_EQ(ask("type", object), -1) << "not networked yet";
  run("add", "(I)V", {object->id()});
  Net_Node* node = object->part().netLink.node;
  ASSERT_NE(dynamic_cast<Net_DynamicNode*>(node), nullptr);
  // One reference belongs to the root and one to the object's link; the creator's own has been
  // released.
  EXPECT_EQ(node->references(), 2) << "the root's and the object's";
  EXPECT_EQ(node->object.target(), object);
  EXPECT_EQ(ask("type", object), 1);
  // A second addNet reports the name and changes neither the node nor its link count.
  run("add", "(I)V", {object->id()});
  EXPECT_EQ(reported("Duplicate addnet for n"), 1u);
  EXPECT_EQ(object->part().netLink.node, node);
  EXPECT_EQ(node->linkCount, 1);

  run("del", "(I)V", {object->id()});
  EXPECT_EQ(object->part().netLink.node, nullptr);
  EXPECT_EQ(ask("type", object), -1);
}

// A kind that records the network calls it gets.
class NetKind : public RecorderKind {
public:
  void AddNet(const res::ResRef&, GameObjectPart*, Net_Node* node) override { added.push_back(node); }
  void DelNet(const res::ResRef&, GameObjectPart*) override { ++deleted; }
  std::vector<Net_Node*> added;
  int deleted = 0;
};

TEST_F(GameRefNetNatives, ANativeKindMakesItsOwnNode) {
  runSession();
  auto* kind = new NetKind;
  GameInstanceNode* object = addObject(addType(kind));
  objects.push_back(object);
  run("add", "(I)V", {object->id()});
  // The kind was called once, with a null node. As this kind binds nothing, the object's link
  // stays empty afterwards.
  EXPECT_EQ(kind->added, std::vector<Net_Node*>{nullptr});
  EXPECT_EQ(object->part().netLink.node, nullptr);
  // This node lives on the stack. The recorder's DelNet only counts and leaves the link in place,
  // so the test has to detach it before the end; otherwise TearDown would release a node that is
  // already gone.
  Net_Node own;
  object->part().netLink.attach(&own);
  run("del", "(I)V", {object->id()});
  EXPECT_EQ(kind->deleted, 1);
  object->part().netLink.detach();
}

TEST_F(GameRefNetNatives, ANodeFromAPeerStaysNetworkedAndAnswersForItsOwner) {
  runSession();
  GameInstanceNode* object = received(1);
  // delNet on a peer's node leaves the link in place, so the natives below still have a node to
  // answer for.
  run("del", "(I)V", {object->id()});
  ASSERT_NE(object->part().netLink.node, nullptr);
  EXPECT_EQ(ask("type", object), 0);
  EXPECT_EQ(ask("ownerId", object), 7);
  EXPECT_EQ(ask("ownerIndex", object), 1);
  EXPECT_EQ(ask("priority", object), 65534);
  EXPECT_EQ(script::vmBitsFloat(run("timeDiff", "(I)F", {object->id()})), 0.25f);
  // Dropping empties slot 1 of the fake, so the index turns to -1 and a second drop finds no peer
  // and gives 0.
  EXPECT_EQ(ask("drop", object), 1);
  EXPECT_EQ(ask("ownerIndex", object), -1) << "gone from the session";
  EXPECT_EQ(ask("drop", object), 0);

  GameInstanceNode* absent = received(2);
  EXPECT_EQ(ask("ownerId", absent), 30);
  EXPECT_EQ(ask("ownerIndex", absent), -1);
  EXPECT_EQ(script::vmBitsFloat(run("timeDiff", "(I)F", {absent->id()})), 0.0f);
  EXPECT_EQ(ask("priority", absent), 0);
  // The fake would accept this drop, because slot 0 holds id 1; the 0 therefore shows that NetGame
  // turns it down before asking the session.
  EXPECT_EQ(ask("drop", received(0)), 0) << "this process is never dropped";
}

TEST_F(GameRefNetNatives, TextEventsGoWithTheirZeroIdAndMask) {
  runSession();
  GameInstanceNode* object = scripted("n");
  run("add", "(I)V", {object->id()});
  Net_Node* node = object->part().netLink.node;
  // A null text queues nothing and gives 0.
  EXPECT_EQ(run("send", "(II)I", {object->id(), 0}), 0u);
  EXPECT_TRUE(node->outgoing().empty());
  EXPECT_EQ(run("send", "(II)I", {object->id(), 1}), 1u);
  EXPECT_EQ(run("send", "(II)I", {object->id(), 2}), 1u);
  ASSERT_EQ(node->outgoing().size(), 2u);
  auto* go = dynamic_cast<const Net_QEData*>(node->outgoing()[0].get());
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->length(), 3u);
  EXPECT_EQ(std::memcmp(go->data(), "go", 3), 0);
  EXPECT_EQ(go->value, 3u);
  // The explicit mask is kept as given: 5 stays 5 although only peers 1 and 2 are present. The
  // default mask of all ones, checked below, becomes the present peers, 0b110.
  EXPECT_EQ(go->recipients()->peers, 5u);
  const Net_QueueEntry& all = *node->outgoing()[1];
  EXPECT_EQ(all.value, 0u);
  EXPECT_EQ(all.recipients()->peers, 0b110u) << "every present peer";

  GameInstanceNode* remote = received(1);
  // An object whose node belongs to a peer cannot send; the call gives 0 and the message carries
  // the text.
  EXPECT_EQ(run("send", "(II)I", {remote->id(), 2}), 0u);
  EXPECT_EQ(reported("NetEvent for external node! all"), 1u);
}

TEST(NetLink, AttachingToTheHeldNodeKeepsTheCountAndAStrayDetachChangesNothing) {
  Net_Node node;
  NetLink link, other;
  link.attach(&node);
  other.attach(&node);
  // Attaching again to the node it already holds must not count twice: two links, count 2, and
  // link is still the head.
  link.attach(&node);
  EXPECT_EQ(node.linkCount, 2);
  EXPECT_EQ(node.links, &link);
  NetLink stray;
  // The pointer is set by hand, so the node's list does not know this link. detach() must notice
  // that, give null, and change neither the count nor the pointer.
  stray.node = &node;
  EXPECT_EQ(stray.detach(), nullptr);
  EXPECT_EQ(node.linkCount, 2);
  EXPECT_EQ(stray.node, &node) << "left as it was";
  stray.node = nullptr;
  EXPECT_EQ(link.detach(), &node);
  EXPECT_EQ(other.detach(), &node);
  EXPECT_EQ(node.linkCount, 0);
}

}  // namespace
}  // namespace game::test
