/*
 * Turns one reported contact into damage on a car. collisionDamage finds which side of the pair
 * the car is on and fills a CarImpact, dentBody sizes the dent and hands it to the meshes, wheels,
 * slots, cockpit points and lamps, and loseIntegrity then takes the impulse off the car's
 * integrity. The CarImpact carries the hit in world space and in the main body's frame, so its
 * depth, radius and vectors have to be set before a step that moves points. A hit too light to
 * dent still costs integrity.
 */
#include <algorithm>
#include <cmath>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/lattice_deformer.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "vehicles/car_hooks.h"
#include "vehicles/car_particles.h"
#include "vehicles/car_type.h"
#include "vehicles/damage_effects.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/vehicle_settings.h"

namespace {

// The cap applies before the material's constant, so a constant of 0.5 leaves at most 0.8.
constexpr float kMaxDentDepth = 1.6f;
constexpr float kMaxDentRadius = 1.0f;
constexpr float kLampBreak = 0.02f;
constexpr float kSmokeBelow = 0.5f;
constexpr float kSmokeRate = 20;
constexpr int32_t kEngineSlotId = 402;
// The scale is 1 / (1 - 0.4): wheel damage from 0.4 to 1 maps to 0 to 1, and less than 0.4 adds
// nothing to the bearing.
constexpr float kBearingKnee = 0.4f, kBearingScale = 1.6666666f;

// The car's side of the contact and whether the hit came through another object's
// chain; -1 when the car is on neither side.
int32_t carSide(const CarInstance& c, const NodePairLink& contact, bool& indirect) {
  PhysicsNode* a = contact.nodeA.get();
  PhysicsNode* b = contact.nodeB.get();
  // The direct owner match is tried first; only a match through the body owner counts as indirect,
  // which later leaves out the sound and particles.
  int32_t side = matchOwner(c, a, b);
  indirect = false;
  if (side >= 0) return side;
  side = matchBodyOwner(c, a, b);
  indirect = side >= 0;
  return side;
}

// A point of the main body frame moved by the dent; the lattice amount.
float dentPoint(Vec3& point, Mat34* frame, const CarImpact& hit, float strength) {
  return LatticeDeformer::deformPoint(point, frame, hit.point, hit.radius, hit.dentVector * strength, kLatticeShift);
}

}  // namespace

int32_t car::collisionDamage(GameTypeInstance* instance, NodePairLink* contact, float strength, int32_t selector,
                             int32_t side) {
  auto& c = *static_cast<CarInstance*>(instance);
  const VehicleSettings& settings = vehicleSettings();
  // A damageFactor of 0 or less stops here, which also keeps it out of the divisions in showHit
  // and loseIntegrity.
  if (!contact || settings.externalDamage <= 0 || damageFactor <= 0 || (c.status & kStatusNoImpactDamage)) return 0;
  bool indirect = false;
  if (side < 0) side = carSide(c, *contact, indirect);
  if (side < 0) return 0;
  CarImpact hit;
  hit.strength = strength;
  hit.impulse = c.damageMultiplier * strength;
  hit.side = side;
  hit.world = contactSidePoint(*contact, side);
  PhysicsNode* node = side == 0 ? contact->nodeA.get() : contact->nodeB.get();
  // Only a node the car's own object owns leads to a dent; a hit taken through another object's
  // node still costs the car integrity.
  if (node && node->owner.target() == c.object.target()) dentBody(c, *contact, hit, selector, indirect);
  loseIntegrity(c, hit.impulse);
  return 1;
}

void car::dentBody(CarInstance& c, NodePairLink& contact, CarImpact& hit, int32_t selector, bool indirect) {
  const VehicleSettings& settings = vehicleSettings();
  PhysicsNode* body = physicsNodeOf(c.bodyInstance);
  if (selector != -1 || !body) return;
  const float I = hit.impulse;
  hit.depth = std::min(kMaxDentDepth, settings.deformationD * I * deformation) * material.constant;
  // With both factors at 1, an impulse of 1 gives a radius of 0.65, and an impulse of 2 gives
  // 1.25, cut to 1.
  hit.radius = std::min(kMaxDentRadius, (0.6f * I + 0.05f) * settings.deformationR * deformation);
  hit.body = body;
  hit.point = pointInFrame(*body, hit.world);
  // The lattice pushes against its direction: the normal out of the car, whichever
  // side of the pair the car is.
  hit.worldDent = contact.normal * (hit.side == 0 ? hit.depth : -hit.depth);
  hit.dentVector = directionInFrame(*body, hit.worldDent);
  if (!indirect) showHit(c, contact, hit);
  if (hit.depth <= kDentThreshold || hit.radius <= kRadiusThreshold) return;
  deformMeshes(c, hit.point, hit.dentVector, hit.radius, *body);
  displaceWheels(c, hit);
  dentSlots(c, contact, hit);
  moveCockpit(c, hit);
  breakLamps(c, hit);
}

