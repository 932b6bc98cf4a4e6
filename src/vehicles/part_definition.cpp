/*
 * Turns the rows of a part's .cfg text into the fields of a part: bodies, slots, wings, sounds and
 * constants. kPartKeywords pairs each keyword with a parser that gets the line and the part behind
 * a void pointer. Row order matters, because a body or slot row appends an entry and the rows
 * after it change the last entry. Most parsers do nothing once loadCount is set, while body,
 * friction and flexible rows still apply to a loaded part.
 */
#include "vehicles/part_definition.h"

#include <cmath>
#include <cstring>
#include <string>

#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "script/natives/config.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_helpers.h"

namespace {

// The closing entry that parseLods writes goes to index 15 when all 15 are used, so lodDistances
// needs one entry more than this.
constexpr int kMaxLodCount = 15;
// The scans read words with %63s, which leaves one byte for the terminator; a change here has to
// change those formats too.
constexpr int kDefinitionWordSize = 64;

part& self(void* type) { return *static_cast<part*>(type); }

res::ResourceId ownerIdOf(const part& p) { return p.owner.target() ? p.owner.target()->id() : 0; }

BodyDef* currentBody(part& p) { return p.bodyCount > 0 ? &p.bodies[p.bodyCount - 1] : nullptr; }
// The current body when it is a physical body with a shape.
BodyDef* currentShapedBody(part& p) {
  BodyDef* body = currentBody(p);
  // A trigger row turns the kind into a sensor, so rows that go through here, such as bone or
  // nocollision, have no effect after it and must come first.
  return body && body->kind == kBodyPhysical && body->shape.type ? body : nullptr;
}
SlotDef* currentSlot(part& p) { return static_cast<SlotDef*>(p.slots.last()); }

// A shape of the physics-body resource with that id; null when there is none.
PhysicsType* typeFromResource(float mass, int32_t id) {
  res::ResRef handle(static_cast<res::ResourceId>(id), res::RESTYPE_PHYSICS_BODY);
  return handle ? physicsWorld().CreateTypeFromResource(mass, handle) : nullptr;
}

// A skin above 0 grows the shape by its thickness.
void addSkin(PhysicsType* type, float skin) {
  ShapeRecord* shape = type->shape();
  // The negated test refuses a NaN skin along with 0 and negative ones.
  if (!(skin > 0) || !shape) return;
  shape->skin = skin;
  shape->boundingRadius += skin;
  shape->halfExtents = shape->halfExtents + Vec3{skin, skin, skin};
}

bool isNumber(const char* word, int32_t& id) {
  char* end = nullptr;
  // Base 0 lets strtol take decimal, 0x hex and leading-0 octal, so 0x10 and 020 both give 16.
  long value = std::strtol(word, &end, 0);
  // The whole word has to be a number other than 0; callers treat 12ab or 0 as a name instead. A
  // number too large for long arrives clamped and still counts as an id.
  if (end == word || *end || value == 0) return false;
  id = static_cast<int32_t>(value);
  return true;
}

// A number is a resource id, the known words are primitives, and every other word goes to the
// world as a mesh name. The word also decides what size means: a box uses three sizes and a fourth
// as skin, rods use two, a ball one, and a mesh takes the first as skin.
PhysicsType* bodyShape(const char* word, float mass, const float size[4]) {
  int32_t id = 0;
  if (isNumber(word, id)) return typeFromResource(mass, id);
  // Sizes that are 0, negative or left off are raised, so box 0 0 0 measures 0.01 each way. fmax
  // also gives 0.01 for a NaN.
  auto atLeast = [](float v) { return std::fmax(v, 0.01f); };
  struct Rod {
    const char* word;
    int32_t kind;
  };
  static const Rod rods[] = {{"rodx", kShapeRodX}, {"rody", kShapeRodY}, {"rodz", kShapeCapsuleZ},
                             {"capsule", kShapeCapsuleZ}, {"cylinder", kShapeCylinder}};
  if (!std::strcmp(word, "ball") || !std::strcmp(word, "sphere"))
    return physicsWorld().CreateType(mass, kShapeSphere, atLeast(size[0]), 0, 0, nullptr);
  if (!std::strcmp(word, "box")) {
    PhysicsType* type =
        physicsWorld().CreateType(mass, kShapeBox, atLeast(size[0]), atLeast(size[1]), atLeast(size[2]), nullptr);
    if (type) addSkin(type, size[3]);
    return type;
  }
  for (const Rod& rod : rods)
    if (!std::strcmp(word, rod.word)) return physicsWorld().CreateType(mass, rod.kind, atLeast(size[0]), atLeast(size[1]), 0, nullptr);
  PhysicsType* type = physicsWorld().CreateType(mass, kShapeMeshFile, 1, 1, 1, word);
  if (type) addSkin(type, size[0]);
  return type;
}

// A row beyond kMaxBodyDefs is dropped before its mass is checked. One whose shape cannot be made
// returns before bodyCount changes, so no half-filled entry stays behind.
void parseBody(char* line, void* type) {
  part& p = self(type);
  Vec3 pos{}, ypr{};
  float mass = 0;
  char word[kDefinitionWordSize] = {};
  float size[4] = {};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %f %63s %f %f %f %f", &pos.x, &pos.y, &pos.z, &ypr.x, &ypr.y,
         &ypr.z, &mass, word, &size[0], &size[1], &size[2], &size[3]);
  if (p.bodyCount >= kMaxBodyDefs) return;
  // The negation also catches NaN. Accepted masses lie above 0 and below 100000, so 99999 passes
  // and 100000 is fatal.
  if (!(mass > 0)) RLFatal("Invalid mass!");
  if (mass >= 100000) RLFatal("Suspicious mass!");
  PhysicsType* shape = bodyShape(word, mass, size);
  if (!shape) return;
  int32_t index = p.bodyCount++;
  if (p.rootBody == -1) p.rootBody = index;
  BodyDef& body = p.bodies[index];
  // A definition of an earlier load keeps nothing of it.
  body.flags = 0;
  body.colours.reset();
  body.colourCount = 0;
  body.linked.reset();
  body.linkedCount = 0;
  body.kind = kBodyPhysical;
  body.position = pos;
  body.rotation.fromYpr(ypr);
  body.shape.assign(shape);
  shape->flags &= ~kTypeReleaseWithLastNode;
  if (shape->inverseMass == 0) shape->flags |= kTypeStatic;
  if (ShapeRecord* record = shape->shape()) {
    record->friction = 0.4f;
    record->bounce = 0.5f;
    record->softness = 0.00005f;
  }
  p.currentTarget = index;
}

