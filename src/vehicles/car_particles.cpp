/*
 * Creates, places and retires the visual effects of a car: exhaust, backfire and nitro flames,
 * wheel dust, skid marks, water spray, scrape sparks and engine smoke. The step functions decide
 * from the car's state which effects should exist, then make, pause or release them. The callbacks
 * given to those effects do the placing and set the emission. Both sides meet in the car's effects
 * record, and a callback finds its way back through an EffectUser holding the car's object and a
 * wheel or scrape index, which it checks anew on each call. bindSharedParticles has to fill the
 * shared type handles before effects can be made from them.
 */
#include "vehicles/car_particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/ground_materials.h"
#include "game/particle_systems.h"
#include "game/render_ref.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "vehicles/car_animation.h"
#include "vehicles/car_effects.h"
#include "vehicles/car_lod.h"
#include "vehicles/car_type.h"
#include "vehicles/tyre_contact.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/wheel_physics.h"

namespace car_particles {

namespace {
constexpr const char* kPack = "particles.rpk";
constexpr int32_t kExhaustSlots[2] = {403, 404};
constexpr uint32_t kSlotOwnPosition = 0x20, kSlotNoEmitter = 0x10;
// 60 / 2π: an engine speed of 250 rad/s is about 2387 rpm.
constexpr float kRadPerSecToRpm = 9.549296f;
constexpr int32_t kBackfireTypes[kFlamePairs] = {101, 103, 104, 105};
constexpr int32_t kNitroTypes[kFlamePairs] = {107, 109, 110, 111};
constexpr const char* kFlameNames[2][2] = {{"backfire_n1", "backfire_n2"}, {"nitroflm_n1", "nitroflm_n2"}};
// Radians per second, about five turns; a step of 0.05 s turns a flame by a quarter turn.
constexpr float kRollRate = 31.42f;

void bind(res::ResRef& handle, uint32_t localId) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // A handle that already has a target is kept, and without an engine nothing happens, so binding
  // can be repeated later to fill what is still empty.
  if (!handle.target() && engine) handle.setTyped(engine->findByName(kPack, localId), res::RESTYPE_RENDER_OBJECT);
}

CarInstance* carOf(const res::ResRef& object) { return instanceOf<CarInstance>(object.target()); }

struct WheelUser {
  CarInstance* car = nullptr;
  WheelState* wheel = nullptr;
  WheelPhysics* link = nullptr;
  WheelEffects* effects = nullptr;
};
// Resolves an effect's user to its wheel. On failure all four pointers are null, so callers need
// to test only the car. The index -1 used by effects without a wheel fails here too.
WheelUser wheelOf(const EffectUser& user) {
  CarInstance* c = carOf(user.object);
  if (!c || user.index < 0 || user.index >= c->wheelCount || user.index >= kMaxWheels) return {};
  WheelState& w = c->wheels[user.index];
  if (!w.suspension || !w.suspension->probeNode() || !c->rootNode.get()) return {};
  return {c, &w, w.suspension.get(), &c->effects.wheels[user.index]};
}

// A point of a slot on the car: the record's own with flag bit 5, else the
// definition's; false when the car has no such slot or its record has flag bit 4.
bool slotPoint(car& type, CarInstance& c, int32_t slotId, Vec3& out, bool allowBlocked = false) {
  PartSlot* slot = type.findSlot(c, slotId);
  if (!slot || (!allowBlocked && (slot->flags & kSlotNoEmitter))) return false;
  const SlotDef* def = type.findSlotDef(slotId);
  // A slot without its own position and without a definition still counts as present and yields
  // the car's origin.
  out = (slot->flags & kSlotOwnPosition) ? slot->position : def ? def->position : Vec3{};
  return true;
}

// Moves a shape of the kinds the callbacks place; other kinds are left alone.
void moveShape(SourceShape& shape, const Vec3& centre, float inner, float outer) {
  // A point keeps the range it has and ignores both radii; only a shell takes them.
  if (shape.kind == kShapePoint) shape.setPoint(centre, shape.range);
  else if (shape.kind == kShapeShell) shape.setShell(centre, inner, outer);
}

SourceAction& addEmitter(ParticleSystem& system, const char* name, const Vec3& position, const Vec3& velocity) {
  SourceShape from, speed;
  from.setPoint(position, 0);
  speed.setPoint(velocity, 0);
  auto emitter = std::make_unique<SourceAction>(name, from, speed);
  std::strncpy(emitter->bone, "bone00", sizeof emitter->bone - 1);
  // The reference is taken before the move. It stays valid because the system then owns the same
  // heap object, and ends when the emitter is removed.
  SourceAction& made = *emitter;
  system.actions.add(std::move(emitter));
  return made;
}

// The car's world-tree root, into the handle.
const res::ResRef& worldRootOf(const CarInstance& c, res::ResRef& root) {
  c.object.getWTRoot(root);
  return root;
}

void placeOnBody(const res::ResRef& handle, const CarInstance& c, const Vec3& position) {
  const Vec3 none{};
  // Hangs the effect on the body instance, so positions given to its emitters are in the body's
  // frame and follow the car without further updates.
  RenderRef::setRootMatrix(handle, &c.bodyInstance, &position, &none);
}

// Who a callback of the car's effect works for: the car and its record `index`.
EffectUser userOf(const CarInstance& c, int32_t index) { return EffectUser(c.object.target(), index); }

// An effect of the car on its world-tree root; true when one was made.
bool makeEffect(res::ResRef& handle, const CarInstance& c, const res::ResRef& type, ParticleCallback callback,
                int32_t index, const char* name, float rate) {
  res::ResRef root;
  return RenderRef::createEffect(handle, worldRootOf(c, root), type, callback, userOf(c, index), name, rate);
}

// An exhaust-tip effect, placed on the car's body.
ParticleSystem* makeTipEffect(res::ResRef& handle, CarInstance& c, const res::ResRef& type, const char* name) {
  // Tip effects have no callback and no record, hence the null and -1. Null is returned when the
  // effect could not be made, and callers then add no emitters.
  if (!makeEffect(handle, c, type, nullptr, -1, name, 1.0f)) return nullptr;
  placeOnBody(handle, c, {});
  return particleSystemOf(handle);
}

constexpr Vec3 kExhaustVelocity{0, 0, 3};

void makeExhaust(car& type, CarInstance& c) {
  ParticleSystem* system = makeTipEffect(c.effects.exhaust, c, sharedParticles().exhaust, "psexhaust");
  if (!system) return;
  // An emitter of that name already in the system goes first, so that emission comes only from the
  // car's own exhaust slots.
  system->actions.remove("s0");
  const char* names[2] = {"s0", "s1"};
  for (int k = 0; k < 2; ++k) {
    Vec3 at;
    if (slotPoint(type, c, kExhaustSlots[k], at)) addEmitter(*system, names[k], at, kExhaustVelocity);
  }
  system->resume();
}

void withFlames(SourceAction& emitter, const CarInstance& c) {
  emitter.callback = flameEmitCallback;
  emitter.user.setNode(c.object.target());
}

// Makes the backfire effect with an emitter for each usable tip. Only one emitter gets the flame
// callback, since one call of it already switches the flames of both tips.
void makeBackfire(car& type, CarInstance& c) {
  ParticleSystem* system = makeTipEffect(c.effects.backfire, c, sharedParticles().backfire, "psbackfire");
  if (!system) return;
  system->actions.remove("s0");
  Vec3 at;
  const bool first = slotPoint(type, c, kExhaustSlots[0], at);
  if (first) withFlames(addEmitter(*system, "s0", at, kExhaustVelocity), c);
  // With no usable first tip, the second stands in for it: it is accepted even when its record has
  // flag bit 4, takes the name "s0" and carries the flame callback.
  if (slotPoint(type, c, kExhaustSlots[1], at, !first)) {
    SourceAction& emitter = addEmitter(*system, first ? "s1" : "s0", at, kExhaustVelocity);
    if (!first) withFlames(emitter, c);
  }
}

// Nitro flames need the control pressed beyond a tenth, something left in the bottle, a car with
// nitro power and revs above its minimum. The absolute value lets a negative engine speed count
// alike.
bool nitroFlame(const CarInstance& c) {
  const CarParams& p = *c.params;
  return c.nitroControl > 0.1f && c.nitroLevel > 0 && p.nitroPower > 0 &&
         std::fabs(c.engineSpeed) * kRadPerSecToRpm > p.nitroMinRpm;
}

void setVisible(const res::ResRef& handle, bool shown) {
  res::ResourceNode* node = handle.target();
  if (!node) return;
  if (shown) node->clearFlags(res::RIF_INVISIBLE);
  else node->setFlags(res::RIF_INVISIBLE);
}

// The flame render instance's "bone00" turned about its own roll axis.
void roll(const res::ResRef& handle, float angle) {
  const int32_t bone = RenderRef::findBoneId(handle, "bone00");
  float m[16];
  res::ResRef followed;
  // The node the bone follows is fetched along with the matrix and handed back below, so that
  // setting the matrix does not cut that tie.
  if (!bone || !RenderRef::getBoneMatrix(handle, bone, &followed, m)) return;
  const float c = std::cos(angle), s = std::sin(angle);
  // Rotates the first two rows of the matrix into each other and leaves the third, the roll axis,
  // and the translation alone. At a quarter turn the first row becomes the old second and the
  // second the negated old first.
  for (int k = 0; k < 3; ++k) {
    const float x = m[k], y = m[4 + k];
    m[k] = c * x + s * y;
    m[4 + k] = c * y - s * x;
  }
  RenderRef::setBoneMatrixFull(handle, bone, followed.target() ? &followed : nullptr, m);
}

// Runs the flame that flameEmitCallback has shown. A shape of -1 means none is showing; the range
// test also guards the array index.
void flameStep(CarInstance& c, float dt) {
  CarParams& p = *c.params;
  if (p.flameShape < 0 || p.flameShape >= kFlamePairs) return;
  auto& pairs = c.effects.flames;
  if (PhysicsWorld::instance().time > p.flameEnd) {
    // Both sets are hidden, because the record keeps only the shape and not which set was shown.
    // Every other shape is already hidden by the callback.
    for (auto& set : pairs)
      for (const res::ResRef& flame : set[p.flameShape]) setVisible(flame, false);
    p.flameShape = -1;
    return;
  }
  for (const res::ResRef& flame : pairs[kBackfireFlames][p.flameShape]) roll(flame, dt * kRollRate);
}

void makeFlames(car& type, CarInstance& c) {
  // Set before anything can fail, so a car whose flames cannot be made does not try again at each
  // emission.
  c.effects.flamesMade = true;
  res::ResRef root;
  worldRootOf(c, root);
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (!engine) return;
  for (int tip = 0; tip < 2; ++tip) {
    Vec3 at;
    // Flames are made even for a slot whose record has flag bit 4, since the second tip may have
    // to stand in for the first.
    if (!slotPoint(type, c, kExhaustSlots[tip], at, true)) continue;
    for (int set = 0; set < 2; ++set) {
      for (int i = 0; i < kFlamePairs; ++i) {
        res::ResRef renderType;
        renderType.setTyped(engine->findByName(kPack, set ? kNitroTypes[i] : kBackfireTypes[i]),
                            res::RESTYPE_RENDER_OBJECT);
        res::ResRef& flame = c.effects.flames[set][i][tip];
        res::ResourceNode* node = res::createRenderInstance(root, renderType, kFlameNames[set][tip], 0, nullptr);
        if (!node) continue;
        flame.setNode(node);
        placeOnBody(flame, c, at);
        // Flames start hidden; flameEmitCallback shows one shape at a time.
        setVisible(flame, false);
      }
    }
  }
}

// The water of the car's ground, the singleton's without one.
const PhysicsWorld& waterOf(const CarInstance& c) {
  const PhysicsWorld* ground = PhysicsWorld::groundWorldOf(c.object.target());
  return ground ? *ground : PhysicsWorld::instance();
}

// Ground material of the wheel's contact, null without one.
const GroundMaterial* materialOf(const WheelPhysics& link) {
  return groundMaterial(link.latched.node.get(), link.latched.material);
}

// The world point of the contact patch and the particles' start velocity there:
// probe rotation × (-0.25 c + (0, 2r, (k - 0.75) spin radius)) + V.
struct Emission {
  Vec3 point, velocity;
};
Emission emission(const WheelUser& u, float spinFactor) {
  const WheelPhysics& link = *u.link;
  const PhysicsNode& probe = *link.probeNode();
  const WorldFrame frame = probe.worldFrame();
  const Vec3 patch = link.patchOnProbe();
  const Vec3 point = frame.toWorld(patch);
  const Vec3 c = contactViewOf(link, *u.car->rootNode.get()).velocity;
  const float r = random01();
  // The factor sets how much of the wheel's spin the particles take. At 40 rad/s and a radius of
  // 0.3 m, a factor of 1 adds 0.25 × 12 = 3 m/s along the probe's z axis, and a factor of 0.75
  // adds nothing.
  const Vec3 local{-0.25f * c.x, -0.25f * c.y + 2 * r,
                   -0.25f * c.z + (spinFactor - 0.75f) * u.wheel->spinSpeed * u.wheel->radius};
  // The local part is turned into world axes before the probe's own velocity at the patch is
  // added.
  return {point, frame.rotation.rotate(local) + probe.getPointVelocity(&patch)};
}

// The velocity of a node at a world point; zero without the node.
Vec3 velocityAt(const PhysicsNode* node, const Vec3& world) {
  if (!node) return {};
  const Vec3 local = pointInFrame(*node, world);
  return node->getPointVelocity(&local);
}

// The emitter "s0", made with shapes of the kind when missing; then its position shape
// is moved to the point with the two radii and its velocity shape to the velocity.
struct EmitterPlace {
  Vec3 point, velocity;
  float inner, outer, velocityRadius;
};
SourceAction& placeEmitter(ParticleSystem& system, const EmitterPlace& at, SourceShapeKind kind) {
  SourceAction* emitter = system.emitter("s0");
  // The kind matters only here. An emitter that already exists keeps its own shapes, and only
  // their centres and radii are moved.
  if (!emitter) {
    SourceShape from, speed;
    if (kind == kShapeShell) {
      from.setShell(at.point, at.inner, at.outer);
      speed.setShell(at.velocity, at.velocityRadius, at.velocityRadius);
    } else {
      from.setPoint(at.point, 0);
      speed.setPoint(at.velocity, 0);
    }
    auto made = std::make_unique<SourceAction>("s0", from, speed);
    emitter = made.get();
    system.actions.add(std::move(made));
  }
  moveShape(emitter->position, at.point, at.inner, at.outer);
  moveShape(emitter->velocity, at.velocity, at.velocityRadius, at.velocityRadius);
  return *emitter;
}

void placeWheelEmitter(ParticleSystem& system, const WheelUser& u, const Emission& e) {
  // Particles start within half the tyre's width of the contact point, and their velocities spread
  // by a radius of 1 around the computed one.
  placeEmitter(system, {e.point, e.velocity, 0, u.wheel->halfWidth, 1}, kShapeShell);
}

// The car kind of the instance, null when its type node does not lock.
car* kindOf(const CarInstance& c) {
  GameObjectPart* part = gameObjectPart(c.object.target());
  return part ? dynamic_cast<car*>(lockedGameType(*part, res::LOCK_DEFAULT)) : nullptr;
}

// The effect of a block stays when it shows the block's system, else goes; a new one
// is made when none is left. True when the wheel has the effect this frame.
bool keepGroundEffect(CarInstance& c, int32_t wheel, int block, const SkidParticleSlot& slot, float rate) {
  WheelEffects& e = c.effects.wheels[wheel];
  res::ResRef& handle = e.ground[block];
  const res::ResourceId id = slot.particles.target()->id();
  if (ParticleSystem* system = particleSystemOf(handle)) {
    // The material under the wheel may have changed since the effect was made, so the stored id is
    // compared and not just the handle tested. The rate is passed only when a new effect is made.
    if (e.groundId[block] == id) {
      system->resume();
      return true;
    }
    system->pause();
  }
  releaseShared(handle);
  e.groundId[block] = 0;
  if (!makeEffect(handle, c, slot.particles, wheelDustCallback, wheel, "psws", rate)) return false;
  e.groundId[block] = id;
  return true;
}

void groundEffects(CarInstance& c, int32_t i, const GroundMaterial& m, float rate) {
  const WheelState& w = c.wheels[i];
  // Starts from "no effect stays": a block that has no particles, too little intensity or a failed
  // creation is paused below and kept for later use.
  bool stays[2] = {false, false};
  for (int block = 0; block < kSkidParticleSlots; ++block) {
    const SkidParticleSlot& slot = m.skidParticles[block];
    if (!slot.particles.target()) continue;
    if (car_lod::effectIntensity(slot, std::fabs(w.slip.contactSpeed), w.slip.totalSlip) > 0)
      stays[block] = keepGroundEffect(c, i, block, slot, rate);
  }
  for (int block = 0; block < 2; ++block)
    if (!stays[block])
      if (ParticleSystem* system = particleSystemOf(c.effects.wheels[i].ground[block])) system->pause();
}

// The tyre table value the skid marks weigh the load by.
float skidLoadValue(const GroundMaterial* m, const WheelState& w) {
  TyreTable t;
  selectTyreTable(m, w, t);
  return t.c[10];
}

void skidMarks(CarInstance& c, int32_t i, const GroundMaterial& m) {
  WheelEffects& e = c.effects.wheels[i];
  const WheelState& w = c.wheels[i];
  const res::ResourceNode* type = m.skidMarkType.target();
  bool touched = false;
  if (type) {
    // skidMarkWidth holds the slip at which marks begin and a scale. With 0.2 and 2, a total slip
    // of 0.6 gives 0.8, and a slip below 0.2 gives a negative value that fails the test below.
    const float slip = std::min(1.0f, (w.slip.totalSlip - m.skidMarkWidth[0]) * m.skidMarkWidth[1]);
    // The load counts fully from half the table value upwards, so a lightly loaded wheel leaves a
    // mark only at a higher slip.
    const float s = slip * std::min(1.0f, w.suspension->tyreLoad / (0.5f * skidLoadValue(&m, w)));
    if (s > 0.05f) {
      // A strip belongs to one mark type. On another material it is released first, and a new
      // strip starts in the same frame.
      if (e.skid.target() && e.skidId != type->id()) {
        releaseShared(e.skid);
        e.skidId = 0;
      }
      res::ResRef root;
      if (!e.skid.target() && ParticleHost::current().createSkidMark(e.skid, worldRootOf(c, root), m.skidMarkType,
                                                                     skidmarkCallback, userOf(c, i), "smws"))
        e.skidId = type->id();
      if (e.skid.target()) res::touchTrackedNode(e.skid.target(), 0);
      touched = e.skid.target() != nullptr;
    }
  }
  // No mark this frame, whether from low slip, a material without a mark type or a failed
  // creation: the strip is let go, so the next skid starts a separate one.
  if (!touched && e.skid.target()) {
    releaseShared(e.skid);
    e.skidId = 0;
  }
}

void water(CarInstance& c, int32_t i, float rate) {
  const PhysicsWorld& world = waterOf(c);
  if (!world.waterEnabled) return;
  const WheelState& w = c.wheels[i];
  const float depth = world.WaterDepth(w.suspension->getContactPatch(), 0);
  // Written so that a NaN depth also ends here. A spray left over from deeper water is released by
  // its own callback.
  if (!(depth > 0)) return;
  // Adds up over all wheels that stand in water; this function only adds and does not reset it.
  c.splashAccumulator += car_effects::waterSplash(depth, w.slip.contactSpeed);
  res::ResRef& spray = c.effects.wheels[i].spray;
  // Too slow for spray: the system is paused before the handle goes, so it stops emitting even if
  // something else still holds it.
  if (!(car_lod::sprayIntensity(w.slip.contactSpeed) > 0)) {
    if (ParticleSystem* system = particleSystemOf(spray)) system->pause();
    releaseShared(spray);
    return;
  }
  if (!spray.target()) makeEffect(spray, c, sharedParticles().spray, wheelSprayCallback, i, "psww", rate);
}

// Returns a record to the free state. The link must come off the contact's list before the record
// is reused, and "used" is cleared last.
void dropScrape(ScrapeEffect& r) {
  if (ParticleSystem* system = particleSystemOf(r.sparks)) system->pause();
  releaseShared(r.sparks);
  RefLink::detach(&r.link);
  r.pair = nullptr;
  r.used = false;
}

}  // namespace

