// The map natives of java.util.resource.GroundRef: loading the map's subtree, its load
// progress, surface materials, water and fog.
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_ref_rows.h"
#include "game/ground_kind.h"
#include "game/ground_ref.h"
#include "game/native_handles.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "render/scene/render_type.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/handle_host.h"

namespace ground_ref_natives {
namespace {

using res::ResourceNode;
using res::ResRef;
using script::CallInfo;
using script::NativeRow;
using script::Ref;

constexpr uint32_t kRenderLock = kObjectLock | 1;

// The ground record of the receiver's map; null without a handle or a ground.
GroundInstance* receiverGround(CallInfo* call, Ref self) {
  // The cast has no run-time check: it relies on groundObject giving a ground's record or null.
  const ResRef* handle = handleOf(call, self);
  return handle ? static_cast<GroundInstance*>(groundObject(*handle)) : nullptr;
}

// The map root of load and reset: a node that is no root is reported and the call goes
// on. A loaded tree gets the walk; one that can load now is loaded instead.
uint32_t walkRoot(CallInfo* call, int line, void (*walk)(ResourceNode&), uint32_t rootFlags) {
  Ref self = 0;
  call->getArgs(&self);
  const ResRef* handle = boundHandle(call, self, line);
  ResourceNode* node = handle ? handle->target() : nullptr;
  if (!node) return 0;
  // The error does not end the call: a child node still gets the flags and the walk or load below.
  if (!(node->flags() & res::RIF_WORLDTREEROOT))
    call->machine->error("non-root ref. (%s@%d)", script::kGameNativesSource, line);
  // Set before the state is looked at, so the flags reach the node whichever branch follows, and
  // also when neither does. load passes RIF_LOADRECURSIVE, reset passes 0.
  node->setFlags(rootFlags);
  // A node that is neither loaded nor loadable now is left with just its flags changed, and no
  // error is raised for it.
  if (node->state() & res::NODE_LOADED) walk(*node);
  else if (res::ResourceEngine* engine = res::ResourceEngine::current(); engine && loadableNow(*node))
    engine->loadNode(node, 1);
  return 0;
}

// __LINE__ is expanded here and not in walkRoot, so a report tells load from reset.
uint32_t load(CallInfo* call) { return walkRoot(call, __LINE__, loadTree, res::RIF_LOADRECURSIVE); }
uint32_t reset(CallInfo* call) { return walkRoot(call, __LINE__, resetTree, 0); }

uint32_t unloadTextures(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const ResRef* handle = boundHandle(call, self, __LINE__);
  const ResourceNode* node = handle ? handle->target() : nullptr;
  // The receiver is resolved a second time, now for the ground record, and only once its node is
  // known to be loaded.
  GroundInstance* ground = node && (node->state() & res::NODE_LOADED) ? receiverGround(call, self) : nullptr;
  auto* render = ground ? res::partOf<res::RenderTypePart>(ground->renderTypeRef, kRenderLock) : nullptr;
  if (!render) return 0;
  script::HandleHost& host = script::HandleHost::current();
  host.unload(render->mesh, 0);
  // A textureCount of 0 leaves the mesh as the only thing unloaded.
  for (int32_t i = 0; i < render->textureCount; ++i) host.unload(render->textures[i], 0);
  return 0;
}

// clearSubtrees is given no node: the call empties the blocks of the whole pack that holds the
// map, not just those read for this map.
uint32_t flushSubtrees(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const ResRef* handle = boundHandle(call, self, __LINE__);
  const ResourceNode* node = handle ? handle->target() : nullptr;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  // Blocks still being read are cancelled, waiting for a running read, before they go.
  if (res::ResourcePack* pack = node && engine ? engine->packOf(node->id()) : nullptr) pack->clearSubtrees();
  return 0;
}

uint32_t unload(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (ResRef* handle = boundHandle(call, self, __LINE__)) script::HandleHost::current().unload(*handle, 1);
  return 0;
}

// Answers a share from the two part counters, not a figure out of 100: 4 parts of 10 give 0.4. A
// receiver without a ground reads as 0, with no report.
uint32_t getLoadPercent(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const GroundInstance* ground = receiverGround(call, self);
  if (!ground) return script::vmFloatBits(0);
  // Nothing to load is all loaded: a script waiting for 1 must not wait for ever.
  if (ground->totalParts <= 0) return script::vmFloatBits(1);
  // Both counters become floats first, since an integer division would give 0 until the last part
  // is in.
  return script::vmFloatBits(float(ground->loadedParts) / float(ground->totalParts));
}

uint32_t setFullyLoaded(CallInfo* call) {
  Ref self = 0;
  int32_t value = 0;
  call->getArgs(&self, &value);
  // The int is stored as given and not reduced to 0 or 1, so a script's 7 stays 7.
  if (GroundInstance* ground = receiverGround(call, self)) ground->fullyLoaded = value;
  return 0;
}

// Binds the ground's render type to its render object and answers that object's id. Without a
// ground, a type node that can be locked, or a type, the answer is 0 and nothing is bound.
uint32_t getRenderType(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  GroundInstance* ground = receiverGround(call, self);
  ResourceNode* typeNode = ground ? ground->renderTypeRef.target() : nullptr;
  if (!typeNode || typeNode->lock(kObjectLock, res::LOCK_WAIT) < 0) return 0;
  RenderType* type = RenderType::getOrCreate(typeNode->id(), 1);
  if (!type) return 0;
  ResourceNode* object = ground->renderRef.target();
  const bool usable = object && object->lock(kObjectLock, res::LOCK_WAIT) >= 0;
  // bind is called even when the object is absent or cannot be locked, then with null. A non-zero
  // answer therefore says that the object exists, not that it was bound.
  type->bind(usable ? res::partOf<res::RenderInstancePart>(object, kObjectLock) : nullptr);
  return object ? object->id() : 0;
}

// Answers 1 on each path, also without a ground, a path or a file, so a script cannot learn from
// the result whether materials were loaded.
uint32_t loadSCM(CallInfo* call) {
  Ref self = 0, name = 0;
  call->getArgs(&self, &name);
  GroundInstance* ground = receiverGround(call, self);
  script::TextArg path(*call->machine, name);
  if (!ground || !path.get()) return 1;
  void* buffer = nullptr;
  const int size = RLLoadFile(path.get(), &buffer);
  // A negative size or a null buffer means that nothing was read, and the ground keeps the
  // materials it had.
  if (size >= 0 && buffer) ground::loadSCM(*ground, static_cast<const char*>(buffer), size);
  // Outside the condition, so that the buffer goes on both paths; free accepts null.
  // ground::loadSCM must not keep pointers into the text.
  std::free(buffer);
  return 1;
}

// The water of the ground, on with positive coefficients; anything not finite switches
// it off, so that no NaN reaches the buoyancy.
void setWaterOf(GroundInstance& ground, const float point[3], const float normal[3], float density, float second) {
  PhysicsWorld* water = ground.physics.get();
  if (!water) return;
  const bool usable = std::isfinite(density) && std::isfinite(second) && finite(point) && finite(normal);
  if (!usable || !(density > 0) || !(second > 0)) {
    // Just the flag is cleared here; this branch does not touch the plane or the coefficients of
    // an earlier SetWater.
    water->waterEnabled = 0;
    return;
  }
  const Vec3 n{normal[0], normal[1], normal[2]}, p{point[0], point[1], point[2]};
  water->SetWater(density, second, &n, &p, nullptr);
  // Raised after SetWater has been given the new plane and coefficients, so the flag never goes up
  // ahead of them.
  water->waterEnabled = 1;
}

uint32_t setWaterLevel(CallInfo* call) {
  Ref self = 0;
  float height = 0, density = 0, second = 0;
  call->getArgs(&self, &height, &density, &second);
  // A level is a plane with its normal along +y: a height of 5 gives the point (0, 5, 0). A height
  // that is not finite makes the point unusable and so switches the water off.
  const float point[3] = {0, height, 0}, normal[3] = {0, 1, 0};
  if (GroundInstance* ground = receiverGround(call, self)) setWaterOf(*ground, point, normal, density, second);
  return 0;
}

uint32_t setWaterPlane(CallInfo* call) {
  Ref self = 0, pointObject = 0, normalObject = 0;
  float density = 0, second = 0;
  call->getArgs(&self, &pointObject, &normalObject, &density, &second);
  float point[3], normal[3];
  // Both arrays are uninitialised until their reads succeed, so a failure must return before
  // either is used. The water stays as it was, unlike with a vector that is read but not finite.
  if (!script::readVector3(pointObject, point) || !script::readVector3(normalObject, normal)) {
    reportBadArgument(*call->machine, "setWater", __LINE__);
    return 0;
  }
  if (GroundInstance* ground = receiverGround(call, self)) setWaterOf(*ground, point, normal, density, second);
  return 0;
}

uint32_t addWaterLimit(CallInfo* call) {
  Ref self = 0, pointObject = 0, normalObject = 0;
  call->getArgs(&self, &pointObject, &normalObject);
  float point[3], normal[3];
  if (!script::readVector3(pointObject, point) || !script::readVector3(normalObject, normal)) {
    reportBadArgument(*call->machine, "addWaterLimit", __LINE__);
    return 0;
  }
  GroundInstance* ground = receiverGround(call, self);
  // A point or normal that is not finite is dropped without a report, and the existing limits and
  // the water stay as they are.
  if (!ground || !ground->physics || !finite(point) || !finite(normal)) return 0;
  ground->physics->AddWaterLimit({point[0], point[1], point[2]}, {normal[0], normal[1], normal[2]});
  return 0;
}

uint32_t setFog(CallInfo* call) {
  Ref self = 0;
  uint32_t colour = 0;
  float start = 0, end = 0, f[4] = {};
  call->getArgs(&self, &colour, &start, &end, &f[0], &f[1], &f[2], &f[3]);
  const ResRef* handle = handleOf(call, self);
  // Checked before the record is made: ownership is given away below, so there has to be a ground
  // to take it.
  if (!handle || !groundObject(*handle)) return 0;
  auto fog = std::make_unique<FogSettings>();
  fog->enabled = 1;
  fog->fogStart = start;
  fog->fogEnd = end;
  fog->fogColour = colour;
  for (int i = 0; i < 4; ++i) fog->fogParams[i] = f[i];
  ResRef root;
  handle->getWTRoot(root);
  // The ground takes the record over and frees the one it held.
  FogSettings* record = fog.release();
  // The argument is the address of the pointer, not the record itself. The call goes to the root
  // of the world tree, so the receiver may be a reference inside the map.
  GameRef::getInfo(root, kInfoFog, &record);
  return 0;
}

// The descriptor tells the two setWater rows apart: three floats give the level form, two vectors
// and two floats the plane form.
constexpr NativeRow kGroundNatives[] = {
    {kGroundRef, "load", "()V", load},
    {kGroundRef, "unload", "()V", unload},
    {kGroundRef, "reset", "()V", reset},
    {kGroundRef, "unloadTextures", "()V", unloadTextures},
    {kGroundRef, "flushSubtrees", "()V", flushSubtrees},
    {kGroundRef, "getLoadPercent", "()F", getLoadPercent},
    {kGroundRef, "setFullyLoaded", "(I)V", setFullyLoaded},
    {kGroundRef, "getRenderType", "()I", getRenderType},
    {kGroundRef, "loadSCM", "(Ljava.lang.String;)I", loadSCM},
    {kGroundRef, "setWater", "(FFF)V", setWaterLevel},
    {kGroundRef, "setWater", "(Ljava.lang.Vector3;Ljava.lang.Vector3;FF)V", setWaterPlane},
    {kGroundRef, "addWaterLimit", "(Ljava.lang.Vector3;Ljava.lang.Vector3;)V", addWaterLimit},
    {kGroundRef, "setFog", "(IFFFFFF)V", setFog},
};
// Adding or dropping a row means changing this number too.
static_assert(std::size(kGroundNatives) == 13);

}  // namespace
}  // namespace ground_ref_natives

void registerGroundNatives(script::JavaMachine& machine) {
  script::registerRows(machine, ground_ref_natives::kGroundNatives);
}