// The click body lies outside the bodies array and does not change bodyCount. referenceBody falls
// back on it when there is no root body.
void parseClick(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount) return;
  char word[kDefinitionWordSize] = {};
  Vec3 pos{}, ypr{};
  RLScan(CfgArguments(line), "%63s %f %f %f %f %f %f", word, &pos.x, &pos.y, &pos.z, &ypr.x, &ypr.y, &ypr.z);
  if (!word[0]) return;
  PhysicsType* shape = nullptr;
  int32_t id = 0;
  if (isNumber(word, id)) {
    res::ResourceEngine* engine = res::ResourceEngine::current();
    res::ResRef handle(static_cast<res::ResourceId>(id), res::RESTYPE_PHYSICS_BODY);
    if (!handle) {
      res::ResourcePack* pack = engine ? engine->packOf(ownerIdOf(p)) : nullptr;
      RLWarning("Invalid clickdef (%08x) in %08x (%s)", uint32_t(id), ownerIdOf(p), pack ? pack->fileName() : "");
    }
    shape = handle ? physicsWorld().CreateTypeFromResource(0, handle) : nullptr;
  } else {
    shape = physicsWorld().CreateType(0, kShapeMesh, 1, 1, 1, word);
  }
  BodyDef& click = p.clickBody;
  click.position = pos;
  click.rotation.fromYpr(ypr);
  if (!shape) return;
  click.kind = kBodySensor;
  click.shape.assign(shape);
  shape->flags = (shape->flags | kTypeTrigger) & ~kTypeReleaseWithLastNode;
}