// Takes the low 15 bits, so the result runs from 0 to 32767/32768 and never reaches 1.
float random01() { return float(RLRand() & 0x7FFF) / 32768.0f; }

SharedParticles& sharedParticles() {
  static SharedParticles handles;
  return handles;
}

void bindSharedParticles() {
  SharedParticles& handles = sharedParticles();
  bind(handles.exhaust, 93);
  bind(handles.backfire, 93);
  bind(handles.sparks, 262);
  bind(handles.spray, 0x9013);
  const uint32_t impacts[3] = {0x9012, 0x9020, 0x9030};
  for (int k = 0; k < 3; ++k) bind(handles.impacts[k], impacts[k]);
}

void exhaustStep(car& type, CarInstance& c, float dt) {
  CarParams& p = *c.params;
  const float r = std::fabs(c.smoothedEngineSpeed) * kRadPerSecToRpm + 1;
  if (!particleSystemOf(c.effects.exhaust)) makeExhaust(type, c);
  // The rate comes from the amount the previous step left; the next line then advances that
  // amount.
  if (ParticleSystem* exhaust = particleSystemOf(c.effects.exhaust)) exhaust->rate = p.exhaustAmount * 0.0008f;
  p.exhaustAmount = car_effects::exhaustAmountStep(p, c.throttle, r, dt);
  p.backfireLevel = car_effects::backfireLevel(p, c.limiterState, c.throttle, r, p.idleSpeed);
  const bool nitro = nitroFlame(c);
  // The backfire system is made only once it is first needed. Between bursts it is paused and not
  // released, so its emitters and their callback stay in place.
  if (!(p.backfireLevel > 0.01f) && !nitro) {
    if (ParticleSystem* backfire = particleSystemOf(c.effects.backfire)) backfire->pause();
  } else {
    if (!particleSystemOf(c.effects.backfire)) makeBackfire(type, c);
    // Nitro overrides the computed level with a steady one, which gives a fixed rate of 0.49 × 40
    // = 19.6 in place of the random one.
    if (nitro) p.backfireLevel = 0.49f;
    if (ParticleSystem* backfire = particleSystemOf(c.effects.backfire)) {
      backfire->rate = nitro ? 0.49f * 40 : car_effects::backfireRate(p.backfireLevel, random01());
      backfire->resume();
    }
    p.lastBackfire = p.backfireLevel;
  }
  flameStep(c, dt);
}

