/*
 * Fills an ObjectType from the lines of its .cfg text. The table at the end pairs each keyword
 * with a parser that gets the line and the type as a void pointer. Lines such as body, render,
 * trigger and part append a component, and lines such as friction, flags or lod then act on the
 * last one, so their order matters. A type can be parsed again: with loadCount set, shapes and
 * handles are made anew while the detail lines are skipped, which keeps the values of the first
 * load.
 */
#include <cmath>
#include <cstring>

#include "game/object_kind.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "resources/node_creation.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "resources/resource_types.h"

using objects::requestLoading;
using objects::wideInt;

namespace {

// The scans read words with %63s, which leaves one byte for the terminator; change both together.
constexpr int kCfgWordSize = 64;
constexpr float kMinSize = 0.01f;
constexpr float kTriggerMass = 0.001f;
constexpr uint32_t kParticlesIds = 0xFFFF0000u;
constexpr int32_t kSecondsPerHour = 3600;
// Low limit 0 and high limit 15, the widest range the 4-bit fields of a lod line can express.
constexpr uint32_t kFullDetailRange = 15u << kDetailHighShift;

ObjectType& objectType(void* object) { return *static_cast<ObjectType*>(object); }
PhysicsWorld& physics() { return PhysicsWorld::instance(); }

// Ids in a pack's text are translated by that pack; without a pack the id is used as it stands.
res::ResourceId translate(const ObjectType& t, uint32_t id) { return t.pack ? t.pack->translateId(id) : id; }

void bind(const ObjectType& t, res::ResRef& ref, uint32_t id, uint32_t type) {
  // The old handle goes first, so an id of 0 empties the reference instead of keeping what an
  // earlier load bound.
  ref.release();
  if (id) ref.setTyped(translate(t, id), type);
}

// A size or mass of the file: NaN (or an overflow) counts as the minimum, so that none
// reaches the physics.
float size(float value, float minimum) { return std::isfinite(value) ? value : minimum; }
// Raises zero and negative sizes too: 0 and -3 both become 0.01, while 2 stays 2.
float atLeast(float value) { return std::fmax(size(value, kMinSize), kMinSize); }

// A word that reads as a nonzero number is a resource id. Callers test this before the shape
// names, since any word left over is taken for a file name.
bool isIdWord(const char* word, int32_t& id) { return RLScan(word, "%d", &id) == 1 && id != 0; }

// Null when the id gives no physics body; the calling parser then drops the whole line.
PhysicsType* resourceShape(const ObjectType& t, float mass, int32_t id) {
  res::ResRef handle;
  handle.setTyped(translate(t, uint32_t(id)), res::RESTYPE_PHYSICS_BODY);
  return handle ? physics().CreateTypeFromResource(mass, handle) : nullptr;
}

void setFriction(PhysicsType* type, float friction) {
  // A missing friction field reads as 0, so zero and below leave the shape's own friction alone;
  // NaN fails the comparison too.
  if (friction > 0 && type && type->shape()) type->shape()->friction = friction;
}

// What the numbers in d mean depends on the word. For "box 1 2 0.5 0.8" they are three sizes and a
// friction, rods use two sizes, a ball one, and for a mesh file the first number is already the
// friction. With a resource id they are not used.
PhysicsType* bodyShape(const ObjectType& t, const char* word, float mass, const float d[4]) {
  int32_t id = 0;
  if (isIdWord(word, id)) return resourceShape(t, mass, id);
  if (!std::strcmp(word, "ball") || !std::strcmp(word, "sphere"))
    return physics().CreateType(mass, kShapeSphere, atLeast(d[0]), 0, 0, nullptr);
  if (!std::strcmp(word, "box")) {
    PhysicsType* type = physics().CreateType(mass, kShapeBox, atLeast(d[0]), atLeast(d[1]), atLeast(d[2]), nullptr);
    setFriction(type, d[3]);
    return type;
  }
  struct Rod {
    const char* word;
    int32_t kind;
  };
  static const Rod rods[] = {{"rodx", kShapeRodX}, {"rody", kShapeRodY}, {"rodz", kShapeCapsuleZ},
                             {"capsule", kShapeCapsuleZ}, {"cylinder", kShapeCylinder}};
  for (const Rod& rod : rods)
    if (!std::strcmp(word, rod.word))
      return physics().CreateType(mass, rod.kind, atLeast(d[0]), atLeast(d[1]), 0, nullptr);
  // No word means no shape. Any other word that got this far is passed on as a mesh file name.
  if (!*word) return nullptr;
  PhysicsType* type = physics().CreateType(mass, kShapeMeshFile, 1, 1, 1, word);
  setFriction(type, d[0]);
  return type;
}

// A trigger line has no mass field, so each shape made here gets kTriggerMass. The sizes are
// replaced only when they are not finite.
PhysicsType* triggerShape(const ObjectType& t, const char* word, const float d[3]) {
  int32_t id = 0;
  if (isIdWord(word, id)) return resourceShape(t, kTriggerMass, id);
  const float a = size(d[0], kMinSize), b = size(d[1], kMinSize), c = size(d[2], kMinSize);
  if (!std::strcmp(word, "ball") || !std::strcmp(word, "sphere"))
    return physics().CreateType(kTriggerMass, kShapeSphere, a, 0, 0, nullptr);
  if (!std::strcmp(word, "box")) return physics().CreateType(kTriggerMass, kShapeBox, a, b, c, nullptr);
  if (!std::strcmp(word, "rodx")) return physics().CreateType(kTriggerMass, kShapeRodX, a, b, 0, nullptr);
  if (!std::strcmp(word, "rody")) return physics().CreateType(kTriggerMass, kShapeRodY, a, b, 0, nullptr);
  if (!std::strcmp(word, "rodz")) return physics().CreateType(kTriggerMass, kShapeCapsule, a, b, 0, nullptr);
  if (!*word) return nullptr;
  return physics().CreateType(kTriggerMass, kShapeMeshFile, 1, 1, 1, word);
}

// A new component at the pose; null when all 16 are taken.
ObjectComponent* addComponent(ObjectType& t, int32_t kind, const Vec3& pos, const Vec3& ypr) {
  if (t.componentCount >= kMaxComponents) return nullptr;
  ObjectComponent& c = t.components[t.componentCount++];
  // On a reload the slot still holds the first load's detail data, so only its handles are given
  // up. The component lines must therefore meet the slots in the same order as before.
  if (t.loadCount)
    c.releaseHandles();
  else
    c.clear();
  c.kind = kind;
  c.pos = pos;
  c.rot.fromYpr(ypr);
  return &c;
}

void takeShape(ObjectType& t, ObjectComponent& c, PhysicsType* shape) {
  c.shape.assign(shape);
  shape->flags &= ~kTypeReleaseWithLastNode;
  // The first component with a shape becomes the reference until a bone line names another. The
  // index comes from pointer arithmetic, so c must be an element of t.components.
  if (t.refComponent < 0) t.refComponent = int32_t(&c - t.components);
}

void parseBounds(char* line, void* object) {
  ObjectType& t = objectType(object);
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f", &lo.x, &lo.y, &lo.z, &hi.x, &hi.y, &hi.z);
  // Corners (-1, 0, -2) and (3, 2, 2) give the centre (1, 1, 0) and the half sizes (2, 1, 2).
  t.boxCentre = (lo + hi) * 0.5f;
  t.boxHalf = (hi - lo) * 0.5f;
}

void parseBody(char* line, void* object) {
  ObjectType& t = objectType(object);
  Vec3 pos{0, 0, 0}, ypr{0, 0, 0};
  float mass = 0, d[4] = {};
  char word[kCfgWordSize] = {};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %f %63s %f %f %f %f", &pos.x, &pos.y, &pos.z, &ypr.x, &ypr.y,
         &ypr.z, &mass, word, &d[0], &d[1], &d[2], &d[3]);
  // Tested before the shape is created, as a shape without a slot would have no component to hold
  // it. It also means that addComponent below cannot return null.
  if (t.componentCount >= kMaxComponents) return;
  PhysicsType* shape = bodyShape(t, word, size(mass, 0), d);
  if (!shape) return;
  ObjectComponent* c = addComponent(t, kComponentBody, pos, ypr);
  // Asks the created type rather than the mass on the line, so shapes built from a resource or a
  // file are covered as well.
  if (shape->inverseMass <= 0) shape->flags |= kTypeStatic;
  takeShape(t, *c, shape);
}

