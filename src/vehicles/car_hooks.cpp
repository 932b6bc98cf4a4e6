/*
 * Connects the car's commands, damage and repair to the code that carries out their side effects:
 * driver figures, linked visuals, peer messages, replay records and the wreck sound. Several
 * functions only pass their arguments on, and those with empty bodies change nothing. Sending
 * needs a net node on the car's object and a net game with a root, while replay records are made
 * without either. Hits go to both in the frame of the car's top body, which hitInBodyFrame works
 * out.
 */
#include "vehicles/car_hooks.h"

#include "game/game_nodes.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "script/natives/sfx_ref.h"
#include "vehicles/car_effects.h"
#include "vehicles/car_net_state.h"
#include "vehicles/car_replay.h"
#include "vehicles/car_type.h"
#include "vehicles/driver_figure.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_shared.h"

namespace {

// Null when the object has no game object part or no net link; the callers then treat the car as
// local and send nothing.
Net_Node* netNodeOf(const CarInstance& instance) {
  GameObjectPart* part = gameObjectPart(instance.object.target());
  return part ? part->netLink.node : nullptr;
}

// The car's side of a contact in its top body's frame: the point turned to world
// through the side's node, the normal negated when the car is the pair's second node.
bool hitInBodyFrame(const CarInstance& instance, const NodePairLink& contact, Vec3& point, Vec3& normal) {
  PhysicsNode* root = instance.rootNode.get();
  PhysicsNode* top = root ? root->topBodyOwner() : nullptr;
  // On false the outputs are left untouched, so a caller must test the result before reading them.
  if (!top) return false;
  // 0 stands for nodeA and 1 for nodeB. The order of the two matches is that of
  // car::collisionEvent, so both agree on which contacts are the car's.
  int32_t side = matchOwner(instance, contact.nodeA.get(), contact.nodeB.get());
  if (side < 0) side = matchBodyOwner(instance, contact.nodeA.get(), contact.nodeB.get());
  if (side < 0) return false;
  point = pointInFrame(*top, contactSidePoint(contact, side));
  normal = directionInFrame(*top, side == 0 ? contact.normal : -contact.normal);
  return true;
}

}  // namespace

namespace car_hooks {

void applySteering(car& type, CarInstance& instance) { type.applySteering(instance); }
void seatFigureSetup(car& type, CarInstance& instance, int32_t seat) {
  driver_figure::seatFigureSetup(type, instance, seat);
}
void figureRemove(car&, CarInstance& instance, int32_t seat) { driver_figure::figureRemove(instance, seat); }
void figureViewSwitch(car& type, CarInstance& instance, float value) {
  driver_figure::figureViewSwitch(type, instance, value);
}
void figureRestore(car& type, CarInstance& instance) { driver_figure::restoreFigures(type, instance); }
void refreshWheelVisuals(car&, CarInstance&, float) {}
void releaseWheelEffects(car&, CarInstance&, int32_t) {}
// The wheel index is not used: the car's linked visuals are placed together.
void placeLinkedElement(car& type, CarInstance& instance, int32_t) {
  car_effects::updateLinkedVisuals(type, instance);
}
void decal(car&, CarInstance&, const char*) {}
void paint(car&, CarInstance&, const char*) {}
void sendRepairEvent(car&, CarInstance& instance) {
  Net_Node* node = netNodeOf(instance);
  // A remote car's repair is its owner's to announce.
  if (!node || node->owner || !NetGame::instance().getRoot()) return;
  const uint8_t message[kCarRepairMessageSize] = {kCarMessageRepair};
  NetGame::instance().sendEvent(*node, message, kCarRepairMessageSize, 0, ~0u);
}
void recordRepair(car&, CarInstance& instance) { car_replay::recordRepair(instance); }
void worldChanged(car&, CarInstance&, const res::ResRef&) {}
// Does not test for a remote owner, unlike sendRepairEvent: collisionEvent has already returned
// for a remote car before it calls this.
void sendCollision(car&, CarInstance& instance, const NodePairLink& contact) {
  Net_Node* node = netNodeOf(instance);
  CarCollisionMessage message;
  if (!node || !NetGame::instance().getRoot() || !hitInBodyFrame(instance, contact, message.point, message.normal))
    return;
  // Sent unscaled; the receiving car turns the impulse into damage in peerCollision.
  message.impulse = contact.strength;
  uint8_t bytes[kCarCollisionMessageSize];
  encodeCarCollision(message, bytes);
  NetGame::instance().sendEvent(*node, bytes, kCarCollisionMessageSize, 0, ~0u);
}
// Also called by peerCollision with a contact rebuilt from a message, so a remote car's hits reach
// the replay as well.
void recordHit(car&, CarInstance& instance, const NodePairLink& contact) {
  Vec3 point, normal;
  if (hitInBodyFrame(instance, contact, point, normal)) car_replay::recordHit(instance, contact.strength, point, normal);
}
int32_t replayHoldsDamage(car&, CarInstance&) { return 0; }
int32_t isRemote(car&, CarInstance& instance) {
  Net_Node* node = netNodeOf(instance);
  // A set owner means that the car belongs to a peer; a car without a net node counts as local.
  return node && node->owner;
}
void wreckSound(car&, CarInstance& instance) {
  const CarParams* p = instance.params;
  if (!p || !p->wreckSound) return;
  const PhysicsNode* root = instance.rootNode.get();
  const Vec3 at = root ? root->localToWorld(nullptr) : Vec3{};
  // Without a root node the position goes in as null, so the zero vector above is never taken for
  // a place in the world.
  SfxRef::play(p->wreckSound, &instance.object, 1.0f, soundVolume(kVolumeEffects), 0, root ? &at : nullptr, 0, 0,
               nullptr, nullptr, 1.0f, 0, 0);
}

}  // namespace car_hooks
