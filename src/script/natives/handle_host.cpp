/*
 * Wraps resource handles in script objects whose class follows the target's type, and lets a
 * replaceable host decide how handles are wrapped, destroyed and unloaded. The heap handle passes
 * to newHandleObject, which either stores it in the new object or deletes it.
 */
#include "script/natives/handle_host.h"

#include "resources/resource_types.h"
#include "script/java_class.h"
#include "script/natives/bindings.h"

namespace script {

namespace {

MadeClass handleClassOf(uint32_t type) {
  switch (type) {
    case res::INSTANCE_GAME:
    case res::RESTYPE_GAME: return MadeClass::gameRef;
    case res::INSTANCE_RENDER: return MadeClass::renderRef;
    case res::RESOURCE_SOUND: return MadeClass::sfxRef;
    case res::RESTYPE_RENDER_OBJECT: return MadeClass::renderType;
    default: return MadeClass::resourceRef;
  }
}

HandleHost gDefaultHandleHost;
HandleHost* gHandleHost = &gDefaultHandleHost;

}  // namespace

Ref HandleHost::wrapForScript(CallInfo* call, res::ResRef* heapHandle) {
  return heapHandle ? newHandleObject(*call->machine, heapHandle) : 0;
}

int32_t HandleHost::destroy(const res::ResRef&) { return 0; }

void HandleHost::unload(const res::ResRef& h, uint32_t level) {
  if (res::ResourceNode* target = h.target()) target->unload(level);
}

HandleHost& HandleHost::current() { return *gHandleHost; }

// Only the pointer is kept, so a host must outlive its installation; null brings the default back.
void HandleHost::install(HandleHost* host) { gHandleHost = host ? host : &gDefaultHandleHost; }

Ref newHandleObject(JavaMachine& machine, Class* cls, res::ResRef* heapHandle) {
  Ref object = cls ? cls->newInstance() : 0;
  if (!object) {
    // The caller has given the handle away, so it is freed here when no object can hold it.
    delete heapHandle;
    return 0;
  }
  machine.setNative(object, kNativeResRef, heapHandle);
  return object;
}

Ref newHandleObject(JavaMachine& machine, res::ResRef* heapHandle) {
  // The pointer itself must not be null, though the handle may be empty; wrapForScript tests this
  // first.
  res::ResourceNode* node = heapHandle->target();
  return newHandleObject(machine, madeClass(machine, handleClassOf(node ? node->type() : 0)), heapHandle);
}

}  // namespace script