void parseTrigger(char* line, void* object) {
  ObjectType& t = objectType(object);
  Vec3 pos{0, 0, 0}, ypr{0, 0, 0};
  float d[3] = {};
  char word[kCfgWordSize] = {};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %63s %f %f %f", &pos.x, &pos.y, &pos.z, &ypr.x, &ypr.y, &ypr.z, word,
         &d[0], &d[1], &d[2]);
  if (t.componentCount >= kMaxComponents) return;
  PhysicsType* shape = triggerShape(t, word, d);
  if (!shape) return;
  ObjectComponent* c = addComponent(t, kComponentTrigger, pos, ypr);
  shape->flags |= kTypeTrigger;
  if (shape->inverseMass == 0) shape->flags |= kTypeStatic;
  takeShape(t, *c, shape);
}

// "render", "light" and "shadow": the id with the pose.
void addRender(ObjectType& t, char* line, bool lightOnly) {
  uint32_t id = 0;
  Vec3 pos{0, 0, 0}, ypr{0, 0, 0};
  RLScan(CfgArguments(line), "%x %f %f %f %f %f %f", &id, &pos.x, &pos.y, &pos.z, &ypr.x, &ypr.y, &ypr.z);
  ObjectComponent* c = addComponent(t, kComponentRender, pos, ypr);
  if (!c) return;
  // Set on the first load only: a reload skips the lod line, so a reset here would lose the range
  // that line gave.
  if (!t.loadCount) c->flags = kFullDetailRange;
  if (!lightOnly) bind(t, c->resource, id, res::RESTYPE_RENDER_OBJECT);
  // An id that is no render object is tried as a light; a light line comes straight here. If
  // neither fits, the component keeps its slot with an empty handle, so later components keep
  // their index.
  if (!c->resource) bind(t, c->resource, id, res::RESTYPE_RENDER_LIGHT);
  if (c->resource) c->resource.target()->lock(res::LOCK_DEFAULT);
}
void parseRender(char* line, void* object) { addRender(objectType(object), line, false); }
void parseLight(char* line, void* object) { addRender(objectType(object), line, true); }

