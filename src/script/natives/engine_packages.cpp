/*
 * Gathers the engine's native packages into two constant tables and hands them out as spans, which
 * stay valid for the whole run because the tables are static. The world-free table is a subset of
 * the full one and keeps its relative order. Beside them stand the fallback for natives that a
 * world-free tool leaves out and the per-frame wake of scripts waiting on vblank.
 */
#include "script/natives/engine_packages.h"

#include "net/net_natives.h"
#include "script/accessors.h"

namespace script {

// The packages' natives are registered here as their bindings are built.
void vm_register_gfxengine(JavaMachine&) {}
void vm_register_pointer(JavaMachine&) {}

namespace {

constexpr NativePackage kEnginePackages[] = {
    vm_register_file,        vm_register_findfile, vm_register_input,   vm_register_float,
    vm_register_integer,     vm_register_math,     vm_register_system,  vm_register_vector3,
    vm_register_ypr,         vm_register_matrix,   vm_register_net_network, vm_register_net_servers,
    vm_register_gfxengine,   vm_register_pointer,  vm_register_sound,   vm_register_membuffer,
    vm_register_resource,
};

constexpr NativePackage kWorldFreePackages[] = {
    vm_register_file,    vm_register_findfile, vm_register_float, vm_register_integer, vm_register_math,
    vm_register_system,  vm_register_vector3,  vm_register_ypr,   vm_register_matrix,  vm_register_membuffer,
};

}  // namespace

std::span<const NativePackage> enginePackages() { return kEnginePackages; }

std::span<const NativePackage> worldFreePackages() { return kWorldFreePackages; }

uint32_t nativeNeedingWorld(CallInfo* call) {
  call->getArgs(nullptr);
  const Method* m = call->method;
  // Class, name and descriptor are printed together because natives can be overloaded, as the five
  // called "write" in java.io.File are.
  call->machine->error("native %s.%s%s needs the game world, which is not running", m->declaring->name().c_str(),
                       m->name, m->descriptor);
  return 0;
}

void notifyVBlank() {
  JavaMachine* machine = JavaMachine::current();
  Class* gfx = machine ? machine->getLoadedClass("java.gfx.GfxEngine") : nullptr;
  // The static int holds an object reference, hence the cast to Ref; with no machine, class, field
  // or object nothing is woken.
  int32_t vblank = 0;
  if (gfx && vm_find_static_int_field(gfx, "vblank", &vblank) && vblank) machine->waiters.notifyAll(Ref(vblank));
}

}  // namespace script