// The three flag words of the current physical body with a shape.
void markShapedBody(void* type, uint32_t bodyFlags, uint32_t typeFlags, bool root) {
  part& p = self(type);
  if (p.loadCount) return;
  BodyDef* body = currentShapedBody(p);
  if (!body) return;
  body->flags |= bodyFlags;
  body->shape.type->flags |= typeFlags;
  if (root) p.rootBody = p.bodyCount - 1;
}

void parseBone(char*, void* type) { markShapedBody(type, kBodyRoot, 0, true); }
void parseNoClick(char*, void* type) { markShapedBody(type, kBodyNotClickable, 0, false); }
void parseNoCollision(char*, void* type) { markShapedBody(type, kBodyNoCollision, kTypeNoCollision, false); }
void parseBuoy(char*, void* type) { markShapedBody(type, 0, kTypeFloats, false); }

// Has no loadCount test, so it also works on a loaded part. A line without a number stores 0, not
// the 0.4 that parseBody set.
void parseFriction(char* line, void* type) {
  BodyDef* body = currentShapedBody(self(type));
  if (!body || !body->shape.type->shape()) return;
  float friction = 0;
  RLScan(CfgArguments(line), "%f", &friction);
  body->shape.type->shape()->friction = friction;
}

// The first number goes to softness and the second to bounce; one left off becomes 0.
void parseFlexible(char* line, void* type) {
  BodyDef* body = currentShapedBody(self(type));
  if (!body || !body->shape.type->shape()) return;
  float values[3] = {};
  RLScan(CfgArguments(line), "%f %f %f", &values[0], &values[1], &values[2]);
  body->shape.type->shape()->softness = values[0];
  body->shape.type->shape()->bounce = values[1];
}

void parseInertia(char* line, void* type) {
  part& p = self(type);
  BodyDef* body = p.loadCount ? nullptr : currentShapedBody(p);
  if (!body) return;
  char word[kDefinitionWordSize] = {};
  float size[3] = {};
  RLScan(CfgArguments(line), "%63s %f %f %f", word, &size[0], &size[1], &size[2]);
  if (!std::strcmp(word, "ball") || !std::strcmp(word, "sphere"))
    body->shape.type->setBlockOrBallMass(kShapeSphere, size[0], size[1], size[2]);
  else if (!std::strcmp(word, "box"))
    body->shape.type->setBlockOrBallMass(kShapeBox, size[0], size[1], size[2]);
}

void parseFlags(char* line, void* type) {
  part& p = self(type);
  BodyDef* body = p.loadCount ? nullptr : currentBody(p);
  if (!body) return;
  int32_t value = 0;
  RLScan(CfgArguments(line), "%d", &value);
  // Bits are added to those already set, and only the low ten are taken. 1025 sets bit 0 here,
  // while its 0x400 bit only asks for the sharedVisuals entry below.
  body->flags |= uint32_t(value) & 0x3FF;
  if (body->kind == kBodyVisual && (value & 0x400) && p.sharedVisualCount < kMaxSharedVisuals)
    p.sharedVisuals[p.sharedVisualCount++].setNode(body->renderType.target());
}

void parseTrigger(char*, void* type) {
  part& p = self(type);
  BodyDef* body = p.loadCount ? nullptr : currentBody(p);
  if (body && body->kind == kBodyPhysical) body->kind = kBodySensor;
}

// Packs two numbers from 0 to 15 into bits 16 to 19 and 20 to 23 of the flags: lod 1 2 gives
// 0x210000. The bits of an earlier lod row are cleared first.
void parseLod(char* line, void* type) {
  part& p = self(type);
  BodyDef* body = p.loadCount ? nullptr : currentBody(p);
  if (!body || body->kind != kBodyVisual) return;
  int32_t low = 0, high = 0;
  RLScan(CfgArguments(line), "%d %d", &low, &high);
  if (low < 0 || low > 15 || high < 0 || high > 15) return ignoredCfgLine(line);
  body->flags = (body->flags & ~0xFF0000u) | (uint32_t(low) << 16) | (uint32_t(high) << 20);
}

