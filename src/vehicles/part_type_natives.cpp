// The type construction natives of java.game.parts.Part: static natives that act on
// the part type of the calling class.
#include <iterator>

#include "game/game_nodes.h"
#include "game/object_creation.h"
#include "platform/messages.h"
#include "resources/resource_types.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/part_natives.h"
#include "vehicles/part_type.h"
#include "vehicles/type_construction.h"

using script::CallInfo;
using script::NativeRow;
using script::Ref;

// Null when the call has no calling class, so the natives below must cope with a missing type
// node.
res::ResourceNode* callerTypeNode(CallInfo* call) {
  return call->callerClass ? classTypeNode(*call->machine, call->callerClass).target() : nullptr;
}

// Opens the construction of the calling class's type; isCar is handed on unchanged, and
// createTypeBegin passes false for a plain part.
uint32_t beginCallerType(CallInfo* call, bool isCar) {
  call->getArgs(nullptr);
  beginNativeType(callerTypeNode(call), isCar);
  return 0;
}

// Closes what beginCallerType opened, after the configure natives have run. Like them it finds the
// type again through the calling class, so no state is kept here between the calls.
uint32_t createTypeEnd(CallInfo* call) {
  call->getArgs(nullptr);
  endNativeType(callerTypeNode(call));
  return 0;
}

// A namespace of their own: the other native sources here have natives of the same names.
namespace part_type_natives {
namespace {

constexpr const char* kPart = "java.game.parts.Part";

// Null unless the node carries a game type, the lock succeeds and the object really is a part; the
// dynamic_cast turns away other kinds. The node is locked before gameType is read, and typePart is
// tested first so that a node without one is not locked.
part* callerType(CallInfo* call) {
  res::ResourceNode* node = callerTypeNode(call);
  GameTypePart* typePart = gameTypePart(node);
  return typePart && node->lock(kNativeTypeLock, res::LOCK_WAIT) >= 0 ? dynamic_cast<part*>(typePart->gameType)
                                                                       : nullptr;
}

// A null Java reference gives a null pointer, which each caller has to handle before it asks for
// the target.
const res::ResRef* handleArg(CallInfo* call, Ref object) {
  return object ? script::nativeOf<res::ResRef>(call, object, script::kNativeResRef) : nullptr;
}

uint32_t createTypeBegin(CallInfo* call) { return beginCallerType(call, false); }

uint32_t configureType(CallInfo* call) {
  Ref text = 0;
  call->getArgs(nullptr, &text);
  script::TextArg line(*call->machine, text);
  part* type = callerType(call);
  // Lines count only until the type is loaded; after that loadCount is nonzero and the call does
  // nothing.
  if (type && type->loadCount == 0) configureNativeType(callerTypeNode(call), line.get());
  return 0;
}

// One function for the three signatures: mask 0 and id -1 unless given.
uint32_t configureMesh(CallInfo* call) {
  Ref mesh = 0;
  uint32_t mask = 0;
  int32_t id = -1;
  call->getArgs(nullptr, &mesh, &mask, &id);
  part* type = callerType(call);
  const res::ResRef* handle = handleArg(call, mesh);
  const res::ResourceNode* node = handle ? handle->target() : nullptr;
  if (!type || type->loadCount != 0 || !node || node->type() != res::RESOURCE_MESH) return 0;
  // A mesh without an id gets its place in the table, taken before the count goes up: with two
  // entries present the new one gets id 2. Given ids are not compared with those in use, so
  // duplicates are possible.
  if (id < 0) id = type->meshEntryCount;
  // A full table drops the mesh without a message.
  if (type->meshEntryCount >= kMaxMeshEntries) return 0;
  MeshUseEntry& entry = type->meshes[type->meshEntryCount++];
  entry.mesh.setNode(handle->target());
  entry.id = id;
  entry.bodyIndex = -1;
  entry.mask = mask;
  return 0;
}

uint32_t configureTexture(CallInfo* call) {
  Ref texture = 0;
  call->getArgs(nullptr, &texture);
  part* type = callerType(call);
  const res::ResRef* handle = handleArg(call, texture);
  // A null reference clears the default texture. Unlike configureMesh, this neither checks the
  // resource's type nor requires that the type is still unloaded.
  if (type) type->defaultTexture.setNode(handle ? handle->target() : nullptr);
  return 0;
}

// One function for the three signatures: the shorter ones leave the pose at zero.
uint32_t configureVisual(CallInfo* call) {
  Ref renderType = 0;
  // The float arguments arrive as raw 32-bit words and are converted below. A word left at zero
  // converts to 0.0f, so the short signatures need no case of their own.
  uint32_t v[6] = {};
  call->getArgs(nullptr, &renderType, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  part* type = callerType(call);
  if (!type) return 0;
  const res::ResRef* handle = handleArg(call, renderType);
  // configureVisual takes a reference, so a null Java argument needs an empty object to stand for
  // it.
  static const res::ResRef kNone;
  const Vec3 position{script::vmBitsFloat(v[0]), script::vmBitsFloat(v[1]), script::vmBitsFloat(v[2])};
  const Vec3 ypr{script::vmBitsFloat(v[3]), script::vmBitsFloat(v[4]), script::vmBitsFloat(v[5])};
  // Null when the body table is full; the warning below is then skipped, as it concerns only a
  // body that was made without a render type.
  const BodyDef* body = type->configureVisual(handle ? *handle : kNone, position, ypr);
  // A handle names its resource only through its target, so the id shown is 0.
  if (body && !body->renderType.target()) RLWarning("Invalid renderdef (%08x) in %s", 0u, call->callerClass->name().c_str());
  return 0;
}

// Rows of one name differ only in their signature, and the arguments fill the locals in order. The
// single int of configureMesh is therefore the mask, and an id can be given only together with a
// mask.
constexpr NativeRow kPartTypeNatives[] = {
    {kPart, "createTypeBegin", "()V", createTypeBegin},
    {kPart, "configureType", "(Ljava.lang.String;)V", configureType},
    {kPart, "configureMesh", "(Ljava.util.resource.ResourceRef;II)V", configureMesh},
    {kPart, "configureMesh", "(Ljava.util.resource.ResourceRef;I)V", configureMesh},
    {kPart, "configureMesh", "(Ljava.util.resource.ResourceRef;)V", configureMesh},
    {kPart, "configureTexture", "(Ljava.util.resource.ResourceRef;)V", configureTexture},
    {kPart, "configureVisual", "(Ljava.util.resource.RenderType;)V", configureVisual},
    {kPart, "configureVisual", "(Ljava.util.resource.RenderType;FFF)V", configureVisual},
    {kPart, "configureVisual", "(Ljava.util.resource.RenderType;FFFFFF)V", configureVisual},
    {kPart, "createTypeEnd", "()V", createTypeEnd},
};

}  // namespace
}  // namespace part_type_natives

// The span points into a constant array with static storage, so it stays valid for the whole run.
std::span<const NativeRow> partTypeNativeRows() { return part_type_natives::kPartTypeNatives; }