void parseBone(char*, void* object) {
  ObjectType& t = objectType(object);
  ObjectComponent* c = t.lastComponent();
  if (!c) return;
  // Marks the last component as the reference, whether or not it has a shape, and overrides the
  // choice made in takeShape.
  c->flags |= kComponentReference;
  t.refComponent = t.componentCount - 1;
}

void parsePart(char* line, void* object) {
  ObjectType& t = objectType(object);
  Vec3 pos{0, 0, 0}, ypr{0, 0, 0};
  uint32_t id = 0;
  // The pose comes first and the hexadecimal id last, the reverse of a render line.
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %x", &pos.x, &pos.y, &pos.z, &ypr.x, &ypr.y, &ypr.z, &id);
  ObjectComponent* c = addComponent(t, kComponentSub, pos, ypr);
  if (!c) return;
  bind(t, c->resource, id, res::RESTYPE_GAME);
  if (c->resource) c->resource.target()->lock(res::LOCK_DEFAULT);
}

PhysicsType* lastShape(ObjectType& t) {
  ObjectComponent* c = t.lastComponent();
  // Null without a component, and also when the last one has no shape, as after a render line; the
  // shape lines then do nothing.
  return c ? c->shape.type : nullptr;
}

void setLastShapeFlag(ObjectType& t, uint32_t flag, bool detailLine) {
  // The buoy and concave lines count as detail and are skipped on a reload, while nocollision is
  // applied on each load.
  if (detailLine && t.loadCount) return;
  if (PhysicsType* shape = lastShape(t)) shape->flags |= flag;
}
void parseNoCollision(char*, void* object) { setLastShapeFlag(objectType(object), kTypeNoCollision, false); }
void parseBuoy(char*, void* object) { setLastShapeFlag(objectType(object), kTypeFloats, true); }
void parseConcave(char*, void* object) { setLastShapeFlag(objectType(object), kTypeNoSideCheck, true); }

ShapeRecord* lastSurface(ObjectType& t) {
  PhysicsType* shape = lastShape(t);
  return shape ? shape->shape() : nullptr;
}

void parseFriction(char* line, void* object) {
  float value = 0;
  RLScan(CfgArguments(line), "%f", &value);
  // Stores the value as read, so a friction of 0 takes effect here, unlike a 0 on the body line.
  if (ShapeRecord* s = lastSurface(objectType(object))) s->friction = value;
}

void parseFlexible(char* line, void* object) {
  float a = 0, b = 0, c = 0;
  RLScan(CfgArguments(line), "%f %f %f", &a, &b, &c);
  ShapeRecord* s = lastSurface(objectType(object));
  if (!s) return;
  // The line gives softness, bounce and force limit, in that order.
  s->bounce = b;
  s->softness = a;
  s->forceLimit = c;
}

