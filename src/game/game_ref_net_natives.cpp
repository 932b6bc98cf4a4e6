// The network natives of java.util.resource.GameRef: a game object replicated in the
// running session, its owner, and text events sent on its network node.
#include <cstring>
#include <iterator>

#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_ref_rows.h"
#include "game/ground_kind.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"

namespace game_ref_net_natives {
namespace {

using res::ResRef;
using script::CallInfo;
using script::NativeRow;
using script::Ref;


NetGame& net() { return NetGame::instance(); }
// Both parts are needed: a root can be set while the state is idle, and in that state objects are
// neither added nor answered for.
bool sessionRuns() { return net().getRoot() && net().state() != NetGame::kIdle; }

// The receiver's game object and its network node (null when not networked); an
// empty record when the receiver has no handle or its node is no lockable game object.
struct Networked {
  const ResRef* handle = nullptr;
  GameObjectPart* part = nullptr;
  Net_Node* node = nullptr;
};
// Callers tell two cases apart: a null part means there is no usable object, while a part with a
// null node means an object that is not networked yet.
Networked networkedOf(CallInfo* call, Ref self) {
  const ResRef* handle = script::nativeOf<ResRef>(call, self, script::kNativeResRef);
  GameObjectPart* part = handle ? res::partOf<GameObjectPart>(*handle) : nullptr;
  return part ? Networked{handle, part, part->netLink.node} : Networked{};
}

// The receiver's network node while a session runs, else null.
Net_Node* sessionNode(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // Without a session the receiver's handle is not even looked up, so the natives built on this
  // give their default whatever the receiver is.
  return sessionRuns() ? networkedOf(call, self).node : nullptr;
}

// There are three ways on from an object that is not networked: one with a native instance leaves
// the work to its kind, one with only a script object gets a Net_DynamicNode here, and one with
// neither is left alone. An object that already has a node is reported and keeps it.
uint32_t addNet(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (!sessionRuns()) return 0;
  const Networked n = networkedOf(call, self);
  if (!n.part) return 0;
  if (n.node) {
    const char* name = n.handle->target()->name();
    call->machine->error("Duplicate addnet for %s", name ? name : "");
    return 0;
  }
  // The null node tells the kind that none exists yet; nothing is bound here.
  if (n.part->instance) {
    GameRef::AddNet(*n.handle, nullptr);
    return 0;
  }
  if (!n.part->scriptObject) return 0;
  auto* node = new Net_DynamicNode;
  // The count runs from 1 at creation to 2 under the root, back to 1, and to 2 again for the
  // object's link. Releasing before addChild would drop the only reference and destroy the node.
  net().getRoot()->addChild(node);
  // The root's reference keeps the node; the object's link holds one more.
  node->release();
  n.part->netLink.attach(node);
  node->retain();
  node->allocFields(1);
  node->object.setNode(n.handle->target());
  return 0;
}

// Asks only for a root, not for a running state, so an object can still be taken off the network
// while the session is idle.
uint32_t delNet(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (!net().getRoot()) return 0;
  const Networked n = networkedOf(call, self);
  if (!n.node) return 0;
  if (n.part->instance) GameRef::DelNet(*n.handle);
  else unbindNetNode(n.part);
  return 0;
}

uint32_t netType(CallInfo* call) {
  const Net_Node* node = sessionNode(call);
  // A non-zero owner field means the node came from a peer and gives 0; an own node gives 1. -1
  // stands for no session or no node.
  return node ? (node->owner ? 0 : 1) : uint32_t(-1);
}

uint32_t netOwnerId(CallInfo* call) {
  const Net_Node* node = sessionNode(call);
  return node ? net().nodeOwner(*node).peerId : 0;
}

uint32_t netOwnerIndex(CallInfo* call) {
  const Net_Node* node = sessionNode(call);
  return node ? uint32_t(node->ownerIndex()) : 0;
}

uint32_t netOwnerPriority(CallInfo* call) {
  const Net_Node* node = sessionNode(call);
  // Only the low 16 bits are kept, so the script sees 0 to 65535: 0xFFFE arrives as 65534, and a
  // negative priority would turn into a large positive one.
  return node ? uint16_t(net().ownerPriority(net().nodeOwner(*node).peerId)) : 0;
}

// Acts on the peer that owns the node, not on the object, so whatever else that peer owns is
// affected too.
uint32_t netDropOwner(CallInfo* call) {
  const Net_Node* node = sessionNode(call);
  return node ? uint32_t(net().dropOwner(net().nodeOwner(*node).peerId)) : 0;
}

uint32_t netTimeDiff(CallInfo* call) {
  const Net_Node* node = sessionNode(call);
  const Net_Session* peers = net().peers();
  // The index becomes -1 without a node, without a peer table, or when the owner is not present.
  // The test below keeps that -1 away from peerTimeDiff.
  const int index = node && peers ? peers->peerIndex(net().nodeOwner(*node).peerId) : -1;
  return script::vmFloatBits(index >= 0 ? net().peerTimeDiff(index) : 0.0f);
}

// The text with its terminating zero on the receiver's node; 0 without a text.
uint32_t sendText(CallInfo* call, Ref self, Ref text, int32_t event, uint32_t mask) {
  Net_Node* node = sessionRuns() ? networkedOf(call, self).node : nullptr;
  if (!node || !text) return 0;
  script::TextArg utf8(*call->machine, text);
  const char* bytes = utf8.get();
  if (!bytes) return 0;
  // The length includes the zero, so "go" is sent as 3 bytes. The bytes belong to utf8, which has
  // to live until this call returns.
  return uint32_t(net().sendEvent(*node, bytes, uint32_t(std::strlen(bytes)) + 1, event, mask));
}

uint32_t setNetEvent(CallInfo* call) {
  Ref self = 0, text = 0;
  call->getArgs(&self, &text);
  // Event number 0 and a mask of all ones are the defaults of the short form.
  return sendText(call, self, text, 0, ~0u);
}

uint32_t setNetEventWithId(CallInfo* call) {
  Ref self = 0, text = 0;
  int32_t event = 0;
  call->getArgs(&self, &text, &event);
  return sendText(call, self, text, event, ~0u);
}

uint32_t setNetEventWithMask(CallInfo* call) {
  Ref self = 0, text = 0;
  int32_t event = 0;
  uint32_t mask = 0;
  call->getArgs(&self, &text, &event, &mask);
  return sendText(call, self, text, event, mask);
}

// The three setNetEvent rows share a name and differ only in their descriptor, which must match
// the arguments their function reads.
constexpr NativeRow kNetNatives[] = {
    {kGameRef, "addNet", "()V", addNet},
    {kGameRef, "delNet", "()V", delNet},
    {kGameRef, "netType", "()I", netType},
    {kGameRef, "netOwnerID", "()I", netOwnerId},
    {kGameRef, "netOwnerIndex", "()I", netOwnerIndex},
    {kGameRef, "netOwnerPriority", "()I", netOwnerPriority},
    {kGameRef, "netDropOwner", "()I", netDropOwner},
    {kGameRef, "netTimeDiff", "()F", netTimeDiff},
    {kGameRef, "setNetEvent", "(Ljava.lang.String;)I", setNetEvent},
    {kGameRef, "setNetEvent", "(Ljava.lang.String;I)I", setNetEventWithId},
    {kGameRef, "setNetEvent", "(Ljava.lang.String;II)I", setNetEventWithMask},
};
// Stops the build when a row is added or lost without changing the number here.
static_assert(std::size(kNetNatives) == 11);

}  // namespace
}  // namespace game_ref_net_natives

void registerGameNetNatives(script::JavaMachine& machine) {
  script::registerRows(machine, game_ref_net_natives::kNetNatives);
}