void wheelEffects(car&, CarInstance& c, float dt, float timeScale) {
  if (c.status & car_animation::kStatusNoEffects) return;
  const float rate = timeScale * dt;
  for (int32_t i = 0; i < c.wheelCount && i < kMaxWheels; ++i) {
    const WheelPhysics* link = c.wheels[i].suspension.get();
    // A wheel counts only while it touches something and carries load. The inverted comparison
    // also rejects a NaN load.
    if (!link || !link->contactBody || !(link->tyreLoad > 0)) continue;
    // Dust and marks need a ground material, but water does not, so it is handled for a wheel on
    // any contact.
    if (const GroundMaterial* m = materialOf(*link)) {
      groundEffects(c, i, *m, rate);
      skidMarks(c, i, *m);
    }
    water(c, i, rate);
  }
}

// Reserves a record for a scraping contact; the sparks are made later by scrapeEffects. The loop
// runs through all records even after finding a free one, because the same contact may be in a
// later one. With no record free, the contact gets no sparks.
void addScrape(CarInstance& c, NodePairLink& contact) {
  ScrapeEffect* free = nullptr;
  for (ScrapeEffect& r : c.effects.scrapes) {
    if (r.used && r.contact() == &contact) return;
    if (!r.used && !free) free = &r;
  }
  if (!free) return;
  free->used = true;
  free->pair = &contact;
  // Joins the contact's list of back links, through which the record can later tell that its
  // contact is gone.
  RefLink::attach(&free->link, &contact.backLinks);
}