void parseJoint(char*, void* object) { objectType(object).jointFlag = 1; }

void parseDamage(char* line, void* object) {
  ObjectType& t = objectType(object);
  RLScan(CfgArguments(line), "%f %f", &t.maxHitPoints, &t.startHitPoints);
}

void parseMaterial(char* line, void* object) {
  ObjectType& t = objectType(object);
  int32_t resourceId = 0, hitId = 0;
  char scrape[kCfgWordSize] = {};
  float threshold = 0;
  RLScan(CfgArguments(line), "%d %d %63s %f", &resourceId, &hitId, scrape, &threshold);
  bind(t, t.impact.impactResource, uint32_t(resourceId), 0);
  bind(t, t.impact.hitSound, uint32_t(hitId), res::RESOURCE_SOUND);
  t.impact.scrapeThreshold = threshold;
  int32_t scrapeId = 0;
  // The third field is either a sound id or the name of a sound file. Both ways release the old
  // scrape sound first, so an empty field leaves none.
  if (isIdWord(scrape, scrapeId)) {
    t.impact.releaseScrape();
    bind(t, t.impact.scrapeSound, uint32_t(scrapeId), res::RESOURCE_SOUND);
    return;
  }
  t.impact.releaseScrape();
  if (!*scrape) return;
  // The fixed text takes 24 characters and the name at most 63, so with the terminator 88 of the
  // 96 bytes are used.
  char text[kCfgWordSize + 32];
  const int length = RLFormatN(text, int(sizeof text), "sourcefile %s\r\nflags 0x%x\r\n", scrape, 0);
  uint8_t* data = res::allocNodeData(uint32_t(length));
  if (!data) return;
  // Copied without the terminating zero; the length passed along marks the end.
  std::memcpy(data, text, size_t(length));
  t.impact.scrapeSound.setNode(res::createSoundNode(res::ResRef(), data, uint32_t(length)));
}

void parsePowerup(char* line, void* object) {
  ObjectType& t = objectType(object);
  int32_t soundId = 0;
  // The name may take 32 characters and a terminator, so powerupName must hold at least 33 bytes.
  RLScan(CfgArguments(line), "%32s %d %d", t.powerupName, &t.powerupValue, &soundId);
  t.isPowerup = 1;
  bind(t, t.pickupSound, uint32_t(soundId), res::RESOURCE_SOUND);
}

void parseInit(char* line, void* object) { RLScan(CfgArguments(line), "%d", &objectType(object).initFlags); }

void parseBaseTexture(char* line, void* object) {
  ObjectType& t = objectType(object);
  int32_t id = 0;
  RLScan(CfgArguments(line), "%d", &id);
  bind(t, t.baseTexture, uint32_t(id), res::RESOURCE_TEXTURE);
}

void parseDamping(char* line, void* object) {
  ObjectType& t = objectType(object);
  RLScan(CfgArguments(line), "%f %f", &t.linearDamping, &t.angularDamping);
  // Limits from above only: 1.5 becomes 1 and lower values pass unchanged. fmin prefers the number
  // over a NaN, so a NaN becomes 1 as well.
  t.linearDamping = std::fmin(t.linearDamping, 1.0f);
  t.angularDamping = std::fmin(t.angularDamping, 1.0f);
}

// 7.5 hours become 27000 seconds and 24 hours 86400.
int32_t hourSeconds(float hours) { return wideInt(double(hours) * kSecondsPerHour); }

void parseLoopSound(char* line, void* object) {
  ObjectType& t = objectType(object);
  int32_t id = 0;
  float from = 0, to = 24;
  // The defaults are set before the scan, so a line with only an id gives range 0, the hours 0 to
  // 24, volume 1 and pitch 0.1.
  t.loopRange = 0;
  t.loopVolume = 1.0f;
  t.loopPitch = 0.1f;
  RLScan(CfgArguments(line), "%d %f %f %f %f %f", &id, &t.loopRange, &from, &to, &t.loopVolume, &t.loopPitch);
  t.loopFrom = hourSeconds(from);
  t.loopTo = hourSeconds(to);
  bind(t, t.loopSound, uint32_t(id), res::RESOURCE_SOUND);
  requestLoading(t.loopSound);
}