// Reads a count, that many distances and that many masks, then closes the table with an entry of
// at least 1. lods 3 0.2 0.5 0.9 stores 1 at index 3 and keeps count 3; lods 3 0.2 0.5 1.5 already
// ends past 1, so the count drops to 2 and 1.5 is the closing entry.
void parseLods(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount) return;
  const char* at = CfgArguments(line);
  int32_t count = 0;
  // With %# in front RLScan returns how far it read, which moves the cursor on; without it the
  // result counts fields, as parseFlap uses it.
  at += RLScan(at, "%#%d", &count);
  if (count > kMaxLodCount) {
    RLWarning("Too many LODs in .cfg (%08X)", ownerIdOf(p));
    count = kMaxLodCount;
  }
  if (count < 0) count = 0;
  for (int32_t i = 0; i < count; ++i) at += RLScan(at, "%#%f", &p.lodDistances[i]);
  for (int32_t i = 0; i < count; ++i) {
    p.lodMasks[i] = 0xFFFFFFFFu;
    at += RLScan(at, "%#%u", &p.lodMasks[i]);
  }
  p.lodCount = count;
  if (count == 0) return;
  if (p.lodDistances[count - 1] < 1)
    p.lodDistances[count] = 1;
  else
    p.lodCount = count - 1;
}

void parseColors(char* line, void* type) {
  part& p = self(type);
  BodyDef* body = p.loadCount ? nullptr : currentBody(p);
  if (!body) return;
  const char* at = CfgArguments(line);
  int32_t count = 0;
  at += RLScan(at, "%#%d", &count);
  // The array is sized by the numbers found: a count of 1000000000 before 5 6 stores two values,
  // and a negative count stores none.
  std::vector<int32_t> values = readIntegers(at, count);
  body->colourCount = static_cast<int32_t>(values.size());
  body->colours = std::make_unique<int32_t[]>(values.size());
  std::copy(values.begin(), values.end(), body->colours.get());
}

// A second row for the same id moves the mesh entry to the new body but adds its mask bits to
// those already there. An unknown id is passed over in silence.
void parseUseMesh(char* line, void* type) {
  part& p = self(type);
  BodyDef* body = p.loadCount ? nullptr : currentBody(p);
  if (!body || body->kind != kBodyVisual) return;
  int32_t id = -1, mask = 0;
  RLScan(CfgArguments(line), "%d %d", &id, &mask);
  if (id < 0) return;
  for (int32_t i = 0; i < p.meshEntryCount; ++i) {
    if (p.meshes[i].id != id) continue;
    p.meshes[i].bodyIndex = p.bodyCount - 1;
    p.meshes[i].mask |= uint32_t(mask);
    return;
  }
}

void parseCategory(char* line, void* type) {
  part& p = self(type);
  if (!p.loadCount) RLScan(CfgArguments(line), "%d", &p.category);
}

void parseSlot(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount) return;
  auto* slot = new SlotDef;
  Vec3 ypr{};
  RLScan(CfgArguments(line), "%f %f %f %f %f %f %d", &slot->position.x, &slot->position.y, &slot->position.z,
         &ypr.x, &ypr.y, &ypr.z, &slot->id);
  slot->rotation.fromYpr(ypr);
  // The list and slotCount have to grow together, because reseatSlots walks this list and the
  // slots of an instance side by side.
  p.slots.pushBack(slot);
  ++p.slotCount;
}

void appendPair(char* line, void* type, IntrusiveList SlotDef::*list) {
  part& p = self(type);
  SlotDef* slot = p.loadCount ? nullptr : currentSlot(p);
  if (!slot) return;
  auto* pair = new SlotPair;
  RLScan(CfgArguments(line), "%d %d", &pair->first, &pair->second);
  (slot->*list).pushBack(pair);
}

void parseAttach(char* line, void* type) { appendPair(line, type, &SlotDef::attach); }
void parseCompatible(char* line, void* type) { appendPair(line, type, &SlotDef::compatible); }

void parseSlotDamageMode(char* line, void* type) {
  part& p = self(type);
  SlotDef* slot = p.loadCount ? nullptr : currentSlot(p);
  if (!slot) return;
  // -1 has 0xFFFF in both halves, which overrideHalves in the install code takes as no change to
  // either.
  slot->damageMode = -1;
  RLScan(CfgArguments(line), "%d", &slot->damageMode);
}

