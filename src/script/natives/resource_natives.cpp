/*
 * Gives script objects their link to engine resources: each native takes the receiver and its
 * arguments from the CallInfo, finds the ResRef boxed in the receiver, and reads, repoints or acts
 * on the node it targets. Results are 32-bit values, either numbers or object references, with 0
 * for "nothing". Natives that lead to another node put it in a fresh ResRef and wrap that in a new
 * script object. A receiver has no ResRef before newNative or after deleteNative, so the natives
 * test for one; some report its absence, others stay quiet. The table at the end ties class, name
 * and descriptor to a function.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/math.h"
#include "platform/messages.h"
#include "render/scene/gfx_engine.h"
#include "resources/mesh_node.h"
#include "resources/node_creation.h"
#include "resources/resource_engine.h"
#include "resources/resource_types.h"
#include "resources/sound_node.h"
#include "resources/texture_node.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"
#include "script/natives/handle_host.h"

namespace script {

namespace {

using res::ResourceEngine;
using res::ResourceId;
using res::ResourceNode;
using res::ResRef;

constexpr const char* kResourceRef = "java.util.resource.ResourceRef";
constexpr const char* kRenderType = "java.util.resource.RenderType";
constexpr const char* kTexturePack = "system.rpk";
// An index inside the pack above, to be resolved through findByName; it is not a full resource id.
constexpr uint32_t kTextureFolder = 8;
// Flag word for createTextureNode when the texture is a render target; textures made from a file
// pass 0 there.
constexpr uint32_t kRenderTargetFlags = 256;
constexpr uint32_t kNodeLock = res::LOCK_DEFAULT | res::LOCK_NO_UPDATE;
constexpr int kNameLimit = 255;

// Null when the object has no native value or holds one of another kind, so callers have to test
// the result before using it.
ResRef* handleOf(CallInfo* call, Ref self) { return nativeOf<ResRef>(call, self, kNativeResRef); }

// A receiver that already has a handle keeps it. Replacing it would leak the first ResRef and lose
// the node it points at.
uint32_t resourceNewNative(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (self && !handleOf(call, self)) call->machine->setNative(self, kNativeResRef, new ResRef);
  return 0;
}

uint32_t resourceDeleteNative(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  if (!handle) return 0;
  // The slot is cleared before the delete, so the script object does not keep a pointer to freed
  // memory. A second deleteNative, or a later type() or id(), then finds no handle and answers 0.
  call->machine->setNative(self, kNativeResRef, nullptr);
  delete handle;  // releases it first
  return 0;
}

// The pack's name is an argument, never the format: pack names come from files.
void reportInvalidId(JavaMachine& machine, ResourceId id) {
  ResourceEngine* engine = ResourceEngine::current();
  // Without an engine the name is the empty string, which selects the shorter message below. The
  // first character is read straight away, so the pointer must not be null here.
  const char* pack = engine ? engine->packName(id) : "";
  if (*pack) machine.error("invalid resID: 0x%08X (%s)", id, pack);
  else machine.error("invalid resID: 0x%08X", id);
}

uint32_t resourceSetId(CallInfo* call) {
  Ref self = 0;
  uint32_t id = 0;
  call->getArgs(&self, &id);
  ResRef* handle = handleOf(call, self);
  if (!handle) return 0;
  // Id 0 empties the handle and is not an error. For other ids the returned node is compared with
  // the request, so both a missing node and a node with a different id are reported as invalid.
  ResourceNode* target = handle->set(id);
  if (id && (!target || target->id() != id)) reportInvalidId(*call->machine, id);
  return 0;
}

uint32_t resourceType(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  // 0 covers two cases alike: no handle at all, and a handle that points at no node.
  return handle && handle->target() ? handle->target()->type() : 0;
}

uint32_t resourceId(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  return handle && handle->target() ? handle->target()->id() : 0;
}

uint32_t resourceSetHandle(CallInfo* call) {
  Ref self = 0, other = 0;
  call->getArgs(&self, &other);
  ResRef* handle = handleOf(call, self);
  if (!handle) return 0;
  const ResRef* source = other ? handleOf(call, other) : nullptr;
  // Both handles then point at the same node; nothing is copied. A null argument, or an object
  // whose handle was deleted, empties the receiver instead of leaving its old target.
  handle->setNode(source ? source->target() : nullptr);
  return 0;
}

// The receiver's handle; without one the native's line is reported (the natives that
// the scripts must only call on bound handles).
ResRef* boundHandle(CallInfo* call, Ref self, int line) {
  // The line comes from the caller because __LINE__ taken here would be the same for all natives.
  // Reporting does not end the native, so callers still have to handle the null.
  ResRef* handle = handleOf(call, self);
  if (!handle) reportConflict(*call->machine, kResourceNativesSource, line);
  return handle;
}

uint32_t resourceSetByName(CallInfo* call) {
  Ref self = 0, name = 0;
  int32_t index = 0;
  call->getArgs(&self, &name, &index);
  ResRef* handle = boundHandle(call, self, __LINE__);
  if (!handle) return 0;
  TextArg pack(*call->machine, name);
  ResourceEngine* engine = ResourceEngine::current();
  // A larger index would spill into the pack bits of the id.
  const bool valid = pack.get() && engine && index >= 0 && index <= 0xFFFF;
  // A request that fails the test empties the handle rather than keeping the old node. Index 7 is
  // looked up, while 0x10007 (65543, above 65535) becomes id 0. Unlike set by id, this path makes
  // no report of its own.
  handle->set(valid ? engine->findByName(pack.get(), uint32_t(index)) : 0);
  return 0;
}

uint32_t resourceDestroy(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  // A node that comes from a pack is left alone without a message, since a script may remove just
  // nodes made at run time.
  if (handle && handle->target() && res::isDynamicId(handle->target()->id())) HandleHost::current().destroy(*handle);
  return 0;
}

uint32_t resourceUnload(CallInfo* call) {
  Ref self = 0;
  uint32_t level = 0;
  call->getArgs(&self, &level);
  if (ResRef* handle = handleOf(call, self)) HandleHost::current().unload(*handle, level);
  return 0;
}

uint32_t resourceGetResId(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = boundHandle(call, self, __LINE__);
  // Keeps the index within the pack and drops the pack bits: 0x00010008 answers 8. Two nodes from
  // different packs can therefore give the same number, so use id() to tell nodes apart.
  return handle && handle->target() ? handle->target()->id() & 0xFFFF : 0;
}

// Null and empty text both become a null reference, so a script tests for null and does not see an
// empty string from here.
Ref stringOrNull(JavaMachine& machine, const char* text) { return text && *text ? machine.newString(text) : 0; }

uint32_t resourceGetLibName(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = boundHandle(call, self, __LINE__);
  ResourceEngine* engine = ResourceEngine::current();
  if (!handle || !handle->target() || !engine) return 0;
  return stringOrNull(*call->machine, engine->packName(handle->target()->id()));
}

uint32_t resourceGetAlias(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = boundHandle(call, self, __LINE__);
  if (!handle || !handle->target()) return 0;
  // The name goes to newString directly, without the empty-to-null step that getLibName uses.
  return call->machine->newString(handle->target()->name());
}

// A script object for the node one step from the receiver's, null when there is none.
Ref walkTo(CallInfo* call, const ResRef* from, ResourceId (ResRef::*step)(ResRef&) const) {
  // The member pointer lets the four tree natives share this body. A receiver without a handle
  // arrives as null and ends the walk; whether that was reported depends on how the caller fetched
  // it.
  if (!from) return 0;
  auto* found = new ResRef;
  // The step fills the new ResRef and returns the id it found. With 0 nothing will own the ResRef,
  // so it is freed here; otherwise it is handed to the wrapper and must not be freed.
  if ((from->*step)(*found) == 0) {
    delete found;
    return 0;
  }
  return HandleHost::current().wrapForScript(call, found);
}

uint32_t resourceGetParent(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  return walkTo(call, boundHandle(call, self, __LINE__), &ResRef::getParent);
}

uint32_t resourceGetWTRoot(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  return walkTo(call, boundHandle(call, self, __LINE__), &ResRef::getWTRoot);
}

uint32_t resourceGetFirstChild(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // An unbound receiver gives null without a report here, unlike in the other tree natives.
  return walkTo(call, handleOf(call, self), &ResRef::firstChild);
}

uint32_t resourceGetNextChild(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // Called on a child, not on the parent: a script takes getFirstChild from the parent and then
  // getNextChild from each result until it gets null.
  return walkTo(call, boundHandle(call, self, __LINE__), &ResRef::nextSibling);
}

uint32_t resourceSetParent(CallInfo* call) {
  Ref self = 0, parent = 0;
  call->getArgs(&self, &parent);
  ResRef* handle = boundHandle(call, self, __LINE__);
  const ResRef* newParent = parent ? handleOf(call, parent) : nullptr;
  // A null or unbound new parent changes nothing, so a script cannot detach a node by passing
  // null.
  if (handle && newParent) handle->setParent(*newParent);
  return 0;
}

// The folder that textures made without a parent go under (empty when it is no
// texture node).
void pointAtTextureFolder(ResRef& folder) {
  ResourceEngine* engine = ResourceEngine::current();
  folder.setTyped(engine ? engine->findByName(kTexturePack, kTextureFolder) : 0, res::RESOURCE_TEXTURE);
}

uint32_t resourceMakeTexture(CallInfo* call) {
  Ref self = 0, parent = 0, file = 0;
  call->getArgs(&self, &parent, &file);
  ResRef* handle = handleOf(call, self);
  TextArg name(*call->machine, file);
  // With no handle or no name the receiver comes back unchanged, while the failures further down
  // return null. A non-null result alone therefore does not prove that a texture was made.
  if (!handle || !name.get()) return self;
  if (!RLFileExists(name.get())) return 0;
  // The name becomes a line of the node's text: a line break would add keys of its own.
  if (hasControlCharacters(name.get())) {
    RLWarning("makeTexture: refused a file name with control characters");
    return 0;
  }
  // Declared outside the branch because under may point at it until the node has been created.
  ResRef folder;
  const ResRef* under = parent ? handleOf(call, parent) : nullptr;
  // Taken for a null parent and also for a parent object that has no handle.
  if (!under) {
    pointAtTextureFolder(folder);
    under = &folder;
  }
  uint32_t length = 0;
  // For pic.jpg the text is "sourcefile pic.jpg" followed by the flags line. creationFileName
  // later reads the name back from that first line, so the key and name must stay first.
  uint8_t* data = nodeText(std::string("sourcefile ") + name.get() + "\r\nflags 0x0\r\n", length);
  ResourceNode* node = data ? res::createTextureNode(*under, 0, data, length) : nullptr;
  if (!node) return 0;
  // The handle is moved only once the node exists, so after a failure it still points where it
  // did.
  handle->setNode(node);
  return self;
}

uint32_t resourceMakeRTTexture(CallInfo* call) {
  Ref self = 0;
  int32_t width = 0, height = 0, format = 0;
  call->getArgs(&self, &width, &height, &format);
  ResRef* handle = handleOf(call, self);
  if (!handle) return 0;
  // Refused before a node is registered, so a bad size leaves nothing behind in the tree.
  if (width <= 0 || height <= 0) {
    RLWarning("makeRTTexture: refused a render target of %d x %d", width, height);
    return 0;
  }
  // Large enough for the widest sizes: 13 characters for the key and its space, two numbers of up
  // to 10 digits, a space and a line feed make 35, or 36 with the terminator.
  char text[64];
  std::snprintf(text, sizeof text, "rendertarget %d %d\n", width, height);
  ResRef folder;
  pointAtTextureFolder(folder);
  uint32_t length = 0;
  uint8_t* data = nodeText(text, length);
  ResourceNode* node = data ? res::createTextureNode(folder, kRenderTargetFlags, data, length) : nullptr;
  if (!node) return 0;
  // The graphics engine is handed just the node's id below, so a node that is not loaded yet is
  // locked with waiting first.
  if (!node->loaded()) node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT);
  handle->setNode(node);
  GfxEngine::instance().makeRenderTargetTexture(node->id(), format);
  return self;
}

uint32_t cacheTarget(CallInfo* call, int line, float noWait) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = boundHandle(call, self, line);
  if (!handle) return 0;
  // The first argument is the one difference between cache (0) and precache (1). The answer is the
  // node's state right after the request, so for precache a 0 may just mean that loading has not
  // finished.
  handle->loadFraction(noWait, 1.0f);
  return handle->target() && handle->target()->loaded() ? 1 : 0;
}

uint32_t resourceCache(CallInfo* call) { return cacheTarget(call, __LINE__, 0.0f); }
uint32_t resourcePrecache(CallInfo* call) { return cacheTarget(call, __LINE__, 1.0f); }

uint32_t resourceIsLoaded(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = boundHandle(call, self, __LINE__);
  return handle && handle->target() && handle->target()->loaded() ? 1 : 0;
}

// ResourceRef.duplicate and RenderType.duplicate: the copy is of the receiver's class.
uint32_t resourceDuplicate(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  if (!handle) return 0;
  auto* copy = new ResRef;
  // ResRef::duplicate decides between a new node and a shared one: a render object gets a new
  // node, while a sound is reported and shared.
  copy->duplicate(*handle);
  Instance* receiver = call->machine->object(self);
  // The class is taken from the receiver at run time, so a subclass such as SfxRef gets back an
  // SfxRef although the native is bound to its base class.
  return newHandleObject(*call->machine, receiver ? receiver->cls : nullptr, copy);
}

uint32_t resourceScaleMesh(CallInfo* call) {
  Ref self = 0;
  float x = 0, y = 0, z = 0;
  call->getArgs(&self, &x, &y, &z);
  ResRef* handle = boundHandle(call, self, __LINE__);
  if (handle && handle->target()) handle->target()->lock(res::LOCK_DEFAULT, res::LOCK_WAIT);
  return 0;
}

// The bone assignments of a java.util.BoneAssign[]; null elements are skipped and a
// matrix without its native value is the identity.
std::vector<res::BoneAssignment> boneAssignments(CallInfo* call, Ref array) {
  std::vector<res::BoneAssignment> bones;
  const auto count = int32_t(vm_get_native_ptr(array, vm_array_length_slot));
  for (int32_t i = 0; i < count; ++i) {
    Ref element = vm_get_array_element(array, i);
    // Skipping makes the result shorter than the array: three elements with a null in the middle
    // give two assignments. Positions in the two do not match, so bones have to be matched by
    // name.
    if (!element) continue;
    TextArg name(*call->machine, vm_get_instance_field(element, "boneName", "java.lang.String"));
    Ref matrixObject = vm_get_instance_field(element, "matrix", "java.lang.Matrix");
    const Mat44* matrix = matrixObject ? nativeOf<Mat44>(call, matrixObject, kNativeMatrix) : nullptr;
    // A missing name is stored as an empty one. The identity stands in for a missing matrix only;
    // a Matrix object that is present is used as it is, even if it is all zeros.
    bones.push_back({name.get() ? name.get() : "", matrix ? *matrix : Mat44::identity()});
  }
  return bones;
}

uint32_t resourceDuplicateMesh(CallInfo* call) {
  Ref self = 0, array = 0;
  call->getArgs(&self, &array);
  ResRef* handle = handleOf(call, self);
  if (!handle) return 0;
  auto* copy = new ResRef;
  auto* mesh = dynamic_cast<res::MeshNode*>(handle->target());
  // A real copy needs both a mesh and an array. A texture, or a null array, yields a second handle
  // to the same node. An empty receiver takes that path too, because dynamic_cast of a null
  // pointer gives null.
  if (mesh && array) copy->setNode(mesh->duplicate(boneAssignments(call, array)));
  else copy->setNode(handle->target());
  return HandleHost::current().wrapForScript(call, copy);
}

uint32_t resourceHasAlpha(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = boundHandle(call, self, __LINE__);
  auto* texture = handle ? dynamic_cast<res::TextureNode*>(handle->target()) : nullptr;
  if (!texture) return 0;
  // The texture is fully requested, without the no-wait option, before its alpha kind is read.
  // Nodes that are no texture have already answered 0.
  handle->loadFraction(0.0f, 1.0f);
  return uint32_t(texture->alphaKind());
}

// The first line of a creation text after its first word, trimmed.
std::string creationFileName(const ResourceNode& node) {
  // The caller must make sure that there is a data block. Its text need not end in a zero, so
  // strnlen limits the scan to the block's length.
  const auto* text = reinterpret_cast<const char*>(node.dataBlock());
  std::string line(text, strnlen(text, node.dataLength()));
  line = line.substr(0, line.find_first_of("\r\n"));
  size_t word = line.find_first_of(" \t");
  if (word == std::string::npos) return {};
  size_t first = line.find_first_not_of(" \t", word);
  if (first == std::string::npos) return {};
  size_t last = line.find_last_not_of(" \t");
  // For "sourcefile pic.jpg" the blank is at 10, the name starts at 11 and ends at 17, so 7
  // characters are taken. As the end is searched from the right, a name with blanks inside stays
  // whole.
  return line.substr(first, last - first + 1);
}

// The sample's or the event's file name of a sound node.
std::string soundFileName(ResourceNode& node) {
  auto* sound = dynamic_cast<res::SoundNode*>(&node);
  // The node has to be locked before its part is read; a negative result means the lock failed and
  // gives an empty name.
  if (!sound || node.lock(kNodeLock) < 0) return {};
  const res::SoundPart& part = sound->part();
  // The kind says which of the two members to read. Other kinds, like an unset member, lead to an
  // empty name.
  const CompatibleResource* resource = part.soundKind == CRT_SFX ? static_cast<const CompatibleResource*>(part.sfx.get())
                                       : part.soundKind == kEventKind ? part.eventResource.get()
                                                                                              : nullptr;
  return resource ? resource->name().substr(0, kNameLimit) : std::string();
}

uint32_t resourceFilename(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  ResourceNode* node = handle ? handle->target() : nullptr;
  if (!node) return 0;
  // Nodes made at run time are asked for their creation text, pack nodes for their sound. A pack
  // texture thus answers null, and so does a run-time node without a data block.
  std::string name = res::isDynamicId(node->id()) ? (node->dataBlock() ? creationFileName(*node) : std::string())
                                               : soundFileName(*node);
  return stringOrNull(*call->machine, name.c_str());
}

uint32_t resourceCreate(CallInfo* call) {
  Ref self = 0, parent = 0, name = 0;
  call->getArgs(&self, &parent, &name);
  ResRef* handle = boundHandle(call, self, __LINE__);
  const ResRef* under = parent ? handleOf(call, parent) : nullptr;
  ResourceNode* parentNode = under ? under->target() : nullptr;
  if (!handle || !parentNode) return 0;
  // The new node takes its type from the parent, so a script picks the type by choosing under
  // which node it creates.
  ResourceNode* node = res::registerDynamic(parentNode, parentNode->type(), 0);
  if (!node) return 0;
  // Set by hand because the node is created empty: it counts as loaded at full detail at once,
  // without a load having run.
  node->setLoaded(1);
  node->detail = 1.0f;
  node->setFlags(res::RIF_UPDATEABLE);
  handle->setNode(node);
  return self;
}

// The three set rows differ just in their descriptors, which therefore have to match the script
// declarations exactly. Class names in them are written with dots. RenderType needs its own
// duplicate row because its return type differs, though the function is shared.
constexpr NativeRow kResourceNatives[] = {
    {kResourceRef, "newNative", "()V", resourceNewNative},
    {kResourceRef, "deleteNative", "()V", resourceDeleteNative},
    {kResourceRef, "set", "(I)V", resourceSetId},
    {kResourceRef, "set", "(Ljava.util.resource.ResourceRef;)V", resourceSetHandle},
    {kResourceRef, "set", "(Ljava.lang.String;I)V", resourceSetByName},
    {kResourceRef, "destroy", "()V", resourceDestroy},
    {kResourceRef, "unload", "(I)V", resourceUnload},
    {kResourceRef, "type", "()I", resourceType},
    {kResourceRef, "id", "()I", resourceId},
    {kResourceRef, "getResID", "()I", resourceGetResId},
    {kResourceRef, "getLibName", "()Ljava.lang.String;", resourceGetLibName},
    {kResourceRef, "getAlias", "()Ljava.lang.String;", resourceGetAlias},
    {kResourceRef, "getParent", "()Ljava.util.resource.ResourceRef;", resourceGetParent},
    {kResourceRef, "getWTRoot", "()Ljava.util.resource.ResourceRef;", resourceGetWTRoot},
    {kResourceRef, "getFirstChild", "()Ljava.util.resource.ResourceRef;", resourceGetFirstChild},
    {kResourceRef, "getNextChild", "()Ljava.util.resource.ResourceRef;", resourceGetNextChild},
    {kResourceRef, "setParent", "(Ljava.util.resource.ResourceRef;)V", resourceSetParent},
    {kResourceRef, "makeTexture",
     "(Ljava.util.resource.ResourceRef;Ljava.lang.String;)Ljava.util.resource.ResourceRef;", resourceMakeTexture},
    {kResourceRef, "makeRTTexture", "(III)Ljava.util.resource.ResourceRef;", resourceMakeRTTexture},
    {kResourceRef, "cache", "()I", resourceCache},
    {kResourceRef, "precache", "()I", resourcePrecache},
    {kResourceRef, "isLoaded", "()I", resourceIsLoaded},
    {kResourceRef, "duplicate", "()Ljava.util.resource.ResourceRef;", resourceDuplicate},
    {kResourceRef, "scaleMesh", "(FFF)V", resourceScaleMesh},
    {kResourceRef, "duplicateMesh", "([Ljava.util.BoneAssign;)Ljava.util.resource.ResourceRef;",
     resourceDuplicateMesh},
    {kResourceRef, "hasAlpha", "()I", resourceHasAlpha},
    {kResourceRef, "filename", "()Ljava.lang.String;", resourceFilename},
    {kResourceRef, "create", "(Ljava.util.resource.ResourceRef;Ljava.lang.String;)Ljava.util.resource.ResourceRef;",
     resourceCreate},
    {kRenderType, "duplicate", "()Ljava.util.resource.RenderType;", resourceDuplicate},
};

}  // namespace

void vm_register_resource(JavaMachine& machine) {
  registerRows(machine, kResourceNatives);
}

}  // namespace script