void parseRandomSound(char* line, void* object) {
  ObjectType& t = objectType(object);
  if (t.ambientCount >= kMaxAmbientSounds) return;
  AmbientSound& a = t.ambient[t.ambientCount++];
  int32_t id = 0;
  float minDelay = 1.0f, maxDelay = 1.0f, from = 0, to = 24;
  a.range = 0;
  a.volume = 1.0f;
  a.pitch = 0.25f;
  RLScan(CfgArguments(line), "%d %f %f %f %f %f %f %f", &id, &a.range, &minDelay, &maxDelay, &from, &to, &a.volume,
         &a.pitch);
  a.minDelay = minDelay;
  // Kept as a minimum and a span: delays of 2 to 5 are stored as 2 and 3. A line without delays
  // gives 1 and 0.
  a.delaySpan = maxDelay - minDelay;
  a.from = hourSeconds(from);
  a.to = hourSeconds(to);
  bind(t, a.sound, uint32_t(id), res::RESOURCE_SOUND);
}

void parseFoliage(char* line, void* object) {
  ObjectType& t = objectType(object);
  uint32_t id = 0;
  t.foliageCount = 100;
  t.foliageMode = 0;
  t.foliageSizeA = t.foliageSizeB = 10.0f;
  t.foliageSurfaces = 8;
  t.foliageSlope = 0.6f;
  RLScan(CfgArguments(line), "%d %d %d %f %f %d %f", &id, &t.foliageCount, &t.foliageMode, &t.foliageSizeA,
         &t.foliageSizeB, &t.foliageSurfaces, &t.foliageSlope);
  if (t.foliageSurfaces < 4) t.foliageSurfaces = 4;
  if (t.foliageSurfaces > kMaxListValues) {
    RLWarning("Object .cfg (%08X): %d foliage surfaces, %d kept", t.ownerNodeId(), t.foliageSurfaces, kMaxListValues);
    t.foliageSurfaces = kMaxListValues;
  }
  // -1 says that no material list was given, as opposed to an empty list with count 0. Materials
  // and scale are reset here, so their own lines must follow the foliage line.
  t.foliageMaterialCount = -1;
  t.foliageMaterials.clear();
  t.foliageScaleMin = t.foliageScaleMax = 1.0f;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  t.foliageType.release();
  // Ids from 0xFFFF0000 up pick an entry of particles.rpk by their low 16 bits, 0xFFFF0012 being
  // entry 0x12, and bypass the pack's translation. Without an engine the type stays empty.
  if (id >= kParticlesIds) {
    if (engine) t.foliageType.setTyped(engine->findByName("particles.rpk", id & 0xFFFF), res::RESTYPE_RENDER_OBJECT);
  } else {
    bind(t, t.foliageType, id, res::RESTYPE_RENDER_OBJECT);
  }
  requestLoading(t.foliageType);
}

// The list of a line: its count, then as many values as scan (at most 256, warned).
template <typename T>
std::vector<T> readList(const ObjectType& t, char* line, const char* format) {
  const char* at = CfgArguments(line);
  int32_t count = 0;
  // With the leading %# the result is how far to move on in the line, and 0 means that nothing was
  // read.
  at += RLScan(at, "%#%d", &count);
  if (count > kMaxListValues) {
    RLWarning("Object .cfg (%08X): a list of %d values, %d kept", t.ownerNodeId(), count, kMaxListValues);
    count = kMaxListValues;
  }
  std::vector<T> values;
  // A negative count gives an empty list, and a count of 5 followed by three values gives three.
  for (int32_t i = 0; i < count; ++i) {
    T value{};
    const int used = RLScan(at, format, &value);
    if (used == 0) break;
    at += used;
    values.push_back(value);
  }
  return values;
}

void parseFoliageMaterials(char* line, void* object) {
  ObjectType& t = objectType(object);
  t.foliageMaterials = readList<int32_t>(t, line, "%#%d");
  // The count is that of the values really read, not the number the line announced.
  t.foliageMaterialCount = int32_t(t.foliageMaterials.size());
}

void parseFoliageScale(char* line, void* object) {
  ObjectType& t = objectType(object);
  t.foliageScaleMin = t.foliageScaleMax = 1.0f;
  // With a single number only the minimum changes: 0.5 alone gives the range 0.5 to 1.
  RLScan(CfgArguments(line), "%f %f", &t.foliageScaleMin, &t.foliageScaleMax);
}

// The last component for the lines that set detail data: only on the first load.
ObjectComponent* detailComponent(ObjectType& t) { return t.loadCount ? nullptr : t.lastComponent(); }