void scrapeEffects(CarInstance& c) {
  for (int k = 0; k < kScrapeEffects; ++k) {
    ScrapeEffect& r = c.effects.scrapes[k];
    if (!r.used) continue;
    // The contact has ended, or scrapeSparksCallback has detached it. The record stays in use
    // until this point, so it cannot be taken while its sparks are still held.
    if (!r.contact()) {
      dropScrape(r);
      continue;
    }
    if (!r.sparks.target()) makeEffect(r.sparks, c, sharedParticles().sparks, scrapeSparksCallback, k, "pssk", 1.0f);
  }
}

void engineSmoke(CarInstance& c, const Vec3& point, float rate) {
  res::ResRef& smoke = c.effects.engineSmoke;
  // The point is used only when the effect is made; later calls just renew the emitter and the
  // rate.
  if (!particleSystemOf(smoke)) {
    // No entry is named for the smoke; it takes the first of the impact handling's.
    if (!makeEffect(smoke, c, sharedParticles().impacts[0], engineSmokeCallback, -1, "psesm", rate)) return;
    placeOnBody(smoke, c, point);
  }
  ParticleSystem* system = particleSystemOf(smoke);
  if (!system) return;
  // The emitter is replaced with one at the effect's origin and at rest; engineSmokeCallback then
  // gives it the body's velocity.
  system->actions.remove("s0");
  addEmitter(*system, "s0", {}, {});
  system->rate = rate;
  system->resume();
}