void car::showHit(CarInstance& c, const NodePairLink& contact, const CarImpact& hit) {
  DamageEffects& effects = DamageEffects::current();
  const EffectLevels& levels = effectLevels();
  const Vec3 velocity = contactMeanVelocity(contact, hit.world);
  if (material.secondSound)
    effects.sound(material.secondSound, hit.world, velocity, levels.volume, hit.impulse / damageFactor);
  const auto count = int32_t(levels.collisionParticles * hit.impulse * 100);
  res::ResourceNode* node = c.object.target();
  if (count <= 0 || !node || !node->parent() || c.renderCount <= 0) return;
  for (int kind = 0; kind < 2; ++kind)
    effects.particles("pscoll", c.renderInstances[0], hit.world, velocity, hit.radius, count);
}

void car::displaceWheels(CarInstance& c, const CarImpact& hit) {
  const VehicleSettings& settings = vehicleSettings();
  const PhysicsNode* carRoot = physicsNodeOf(c.carRoot);
  const PhysicsNode* root = c.rootNode.get();
  for (int32_t i = 0; i < c.wheelCount && i < wheelCount; ++i) {
    WheelState& w = c.wheels[i];
    float S = dentPoint(w.mount, &w.orientation, hit, w.deformation);
    if (S <= 0) continue;
    S *= settings.externalDamage * w.deformation;
    Mat34 turn, turned;
    // The bend follows the steering held at the moment of the hit: 0.6 * 0.5 * 1 * 0.5 turns the
    // wheel by 0.15, and a wheel held straight gets no turn.
    turn.fromYpr({c.params->maxSteer * c.steering * w.steerFactor * S, 0, 0});
    turned.mul(w.orientation, turn);
    w.orientation = turned;
    w.linkOrientation = turned;
    w.flags |= kWheelDisplaced;
    if (w.suspension && carRoot && root) {
      const Vec3 mount = mountOnCarRoot(*carRoot, *root, w.mount);
      w.suspension->setMount(&mount, &w.linkOrientation);
    }
    float& v = w.damage[1];
    // Closes a share S of the gap to 1, so two hits of S 0.5 give 0.5 and then 0.75.
    v += (1 - v) * S;
    const float knee = std::max(0.0f, (v - kBearingKnee) * kBearingScale);
    // Built from the type's bearing each time, so hits do not stack on an earlier result; damage
    // of 0.7 gives a knee of 0.5 and adds 0.25 of the setting.
    w.bearing = wheels[i].bearing + knee * knee * settings.wheelDeformationFriction;
    w.steerFactor *= (1 - S) * 0.9f;
    w.damage[0] += (0.1f - w.damage[0]) * S * 0.5f;
  }
  c.status |= kStatusSuspensionMoved;
}

