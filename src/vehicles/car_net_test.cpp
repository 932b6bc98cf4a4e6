/*
 * Checks how a car takes part in a network game: binding to a node, publishing its state, writing
 * a create record, refusing bad ones and following a remote owner's samples. The fixture starts a
 * running session before each test, and a test then calls the car type's network methods directly,
 * so no real peer is involved. Samples go through the same encode and field-store functions in
 * both directions. Teardown has to undo the bindings before the session, the scene and the root
 * node go, in that order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/game_nodes.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "physics/physics_node.h"
#include "resources/resource_pack.h"
#include "platform/format.h"
#include "testsupport/test_support.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_net_state.h"
#include "vehicles/car_type.h"
#include "vehicles/part_instance_test.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {
namespace {

constexpr uint32_t kNetEvent = 0x8000;

// The sample coupe on its ground, a second one 6 m aside, and a network game whose
// root the test holds.
class CarNetTest : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    InitCarConstants();
    // The scene and its cars exist before the session runs, so no car is bound by the time a test
    // body starts; each test calls AddNet itself.
    scene_ = std::make_unique<cardrive::SettleScene>(engine, std::string(CRVN_SAMPLE_DIR) + "/cars/coupe.cfg");
    root_ = new Net_Node;
    NetGame::instance().setSession(root_, NetGame::kRunning);
  }
  void TearDown() override {
    // Unbinds the local car first, while the session still runs. A car bound during a network game
    // refuses destroyInstance, as the first test shows, so the scene could not take it down
    // otherwise.
    type().DelNet(local().object, &part(local()));
    if (remote_) {
      // The network layer's references: the test's and the car's link.
      part(*remoteCar_).netLink.detach();
      remote_->release();
      remote_->release();
    }
    // The session lets go of the root before the root is released below.
    NetGame::instance().setSession(nullptr, NetGame::kIdle);
    scene_.reset();
    root_->release();
    PartTest::TearDown();
  }
  CarInstance& local() const { return scene_->instance(); }
  ::car& type() const { return scene_->type(); }
  static GameObjectPart& part(CarInstance& c) { return *gameObjectPart(c.object.target()); }
  Net_DynamicNode* nodeOf(CarInstance& c) { return dynamic_cast<Net_DynamicNode*>(part(c).netLink.node); }
  void addRemote() {
    remoteCar_ = scene_->addCar(6);
    remote_ = new Net_DynamicNode(35);
    // The owner is set before AddNet, because the binding made there is expected to come out as
    // remote.
    remote_->owner = 1;
    type().AddNet(remoteCar_->object, &part(*remoteCar_), remote_);
  }
  // A sample into the remote node's fields, then the car's netPack.
  void deliver(const CarNetUpdate& sample) {
    uint8_t bytes[kCarUpdateSize];
    encodeCarUpdate(sample, bytes);
    // A fatal assertion in a helper only leaves the helper. When the fields cannot be stored,
    // netPack is skipped, but the calling test goes on.
    ASSERT_TRUE(storeCarUpdateFields(*remote_, bytes));
    type().netPack(remoteCar_->object, &part(*remoteCar_));
  }

  std::unique_ptr<cardrive::SettleScene> scene_;
  Net_Node* root_ = nullptr;
  CarInstance* remoteCar_ = nullptr;
  Net_DynamicNode* remote_ = nullptr;
};

TEST_F(CarNetTest, AddNetBindsALocalCarOnceAndDelNetUndoesIt) {
  GameObjectPart& p = part(local());
  // AddNet is tried first with no session, where it must leave both the link and the interpolation
  // state null. The same call must bind once the session runs again.
  NetGame::instance().setSession(nullptr, NetGame::kIdle);
  type().AddNet(local().object, &p, nullptr);
  EXPECT_EQ(p.netLink.node, nullptr) << "no network game";
  EXPECT_EQ(local().netInterp, nullptr);
  NetGame::instance().setSession(root_, NetGame::kRunning);

  type().AddNet(local().object, &p, nullptr);
  Net_DynamicNode* node = nodeOf(local());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->nodeKind(), 35);
  EXPECT_EQ(node->fieldCount(), kCarNetFieldCount);
  EXPECT_NE(node->fieldPtr(19), nullptr) << "a local node's fields are allocated";
  EXPECT_EQ(node->object.target(), local().object.target());
  EXPECT_TRUE(node->flags & 0x2);
  EXPECT_TRUE(p.eventMask & kNetEvent);
  ASSERT_NE(local().netInterp, nullptr);
  EXPECT_EQ(local().netInterp->remote, 0);
  EXPECT_FALSE(ode_ext::alive(local().netInterp->puppet)) << "no puppet for a local car";

  type().AddNet(local().object, &p, node);
  EXPECT_EQ(nodeOf(local()), node) << "the same node again changes nothing";
  // A return of 0 means the instance was not destroyed, so the test can go on using the car.
  EXPECT_EQ(type().destroyInstance(&local(), 0), 0) << "bound during a network game";
  Net_Node other;
  char mismatch[64];
  RLFormat(mismatch, "car::AddNet mismatch in %08X", local().object.target()->id());
  // Binding a second, different node is fatal. The expected text carries the object's id as eight
  // hex digits, so it is formatted here from the same object.
  EXPECT_EQ(crvn::test::fatalText([&] { type().AddNet(local().object, &p, &other); }), mismatch);

  type().DelNet(local().object, &p);
  EXPECT_EQ(p.netLink.node, nullptr);
  EXPECT_FALSE(p.eventMask & kNetEvent);
}

TEST_F(CarNetTest, OwnerPublishesItsStateAndRepairs) {
  GameObjectPart& p = part(local());
  type().AddNet(local().object, &p, nullptr);
  // Each value differs from the others, so a field packed into the wrong place shows up in the
  // checks below.
  local().steering = -0.5f;
  local().throttle = 1;
  local().engineSpeed = 250;
  local().hornState = 2;
  type().netPack(local().object, &p);
  uint8_t bytes[kCarUpdateSize];
  ASSERT_TRUE(loadCarUpdateFields(*nodeOf(local()), bytes));
  CarNetUpdate sent;
  ASSERT_TRUE(decodeCarUpdate(bytes, sent));
  const Vec3 at = chassisOf(local())->localToWorld(nullptr);
  EXPECT_EQ(sent.time, PhysicsWorld::instance().simulationTime());
  // Exact comparison of floats is meant: the position must come through packing and decoding bit
  // for bit.
  EXPECT_EQ(sent.position.y, at.y);
  EXPECT_EQ(sent.steering, -0.5f);
  EXPECT_EQ(sent.engineValue, 250);
  EXPECT_EQ(sent.controls[0], 1);
  // The horn state sits in bits 4 and 5 of the state word: 2 is stored as 0x20, and shifting right
  // by 4 and masking with 3 gives 2 again.
  EXPECT_EQ((sent.state >> 4) & 3, 2);

  // The command travels as a pointer to its text, cast to the event's integer argument. The owner
  // must both handle it and queue exactly one message for its peers.
  type().handleEvent(&local(), nullptr, kCommandEvent, reinterpret_cast<intptr_t>("repair 1"));
  const auto& out = nodeOf(local())->outgoing();
  ASSERT_EQ(out.size(), 1u);
  const auto* entry = dynamic_cast<const Net_QEData*>(out[0].get());
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->length(), kCarRepairMessageSize);
  EXPECT_EQ(entry->data()[0], kCarMessageRepair);
}

TEST_F(CarNetTest, CreateRecordCarriesThePoseAndTheWorldRoot) {
  GameObjectPart& p = part(local());
  type().AddNet(local().object, &p, nullptr);
  Net_Node* node = nodeOf(local());
  // Bits 1 and 2 stand for two peers waiting for the record. The entry must take over exactly this
  // mask and leave the node's at 0, or the same peers would be served again.
  node->pending = 0x6;
  type().netMakeCreateInfo(local().object, &p);
  ASSERT_EQ(node->outgoing().size(), 1u);
  const auto* entry = dynamic_cast<const Net_QEData*>(node->outgoing()[0].get());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->capacity(), kCarCreateRecordRoom) << "an empty text";
  ASSERT_NE(entry->recipients(), nullptr);
  EXPECT_EQ(entry->recipients()->peers, 0x6u);
  EXPECT_EQ(node->pending, 0u) << "taken by the entry";
  CarCreateRecord record;
  ASSERT_TRUE(readCarCreateRecord({entry->data(), entry->length()}, record));
  EXPECT_EQ(record.root.id, local().object.worldTreeRootId());
  EXPECT_EQ(record.scriptId, 0) << "no script object";
  EXPECT_EQ(record.text, "");
  const PhysicsNode* top = chassisOf(local());
  EXPECT_EQ(record.position.y, top->localToWorld(nullptr).y);
  Vec3 ypr;
  // The expected angles are derived from the chassis rotation here, since the record holds yaw,
  // pitch and roll and not the matrix.
  ypr.yprFromMat34(top->rotation);
  EXPECT_EQ(record.ypr.x, ypr.x);
}

TEST_F(CarNetTest, PeerRecordsThatMakeNoCarAreRefused) {
  res::ResourcePack* registered = engine.pack(0);
  ASSERT_NE(registered, nullptr);
  const struct {
    const char* name;
    NetResId root;
    size_t cut;  // bytes taken off the end
  } cases[] = {
      {"short", {1, registered->fileName()}, 20},
      {"known-pack form without a dictionary", {1, ""}, 0},
      {"pack not registered", {1, "nowhere.rpk"}, 0},
      {"no script makes the car", {1, registered->fileName()}, 0},
  };
  // Each case starts from a complete record and spoils one thing. Only the first is shortened; the
  // last is whole and names a registered pack, so it gets as far as finding that no script makes
  // the car.
  for (const auto& c : cases) {
    Net_QEData entry(kCarCreateRecordRoom, nullptr);
    appendCarCreateRecord(entry, CarCreateRecord{c.root, 7, {}, {}, "x"});
    Net_QEData cut(kCarCreateRecordRoom, nullptr);
    cut.append(entry.data(), entry.length() - uint32_t(c.cut));
    Net_DynamicNode node(35);
    node.owner = 1;
    EXPECT_EQ(type().netUseCreateInfo(&cut, &node), 0) << c.name;
    EXPECT_EQ(node.object.target(), nullptr) << c.name;
    // The node lives on the stack, so a refusal must leave no reference to it behind.
    EXPECT_EQ(node.linkCount, 0) << c.name;
  }
}

TEST_F(CarNetTest, RemoteCarTakesNewerSamplesAndSleepsAwayFromAGround) {
  addRemote();
  ASSERT_NE(remoteCar_->netInterp, nullptr);
  const NetInterp& interp = *remoteCar_->netInterp;
  EXPECT_EQ(interp.remote, 1);
  EXPECT_TRUE(remoteCar_->status & kStatusAutoClutch);
  EXPECT_TRUE(ode_ext::alive(interp.puppet));
  EXPECT_FALSE(ode_ext::jointEnabled(interp.followJoint));

  PhysicsNode* top = chassisOf(*remoteCar_);
  CarNetUpdate sample;
  // The sample repeats the car's own pose, so the correction has no distance to cover and the
  // checks can look at timing and sleep alone.
  sample.position = top->localToWorld(nullptr);
  sample.rotation.fromMat34(top->rotation);
  sample.steering = 1;
  sample.engineValue = 300;
  const float start = PhysicsWorld::instance().simulationTime();
  sample.time = start;
  deliver(sample);
  EXPECT_EQ(interp.newestTime, start);
  // One second older than the newest: the time must stay at the first sample's.
  sample.time = start - 1;
  deliver(sample);
  EXPECT_EQ(interp.newestTime, start) << "an older sample is dropped";

  for (int i = 1; i <= 5; ++i) {
    scene_->tick(0.05f);
    sample.time = PhysicsWorld::instance().simulationTime();
    deliver(sample);
  }
  // The correction is planned to last 1.1 mean intervals, a little beyond the next expected
  // sample. With a mean of 0.05 s it ends 0.055 s after the sample.
  EXPECT_NEAR(interp.correctionEnd - sample.time, 1.1f * interp.meanInterval, 1e-4f);
  EXPECT_GT(interp.correction.inverseTime, 0);
  // The scene's cars hang in no ground's world: the follower only puts them to sleep.
  EXPECT_FALSE(ode_ext::jointEnabled(interp.followJoint));
  EXPECT_TRUE(PhysicsNode::isDisabled(chassisOf(*remoteCar_)));
  // The samples carry a steering of 1, yet the sleeping car's own value stays 0.
  EXPECT_EQ(remoteCar_->steering, 0);

  // A remote car's repair goes to no peer.
  type().handleEvent(remoteCar_, nullptr, kCommandEvent, reinterpret_cast<intptr_t>("repair 1"));
  EXPECT_TRUE(remote_->outgoing().empty());
}

}  // namespace
}  // namespace vehicles::test