void releaseEffects(CarInstance& c) {
  CarEffects& e = c.effects;
  releaseShared(e.exhaust);
  releaseShared(e.engineSmoke);
  releaseShared(e.backfire);
  // Flames are render instances made for this car alone, so they are destroyed before their
  // handles are emptied. The other effects only have their references released.
  for (auto& set : e.flames)
    for (auto& pair : set)
      for (res::ResRef& flame : pair)
        if (flame.target()) {
          GameRef::destroy(flame);
          flame.release();
        }
  for (WheelEffects& w : e.wheels) {
    for (res::ResRef& ground : w.ground) releaseShared(ground);
    releaseShared(w.skid);
    releaseShared(w.spray);
  }
  for (ScrapeEffect& r : e.scrapes) dropScrape(r);
}

void wheelSprayCallback(ParticleSystem& system, float) {
  const WheelUser u = wheelOf(system.user);
  if (!u.car) return;
  const PhysicsWorld& world = waterOf(*u.car);
  // The factor 0.75 cancels the spin term, so spray depends on the contact's motion and not on how
  // fast the wheel turns.
  Emission e = emission(u, 0.75f);
  const float depth = world.waterEnabled ? world.WaterDepth(e.point, 0) : 0;
  // The wheel has left the water, or its world has none. The callback ends its own effect here,
  // because water() returns early for a dry wheel.
  if (!(depth > 0)) {
    releaseShared(u.effects->spray);
    return;
  }
  // Up to the surface.
  e.point = e.point + world.waterNormal * depth;
  placeWheelEmitter(system, u, e);
  system.intensity = car_lod::sprayIntensity(u.wheel->slip.contactSpeed);
  if (system.intensity > 0) system.resume();
}

