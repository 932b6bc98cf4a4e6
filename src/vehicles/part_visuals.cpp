/*
 * Keeps the render instances of a part in step with its level of detail, the time of day and its
 * own mesh, texture and colours. The lod selectors settle a level and hand it to
 * updateRenderBodies, which drops instances that no longer fit and creates the wanted ones.
 * renderInstances and renderBodyIndex run in parallel up to renderCount. Bodies and their render
 * types belong to the part type, so a change meant for one part goes through copies.
 */
#include <cmath>

#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "script/natives/game_time.h"
#include "vehicles/added_parts.h"
#include "vehicles/part_definition.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_instances.h"

namespace {

// Visual body flags.
constexpr uint32_t kLightBits = 0x3F;
// This bit also lies inside kLightBits, so a day body (0x4 without 0x40) counts as a light, while
// a night body (0x44) does not.
constexpr uint32_t kDayNight = 0x4;
constexpr uint32_t kShownAtNight = 0x40;
constexpr uint32_t kTinted = 0x100;
constexpr uint32_t kBrakeLight = 0x200;
constexpr uint32_t kOwnTexture = 0x800;
constexpr uint32_t kNeverCreated = 0x1000;
constexpr uint32_t kLinked = 0x4000;
constexpr uint32_t kOnSteerBody = 0x8000;

constexpr float kFarRange = 999;

// The part's own copy of a resource: one that cloning or run-time creation made.
bool isOwnCopy(const res::ResRef& handle, const res::ResourceNode* typeOwn) {
  // Callers destroy what this accepts, so an empty handle, the type's own resource and a resource
  // without the flag must all be refused.
  const res::ResourceNode* node = handle.target();
  return node && node != typeOwn && (node->flags() & res::RIF_UPDATEABLE);
}

// Bits 16 to 19 hold the lowest level and bits 20 to 23 the highest, both inclusive: 0x210000
// means levels 1 and 2.
int32_t lowestLevel(const BodyDef& body) { return int32_t((body.flags >> 16) & 0xF); }
int32_t highestLevel(const BodyDef& body) { return int32_t((body.flags >> 20) & 0xF); }
bool inRange(const BodyDef& body, int32_t level) { return level >= lowestLevel(body) && level <= highestLevel(body); }
bool timeOfDayMatches(const BodyDef& body) {
  return !(body.flags & kDayNight) || bool(body.flags & kShownAtNight) == bool(isNight());
}
bool isLight(const BodyDef& body) { return (body.flags & kLightBits) && !(body.flags & kShownAtNight); }

// The non-negative remainder: a negative index still picks an entry of the list.
int32_t wrapIndex(int32_t index, int32_t count) {
  // The remainder takes the sign of the index: -1 % 3 is -1, which becomes entry 2. The count must
  // not be zero; setColour checks that first.
  const int32_t r = index % count;
  return r < 0 ? r + count : r;
}

// Alpha and red stay full, and blue falls as tintBlue grows. Fractions are cut off, not rounded:
// 0.5 for both tints gives 127 twice, so 0xFFFF7F7F.
uint32_t tintColour(const PartInstance& p) {
  return 0xFFFF0000u | (uint32_t(std::trunc(255 * p.tintGreen)) & 0xFF) << 8 |
         (uint32_t(std::trunc(255 * (1 - p.tintBlue))) & 0xFF);
}

void setColour(const BodyDef& body, const PartInstance& p, res::RenderInstancePart& instance) {
  if (body.colourCount > 0)
    instance.colour = uint32_t(body.colours[wrapIndex(p.colourIndex, body.colourCount)]);
  else if (body.flags & kTinted)
    instance.colour = tintColour(p);
}

res::RenderInstancePart* instancePart(const res::ResRef& handle) {
  return res::partOf<res::RenderInstancePart>(handle, res::LOCK_DEFAULT);
}

// The factor 10 converts to renderer units: a point at height 2 with an upward normal gives
// distance 20. The weight is reset to 1, so a caller wanting another must set it afterwards.
void setPlane(res::RenderInstancePart& instance, const Vec3& point, const Vec3& normal, float value) {
  instance.planeNormal = normal;
  instance.planeDistance = 10 * dot(normal, point);
  instance.planeWeight = 1.0f;
  instance.planeValue = value;
}

// The event carries the bare pointer, and announce passes a buffer on its own stack, so the text
// is valid only until announce returns.
void send(PartInstance& p, const char* text) {
  GameWorld::instance().sendEvent(p.vehicle, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
}

Mat44 poseMatrix(const Vec3& position, const Mat34& rotation) {
  Mat44 m;
  m.fromRotPos(rotation, position);
  return m;
}

// The pose of a body in the frame of the body it is placed on.
Mat44 relativePose(const BodyDef& body, const BodyDef* base) {
  if (!base) return poseMatrix(body.position, body.rotation);
  // The offset is measured from the centre of the base's shape, if it has one, and then turned
  // back by the base's rotation.
  Vec3 centre = base->position;
  if (const ShapeRecord* shape = base->shape.type ? base->shape.type->shape() : nullptr) centre = centre + shape->centre;
  Mat34 rotation;
  rotation.fromTransposed(base->rotation);
  rotation.postMultiply(body.rotation);
  return poseMatrix(base->rotation.rotateTransposed(body.position - centre), rotation);
}


}  // namespace

BodyDef* part::configureVisual(const res::ResRef& renderType, const Vec3& position, const Vec3& ypr) {
  if (bodyCount >= kMaxBodyDefs) return nullptr;
  BodyDef& body = bodies[bodyCount++];
  body.kind = kBodyVisual;
  body.position = position;
  body.rotation.fromYpr(ypr);
  body.renderType.setNode(renderType.target());
  // Only the highest level is replaced. It becomes lodCount, which is also the largest level that
  // chooseLod can return.
  body.flags = (body.flags & ~0xF00000u) | (uint32_t(lodCount) & 0xF) << 20;
  ++visualCount;
  return &body;
}

// Finds the first level whose distance lies beyond the given one, then steps down to one that the
// part's mask allows. With distances 10, 20, 30 and masks 1, 2, 4, distance 25 gives level 2, or
// level 1 under mask 1. The step down ends at 1 without testing that level's mask.
int32_t part::chooseLod(const PartInstance& p, float distance) const {
  int32_t level = 0;
  while (level < lodCount && !(lodDistances[level] > distance)) ++level;
  while (level > 1 && !(lodMasks[level] & p.lodMask)) --level;
  return level;
}

// Time of day is not tested, so the render type of a night body must be loaded at noon as well.
int32_t part::renderTypesReady(const PartInstance& p, int32_t level) const {
  for (int32_t i = 0; i < bodyCount; ++i) {
    const BodyDef& body = bodies[i];
    if (body.kind != kBodyVisual || !inRange(body, level) || (body.flags & kNeverCreated)) continue;
    const res::ResourceNode* type = body.renderType.target();
    if (sharedVisualCount > 0 && type == sharedVisuals[0].target()) type = p.renderTypes[0].target();
    if (!type || !type->loaded()) return 0;
  }
  return 1;
}

// Returns 0 on every path; the results are the render instances and the band. Both stay as they
// were while a needed render type is not loaded.
int32_t part::selectDetail(GameTypeInstance* instance, float* low, float* high, float value) {
  auto& p = *static_cast<PartInstance*>(instance);
  if (p.installState == kPartInstalled) return 0;
  const int32_t level = chooseLod(p, value);
  if (!renderTypesReady(p, level)) return 0;
  updateRenderBodies(p, level, 0);
  storeBand(p, level);
  if (const GameObjectPart* object = gameObjectPart(p.object.target()); object && low && high) {
    *low = object->minDetail;
    *high = object->maxDetail;
  }
  return 0;
}

// With distances 10, 20 and 30, level 0 covers 0 to 10 and level 2 covers 20 to 30.
void part::storeBand(PartInstance& p, int32_t level) const {
  GameObjectPart* object = gameObjectPart(p.object.target());
  // A type without levels leaves the node's band alone.
  if (!object || lodCount == 0) return;
  object->minDetail = level > 0 ? lodDistances[level - 1] : 0;
  object->maxDetail = lodDistances[level];
}

void part::selectLodByDistance(PartInstance& p, float distance, int32_t level) {
  if (distance >= 0 || level < 0) level = chooseLod(p, distance);
  updateRenderBodies(p, level, 0);
  if (GameObjectPart* object = gameObjectPart(p.object.target())) {
    object->minDetail = 0;
    object->maxDetail = kFarRange;
  }
  if (distance == 3) p.flags |= kPartDamageFrozen;
  // For a distance of 0 or more, added parts choose again by their own type's distances; otherwise
  // they take the level settled here.
  forEachAddedPart(p, [&](part& type, PartInstance& added) { type.selectLodByDistance(added, distance, level); });
}

void part::selectLodByIndex(PartInstance& p, int32_t level) {
  GameObjectPart* object = gameObjectPart(p.object.target());
  if (level < 0 || level >= lodCount) level = chooseLod(p, object ? object->maxDetail : 0);
  updateRenderBodies(p, level, 0);
  storeBand(p, level);
  p.flags &= ~kPartDamageFrozen;
  forEachAddedPart(p, [&](part& type, PartInstance& added) { type.selectLodByIndex(added, level); });
}

// Stores the mask and requests matching render types, but leaves the instances as they are until a
// level is next applied.
void part::setLodMask(PartInstance& p, uint32_t mask) {
  p.lodMask = mask;
  for (int32_t i = 0; i < bodyCount; ++i) {
    BodyDef& body = bodies[i];
    if (body.kind != kBodyVisual) continue;
    for (int32_t level = lowestLevel(body); level <= highestLevel(body) && level < kMaxLods; ++level) {
      if (!(lodMasks[level] & mask)) continue;
      body.renderType.loadFraction(0, 0);
      break;
    }
  }
  forEachAddedPart(p, [&](part& type, PartInstance& added) { type.setLodMask(added, mask); });
}

void part::updateRenderBodies(PartInstance& p, int32_t level, float value) {
  bool present[kMaxBodyDefs] = {};
  // Runs from the end because dropRenderInstance fills the gap with the last entry. Going down,
  // that entry has already been judged; a forward loop would skip it.
  for (int32_t i = p.renderCount - 1; i >= 0; --i) {
    const int32_t index = p.renderBodyIndex[i];
    const BodyDef& body = bodies[index];
    res::ResRef& handle = p.renderInstances[i];
    // An instance destroyed elsewhere leaves an empty entry, which goes too.
    if (handle && ((inRange(body, level) && timeOfDayMatches(body)) || !res::isDynamicId(handle.target()->id()))) {
      present[index] = true;
      continue;
    }
    dropRenderInstance(p, i);
  }
  const int32_t category = vehicleCategory(p);
  // When renderCapacity is reached the loop ends, so bodies later in the type's list go without an
  // instance.
  for (int32_t i = 0; i < bodyCount && p.renderCount < p.renderCapacity; ++i) {
    const BodyDef& body = bodies[i];
    if (body.kind != kBodyVisual || present[i] || !inRange(body, level) || !timeOfDayMatches(body) ||
        (body.flags & kNeverCreated) || !body.renderType)
      continue;
    if (res::RenderInstancePart* instance = addRenderInstance(p, i, value)) announce(p, i, *instance, category);
  }
  p.lodIndex = level;
  if (res::ResourceNode* node = p.object.target()) node->setFlags(res::RIF_UPDATEWTN);
}

// The last entry moves into the gap, so order is not kept: dropping the first of a, b, c leaves c,
// b.
void part::dropRenderInstance(PartInstance& p, int32_t entry) {
  res::ResRef& handle = p.renderInstances[entry];
  const BodyDef& body = bodies[p.renderBodyIndex[entry]];
  if (res::RenderInstancePart* instance = instancePart(handle)) {
    const res::ResourceNode* type = instance->renderType.target();
    // A render type still held by the body definition or the part's renderTypes must survive. Only
    // a copy made for this instance is destroyed, and before the instance through which it is
    // reached.
    bool shared = type == body.renderType.target();
    for (int32_t j = 0; j < p.renderTypeCount && !shared; ++j) shared = type == p.renderTypes[j].target();
    if (type && !shared && res::isDynamicId(type->id())) GameRef::destroy(instance->renderType);
  }
  if (handle && res::isDynamicId(handle.target()->id())) GameRef::destroy(handle);
  const int32_t last = --p.renderCount;
  handle.setNode(p.renderInstances[last].target());
  p.renderBodyIndex[entry] = p.renderBodyIndex[last];
  p.renderInstances[last].release();
  p.renderBodyIndex[last] = -1;
}

int32_t part::extraRenderTypeOf(const BodyDef& body) const {
  for (int32_t j = 0; j < sharedVisualCount; ++j)
    if (body.renderType.target() == sharedVisuals[j].target()) return j;
  return -1;
}

// Picks the part's entry for a shared visual, else a fresh copy carrying the part's texture, else
// the type's own render type. On failure it returns null and leaves both lists unchanged.
res::RenderInstancePart* part::addRenderInstance(PartInstance& p, int32_t index, float value) {
  const BodyDef& body = bodies[index];
  res::ResRef shown;
  const int32_t extra = extraRenderTypeOf(body);
  if (extra >= 0) {
    shown.setNode(p.renderTypes[extra].target());
  } else if (p.texture.target() != defaultTexture.target() && (body.flags & kOwnTexture)) {
    // changeResource edits in place, so the check below keeps it off the type's render type if
    // duplication yields no new node.
    shown.duplicate(body.renderType);
    if (auto* copy = dynamic_cast<res::RenderTypeNode*>(shown.target()); copy && copy != body.renderType.target())
      copy->changeResource(defaultTexture, p.texture);
  } else {
    shown.setNode(body.renderType.target());
  }
  const bool onSteer = (body.flags & kOnSteerBody) && p.steerInstance;
  const res::ResRef& carrier = onSteer ? p.steerInstance : p.bodyInstance;
  const res::ResourceId carrierId = carrier.target() ? carrier.target()->id() : 0;
  const res::ResourceId bones[2] = {carrierId, carrierId};
  res::RenderInstanceNode* node =
      res::createRenderInstance(p.object, shown, nullptr, carrier ? (skinned ? 2 : 1) : 0, bones);
  if (!node) return nullptr;
  res::RenderInstancePart& instance = node->part();
  p.renderInstances[p.renderCount].setNode(node);
  p.renderBodyIndex[p.renderCount] = index;
  ++p.renderCount;
  setPlane(instance, p.refPoint, p.refNormal, value);
  if (res::BoneRecord* bone = instance.findBone("bone00")) {
    // On the steer body the pose is used as written; elsewhere it is relative to the root body, or
    // to clickBody without one.
    const Mat44 pose = relativePose(body, onSteer ? nullptr : (rootBody >= 0 ? &bodies[rootBody] : &clickBody));
    instance.queueBoneMatrix(bone, &pose.m[0][0]);
  }
  if (res::BoneRecord* bone = skinned ? instance.findBone("bone01") : nullptr) {
    const Mat44 offset = poseMatrix({skinConstants[0], skinConstants[1], skinConstants[2]}, Mat34::identity());
    instance.queueBoneMatrix(bone, &offset.m[0][0]);
  }
  setColour(body, p, instance);
  return &instance;
}

void part::announce(PartInstance& p, int32_t index, res::RenderInstancePart& instance, int32_t category) {
  const BodyDef& body = bodies[index];
  res::ResourceNode* node = instance.owner;
  // Hidden first, so a light on anything but a vehicle stays dark; the vehicle case undoes this
  // below.
  if (isLight(body)) node->setFlags(res::RIF_INVISIBLE);
  if (category != kCategoryVehicle) return;
  char text[kRLFormatSize];
  const res::ResourceId ownerId = p.object.target() ? p.object.target()->id() : 0;
  if (isLight(body)) {
    node->clearFlags(res::RIF_INVISIBLE);
    // The last number packs the body index into the low 16 bits and the owner's id above it: body
    // 3 of owner 7 gives 0x00070003.
    RLFormat(text, "add_light %d %d %d", int(node->id()), int(body.flags),
             int((uint32_t(index) & 0xFFFF) | (ownerId & 0xFFFF) << 16));
    send(p, text);
  }
  if ((body.flags & kBrakeLight) && !(body.flags & kLinked)) {
    RLFormat(text, "add_brake %d %d", int(node->id()), -1);
    send(p, text);
  }
}

int32_t part::recolour(PartInstance& p) {
  int32_t visited = 0;
  for (int32_t i = 0; i < p.renderCount; ++i) {
    res::RenderInstancePart* instance = instancePart(p.renderInstances[i]);
    if (!instance || p.renderBodyIndex[i] < 0) continue;
    setColour(bodies[p.renderBodyIndex[i]], p, *instance);
    ++visited;
  }
  return visited;
}

void part::refreshRenderTypes(PartInstance& p) {
  for (int32_t i = 0; i < p.renderCount; ++i) {
    const res::RenderInstancePart* instance = instancePart(p.renderInstances[i]);
    auto* type = instance ? dynamic_cast<res::RenderTypeNode*>(instance->renderType.target()) : nullptr;
    if (type && type->loaded()) type->refreshCachedType();
  }
}

// The plane is also stored in the part for instances created later. The weight is not stored, so
// those start at 1.
void part::setReferencePlane(PartInstance& p, const Vec3& point, const Vec3& normal, float weight) {
  p.refPoint = point;
  p.refNormal = normal;
  for (int32_t i = 0; i < p.renderCount; ++i) {
    res::RenderInstancePart* instance = instancePart(p.renderInstances[i]);
    if (!instance) continue;
    // setPlane resets the weight, so the new one is written after it; passing planeValue back
    // keeps the shade level.
    setPlane(*instance, point, normal, instance->planeValue);
    instance->planeWeight = weight;
  }
}

void part::setShadeLevel(PartInstance& p, float value) {
  for (int32_t i = 0; i < p.renderCount; ++i)
    if (res::RenderInstancePart* instance = instancePart(p.renderInstances[i])) instance->planeValue = value;
}

// Searches by body, since the render type on display may already be a replacement. Only the first
// match is returned.
res::RenderInstancePart* part::instanceShowing(PartInstance& p, int32_t extra) {
  for (int32_t i = 0; i < p.renderCount; ++i)
    if (extraRenderTypeOf(bodies[p.renderBodyIndex[i]]) == extra) return instancePart(p.renderInstances[i]);
  return nullptr;
}

// Copies on first need and reuses that copy later. Null means there is no separate copy to edit,
// which protects the type's render type.
res::RenderTypeNode* part::ownRenderType(PartInstance& p, int32_t extra) {
  res::ResRef& handle = p.renderTypes[extra];
  if (handle.target() == sharedVisuals[extra].target()) handle.duplicate(sharedVisuals[extra]);
  auto* copy = dynamic_cast<res::RenderTypeNode*>(handle.target());
  return copy != sharedVisuals[extra].target() ? copy : nullptr;
}

// usage is the answer wanted from usesResource: setMesh passes 1 and setTexture 2. Render types
// that cannot be locked or answer otherwise are skipped.
void part::replaceInRenderTypes(PartInstance& p, const res::ResRef& from, const res::ResRef& to, int usage) {
  for (int32_t j = 0; j < p.renderTypeCount; ++j) {
    auto* type = dynamic_cast<res::RenderTypeNode*>(p.renderTypes[j].target());
    if (!type || type->lock(res::LOCK_DEFAULT, res::LOCK_WAIT) < 0 || type->usesResource(from) != usage) continue;
    res::RenderTypeNode* copy = ownRenderType(p, j);
    if (!copy) continue;
    copy->changeResource(from, to);
    if (res::RenderInstancePart* instance = instanceShowing(p, j)) instance->setRenderType(p.renderTypes[j], 1);
  }
}

void part::setMesh(PartInstance& p, const res::ResRef& mesh, int32_t index) {
  if (index < 0 || index >= p.meshCount || p.meshes[index].target() == mesh.target()) return;
  res::ResourceNode* own = meshes[index].mesh.target();
  if (!own || !mesh.target() || mesh.target()->type() != res::RESOURCE_MESH) return;
  // The old mesh must stay known past the assignment below: it is destroyed only after the render
  // types and the part have moved to the new one.
  res::ResRef old;
  old.setNode(p.meshes[index].target());
  replaceInRenderTypes(p, old, mesh, 1);
  p.meshes[index].setNode(mesh.target());
  if (isOwnCopy(old, own)) GameRef::destroy(old);
}

// A part that already has its own copy keeps it, so repeated calls copy once. An empty slot is
// fatal.
void part::ownMesh(PartInstance& p, int32_t index) {
  if (index < 0 || index >= p.meshCount || isOwnCopy(p.meshes[index], meshes[index].mesh.target())) return;
  res::ResourceNode* mesh = p.meshes[index].target();
  if (!mesh || mesh->type() != res::RESOURCE_MESH) RLFatal("not a mesh: %08X", mesh ? mesh->id() : 0);
  res::ResRef copy;
  copy.duplicate(p.meshes[index]);
  setMesh(p, copy, index);
}

// An empty handle is accepted as a new value, but without a default texture on the type the call
// does nothing.
void part::setTexture(PartInstance& p, const res::ResRef& texture) {
  res::ResourceNode* to = texture.target();
  if (to == p.texture.target() || !defaultTexture) return;
  if (to && to->type() != res::RESOURCE_TEXTURE) return;
  res::ResRef old;
  old.setNode(p.texture.target());
  replaceInRenderTypes(p, old, texture, 2);
  // Shared visuals were handled above; this covers the other bodies that follow the part's
  // texture.
  for (int32_t i = 0; i < p.renderCount; ++i) {
    const BodyDef& body = bodies[p.renderBodyIndex[i]];
    res::RenderInstancePart* instance = instancePart(p.renderInstances[i]);
    if (!instance || !(body.flags & kOwnTexture) || extraRenderTypeOf(body) >= 0) continue;
    res::ResRef shown;
    // The first change needs a copy; later ones edit the copy already on show.
    if (instance->renderType.target() == body.renderType.target())
      shown.duplicate(body.renderType);
    else
      shown.setNode(instance->renderType.target());
    auto* copy = dynamic_cast<res::RenderTypeNode*>(shown.target());
    if (!copy || copy == body.renderType.target()) continue;
    copy->changeResource(old, texture);
    instance->setRenderType(shown, 1);
  }
  p.texture.setNode(to);
  if (isOwnCopy(old, defaultTexture.target())) GameRef::destroy(old);
}

// Returns 0 only when no copy can be made; a part without a texture starts from the type's
// default.
int32_t part::ownTexture(PartInstance& p) {
  if (!p.texture) p.texture.setNode(defaultTexture.target());
  if (isOwnCopy(p.texture, defaultTexture.target())) return 1;
  res::ResRef copy;
  if (!copy.duplicate(p.texture)) return 0;
  setTexture(p, copy);
  return 1;
}

// Swaps the whole first render type, not just a texture. One that cannot be locked or has no mesh
// is fatal, but a part without render types returns before that check.
void part::setRenderTypeTexture(PartInstance& p, const res::ResRef& renderType) {
  if (p.renderTypeCount == 0) return;
  res::ResourceNode* node = renderType.target();
  const auto* type = node && node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT) >= 0
                         ? res::partOf<res::RenderTypePart>(node, res::LOCK_DEFAULT)
                         : nullptr;
  const res::ResourceNode* mesh = type ? type->mesh.target() : nullptr;
  if (!mesh || mesh->type() != res::RESOURCE_MESH) RLFatal("not a mesh: %08X", mesh ? mesh->id() : 0);
  if (res::RenderInstancePart* instance = instanceShowing(p, 0)) instance->setRenderType(renderType, 1);
  p.renderTypes[0].setNode(renderType.target());
}