void parseSlotDeform(char* line, void* type) {
  part& p = self(type);
  SlotDef* slot = p.loadCount ? nullptr : currentSlot(p);
  // A slottype row in the wheel range overwrites this value, so slotdeform has to follow slottype
  // there.
  if (slot) RLScan(CfgArguments(line), "%f", &slot->deformation);
}

void parseSlotType(char* line, void* type) {
  part& p = self(type);
  SlotDef* slot = p.loadCount ? nullptr : currentSlot(p);
  if (!slot) return;
  int32_t value = 0;
  RLScan(CfgArguments(line), "%d", &value);
  // The whole word is replaced, which drops the bits of an earlier slotmove or slotturn row;
  // slottype has to come before them.
  slot->typeAndFlags = uint32_t(value);
  uint32_t slotType = slot->typeAndFlags & 0xFFFF;
  // Type 150 takes the wheel deformation from the settings, 401 keeps what it has.
  // wheelIndexOfSlotType uses the same range.
  if (slotType >= 101 && slotType <= 400) slot->deformation = vehicleSettings().wheelDeformation;
}

Vec3 unitOrZero(const Vec3& v) {
  float l = length(v);
  return l != 0 ? v * (1.0f / l) : v;
}

// slotturn 2 0.5 0 0 3 1 gives index 2, range 0.5, axis (0, 0, 1) and the turning flag with its
// option. The last number matters for turns only.
void parseSlotMotion(char* line, void* type, bool turn) {
  part& p = self(type);
  SlotDef* slot = p.loadCount ? nullptr : currentSlot(p);
  if (!slot) return;
  int32_t index = 0, option = 0;
  float range = turn ? 1.0f : kPi;
  Vec3 axis{1, 0, 0};
  RLScan(CfgArguments(line), "%d %f %f %f %f %d", &index, &range, &axis.x, &axis.y, &axis.z, &option);
  slot->moveIndex = index;
  slot->moveRange = range;
  slot->moveAxis = unitOrZero(axis);
  if (!turn)
    slot->typeAndFlags |= kSlotMoving;
  else
    slot->typeAndFlags |= option ? (kSlotTurning | kSlotTurningOption) : kSlotTurning;
}

void parseSlotMove(char* line, void* type) { parseSlotMotion(line, type, false); }
void parseSlotTurn(char* line, void* type) { parseSlotMotion(line, type, true); }

void parseFloatField(char* line, void* type, float part::*field, float missing) {
  part& p = self(type);
  if (p.loadCount) return;
  // Stored before the scan, so this stays when the line has no number. deform and intdamage pass
  // the current value, damage passes 0.
  p.*field = missing;
  RLScan(CfgArguments(line), "%f", &(p.*field));
}

void parseDeform(char* line, void* type) { parseFloatField(line, type, &part::deformation, self(type).deformation); }
void parseDamage(char* line, void* type) { parseFloatField(line, type, &part::damageFactor, 0); }
void parseIntDamage(char* line, void* type) {
  parseFloatField(line, type, &part::internalDamageLimit, self(type).internalDamageLimit);
}

void parseMaterial(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount) return;
  int32_t ids[3] = {};
  RLScan(CfgArguments(line), "%d %d %d %f", &ids[0], &ids[1], &ids[2], &p.material.constant);
  p.material.renderType.setTyped(res::ResourceId(ids[0]), res::RESTYPE_RENDER_OBJECT);
  p.material.firstSound.setTyped(res::ResourceId(ids[1]), res::RESOURCE_SOUND);
  p.material.secondSound.setTyped(res::ResourceId(ids[2]), res::RESOURCE_SOUND);
}

