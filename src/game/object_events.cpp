/*
 * Reacts to an object's events: hits cost it hit points, a touch hands over a powerup, and timers
 * play ambient sounds or remove an object that is out of sight. handleEvent reads its argument
 * according to the event kind and passes it to the matching helper. The two damage paths share
 * hitPoints and ask GameWorld to destroy the object once these run out; both first find the
 * object's side of the contact pair, since points and nodes depend on it. animate stands apart and
 * keeps the looping sound going.
 */
#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/object_creation.h"
#include "game/object_kind.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "render/scene/gfx_engine.h"
#include "script/natives/game_time.h"
#include "script/natives/sfx_ref.h"

using objects::armAmbientTimer;
using objects::bodyOf;
using objects::componentWorldPose;
using objects::random01;
using objects::self;

namespace {

constexpr uint32_t kTimerMask = 0x80000080u;
constexpr float kPushForce = -20.0f;
constexpr float kImpactScale = 0.0001f;
constexpr float kOutOfSightRetry = 10.0f;
constexpr float kClosedWindowDelay = 30.0f;
constexpr float kClosedWindowSpan = 60.0f;

// The sounds' position: the main body's, else the stored one.
Vec3 soundPosition(const ObjectInstance& o) {
  const PhysicsNode* body = bodyOf(o.mainBody);
  return body ? body->position : o.pos;
}

// Any side other than 1 gives node A, even -1, so callers must rule out a failed matchOwner first.
PhysicsNode* sideNode(const NodePairLink& pair, int32_t side) {
  return side == 1 ? pair.nodeB.get() : pair.nodeA.get();
}

Vec3 contactPoint(const NodePairLink& pair, int32_t side) {
  PhysicsNode* node = sideNode(pair, side);
  const Vec3& local = side == 1 ? pair.pointB : pair.pointA;
  // The pair holds each point in its node's own coordinates; with no node the point comes back
  // unconverted.
  return node ? node->localToWorld(&local) : local;
}

void playAt(const res::ResRef& sound, const ObjectInstance& o, const Vec3& at, float volume) {
  SfxRef::play(sound, &o.object, 1.0f, volume, 0, &at, 0, 0, nullptr, nullptr, 1.0f, 0, 0);
}

void createSubObjects(const ObjectType& t, const ObjectInstance& o) {
  res::ResRef parent;
  // The new objects become siblings of this one, not children, since it is already being destroyed
  // when they are made.
  o.object.getParent(parent);
  const res::ResourceId id = o.object.target() ? o.object.target()->id() : 0;
  for (int32_t i = 0; i < t.componentCount; ++i) {
    const ObjectComponent& c = t.components[i];
    if (c.kind != kComponentSub || !c.resource) continue;
    Vec3 pos, ypr;
    Mat34 rot;
    componentWorldPose(t, o, c, pos, rot);
    ypr.yprFromMat34(rot);
    char text[kRLFormatSize];
    // The creation data is position, angles and this object's id, such as
    // 1.000,2.000,0.500,0.000,0.000,0.000,77.
    RLFormatN(text, int(sizeof text), "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%d", pos.x, pos.y, pos.z, ypr.x, ypr.y, ypr.z,
              int(id));
    createGameInstance(parent, c.resource, text, "sub", 0);
  }
}

void pairValueEvent(const ObjectType& t, ObjectInstance& o, const char* text) {
  float impulse = 0;
  uint32_t handle = 0;
  NodePairLink* pair =
      scanPairValue(text, &impulse, &handle) ? GameWorld::instance().pairRecords().find(handle) : nullptr;
  // A side of -1 ends the event: the text could not be read, the handle has no pair record, or
  // matchOwner finds no side.
  const int32_t side = pair ? matchOwner(o.object.target(), *pair) : -1;
  if (side < 0) return;
  const Vec3 at = contactPoint(*pair, side);
  if (t.impact.hitSound) playAt(t.impact.hitSound, o, at, soundVolume(kVolumeEffects));
  o.hitPoints -= impulse;
  float push = kPushForce;
  if (o.hitPoints <= 0) {
    GameWorld::instance().destroyObject(o.object);
    push *= 2;
  }
  PhysicsNode* body = sideNode(*pair, side);
  if (!body) return;
  // The normal is flipped for side 1 and the push is negative, so with normal (0, 0, 1) side 0
  // gets a force of (0, 0, -20) and side 1 gets (0, 0, 20). A destroying hit doubles this to 40.
  const Vec3 normal = side == 0 ? pair->normal : -pair->normal;
  if (PhysicsNode* owner = body->bodyOwner()) {
    owner->addForceAtPos(normal * push, &at);
    PhysicsNode::markTree(owner);
  }
}

void touchEvent(const ObjectType& t, ObjectInstance& o, const NodePairLink* pair) {
  if (!pair || !t.isPowerup) return;
  const res::ResRef& other = pair->owner(1);
  res::ResRef related;
  if (!other || !GameWorld::instance().getInfo(other, kInfoRelatedObject, &related)) return;
  char command[kRLFormatSize];
  RLFormatN(command, int(sizeof command), "pickup %s %d", t.powerupName, int(t.powerupValue));
  // The command lies in this stack frame, so a receiver has to read or copy it before sendEvent
  // returns.
  GameWorld::instance().sendEvent(other, &o.object, kCommandEvent, reinterpret_cast<intptr_t>(command));
  GameWorld::instance().destroyObject(o.object);
  if (GameObjectPart* part = gameObjectPart(o.object.target())) part->eventMask &= ~kEventBits;
  if (t.pickupSound) playAt(t.pickupSound, o, soundPosition(o), soundVolume(kVolumeEffects));
}

void ambientTimer(const ObjectType& t, ObjectInstance& o, int32_t index) {
  if (index >= t.ambientCount) return;
  const AmbientSound& a = t.ambient[index];
  float next = now() + a.minDelay + random01() * a.delaySpan;
  if (!isTimeOfDayBetween(a.from, a.to)) {
    // Outside its hours the sound is skipped, but a timer is still armed, 30 + random01() * 60
    // from now, so the ambient chain never breaks off here.
    next = now() + kClosedWindowDelay + random01() * kClosedWindowSpan;
  } else if (a.sound) {
    const Vec3 at = soundPosition(o);
    SfxRef::play(a.sound, &o.object, a.pitch, a.volume * soundVolume(kVolumeAmbience), 0, &at, int32_t(a.subKey),
                 a.range, nullptr, nullptr, 1.0f, 0, 0);
  }
  armAmbientTimer(t, o, next);
}

void outOfSightTimer(ObjectInstance& o) {
  res::ResourceNode* node = o.object.target();
  if (!node) return;
  // While the requested detail is above the threshold the same timer is set again, 10 from now, so
  // the test repeats until the object can go.
  if (node->reqDetail <= GfxEngine::instance().detailThreshold)
    GameWorld::instance().destroyObject(o.object);
  else
    GameRef::addTimer(o.object, now() + kOutOfSightRetry, kTimerMask, kOutOfSightTimer);
}

// Ambient timers carry 1 in the low 16 bits and the sound's index in the high ones: 0x00030001 is
// index 3. The unsigned shift keeps the index from going negative.
void timerEvent(const ObjectType& t, ObjectInstance& o, int32_t id) {
  if (id == kOutOfSightTimer)
    outOfSightTimer(o);
  else if ((id & 0xFFFF) == 1)
    ambientTimer(t, o, int32_t(uint32_t(id) >> 16));
}

}  // namespace

