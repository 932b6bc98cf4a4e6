/*
 * Answers the events sent to a car: handleEvent reads the untyped argument as the event kind
 * demands and passes it to a handler, and kinds it does not know go to the part base class.
 * Contacts, text damage and a peer's hits meet in collisionDamage, after kImpulseScale has been
 * applied to those that carry an impulse. Where the car is owned decides the route of a hit: the
 * owning side sends, records and applies its own contact, while a remote copy drops that contact
 * and waits for the peer's message.
 */
#include <cstring>
#include <span>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/pair_records.h"
#include "net/net_qe_data.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "render/scene/gfx_engine.h"
#include "vehicles/car_hooks.h"
#include "vehicles/car_net_state.h"
#include "vehicles/car_queries.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr uint32_t kCollisionEvent = 0x1;
constexpr uint32_t kTextDamageEvent = 0x4;
constexpr uint32_t kTouchEvent = 0x20;
constexpr uint32_t kTouchEndEvent = 0x40;
constexpr uint32_t kImpactEvent = 0x200;
constexpr uint32_t kCameraIntrusion = 0x800;
constexpr uint32_t kPeerEvent = 0x8000;
constexpr uint32_t kCameraIntruded = 0x40000000;
// Turns a contact's impulse into a damage amount: 1000 becomes 0.1.
constexpr float kImpulseScale = 0.0001f;
constexpr intptr_t kTimerNothing = 0, kTimerDelete = 1, kTimerVisibility = 3;
constexpr uint32_t kVisibilityTimerMask = 0x80000080u;
constexpr float kVisibilityRetry = 10.0f;

}  // namespace

// For most kinds the argument is a pointer whose type follows from the kind alone, so a sender
// must pair the two correctly; a timer's argument is the id itself. A null pointer is answered
// with 0, except that text damage and touch answer 1 either way.
int32_t car::handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind, intptr_t argument) {
  auto& c = *static_cast<CarInstance*>(instance);
  switch (kind) {
    case kCommandEvent: return argument ? runCommand(c, reinterpret_cast<const char*>(argument)) : 0;
    case kCollisionEvent: return argument ? collisionEvent(c, *reinterpret_cast<NodePairLink*>(argument)) : 0;
    case kTextDamageEvent:
      if (argument) textDamageEvent(c, reinterpret_cast<const char*>(argument));
      return 1;
    case kTouchEvent:
      if (argument) touchEvent(c, *reinterpret_cast<const NodePairLink*>(argument));
      return 1;
    case kTouchEndEvent: return 1;
    case kTimerEvent: return timerEvent(c, argument);
    case kImpactEvent: {
      if (!argument) return 0;
      const auto& report = *reinterpret_cast<const NodePairLink*>(argument);
      // An impact report carries a velocity in the normal field, not a unit vector, so its length
      // is the speed.
      c.lastImpactSpeed = length(report.normal);
      c.lastImpactSurface = uint16_t(report.surface);
      return 1;
    }
    case kCameraIntrusion: c.status |= kCameraIntruded; return 0;
    case kPeerEvent: return argument ? peerEvent(c, *reinterpret_cast<Net_QEData*>(argument)) : 0;
    default: return part::handleEvent(instance, sender, kind, argument);
  }
}

int32_t car::collisionEvent(CarInstance& c, NodePairLink& contact) {
  // The owner match is tried first and the body owner second. A contact that matches neither skips
  // the network and the replay but still goes on to the damage below.
  const bool ours = matchOwner(c, contact.nodeA.get(), contact.nodeB.get()) >= 0 ||
                    matchBodyOwner(c, contact.nodeA.get(), contact.nodeB.get()) >= 0;
  if (ours) {
    if (car_hooks::isRemote(*this, c)) return 1;
    car_hooks::sendCollision(*this, c, contact);
    car_hooks::recordHit(*this, c, contact);
  }
  if (car_hooks::replayHoldsDamage(*this, c)) return 1;
  return collisionDamage(&c, &contact, contact.strength * kImpulseScale, -1, -1);
}

