/*
 * Turns a hit on a part into lost integrity, effects, dented meshes, bent slots and, once the
 * integrity is used up, removal from the holder. collisionDamage leads: it charges the loss, has
 * locateImpact fill a PartImpact, gives back some of the loss for a shallow hit, and passes the
 * same record on to the effects and the slots. Damage can spread downwards, since a bent slot that
 * holds a child calls collisionDamage on that child. Removal comes last, after the slots have been
 * handled.
 */
#include <algorithm>
#include <cmath>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/lattice_deformer.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "vehicles/damage_effects.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace {

// Applied before the material constant is multiplied in, so the final dent can differ from this
// limit.
constexpr float kMaxDent = 1.2f;
constexpr float kMaxRadius = 1.0f;
constexpr float kHingeBelow = 0.8f;
constexpr float kGlassStrength = 1.5f;
constexpr uint32_t kMeshGlass = 0x2, kMeshNoSplit = 0x4;
constexpr int32_t kHingedRequest = 1;

// An empty object never matches; without that test a part with no vehicle would claim a body with
// no owner.
bool ownedBy(const PhysicsNode* node, const res::ResourceNode* object) {
  return node && object && node->owner.target() == object;
}

// The part's side of the contact (its own body first, then its vehicle's), -1 for none.
int32_t sideOf(const PartInstance& p, const NodePairLink& contact) {
  // nodeA is side 0 and nodeB side 1. If one owner holds both bodies, side 0 wins.
  for (const res::ResourceNode* owner : {p.object.target(), p.vehicle.target()}) {
    if (ownedBy(contact.nodeA.get(), owner)) return 0;
    if (ownedBy(contact.nodeB.get(), owner)) return 1;
  }
  return -1;
}

// Below 0 inside the shape's damage box grown by the radius, by how far.
float damageDepth(const ShapeRecord& shape, const Vec3& p, float radius) {
  // The axis with the largest overshoot decides. With half extents of 0.2, a radius of 0.1 and a
  // point 0.25 from the centre along x, the result is 0.05 - 0.1 = -0.05, so the point counts as
  // inside.
  const Vec3 d = p - shape.centre;
  return std::max({std::fabs(d.x) - shape.halfExtents.x, std::fabs(d.y) - shape.halfExtents.y,
                   std::fabs(d.z) - shape.halfExtents.z}) - radius;
}

}  // namespace

// Answers 0 when nothing was charged and 1 otherwise. Without a contact the whole loss is taken,
// with no effects and no slot damage. A negative index asks for effects, and a negative side has
// the side looked up from the contact.
int32_t part::collisionDamage(GameTypeInstance* instance, NodePairLink* contact, float s, int32_t index,
                              int32_t side) {
  auto& p = *static_cast<PartInstance*>(instance);
  const VehicleSettings& settings = vehicleSettings();
  // damageFactor divides below, so zero and negative values must leave here.
  if (damageFactor <= 0 || settings.externalDamage <= 0 || (p.flags & kPartDamageFrozen)) return 0;
  const float before = p.integrity;
  // A larger damageFactor makes a tougher part: externalDamage 1, factor 2 and strength 0.5 cost
  // 0.25.
  const float loss = settings.externalDamage / damageFactor * s;
  p.integrity -= loss;
  PartImpact hit;
  hit.strength = s;
  hit.index = index;
  hit.side = side;
  if (contact && !locateImpact(p, *contact, hit)) {
    // The saved value is restored instead of adding the loss back, which avoids a rounding drift.
    p.integrity = before;
    return 0;
  }
  // locateImpact rejects positive depths, so the root is taken of a value of at least 0. A depth
  // of -0.04 with radius 0.4 gives 0.2 / 0.4 = 0.5, and half the loss is returned.
  if (hit.hasDepth) {
    // A radius of 0 leaves the whole loss: no share of a sphere of nothing.
    const float share = hit.radius > 0 ? std::min(std::sqrt(-hit.depth) / hit.radius, 1.0f) : 1.0f;
    p.integrity += (1 - share) * loss;
  }
  if (contact && index < 0) showImpact(p, *contact, hit);
  // A part already used up still shows the hit, but its slots are not bent and it is not removed a
  // second time. The reset undoes the loss charged above.
  if (before <= 0) {
    p.integrity = 0;
    return 1;
  }
  if (contact && hit.dent > kDentThreshold && hit.radius > kRadiusThreshold) damageSlots(p, contact, hit);
  if (p.integrity <= 0) loseIntegrity(p);
  return 1;
}