void parseWing(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount || p.wingCount >= kMaxPartWings) return;
  int32_t kind = 0;
  float v[9] = {};
  v[8] = 2;
  const char* arguments = CfgArguments(line);
  // The kind is read alone first because the default of v[7] depends on it. The second scan starts
  // the line again and overwrites that default when a coefficient is given.
  RLScan(arguments, "%d", &kind);
  if (kind == kWingFlatPlate) v[7] = kFlatPlateCoefficient;
  RLScan(arguments, "%d %f %f %f %f %f %f %f %f %f", &kind, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
         &v[7], &v[8]);
  // setWing uses the root body known at this moment, so body and bone rows belong before wing
  // rows.
  setWing(p, p.wings[p.wingCount++], kind, v);
}

void parseRollbar(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount || p.rollbarCount >= kMaxPartRollbars) return;
  RollbarDef& bar = p.rollbars[p.rollbarCount++];
  bar = RollbarDef{};
  RLScan(CfgArguments(line), "%d %d %f %f", &bar.wheels[0], &bar.wheels[1], &bar.stiffness, &bar.secondConstant);
}

void parseSkinned(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount) return;
  RLScan(CfgArguments(line), "%f %f %f", &p.skinConstants[0], &p.skinConstants[1], &p.skinConstants[2]);
  p.skinned = 1;
}

// Copies the entries into an array longer by one. The numbers land in another order than on the
// line: linked 1 2 3 stores 3 in values[0], 64 in values[1], 1 in values[2] and 2 in values[3].
void parseLinked(char* line, void* type) {
  part& p = self(type);
  BodyDef* body = p.loadCount ? nullptr : currentBody(p);
  if (!body) return;
  auto grown = std::make_unique<LinkedEntry[]>(size_t(body->linkedCount) + 1);
  std::copy(body->linked.get(), body->linked.get() + body->linkedCount, grown.get());
  LinkedEntry& entry = grown[body->linkedCount];
  entry.values[1] = 64;
  RLScan(CfgArguments(line), "%d %d %d %d", &entry.values[2], &entry.values[3], &entry.values[0], &entry.values[1]);
  // Puts 2 into the top byte, one of the kinds that matchingLink accepts.
  entry.values[1] |= 0x2000000;
  body->linked = std::move(grown);
  ++body->linkedCount;
  body->flags |= kBodyHasLinked;
}

void parseStockPart(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount) return;
  int32_t id = 0;
  RLScan(CfgArguments(line), "%d", &id);
  if (id == 0) return;
  auto* entry = new StockPartEntry;
  entry->type.setTyped(res::ResourceId(id), res::RESTYPE_GAME);
  p.stockParts.pushBack(entry);
}

void parseSfxLoop(char* line, void* type) {
  part& p = self(type);
  if (p.loadCount) return;
  int32_t id = 0;
  RLScan(CfgArguments(line), "%d %f", &id, &p.loopSoundConstant);
  p.loopSound.setTyped(res::ResourceId(id), res::RESOURCE_SOUND);
  p.loopSoundFlag = 1;
}

}  // namespace

const BodyDef* referenceBody(const part& p, Vec3& centre) {
  const BodyDef& body = p.rootBody >= 0 ? p.bodies[p.rootBody] : p.clickBody;
  PhysicsType* type = body.shape.type;
  if (!type) return nullptr;
  centre = body.position;
  if (type->inverseMass > 0 && type->shape()) centre = centre + type->shape()->centre;
  return &body;
}

void setWing(const part& p, WingDef& wing, int32_t kind, const float v[9]) {
  wing.kind = kind;
  wing.point = {v[0], v[1], v[2]};
  wing.normal = {v[3], v[4], v[5]};
  Vec3 c{};
  if (const BodyDef* body = referenceBody(p, c)) {
    // Works out as R (p - Rt c). With c at (1, 0, 0) and R having the rows (0 0 1), (0 1 0), (-1 0
    // 0), the point (1, 2, 3) becomes (1, 2, 2) and then (2, 2, -1).
    wing.point = body->rotation.rotate(wing.point - body->rotation.rotateTransposed(c));
    wing.normal = body->rotation.rotateTransposed(wing.normal);
  }
  wing.normal = unitOrZero(wing.normal);
  // The sign on the row does not matter: 0.5 and -0.5 both give -0.5.
  wing.area = -std::fabs(v[6]);
  wing.coefficients[0] = v[7];
  wing.coefficients[1] = v[8];
}