void parseFlags(char* line, void* object) {
  ObjectComponent* c = detailComponent(objectType(object));
  int32_t value = 0;
  RLScan(CfgArguments(line), "%d", &value);
  // Only the low ten bits are taken, and they are added to those already set, so lines with 1 and
  // 4 leave 5.
  if (c) c->flags |= uint32_t(value) & 0x3FF;
}

void parseLod(char* line, void* object) {
  ObjectComponent* c = detailComponent(objectType(object));
  int32_t low = 0, high = 0;
  RLScan(CfgArguments(line), "%d %d", &low, &high);
  if (!c) return;
  // The 8-bit mask clears both 4-bit fields at once, which needs the high field to sit directly
  // above the low one. Values wrap at 16, so 17 is stored as 1.
  c->flags = (c->flags & ~(0xFFu << kDetailLowShift)) | (uint32_t(low & 0xF) << kDetailLowShift) |
             (uint32_t(high & 0xF) << kDetailHighShift);
}

void parseLods(char* line, void* object) {
  ObjectType& t = objectType(object);
  if (t.loadCount) return;
  const char* at = CfgArguments(line);
  int32_t count = 0;
  at += RLScan(at, "%#%d", &count);
  if (count > kMaxLods) {
    RLWarning("Too many LODs in .cfg (%08X)", t.ownerNodeId());
    count = kMaxLods;
  }
  int32_t read = 0;
  for (; read < count; ++read) {
    // Limits are stored from index 1 on; this parser never writes index 0.
    const int used = RLScan(at, "%#%f", &t.lodLimits[read + 1]);
    if (used == 0) break;
    at += used;
  }
  if (read == 0) return;
  // The list must end in a limit of at least 1. Limits 0.3 and 0.7 get a closing 1.0 and lodCount
  // 2; 0.3, 0.7 and 1 already have it and also give 2. After a full list the closing value lands
  // at index kMaxLods + 1, so the array needs room for that.
  if (t.lodLimits[read] < 1) {
    t.lodLimits[read + 1] = 1.0f;
    t.lodCount = read;
  } else {
    t.lodCount = read - 1;
  }
}

void parseColors(char* line, void* object) {
  ObjectType& t = objectType(object);
  if (ObjectComponent* c = detailComponent(t)) c->colors = readList<int32_t>(t, line, "%#%d");
}

void parseVariations(char* line, void* object) {
  ObjectType& t = objectType(object);
  if (ObjectComponent* c = detailComponent(t)) c->variations = readList<int32_t>(t, line, "%#%d");
}

void parseRenderTypes(char* line, void* object) {
  ObjectType& t = objectType(object);
  ObjectComponent* c = detailComponent(t);
  if (!c) return;
  c->renderTypes.clear();
  for (int32_t id : readList<int32_t>(t, line, "%#%d")) {
    // Each reference has its own allocation, so growth of the vector moves pointers and not the
    // handles. An id that does not resolve still takes its place in the list.
    c->renderTypes.push_back(std::make_unique<res::ResRef>());
    bind(t, *c->renderTypes.back(), uint32_t(id), res::RESTYPE_RENDER_OBJECT);
  }
}

}  // namespace

// The eof entry, which has no parser, closes the table, so new keywords belong above it.
const CfgKeyword kObjectCfgKeywords[] = {
    {"bounds", parseBounds},
    {"body", parseBody},
    {"render", parseRender},
    {"light", parseLight},
    {"shadow", parseRender},
    {"bone", parseBone},
    {"trigger", parseTrigger},
    {"part", parsePart},
    {"nocollision", parseNoCollision},
    {"buoy", parseBuoy},
    {"concave", parseConcave},
    {"friction", parseFriction},
    {"flexible", parseFlexible},
    {"joint", parseJoint},
    {"damage", parseDamage},
    {"material", parseMaterial},
    {"powerup", parsePowerup},
    {"init", parseInit},
    {"basetexture", parseBaseTexture},
    {"damping", parseDamping},
    {"sfx_loop", parseLoopSound},
    {"sfx_random", parseRandomSound},
    {"foliage", parseFoliage},
    {"foliagematerials", parseFoliageMaterials},
    {"foliage_scale", parseFoliageScale},
    {"flags", parseFlags},
    {"lod", parseLod},
    {"lods", parseLods},
    {"colors", parseColors},
    {"rendertypes", parseRenderTypes},
    {"variations", parseVariations},
    {"eof", nullptr},
};