void wheelDustCallback(ParticleSystem& system, float) {
  const WheelUser u = wheelOf(system.user);
  if (!u.car) return;
  int block = -1;
  // The user index names the wheel but not the block, so the block is found by which handle holds
  // this system. A system that neither handle holds any more is left alone.
  for (int k = 0; k < 2; ++k)
    if (particleSystemOf(u.effects->ground[k]) == &system) block = k;
  if (block < 0) return;
  const GroundMaterial* m = materialOf(*u.link);
  if (!m) {
    releaseShared(u.effects->ground[block]);
    u.effects->groundId[block] = 0;
    return;
  }
  const SkidParticleSlot& slot = m->skidParticles[block];
  system.intensity = car_lod::effectIntensity(slot, std::fabs(u.wheel->slip.contactSpeed), u.wheel->slip.totalSlip);
  Emission e = emission(u, slot.extra);
  const Vec3& n = u.link->latched.normal;
  // Particles must leave the ground at 0.1 or more along the normal. A velocity of -0.4 along it
  // gets 0.5 added and ends at 0.1; motion along the surface is unchanged.
  const float along = dot(e.velocity, n);
  if (along < 0.1f) e.velocity = e.velocity + n * (0.1f - along);
  placeWheelEmitter(system, u, e);
}

void flameEmitCallback(SourceAction&, const res::ResRef& object) {
  CarInstance* c = carOf(object);
  if (!c || !c->params || !particleSystemOf(c->effects.backfire)) return;
  car* kind = kindOf(*c);
  // The flame instances are made at the first emission, so a car that never backfires has none.
  if (!c->effects.flamesMade && kind) makeFlames(*kind, *c);
  CarParams& p = *c->params;
  // A flame shows for 0.05 to 0.1 s of physics time, after which flameStep hides it. Another
  // emission before then picks a new shape and extends the time.
  p.flameEnd = PhysicsWorld::instance().time + 0.05f + 0.05f * random01();
  p.flameShape = car_effects::flameShape(random01());
  const int shown = c->nitroControl > 0.1f ? kNitroFlames : kBackfireFlames;
  // Goes over every flame instead of only the new one, which also hides the shape and set of the
  // previous emission.
  for (int set = 0; set < 2; ++set)
    for (int i = 0; i < kFlamePairs; ++i)
      for (const res::ResRef& flame : c->effects.flames[set][i]) setVisible(flame, set == shown && i == p.flameShape);
}

