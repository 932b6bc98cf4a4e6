/*
 * Stateless helpers for wear and relaxation arithmetic, ownership tests and contact geometry. The
 * ownership tests compare resource ids, either of the nodes given or, through matchBodyOwner, of
 * the nodes that own their bodies. Contact points go to world axes through the node's stored
 * position and rotation, while pointInFrame and directionInFrame go back through worldFrame.
 */
#include "vehicles/vehicle_shared.h"

#include <algorithm>
#include <cmath>

#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "platform/messages.h"
#include "vehicles/vehicle_instances.h"

float signOf(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }

int32_t accumulateWear(WearValue& value, float amount) {
  // The negated test also turns away a NaN amount, which would otherwise spoil the wear for good.
  if (!(amount > 0)) return 0;
  value.wear += value.rate * amount;
  if (value.wear < 0) RLFatal("Invalid wear!");
  if (value.wear < 1) return 1;
  value.wear = 1;
  return 2;
}

float relaxToward(float x, float rest, float k, float dt) {
  const float d = x - rest;
  // With x 3, rest 1, k 0.5 and dt 0.1, d is 2 and the factor 0.1, giving 2.8.
  return x - std::min(1.0f, std::fabs(d) * k * dt) * d;
}

namespace {

bool ownedById(const PhysicsNode* node, const res::ResourceNode* object) {
  return node && object && node->owner.target() && node->owner.target()->id() == object->id();
}

}  // namespace

int32_t matchOwner(const PartInstance& car, const PhysicsNode* a, const PhysicsNode* b) {
  const res::ResourceNode* own = car.object.target();
  // b is tested first, so the answer is 1 when both nodes match.
  if (ownedById(b, own)) return 1;
  return ownedById(a, own) ? 0 : -1;
}

int32_t matchBodyOwner(const PartInstance& car, PhysicsNode* a, PhysicsNode* b) {
  return matchOwner(car, a ? a->bodyOwner() : nullptr, b ? b->bodyOwner() : nullptr);
}

Vec3 pointInFrame(const PhysicsNode& node, const Vec3& world) {
  const WorldFrame frame = node.worldFrame();
  return frame.rotation.rotateTransposed(world - frame.position);
}

Vec3 directionInFrame(const PhysicsNode& node, const Vec3& world) {
  return node.worldFrame().rotation.rotateTransposed(world);
}

Vec3 contactPointInWorld(const PhysicsNode* node, const Vec3& local) {
  return node ? node->position + node->rotation.rotate(local) : local;
}

Vec3 contactSidePoint(const NodePairLink& contact, int32_t side) {
  const PhysicsNode* node = side == 0 ? contact.nodeA.get() : contact.nodeB.get();
  return contactPointInWorld(node, side == 0 ? contact.pointA : contact.pointB);
}

Vec3 contactMeanVelocity(const NodePairLink& contact, const Vec3& world) {
  Vec3 sum{};
  for (const PhysicsNode* node : {contact.nodeA.get(), contact.nodeB.get()}) {
    if (!node) continue;
    const Vec3 local = pointInFrame(*node, world);
    sum = sum + node->getPointVelocity(&local);
  }
  // The sum is halved even when one node is missing.
  return sum * 0.5f;
}