void car::dentSlots(CarInstance& c, NodePairLink& contact, const CarImpact& hit) {
  const PhysicsNode* main = hit.body;
  int32_t n = 0;
  // The n-th definition belongs to c.slots[n], so both are walked in step.
  for (IntrusiveListNode* at = slots.first(); at && n < c.slotCount; at = slots.next(at), ++n) {
    const auto* def = static_cast<const SlotDef*>(at);
    PartSlot& slot = c.slots[n];
    const PhysicsNode* body = physicsNodeOf(slot.body);
    bool moved = false;
    if (body) {
      // An already dented slot starts from its stored pose, so dents add up.
      Vec3 position = (slot.flags & kSlotDeformed) ? slot.position : def->position;
      Mat34 rotation = (slot.flags & kSlotDeformed) ? slot.rotation : def->rotation;
      const Vec3 impact = pointInFrame(*body, hit.world);
      const Vec3 along = directionInFrame(*body, hit.worldDent) * def->deformation;
      moved = LatticeDeformer::deformPoint(position, &rotation, impact, hit.radius, along, kLatticeShift) > 0;
      if (moved && !(slot.flags & kSlotOnParent)) {
        slot.flags |= kSlotDeformed;
        slot.position = position;
        slot.rotation = rotation;
      }
    }
    if (!(slot.flags & kSlotHoldsChild) || !slot.other) continue;
    res::ResourceNode* node = slot.other.target();
    auto* child = instanceOf<PartInstance>(node);
    auto* type = child ? dynamic_cast<part*>(lockedGameType(*gameObjectPart(node), 0)) : nullptr;
    if (!type) continue;
    // The part gets the raw strength, not the impulse scaled by this car's multiplier, and
    // selector -1 only when its slot sits on the main body.
    type->collisionDamage(child, &contact, hit.strength, body == main ? -1 : 1, hit.side);
    if (moved && !slot.joint) {
      type->repose(*child);
      type->reposeChildren(*child);
    }
  }
}

void car::moveCockpit(CarInstance& c, const CarImpact& hit) {
  if (!c.ownParams) return;
  CarParams& p = *c.ownParams;
  bool figureMoved = false;
  // The |= evaluates dentPoint for each point; a short-circuiting || would leave the later ones
  // unmoved.
  for (CockpitPoint* point : {&p.seat, &p.shifter, &p.pedals[0], &p.pedals[1]})
    figureMoved |= dentPoint(point->position, nullptr, hit, 1) > 0;
  for (int32_t i = 0; i < p.cameraCount; ++i) dentPoint(p.cameras[i].position, nullptr, hit, 1);
  if (figureMoved && driverSeat >= 0 && driverSeat < seatCount) car_hooks::seatFigureSetup(*this, c, driverSeat);
}

void car::breakLamps(CarInstance& c, const CarImpact& hit) {
  for (IntrusiveListNode* at = c.lights.first(); at; at = c.lights.next(at)) {
    auto* lamp = static_cast<CarLight*>(at);
    Vec3 point = lamp->position;
    // Tested on a copy, so the lamp's stored position stays. An amount of 0.05 at depth 1.6 gives
    // 0.08 and breaks the lamp; at depth 0.3 it gives 0.015 and does not.
    if (dentPoint(point, nullptr, hit, 1) * hit.depth <= kLampBreak) continue;
    lamp->flags |= kLightBroken;
    if (res::ResourceNode* node = lamp->handle.target()) node->orFlags(res::RIF_INVISIBLE);
  }
}

void car::loseIntegrity(CarInstance& c, float impulse) {
  // A car already at 0 takes no more loss, so wreck runs once per fall to 0.
  if (!(c.integrity > 0)) return;
  const float loss = vehicleSettings().externalDamage / damageFactor * impulse;
  c.integrity -= loss;
  // Adds the whole loss, also what goes beyond 0: a loss of 1.8 on a whole car leaves integrity 0
  // and adds 1.8.
  c.damageTotal += loss;
  if (c.integrity <= 0) {
    c.integrity = 0;
    wreck(c);
  }
  if (c.integrity > kSmokeBelow) return;
  PartSlot* slot = findSlot(c, kEngineSlotId);
  const SlotDef* def = slot ? findSlotDef(kEngineSlotId) : nullptr;
  if (!def) return;
  const Vec3 point = (slot->flags & kSlotDeformed) ? slot->position : def->position;
  car_particles::engineSmoke(c, point, (1 - c.integrity) * kSmokeRate);
}

void car::wreck(CarInstance& c) {
  car_hooks::wreckSound(*this, c);
  PhysicsNode* root = c.rootNode.get();
  const PhysicsType* type = root ? root->type.type : nullptr;
  // A body without mass takes no push.
  if (!type || !(type->inverseMass > 0)) return;
  // The push equals the mass in size, 1 / inverseMass, so 0.001 gives 1000 upward.
  root->topBodyOwner()->addForce({0, 1 / type->inverseMass, 0}, nullptr);
  PhysicsNode::markTree(root);
}