void skidmarkCallback(SkidMark& strip, float) {
  const WheelUser u = wheelOf(strip.user);
  if (!u.car || !strip.hasRoom()) return;
  const GroundMaterial* m = materialOf(*u.link);
  if (!m) return;
  const WheelState& w = *u.wheel;
  // The load ratio is raised by 0.1 and weighed with the slip above the threshold. A ratio of 0.5
  // and a scaled slip of 0.8 give 0.6 × 0.8 = 0.48, which then scales the colour's alpha.
  const float x =
      std::min(1.0f, (u.link->tyreLoad / skidLoadValue(m, w) + 0.1f) * (w.slip.totalSlip - m->skidMarkWidth[0]) *
                         m->skidMarkWidth[1]);
  // Too faint to draw, or NaN. Releasing the strip also clears its id, so a later skid does not
  // join up with this one.
  if (!(x >= 0.05f)) {
    releaseShared(u.effects->skid);
    u.effects->skidId = 0;
    return;
  }
  const Vec3& n = u.link->latched.normal;
  const uint32_t alpha = car_effects::channel(float(m->skidMarkColor >> 24) / 255.0f * x);
  // The segment is lifted 0.04 along the contact normal to keep it clear of the ground surface,
  // and spans the full tyre width.
  strip.addSegment(u.link->getContactPatch() + n * 0.04f, n, alpha << 24 | (m->skidMarkColor & 0xFFFFFFu),
                   2 * w.halfWidth);
}

