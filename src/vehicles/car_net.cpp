/*
 * Ties cars to network nodes and carries their state between peers. The owner's side announces a
 * car with a create record; the receiving side looks up the car that its script made for the
 * record's id, places it asleep at the given pose and binds it to the node through AddNet. From
 * then on netPack works in both directions: without an owner on the node it writes a sample of
 * pose, velocities and controls into the node's fields, and with one it reads a sample and hands
 * it to the interpolator that AddNet made.
 */
#include <algorithm>
#include <memory>

#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/ground_kind.h"
#include "game/script_calls.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/utf.h"
#include "resources/resource_engine.h"
#include "script/instance.h"
#include "script/java_machine.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_net_follow.h"
#include "vehicles/car_net_state.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/wheel_physics.h"

namespace {

constexpr int32_t kCarNetNodeKind = 35;
// The network layer's object class of cars, given where a local node's fields are
// allocated.
constexpr uint32_t kCarObjectClass = 7;
constexpr uint32_t kNetEvent = 0x8000;
// Set on the nodes that a car holds.
constexpr uint32_t kCarNodeFlag = 0x2;
constexpr float kRpmPerRadPerSecond = 9.549296f;
constexpr const char* kVehicleClass = "java.game.Vehicle";
// Set on a car made from a peer's record.
constexpr uint32_t kRemoteStatus = 0x380000;

// Null for a null part and for a part whose instance is not a car, so callers use it as their type
// check as well.
CarInstance* carOf(GameObjectPart* part) { return part ? dynamic_cast<CarInstance*>(part->instance) : nullptr; }

float gameTime() { return PhysicsWorld::instance().simulationTime(); }

// The engine speed is in radians per second and the limit in RPM, hence the factor 60 / (2 * pi):
// 400 rad/s is about 3820 RPM. The params are tested before use because an instance may have none.
bool nitroActive(const CarInstance& c) {
  return c.nitroControl > 0.1f && c.nitroLevel > 0 && c.params && c.params->nitroPower > 0 &&
         c.params->nitroMinRpm < c.engineSpeed * kRpmPerRadPerSecond;
}

NetBodyState bodyState(const CarInstance& c, const PhysicsNode& top) {
  NetBodyState s;
  s.position = top.localToWorld(nullptr);
  s.rotation.fromMat34(top.rotation);
  s.linearVel = chassisVelocity(c);
  s.angularVel = chassisAngularVelocity(c);
  return s;
}

// The owner's sample from the top body and the driving values.
CarNetUpdate ownerSample(const CarInstance& c, const PhysicsNode& top) {
  const NetBodyState body = bodyState(c, top);
  CarNetUpdate u;
  u.time = gameTime();
  u.position = body.position;
  u.rotation = body.rotation;
  u.linearVel = body.linearVel;
  u.angularVel = body.angularVel;
  u.steering = c.steering;
  u.engineValue = c.engineSpeed;
  // A gear shift counts as running while shiftEndTime is not negative.
  u.state = carStateByte(c.gear, c.shiftEndTime >= 0, c.hornState, false, nitroActive(c));
  // The order throttle, brake, handbrake, clutch is part of what peers exchange, so a change here
  // has to be matched where samples are applied.
  u.controls[0] = c.throttle;
  u.controls[1] = c.brakePedal;
  u.controls[2] = c.handbrake;
  u.controls[3] = c.clutchPedal;
  return u;
}

void receiveSample(CarInstance& c, Net_DynamicNode& node, const PhysicsNode& top) {
  uint8_t bytes[kCarUpdateSize];
  CarNetUpdate sample;
  // Without an interpolator, which AddNet creates, or without a full set of fields there is
  // nothing to apply.
  if (!c.netInterp || !loadCarUpdateFields(node, bytes)) return;
  if (!decodeCarUpdate(bytes, sample)) {
    RLWarning("car: a network sample that is not a number on node %08X dropped", node.id);
    return;
  }
  const float now = gameTime();
  // The sample's time was read from the owner's clock, so the difference between the peers' clocks
  // goes along with it.
  const float offset = NetGame::instance().peerTimeDiff(node.ownerIndex());
  // The body is corrected only when receive accepts the sample.
  if (c.netInterp->receive(sample, now, GameWorld::instance().stats().frameTime, offset)) c.netInterp->correct(bodyState(c, top), now);
}

// The car object that the script made for the owner's id; null without one.
GameObjectPart* scriptMadeCar(int32_t scriptId) {
  script::JavaMachine* machine = script::JavaMachine::current();
  script::Class* vehicle = machine ? machine->findClass(kVehicleClass, true) : nullptr;
  const script::Ref made = vehicle ? script::Ref(callScriptStatic(vehicle, "netForId", "(I)Ljava.util.resource.GameRef;",
                                                                  kVMWait, kVMArgInt, scriptId, kVMArgEnd))
                                   : 0;
  const auto* handle = made ? static_cast<const res::ResRef*>(machine->getNative(made, script::kNativeResRef)) : nullptr;
  GameObjectPart* part = handle ? res::partOf<GameObjectPart>(*handle) : nullptr;
  // The handle may lead to an object that is no car; it is then treated like a missing one, so a
  // non-null result can go through carOf unchecked.
  return carOf(part) ? part : nullptr;
}

// A remote car starts asleep at the owner's pose with its springs half way.
void placeRemoteCar(CarInstance& c, const CarCreateRecord& record) {
  if (PhysicsNode* top = chassisOf(c)) {
    Mat34 rotation;
    top->teleport(record.position, rotation.fromYpr(record.ypr));
    PhysicsNode::disableTree(top);
  }
  // At most four wheels are set, however many the car has.
  for (int32_t i = 0; i < std::min(c.wheelCount, 4); ++i) {
    WheelPhysics* link = c.wheels[i].suspension.get();
    if (!link) continue;
    link->length = (link->minLength + link->maxLength) / 2;
    // The ground is put 3 cm nearer than the link's length, so a length of 0.50 gives a distance
    // of 0.47.
    link->groundDistance = link->length - 0.03f;
  }
}

}  // namespace

