/*
 * Decides which render components of an object are on show at a detail level and keeps its list of
 * render instances in step. selectDetail turns a value into a level, holds back while a needed
 * render type is not ready, and otherwise lets applyDetail drop the unwanted renders and create
 * the missing ones. The arrays renders and renderComponent run in parallel, with renderCount as
 * the length of both.
 */
#include "game/game_ref.h"
#include "game/object_kind.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "render/scene/render_type.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"

using objects::applyDetail;
using objects::componentWorldPose;
using objects::isDaytime;

namespace {

// The unsigned cast keeps a negative seed in range: seed -1 with four entries picks index 3. An
// empty list gives null.
template <typename T>
const T* pick(const std::vector<T>& list, int32_t seed) {
  return list.empty() ? nullptr : &list[uint32_t(seed) % list.size()];
}

// The render type a component shows for the object's seed.
const res::ResRef& renderTypeOf(const ObjectComponent& c, int32_t seed) {
  const std::unique_ptr<res::ResRef>* chosen = pick(c.renderTypes, seed);
  return chosen ? **chosen : c.resource;
}

bool shown(const ObjectInstance& o, int32_t component) {
  for (int32_t i = 0; i < o.renderCount; ++i)
    if (o.renderComponent[i] == component) return true;
  return false;
}

// The last entry fills the gap in both arrays, so the list stays dense but loses its order:
// dropping entry 0 of A, B, C leaves C, B.
void dropRender(ObjectInstance& o, int32_t i) {
  GameRef::destroy(o.renders[i]);
  o.renders[i].release();
  const int32_t last = --o.renderCount;
  if (i == last) return;
  o.renders[i].setNode(o.renders[last].target());
  o.renders[last].release();
  o.renderComponent[i] = o.renderComponent[last];
}

// Bone "bone00" at the component's pose: in the world, or on the reference body.
void placeBone(const ObjectType& t, const ObjectInstance& o, const ObjectComponent& c, res::RenderInstancePart& part) {
  res::BoneRecord* bone = part.rootBone();
  if (!bone) return;
  Mat44 m;
  if (t.refComponent < 0 || !o.mainBody) {
    Vec3 pos;
    Mat34 rot;
    componentWorldPose(t, o, c, pos, rot);
    part.queueBoneMatrix(bone, &m.fromRotPos(rot, pos).m[0][0]);
    return;
  }
  const ObjectComponent& ref = t.components[t.refComponent];
  const ShapeRecord* shape = ref.shape.type ? ref.shape.type->shape() : nullptr;
  const Vec3 centre = shape ? shape->centre : Vec3{0, 0, 0};
  Mat34 rot;
  rot.fromTransposed(ref.rot).postMultiply(c.rot);
  // Undoes the reference component's pose, then counts from its shape's centre. With no rotation,
  // the reference at x 1, the component at x 4 and the centre at x 0.5, the result is 4 - 1 - 0.5
  // = 2.5.
  const Vec3 pos = ref.rot.rotateTransposed(c.pos - ref.pos) - centre;
  part.queueBoneAttach(bone, &o.mainBody);
  part.queueBoneMatrix(bone, &m.fromRotPos(rot, pos).m[0][0]);
}

void showComponent(const ObjectType& t, ObjectInstance& o, int32_t index) {
  const ObjectComponent& c = t.components[index];
  res::RenderInstanceNode* render = res::createRenderInstance(o.object, renderTypeOf(c, o.seed), "obj_r_o", 0, nullptr);
  if (!render) return;
  res::RenderInstancePart& part = render->part();
  placeBone(t, o, c, part);
  if (const int32_t* colour = pick(c.colors, o.seed)) part.colour = uint32_t(*colour);
  if (const int32_t* variation = pick(c.variations, o.seed)) part.variation = *variation;
  part.planeNormal = o.planeNormal;
  part.planeDistance = dot(o.planeNormal, o.planePoint) * 10.0f;
  part.planeWeight = 1.0f;
  // The array bounds aren't checked here; applyDetail calls this only while renderCount is below
  // kMaxObjectRenders.
  o.renders[o.renderCount].setNode(render);
  o.renderComponent[o.renderCount++] = index;
}

// Whether the renderer has the render type; its loading is asked for while it has not.
bool renderTypeReady(const res::ResRef& ref) {
  res::ResourceNode* node = ref.target();
  if (!node) return true;
  if (!node->loaded()) {
    objects::requestLoading(ref);
    return false;
  }
  return RenderType::getOrCreate(node->id(), 1) != nullptr;
}

}  // namespace

void objects::applyDetail(ObjectType& t, ObjectInstance& o, int32_t level) {
  o.level = level;
  o.appliedByDay = isDaytime();
  // Dropping comes first to free slots for the new renders. Counting down matters: the entry that
  // dropRender moves into slot i has already been tested.
  for (int32_t i = o.renderCount - 1; i >= 0; --i) {
    const int32_t c = o.renderComponent[i];
    if (c >= 0 && !t.wanted(t.components[c], level)) dropRender(o, i);
  }
  for (int32_t i = 0; i < t.componentCount && o.renderCount < kMaxObjectRenders; ++i)
    if (t.wanted(t.components[i], level) && !shown(o, i)) showComponent(t, o, i);
  res::ResourceNode* node = o.object.target();
  if (node && node->id() >= res::kDynamicBase) updateSpatialParent(node);
}

int32_t ObjectType::selectDetail(GameTypeInstance* instance, float* low, float* high, float value) {
  auto& o = *static_cast<ObjectInstance*>(instance);
  const int32_t level = levelOf(value);
  const res::ResRef* last = nullptr;
  for (int32_t i = 0; i < componentCount; ++i) {
    const ObjectComponent& c = components[i];
    if (!wanted(c, level) || shown(o, i)) continue;
    const res::ResRef& type = renderTypeOf(c, o.seed);
    if (type && type.target()->type() == res::RESTYPE_RENDER_OBJECT) last = &type;
  }
  // Of the wanted types not yet shown, only the last render object found is waited for. Until it
  // is ready the old renders, low and high stay as they are.
  if (last && !renderTypeReady(*last)) return 0;
  applyDetail(*this, o, level);
  if (low) *low = levelLow(level);
  if (high) *high = levelHigh(level);
  return 0;
}