void ObjectType::animate(GameTypeInstance* instance, float) {
  ObjectInstance& o = self(instance);
  if (!loopSound || !isTimeOfDayBetween(loopFrom, loopTo)) return;
  const Vec3 at = soundPosition(o);
  SfxRef::play(loopSound, &o.object, loopPitch, loopVolume * soundVolume(kVolumeAmbience), SfxRef::kLoop, &at,
               int32_t(loopSubKey), loopRange, nullptr, nullptr, 1.0f, 0, 0);
}

int32_t ObjectType::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  ObjectInstance& o = self(instance);
  switch (kind) {
    case kCollisionEvent:
      // Contact strength is scaled down to hit points: 50000 * 0.0001 costs 5.
      if (const auto* pair = reinterpret_cast<const NodePairLink*>(argument))
        impactDamage(o, pair, pair->strength * kImpactScale, -1);
      break;
    case kPairValueEvent:
      pairValueEvent(*this, o, reinterpret_cast<const char*>(argument));
      break;
    case kTouchEvent:
      touchEvent(*this, o, reinterpret_cast<const NodePairLink*>(argument));
      break;
    case kTimerEvent:
      timerEvent(*this, o, int32_t(argument));
      break;
    default:  // commands are read and ignored
      break;
  }
  return 1;
}

void ObjectType::impactDamage(ObjectInstance& o, const NodePairLink* contact, float impulse, int32_t) {
  // Without maxHitPoints, contacts do no damage here. An object already at 0 takes none either, so
  // its sub objects aren't created a second time.
  const bool destroyable = maxHitPoints > 0 && o.hitPoints > 0;
  if (!contact || (!impact.scrapeSound && !destroyable)) return;
  const int32_t side = matchOwner(o.object.target(), *contact);
  if (side < 0) return;
  if (impact.scrapeSound && impulse > impact.scrapeThreshold)
    playAt(impact.scrapeSound, o, contactPoint(*contact, side), soundVolume(kVolumeEffects));
  if (!destroyable) return;
  o.hitPoints -= impulse;
  if (o.hitPoints > 0) return;
  GameWorld::instance().destroyObject(o.object);
  createSubObjects(*this, o);
  o.hitPoints = 0;
}