int32_t car::netUseCreateInfo(Net_QEData* entry, Net_Node* node) {
  CarCreateRecord record;
  if (!entry || !node || !readCarCreateRecord({entry->data(), entry->length()}, record)) return 0;
  // An unknown resource is turned down before any script runs or any car is touched.
  if (!resolveNetResId(record.root)) {
    RLWarning("unknown resID received: %08X, %d", record.root.id, node->ownerIndex());
    return 0;
  }
  GameObjectPart* part = scriptMadeCar(record.scriptId);
  if (!part) {
    RLWarning("car: the script made no car for network node %08X", node->id);
    return 0;
  }
  // Neither this nor the machine below needs a null check: scriptMadeCar returns a part only if it
  // is a car, and finds it through the current machine.
  CarInstance& c = *carOf(part);
  script::JavaMachine* machine = script::JavaMachine::current();
  callGameScriptMethod(part, "netUseCreateInfo", "(Ljava.lang.String;)V", kVMWait, kVMArgObject,
                       machine->newString(record.text.c_str()), kVMArgEnd);
  // The car is moved before AddNet, which builds the follower on the chassis, so the follower
  // starts from the owner's pose.
  placeRemoteCar(c, record);
  AddNet(c.object, part, node);
  c.instanceFlags |= GameTypeInstance::kRemote;
  c.status |= kRemoteStatus;
  node->flags |= kCarNodeFlag;
  return 1;
}