// Returns false when the contact is not on this part or lies beyond the damage radius, which makes
// the caller cancel the loss. Without a body or a shape it returns true with hasDepth left unset,
// so the loss is not scaled.
bool part::locateImpact(PartInstance& p, const NodePairLink& contact, PartImpact& hit) {
  // A side given by the caller is kept: damageSlots passes the parent's, so a child is measured at
  // the same contact point.
  if (hit.side < 0) hit.side = sideOf(p, contact);
  if (hit.side < 0) return false;
  const VehicleSettings& settings = vehicleSettings();
  hit.world = contactSidePoint(contact, hit.side);
  // The lattice pushes against its direction: the normal out of the part.
  const Vec3 normal = contact.normal * (hit.side == 0 ? 1.0f : -1.0f);
  hit.normal = normal;
  hit.body = physicsNodeOf(p.bodyInstance);
  if (!hit.body) return true;
  hit.dent = std::min(deformation * settings.deformationD * hit.strength, kMaxDent) * material.constant;
  // The 0.05 gives even a weak hit some reach. With both factors 1, strength 0.5 gives 0.35, and
  // the cap is reached at about 1.58.
  hit.radius = std::min((0.6f * hit.strength + 0.05f) * deformation * settings.deformationR, kMaxRadius);
  // The point and dent vector are in the body's frame, while hit.world and hit.normal stay in
  // world space for slots that sit on other bodies.
  hit.point = pointInFrame(*hit.body, hit.world);
  hit.dentVector = directionInFrame(*hit.body, normal) * hit.dent;
  const ShapeRecord* shape = hit.body->type.type ? hit.body->type.type->shape() : nullptr;
  if (!shape) return true;
  hit.depth = damageDepth(*shape, hit.point, hit.radius);
  if (hit.depth > 0) return false;
  hit.hasDepth = true;
  return true;
}

void part::showImpact(PartInstance& p, const NodePairLink& contact, const PartImpact& hit) {
  DamageEffects& effects = DamageEffects::current();
  const EffectLevels& levels = effectLevels();
  const Vec3 velocity = contactMeanVelocity(contact, hit.world);
  // With damageFactor 1 the sound reaches full level at strength 0.04, because 25 x 0.04 = 1.
  if (material.firstSound)
    effects.sound(material.firstSound, hit.world, velocity,
                  std::min(25 * hit.strength / damageFactor, 1.0f) * levels.volume, 0);
  // Truncated, so at level 1 a strength of 0.005 gives 0.5, which becomes 0 and emits nothing.
  const auto count = int32_t(levels.collisionParticles * hit.strength * 100);
  res::ResourceNode* node = p.object.target();
  if (count > 0 && node && node->parent() && p.renderCount > 0) {
    // Two emissions, one per particle type of the effect.
    for (int kind = 0; kind < 2; ++kind)
      effects.particles("pscoll", p.renderInstances[0], hit.world, velocity, hit.radius, count);
  }
  if (hit.body && hit.dent > kDentThreshold && hit.radius > kRadiusThreshold)
    deformMeshes(p, hit.point, hit.dentVector, hit.radius, *hit.body);
}

// The point and direction arrive in the frame of body, go to world space once, and are then
// brought into the frame of each render instance. An instance without a physics node uses the
// body-frame values as they are.
void part::deformMeshes(PartInstance& p, const Vec3& point, const Vec3& direction, float radius, PhysicsNode& body) {
  GameWorld& world = GameWorld::instance();
  const Vec3 worldAt = body.localToWorld(&point);
  const Vec3 worldDirection = body.worldFrame().rotation.rotate(direction);
  for (int32_t i = 0; i < meshEntryCount; ++i) {
    const MeshUseEntry& entry = meshes[i];
    for (int32_t r = 0; r < p.renderCount; ++r) {
      if (p.renderBodyIndex[r] != entry.bodyIndex || !p.renderInstances[r]) continue;
      const PhysicsNode* shown = physicsNodeOf(p.renderInstances[r]);
      const Vec3 at = shown ? pointInFrame(*shown, worldAt) : point;
      const Vec3 along = shown ? directionInFrame(*shown, worldDirection) : direction;
      // Glass is not bent: one affected vertex within 1.5 times the radius breaks it.
      if (entry.mask & kMeshGlass) {
        if (LatticeDeformer::countAffected(p.renderInstances[r], at, radius * kGlassStrength, along, kLatticeShift) <= 0)
          continue;
        DamageEffects::current().particles("psglass", p.renderInstances[r], worldAt, {}, radius, 1);
        if (material.secondSound) DamageEffects::current().sound(material.secondSound, worldAt, {}, 1, 0);
        GameRef::destroy(p.renderInstances[r]);
        // The emptied entry stays in the array, so indices still match renderBodyIndex and the
        // null test above skips it on later hits.
        p.renderInstances[r].release();
        continue;
      }
      // Takes the index of the mesh entry, not of the render instance.
      ownMesh(p, i);
      world.queueDeformation(p.renderInstances[r], at, radius, along, kLatticeShift, (entry.mask & kMeshNoSplit) ? 0 : 1);
    }
  }
}

