#include "resources/resource_engine.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"

namespace script {

namespace {

using res::ResourceEngine;
using res::ResourceId;
using res::ResourceNode;
using res::ResRef;

constexpr const char* kResourceRef = "java.util.resource.ResourceRef";

ResRef* handleOf(CallInfo* call, Ref self) { return nativeOf<ResRef>(call, self, kNativeResRef); }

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
  call->machine->setNative(self, kNativeResRef, nullptr);
  delete handle;  // releases it first
  return 0;
}

// The pack's name is an argument, never the format: pack names come from files.
void reportInvalidId(JavaMachine& machine, ResourceId id) {
  ResourceEngine* engine = ResourceEngine::current();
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
  ResourceNode* target = handle->set(id);
  if (id && (!target || target->id() != id)) reportInvalidId(*call->machine, id);
  return 0;
}

uint32_t resourceType(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  return handle && handle->target() ? handle->target()->type() : 0;
}

uint32_t resourceId(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  ResRef* handle = handleOf(call, self);
  return handle && handle->target() ? handle->target()->id() : 0;
}

constexpr NativeRow kResourceNatives[] = {
    {kResourceRef, "newNative", "()V", resourceNewNative},
    {kResourceRef, "deleteNative", "()V", resourceDeleteNative},
    {kResourceRef, "set", "(I)V", resourceSetId},
    {kResourceRef, "type", "()I", resourceType},
    {kResourceRef, "id", "()I", resourceId},
};

}  // namespace

void vm_register_resource(JavaMachine& machine) {
  registerRows(machine, kResourceNatives);
}

}  // namespace script
