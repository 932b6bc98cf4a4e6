#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"

namespace {

constexpr uint32_t kTouchMask = 32;
constexpr uint32_t kTouchEndMask = 64;

bool sameOwner(const res::ResRef& a, const res::ResourceNode* b) { return a.target() == b; }

res::ResourceId idOf(const res::ResRef& handle) { return handle.target() ? handle.target()->id() : 0; }

}  // namespace

int PhysicsWorld::reportTouch(PhysicsNode* node, PhysicsNode* other, int32_t value, const Vec3* p1, const Vec3* p2,
                              const Vec3* normal, int32_t extra) {
  if (!node) return 0;
  ++instance().profile.touchCount;
  if (!(node->flags & kNodeKeepsTouches)) {
    // Game code may not run while the space is collided: the event waits for the
    // collision to return.
    PendingTouch& t = pendingTouches_.emplace_back();
    t.sensor.set(node);
    t.other.set(other);
    t.p1 = p1 ? *p1 : Vec3{};
    t.p2 = p2 ? *p2 : Vec3{};
    t.normal = normal ? *normal : Vec3{};
    t.value = value;
    t.extra = extra;
    return 0;
  }
  PhysicsWorld& w = stepContext.world ? *stepContext.world : *this;
  const res::ResourceNode* touchedOwner = other ? other->owner.target() : nullptr;
  PhysicsNode* body = other ? other->bodyOwner() : nullptr;
  for (IntrusiveListNode* at = w.touches.first(); at; at = w.touches.next(at)) {
    auto* r = static_cast<TouchRecord*>(at);
    if (r->sensor.get() == node && r->other.get() == body && sameOwner(r->otherOwner, touchedOwner)) {
      r->time = w.time;
      return 0;
    }
  }
  auto* r = new TouchRecord;
  r->time = w.time;
  r->sensor.set(node);
  r->other.set(body);
  r->sensorOwner.setNode(node->owner.target());
  if (other) r->otherOwner.setNode(other->owner.target());
  w.touches.pushBack(r);
  ++w.touchCount;
  return 0;
}

void PhysicsWorld::deliverPendingTouches() {
  // Handlers may touch again; only the events queued so far go now.
  for (size_t n = pendingTouches_.size(); n > 0; --n) {
    PendingTouch& t = pendingTouches_.front();
    if (PhysicsNode* sensor = t.sensor.get()) {
      touchEvent.set(sensor, t.other.get(), &t.p1, &t.p2, &t.normal, t.value);
      touchEvent.surface = t.extra;
      host().sendEvent(sensor->owner, kTouchMask, &touchEvent);
      touchEvent.detach();
    }
    pendingTouches_.pop_front();
  }
}

// The next record is taken first: handlers may end the one being visited.
void PhysicsWorld::updateTouches() {
  IntrusiveListNode* at = touches.first();
  while (at) {
    IntrusiveListNode* next = touches.next(at);
    auto* r = static_cast<TouchRecord*>(at);
    if (!r->sensor.get() || !r->other.get() || time - 2 * lastStep > r->time) {
      endTouch(r);
    } else if (r->flags & TouchRecord::kNew) {
      r->flags &= ~TouchRecord::kNew;
      sendTouchEvents(*r, kTouchMask);
    }
    at = next;
  }
}

void PhysicsWorld::endTouch(TouchRecord* record) {
  if (record->sensor.get()) sendTouchEvents(*record, kTouchEndMask);
  record->unlink();
  --touchCount;
  delete record;
}

// To the sensor's owner, the touched node's owner, and the owner of its body-owning
// node when that is another object. Each delivery may destroy nodes: the record's
// links are read again before each.
void PhysicsWorld::sendTouchEvents(TouchRecord& r, uint32_t mask) {
  NodePairLink& e = instance().touchEvent;
  const Vec3 none{};
  auto send = [&](const res::ResRef& target) {
    e.set(r.sensor.get(), r.other.get(), &none, &none, &none, 0);
    host().sendEvent(target, mask, &e);
    e.detach();
  };
  send(r.sensorOwner);
  if (idOf(r.otherOwner) != 0) send(r.otherOwner);
  const PhysicsNode* body = r.other.get();
  if (body && idOf(body->owner) != 0 && idOf(body->owner) != idOf(r.otherOwner)) send(body->owner);
}