// Definitions and instance slots are walked in step: the nth definition in the list describes
// p.slots[n].
void part::damageSlots(PartInstance& p, NodePairLink* contact, const PartImpact& hit) {
  int32_t n = 0;
  for (IntrusiveListNode* at = slots.first(); at && n < p.slotCount; at = slots.next(at), ++n) {
    const auto* def = static_cast<const SlotDef*>(at);
    PartSlot& slot = p.slots[n];
    // Tried before the deformation test, so a slot that cannot bend can still hinge; one that has
    // just hinged is not bent by this hit.
    if (hingeOnDamage(p, slot, def->id)) continue;
    if (def->deformation <= 0) continue;
    const PhysicsNode* body = physicsNodeOf(slot.body);
    if (!body) continue;
    // A slot bent earlier starts from its bent pose, so dents add up. The copies are written back
    // only if the deformer reports an effect.
    Vec3 position = (slot.flags & kSlotDeformed) ? slot.position : def->position;
    Mat34 rotation = (slot.flags & kSlotDeformed) ? slot.rotation : def->rotation;
    const Vec3 impact = pointInFrame(*body, hit.world);
    const Vec3 along = directionInFrame(*body, hit.normal * hit.dent);
    if (LatticeDeformer::deformPoint(position, &rotation, impact, hit.radius, along * def->deformation,
                                     kLatticeShift) <= 0)
      continue;
    slot.position = position;
    slot.rotation = rotation;
    slot.flags |= kSlotDeformed;
    if (!slot.other) continue;
    if (slot.flags & kSlotHoldsChild) {
      res::ResourceNode* node = slot.other.target();
      auto* child = instanceOf<PartInstance>(node);
      GameType* type = child ? lockedGameType(*gameObjectPart(node), 0) : nullptr;
      if (auto* childType = dynamic_cast<part*>(type)) {
        // Index -1 gives the child its own effects, and its slots may pass the hit further down.
        // It is then reposed to follow the bent slot.
        childType->collisionDamage(child, contact, hit.strength, -1, hit.side);
        childType->repose(*child);
        childType->reposeChildren(*child);
      }
    } else if (slot.flags & kSlotOnParent) {
      repose(p);
    }
  }
}

// Gives a rigid mount a joint when integrity is strictly between 0 and 0.8, neither end has a
// joint yet and the parent's slot definition has a flap. At 0 the part is left to fall off
// instead.
bool part::hingeOnDamage(PartInstance& p, PartSlot& own, int32_t ownId) {
  if (!(own.flags & kSlotOnParent) || !(p.integrity > 0 && p.integrity < kHingeBelow) || own.joint) return false;
  res::ResourceNode* node = own.other.target();
  auto* parent = instanceOf<PartInstance>(node);
  auto* parentType = parent ? dynamic_cast<part*>(lockedGameType(*gameObjectPart(node), 0)) : nullptr;
  if (!parentType) return false;
  const SlotDef* theirDef = parentType->findSlotDef(own.otherSlotId);
  PartSlot* theirs = parentType->findSlot(*parent, own.otherSlotId);
  if (!theirDef || !theirDef->flap || !theirs || theirs->joint) return false;
  rejoinMount(p, own, ownId, *theirs, kHingedRequest);
  return true;
}

// A part that is not installed, or whose body has no positive inverse mass, stays where it is with
// integrity 0.
void part::loseIntegrity(PartInstance& p) {
  p.integrity = 0;
  if (p.installState != kPartInstalled) return;
  const PhysicsNode* body = physicsNodeOf(p.bodyInstance);
  const PhysicsType* type = body ? body->type.type : nullptr;
  if (!type || !(type->inverseMass > 0)) return;
  p.pendingParent.release();
  part_remove(p);
  // Set again so the part ends at 0 whatever the removal did to the field.
  p.integrity = 0;
}