void scrapeSparksCallback(ParticleSystem& system, float time) {
  // Nothing is placed until time has moved past the system's start.
  if (!(time > system.startTime)) return;
  CarInstance* c = carOf(system.user.object);
  const int32_t k = system.user.index;
  ScrapeEffect* r = c && k >= 0 && k < kScrapeEffects ? &c->effects.scrapes[k] : nullptr;
  NodePairLink* contact = r ? r->contact() : nullptr;
  PhysicsNode *a = contact ? contact->nodeA.get() : nullptr, *b = contact ? contact->nodeB.get() : nullptr;
  const int32_t side = contact ? matchBodyOwner(*c, a, b) : -1;
  // Also reached when neither body of the contact is the car's. The link is detached but the
  // record stays in use, which leaves the release to scrapeEffects and not to the system's own
  // callback.
  if (side < 0) {
    system.pause();
    system.intensity = 0;
    if (r) {
      RefLink::detach(&r->link);
      r->pair = nullptr;
    }
    return;
  }
  const Vec3 point = contactSidePoint(*contact, side);
  // Both bodies are measured at the same point, so the difference is the sliding speed there. Its
  // dot product with itself is the square: (3, 0, 4) passes 25 to the rate.
  const Vec3 difference = velocityAt(a, point) - velocityAt(b, point);
  SourceAction& emitter = placeEmitter(system, {point, contactMeanVelocity(*contact, point), 3, 3, 3}, kShapePoint);
  emitter.rate = car_lod::scrapeRate(float(contact->value), dot(difference, difference));
  if (emitter.rate > 0) system.resume();
  system.intensity = 1;
}

void engineSmokeCallback(ParticleSystem& system, float) {
  CarInstance* c = carOf(system.user.object);
  // Ignores a system the car no longer holds as its smoke.
  if (!c || particleSystemOf(c->effects.engineSmoke) != &system) return;
  SourceAction* emitter = system.emitter("s0");
  const PhysicsNode* root = c->rootNode.get();
  car* kind = kindOf(*c);
  Vec3 slot;
  if (!emitter || !root || !kind || !slotPoint(*kind, *c, 402, slot, true)) return;
  const Vec3 world = root->localToWorld(&slot);
  // The effect hangs on the body, so the world velocity is turned into the car's axes before it
  // goes into the emitter.
  const Vec3 v = directionInFrame(*root, velocityAt(root, world));
  moveShape(emitter->velocity, v, 0, 0.5f);
}

}  // namespace car_particles
