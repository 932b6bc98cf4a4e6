#pragma once
#include <cstdint>

#include "resources/resource_node.h"
#include "script/java_machine.h"

namespace script {

// What the ResourceRef natives leave to the game world: the script object that stands
// for a heap handle, and the destruction and unloading of nodes. Without a game world
// a handle is wrapped in its node type's class, nothing is destroyed and a node
// unloads at once; the game package installs its own.
class HandleHost {
public:
  virtual ~HandleHost() = default;
  // Takes the heap handle over; null (the handle deleted) when no object can be made.
  virtual Ref wrapForScript(CallInfo* call, res::ResRef* heapHandle);
  virtual int32_t destroy(const res::ResRef& h);
  virtual void unload(const res::ResRef& h, uint32_t level);

  static HandleHost& current();
  // Null puts the default back.
  static void install(HandleHost* host);
};

// A new object of the class (no constructor run) holding the heap handle; null, the
// handle deleted, without a class or an object.
Ref newHandleObject(JavaMachine& machine, Class* cls, res::ResRef* heapHandle);
// The same with the class that stands for the handle's node type (GameRef for types 1
// and 8, RenderRef for 3, SfxRef for 6, RenderType for 14, ResourceRef for others).
Ref newHandleObject(JavaMachine& machine, res::ResRef* heapHandle);

}  // namespace script
