// The natives of java.util.resource.RenderRef: creating render instances and placing
// them through their bones.
#include <iterator>

#include "game/game_packages.h"
#include "game/game_ref.h"
#include "game/native_handles.h"
#include "game/render_ref.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"

namespace render_ref_natives {
namespace {

using res::ResourceNode;
using res::ResRef;
using script::CallInfo;
using script::NativeRow;
using script::Ref;

constexpr const char* kRenderRef = "java.util.resource.RenderRef";
constexpr const char* kRootBone = res::kRootBoneName;
// Every end effector set from script goes on this one chain and at the full weight below; a script
// can choose neither.
constexpr const char* kEffectorChain = "EE";
constexpr float kEffectorWeight = 1.0f;

// The receiver's handle; without one the native's line is reported.
ResRef* receiverHandle(CallInfo* call, Ref self, int line) {
  // The line handed in is the calling native's own, so the report points there and not at this
  // helper. The null is still returned, and the caller has to stop on it.
  ResRef* handle = handleOrNull(call, self);
  if (!handle) script::reportConflict(*call->machine, script::kGameNativesSource, line);
  return handle;
}

// For natives that take no argument but the receiver. The others read the whole argument list in
// one getArgs call and go to receiverHandle directly.
ResRef* receiverOf(CallInfo* call, int line) {
  Ref self = 0;
  call->getArgs(&self);
  return receiverHandle(call, self, line);
}

// A Vector3 argument; null reads as the origin, which is still a position.
Vec3 vectorOf(Ref object) {
  float v[3] = {};
  script::readVector3(object, v);
  return {v[0], v[1], v[2]};
}
// The array starts at zero, so an argument from which nothing is read means no turn.
Vec3 yprOf(Ref object) {
  float v[3] = {};
  script::readYpr(object, v);
  return {v[0], v[1], v[2]};
}

// Receiver, parent and type must all be there: one null reference is reported as a conflict and
// nothing is made. Otherwise the new instance goes into the receiver, gets its root bone and is
// locked once.
uint32_t create(CallInfo* call) {
  Ref self = 0, parent = 0, type = 0, name = 0;
  call->getArgs(&self, &parent, &type, &name);
  ResRef* receiver = handleOrNull(call, self);
  const ResRef* under = handleOrNull(call, parent);
  const ResRef* renderType = handleOrNull(call, type);
  if (!receiver || !under || !renderType) {
    script::reportConflict(*call->machine, script::kGameNativesSource, __LINE__);
    return 0;
  }
  // A parent handle that is there but holds no node is no conflict: the call ends silently and the
  // receiver keeps what it held.
  if (!under->target()) return 0;
  script::TextArg text(*call->machine, name);
  receiver->setNode(res::createRenderInstance(*under, *renderType, text.get(), 0, nullptr));
  // Called for its side effect: the "bone00" record exists from the start, so later placements of
  // the whole instance find it.
  RenderRef::getBoneId(*receiver, kRootBone);
  // A lock that updates runs the new node's pending world-tree update.
  if (ResourceNode* node = receiver->target()) node->lock(res::LOCK_DEFAULT);
  return 0;
}

// The render type is reached through the instance's part, so it has to be destroyed first; after
// the instance is gone there is no part to read it from.
uint32_t destroyEntirely(CallInfo* call) {
  ResRef* h = receiverOf(call, __LINE__);
  if (!h) return 0;
  if (const auto* part = res::partOf<res::RenderInstancePart>(*h)) GameRef::destroy(part->renderType);
  GameRef::destroy(*h);
  return 0;
}

// The position is the centre of the node's bounds, not the translation of a bone. An empty handle
// gives a null Vector3, a node of a type without bounds gives the origin.
uint32_t getPos(CallInfo* call) {
  ResRef* h = receiverOf(call, __LINE__);
  ResourceNode* node = h ? h->target() : nullptr;
  if (!node) return 0;
  Vec3 centre{0, 0, 0};
  // The cast to BoundedNode holds only for types that pass typeBounded, so the test must stay in
  // front of it.
  if (res::typeBounded(node->type())) static_cast<const res::BoundedNode*>(node)->bounds.centerRadius(centre);
  return script::newVector3(*call->machine, centre.x, centre.y, centre.z);
}

// Unlike getPos, an empty handle gives an object here, a Ypr of zeros; only a missing receiver
// gives null.
uint32_t getOri(CallInfo* call) {
  ResRef* h = receiverOf(call, __LINE__);
  if (!h) return 0;
  const Vec3 ypr = RenderRef::orientation(*h);
  return script::newYpr(*call->machine, ypr.x, ypr.y, ypr.z);
}

uint32_t getBoneId(CallInfo* call) {
  Ref self = 0, name = 0;
  call->getArgs(&self, &name);
  ResRef* h = receiverHandle(call, self, __LINE__);
  if (!h) return 0;
  script::TextArg text(*call->machine, name);
  return uint32_t(RenderRef::getBoneId(*h, text.get()));
}

// Both pointers are set even when the script passes null, so this form queues a matrix each time:
// a null position places the bone at the origin and does not leave it where it was.
uint32_t setBoneMatrix(CallInfo* call) {
  Ref self = 0, other = 0, position = 0, ypr = 0;
  int32_t bone = 0;
  call->getArgs(&self, &bone, &other, &position, &ypr);
  ResRef* h = receiverHandle(call, self, __LINE__);
  if (!h) return 0;
  const Vec3 p = vectorOf(position), r = yprOf(ypr);
  RenderRef::setBoneMatrix(*h, bone, handleOrNull(call, other), &p, &r);
  return 0;
}

uint32_t setMatrix(CallInfo* call) {
  Ref self = 0, position = 0, ypr = 0;
  call->getArgs(&self, &position, &ypr);
  ResRef* h = receiverHandle(call, self, __LINE__);
  if (!h) return 0;
  const Vec3 p = vectorOf(position), r = yprOf(ypr);
  // The null target also detaches the root bone from a node it followed before.
  RenderRef::setRootMatrix(*h, nullptr, &p, &r);
  return 0;
}

uint32_t setMatrixOnBone(CallInfo* call) {
  Ref self = 0, other = 0, name = 0, position = 0, ypr = 0;
  call->getArgs(&self, &other, &name, &position, &ypr);
  ResRef* h = receiverHandle(call, self, __LINE__);
  if (!h) return 0;
  const Vec3 p = vectorOf(position), r = yprOf(ypr);
  script::TextArg text(*call->machine, name);
  // The receiver's side is fixed to the root bone, made here when missing; the script's name picks
  // the bone of the other instance, and a null name ends the following.
  RenderRef::setBoneMatrixNamed(*h, RenderRef::getBoneId(*h, kRootBone), handleOrNull(call, other), text.get(), &p, &r);
  return 0;
}

uint32_t setEndEffector(CallInfo* call) {
  Ref self = 0, name = 0, target = 0;
  int32_t a = 0, b = 0;
  call->getArgs(&self, &a, &name, &target, &b);
  ResRef* h = receiverHandle(call, self, __LINE__);
  // A handle whose node is no render instance gives no part, and the call ends without a report.
  auto* part = h ? res::partOf<res::RenderInstancePart>(*h) : nullptr;
  if (!part) return 0;
  script::TextArg text(*call->machine, name);
  const int index = part->setEndEffector(kEffectorChain, text.get(), vectorOf(target), b);
  // A negative index means there is no effector to aim, so the target step is skipped. The first
  // integer of the script call is used here, the last one in the step above.
  if (index >= 0) part->setEndEffectorTarget(index, *h, a, kEffectorWeight);
  return 0;
}

// Three rows share the name "setMatrix" and are told apart by signature alone. The order of types
// in a signature must match the order in which its function reads them with getArgs.
constexpr NativeRow kRenderRefNatives[] = {
    {kRenderRef, "create", "(Ljava.util.resource.ResourceRef;Ljava.util.resource.RenderType;Ljava.lang.String;)V",
     create},
    {kRenderRef, "destroyEntirely", "()V", destroyEntirely},
    {kRenderRef, "getPos", "()Ljava.lang.Vector3;", getPos},
    {kRenderRef, "getOri", "()Ljava.lang.Ypr;", getOri},
    {kRenderRef, "getBoneId", "(Ljava.lang.String;)I", getBoneId},
    {kRenderRef, "setMatrix", "(ILjava.util.resource.ResourceRef;Ljava.lang.Vector3;Ljava.lang.Ypr;)V", setBoneMatrix},
    {kRenderRef, "setMatrix", "(Ljava.lang.Vector3;Ljava.lang.Ypr;)V", setMatrix},
    {kRenderRef, "setMatrix",
     "(Ljava.util.resource.RenderRef;Ljava.lang.String;Ljava.lang.Vector3;Ljava.lang.Ypr;)V", setMatrixOnBone},
    {kRenderRef, "setEndEffector", "(ILjava.lang.String;Ljava.lang.Vector3;I)V", setEndEffector},
};
// Stops the build when a row is added or lost and the count is not changed with it.
static_assert(std::size(kRenderRefNatives) == 9);

}  // namespace
}  // namespace render_ref_natives

void vm_register_render_ref(script::JavaMachine& machine) {
  script::registerRows(machine, render_ref_natives::kRenderRefNatives);
}