void car::AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) {
  Net_Node* root = NetGame::instance().getRoot();
  CarInstance* c = carOf(part);
  if (!root || !c) return;
  // A second call on a bound car changes nothing, provided it names the same node or none. Another
  // node is a fatal mismatch, since a car has a single link.
  if (Net_Node* held = part->netLink.node) {
    if (node && node != held) RLFatal("car::AddNet mismatch in %08X", object.target() ? object.target()->id() : 0);
    return;
  }
  if (!c->netInterp) c->netInterp = std::make_unique<NetInterp>();
  // A node passed in belongs to a peer's car; null means a car of this side, for which a node is
  // created under the root.
  const bool remote = node != nullptr;
  if (remote) {
    c->status |= kStatusAutoClutch;
    c->netInterp->remote = 1;
    if (PhysicsNode* top = chassisOf(*c)) RemoteFollower(*c->netInterp, *top).build();
  } else {
    auto* created = new Net_DynamicNode(kCarNetNodeKind);
    root->addChild(created);
    // The root's reference keeps it; the link takes its own below.
    created->release();
    node = created;
    c->netInterp->remote = 0;
  }
  part->netLink.attach(node);
  node->retain();
  // Fields are declared once: a node that already has some keeps them and their storage.
  if (auto* dynamic = dynamic_cast<Net_DynamicNode*>(node); dynamic && dynamic->fieldCount() == 0) {
    declareCarNetFields(*dynamic);
    // A remote node's storage holds what the network layer receives; it sends nothing.
    dynamic->allocFields(remote ? 0 : kCarObjectClass);
  }
  // The way back from the node to its car, the counterpart of the part's netLink.
  node->object.setNode(object.target());
  node->flags |= kCarNodeFlag;
  part->eventMask |= kNetEvent;
}

void car::DelNet(const res::ResRef&, GameObjectPart* part) {
  // The event bit that AddNet set is cleared only if unbindNetNode reports success.
  if (unbindNetNode(part)) part->eventMask &= ~kNetEvent;
}

void car::netPack(const res::ResRef&, GameObjectPart* part) {
  // The cast gives null for a missing part, an unbound car and a node without fields alike, and
  // all of them end at the check below.
  auto* node = dynamic_cast<Net_DynamicNode*>(part ? part->netLink.node : nullptr);
  CarInstance* c = carOf(part);
  const PhysicsNode* top = c ? chassisOf(*c) : nullptr;
  if (!node || !top) return;
  // A node with an owner is fed by a peer, so the car takes the sample and must not overwrite the
  // fields with its own state.
  if (node->owner) {
    receiveSample(*c, *node, *top);
    return;
  }
  uint8_t bytes[kCarUpdateSize];
  encodeCarUpdate(ownerSample(*c, *top), bytes);
  storeCarUpdateFields(*node, bytes);
}

void car::netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) {
  Net_Node* node = part ? part->netLink.node : nullptr;
  CarInstance* c = carOf(part);
  const PhysicsNode* top = c ? chassisOf(*c) : nullptr;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  res::ResourceNode* target = object.target();
  if (!node || !top || !engine || !target) return;
  CarCreateRecord record;
  const res::ResourceId root = object.worldTreeRootId();
  const char* pack = engine->packName(root);
  // Until the session's pack dictionary answers for its peers, the pack always goes by
  // name.
  record.root = {root, pack ? pack : ""};
  script::JavaMachine* machine = script::JavaMachine::current();
  // Without a script object the record goes out with its default id and empty text. The id made
  // here is the one that the receiving side passes to netForId.
  if (machine && part->scriptObject) {
    record.scriptId = int32_t(callGameScriptMethod(part, "netMakeId", "()I", kVMWait, kVMArgEnd));
    const script::Ref text =
        callGameScriptMethod(part, "netMakeCreateInfo", "()Ljava.lang.String;", kVMWait, kVMArgEnd);
    if (const script::StringEntry* entry = text ? machine->stringOf(text) : nullptr) {
      Utf8Text utf8;
      utf8.WideToUtf8Alloc(entry->text.data());
      if (utf8.text()) record.text = utf8.text();
    }
  }
  record.position = top->localToWorld(nullptr);
  record.ypr.yprFromMat34(top->rotation);
  // The entry is sized from the text's length in UTF-8 bytes plus a fixed room for the rest, so
  // the text has to be final by now.
  auto entry = std::make_unique<Net_QEData>(uint32_t(record.text.size()) + kCarCreateRecordRoom,
                                            std::make_unique<Net_PeerMask>(Net_PeerMask{node->pending}));
  // The waiting peers were copied into the entry's mask above, so they can be cleared here.
  // Clearing them first would address the record to nobody.
  node->pending = 0;
  appendCarCreateRecord(*entry, record);
  node->postMessage(std::move(entry));
}