// The pivot and the two axes, nine numbers, are required; angles, springs and damping may be left
// off and keep the defaults of FlapDef. Without a slot the row is skipped before that check.
void parseFlap(char* line, void* type) {
  part& p = self(type);
  SlotDef* slot = p.loadCount ? nullptr : currentSlot(p);
  if (!slot) return;
  auto flap = std::make_unique<FlapDef>();
  float* v[15] = {&flap->pivot.x,     &flap->pivot.y,      &flap->pivot.z,      &flap->axis.x,     &flap->axis.y,
                  &flap->axis.z,      &flap->secondAxis.x, &flap->secondAxis.y, &flap->secondAxis.z, &flap->lowerAngle,
                  &flap->upperAngle,  &flap->spring[0],    &flap->spring[1],    &flap->spring[2],  &flap->damping};
  const char* arguments = CfgArguments(line);
  int read = RLScan(arguments, "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", v[0], v[1], v[2], v[3], v[4], v[5],
                    v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14]);
  if (read < 9) RLFatal("Invalid flapdef! (%s)", shownArguments(line).c_str());
  flap->axis = unitOrZero(flap->axis);
  flap->secondAxis = unitOrZero(flap->secondAxis);
  // A second flap on the slot replaces the first.
  slot->flap = std::move(flap);
}

void parseFlapSfx(char* line, void* type) {
  part& p = self(type);
  SlotDef* slot = p.loadCount ? nullptr : currentSlot(p);
  // The sounds belong to the flap, so this row has to follow its flap row, and a later flap row
  // drops them.
  if (!slot || !slot->flap) return;
  int32_t ids[2] = {};
  RLScan(CfgArguments(line), "%d %d", &ids[0], &ids[1]);
  for (int i = 0; i < 2; ++i) slot->flap->sounds[i].setTyped(res::ResourceId(ids[i]), res::RESOURCE_SOUND);
}

std::vector<int32_t> readIntegers(const char*& at, int32_t count) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    int used = RLScan(at, "%#%d", &value);
    // Nothing read means the numbers have ended; going on would store zeros up to count.
    if (used == 0) break;
    at += used;
    values.push_back(value);
  }
  return values;
}

std::string shownArguments(char* line) {
  std::string text = CfgArguments(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

void ignoredCfgLine(char* line) { RLWarning("Invalid .cfg line ignored: %s %s", line, shownArguments(line).c_str()); }

float configFloat(const char* name, float fallback) {
  // "F" is the JVM signature of a float, so a field of that name with another type also gives the
  // fallback.
  if (!Config::boundClass() || !Config::hasField(name, "F")) return fallback;
  return Config::getFloat(name);
}

// The table is handed over without a length, so the eof row with its null parser has to stay last.
// slottype and slotflags lead to the same parser.
const CfgKeyword kPartKeywords[] = {
    {"click", parseClick},         {"body", parseBody},
    {"bone", parseBone},           {"noclick", parseNoClick},
    {"nocollision", parseNoCollision}, {"buoy", parseBuoy},
    {"friction", parseFriction},   {"flexible", parseFlexible},
    {"inertia", parseInertia},     {"flags", parseFlags},
    {"trigger", parseTrigger},     {"lod", parseLod},
    {"lods", parseLods},           {"colors", parseColors},
    {"use_mesh", parseUseMesh},    {"category", parseCategory},
    {"slot", parseSlot},           {"attach", parseAttach},
    {"compatible", parseCompatible}, {"slotdmgmode", parseSlotDamageMode},
    {"slotdeform", parseSlotDeform}, {"slottype", parseSlotType},
    {"slotflags", parseSlotType},  {"slotmove", parseSlotMove},
    {"slotturn", parseSlotTurn},   {"deform", parseDeform},
    {"damage", parseDamage},       {"intdamage", parseIntDamage},
    {"material", parseMaterial},   {"wing", parseWing},
    {"rollbar", parseRollbar},     {"skinned", parseSkinned},
    {"linked", parseLinked},       {"stockpart", parseStockPart},
    {"sfx_loop", parseSfxLoop},    {"eof", nullptr},
};