void car::textDamageEvent(CarInstance& c, const char* text) {
  float amount = 0;
  uint32_t handle = 0;
  if (!scanPairValue(text, &amount, &handle)) return;
  // The text carries a handle instead of a pointer, so a contact that has ended since is simply
  // not found and does no damage.
  NodePairLink* contact = GameWorld::instance().pairRecords().find(handle);
  if (!contact) {
    RLWarning("car: damage names no live contact (%x)", handle);
    return;
  }
  int32_t index = -1;
  // The index stands after the second comma: "0.2,1a,4" gives 4, and a text with only one comma
  // keeps -1.
  const char* comma = std::strchr(text, ',');
  if (comma) comma = std::strchr(comma + 1, ',');
  if (comma) RLScan(comma + 1, "%d", &index);
  collisionDamage(&c, contact, amount, index, -1);
}

// Looks for a side of the touch that is a camera some seat looks through, and tells the owner of
// the opposite side that it is in that view. The first such camera ends the search, so one touch
// sends at most one event.
void car::touchEvent(CarInstance& c, const NodePairLink& touch) {
  if (!c.params) return;
  for (int side = 0; side < 2; ++side) {
    const PhysicsNode* node = side == 0 ? touch.nodeA.get() : touch.nodeB.get();
    for (int32_t i = 0; node && i < c.params->cameraCount; ++i) {
      if (physicsNodeOf(c.cameraObjects[i]) != node && node->owner.target() != c.cameraObjects[i].target()) continue;
      if (!seatViews(c, i)) continue;
      const res::ResRef& other = touch.owner(1 - side);
      if (other) GameWorld::instance().sendEvent(other, nullptr, kCameraIntrusion, 0);
      return;
    }
  }
}

bool car::seatViews(const CarInstance& c, int32_t camera) const {
  for (int32_t i = 0; i < seatCount; ++i)
    if (c.seats[i].viewCameraIndex == camera) return true;
  return false;
}

int32_t car::timerEvent(CarInstance& c, intptr_t id) {
  switch (id) {
    case kTimerNothing: return 1;
    // Treat c as gone after this call; nothing may read it once its object is destroyed.
    case kTimerDelete: GameWorld::instance().destroyObject(c.object); return 1;
    case kTimerVisibility: visibilityTimer(c); return 1;
    default: return 0;
  }
}

void car::visibilityTimer(CarInstance& c) {
  GameWorld& world = GameWorld::instance();
  res::ResRef owner;
  if (getInfo(&c, car_info::kOwner, &owner) && owner) {
    const uint32_t answer = world.getInfo(owner, car_info::kOwnerAnswer, nullptr);
    // Any other answer ends the checks: the car is neither destroyed nor given a new timer here.
    if (answer != 1 && answer != 6 && answer != 7) return;
  }
  res::ResourceNode* node = c.object.target();
  // A detail at or below the threshold counts as unseen. An object without a node is not destroyed
  // but falls through to the new timer.
  if (node && node->reqDetail <= GfxEngine::instance().detailThreshold) {
    world.destroyObject(c.object);
    return;
  }
  GameRef::addTimer(c.object, PhysicsWorld::instance().simulationTime() + kVisibilityRetry, kVisibilityTimerMask,
                    int32_t(kTimerVisibility));
}

int32_t car::peerEvent(CarInstance& c, Net_QEData& message) {
  const std::span<const uint8_t> bytes(message.data(), message.length());
  switch (carMessageKind(bytes)) {
    case kCarMessageCollision:
    case kCarMessageCollisionAlt: {
      CarCollisionMessage hit;
      if (!decodeCarCollision(bytes, hit)) return 0;
      peerCollision(c, hit);
      return 1;
    }
    case kCarMessageRepair: scriptedRepair(c, true); return 1;
    default: return 0;
  }
}

void car::peerCollision(CarInstance& c, const CarCollisionMessage& e) {
  // A local car has already taken its damage from its own contact in collisionEvent, so applying
  // the peer's report too would count the hit twice.
  if (!car_hooks::isRemote(*this, c)) return;
  PhysicsNode* top = topBody(c);
  if (e.word == 0 && top) {
    NodePairLink contact;
    // Only the normal is turned to world: the contact takes its points in the node's own frame,
    // which is how the message carries them.
    const Vec3 normal = top->rotation.rotate(e.normal);
    contact.set(top, nullptr, &e.point, nullptr, &normal, 0);
    contact.strength = e.impulse;
    car_hooks::recordHit(*this, c, contact);
    collisionDamage(&c, &contact, e.impulse * kImpulseScale, -1, -1);
    // The contact is a local linked to the top body, so it must be unlinked before it goes out of
    // scope.
    contact.detach();
  }
  // Noted for a remote car even when the word is not 0 and no damage was applied.
  c.lastHitTime = PhysicsWorld::instance().simulationTime();
}
