#pragma once
#include <span>

#include "script/java_machine.h"

// The engine's native packages, each registering the natives of its classes. The
// machine registers them once, after its core natives, in the order of
// enginePackages(); the game package and the controller follow from the game world.

namespace script {

void vm_register_file(JavaMachine& machine);       // java.io.File
void vm_register_findfile(JavaMachine& machine);   // java.io.FindFile
void vm_register_input(JavaMachine& machine);      // java.io.Input, java.game.GameLogic
void vm_register_float(JavaMachine& machine);      // java.lang.Float
void vm_register_integer(JavaMachine& machine);    // java.lang.Integer, java.lang.Integer64
void vm_register_math(JavaMachine& machine);       // java.lang.Math
void vm_register_system(JavaMachine& machine);     // java.lang.System, the engine's part
void vm_register_vector3(JavaMachine& machine);    // java.lang.Vector3
void vm_register_ypr(JavaMachine& machine);        // java.lang.Ypr
void vm_register_matrix(JavaMachine& machine);     // java.lang.Matrix
void vm_register_gfxengine(JavaMachine& machine);  // java.gfx
void vm_register_pointer(JavaMachine& machine);    // java.io.Pointer
void vm_register_sound(JavaMachine& machine);      // java.sound.Sound, java.sound.SfxRef
// Once per script step: a music track that started since reaches java.sound.Sound's
// "trackName", and the threads waiting on its "trackChange" wake.
void vm_sound_trackchange(JavaMachine& machine);
void vm_register_membuffer(JavaMachine& machine);  // java.util.MemBuffer
void vm_register_resource(JavaMachine& machine);   // java.util.resource.ResourceRef

// Wakes every script thread waiting on the static field `vblank` of java.gfx.GfxEngine,
// once that class is loaded; once per frame.
void notifyVBlank();

// For JavaMachine::init: the packages above and the network's, in registration order.
std::span<const NativePackage> enginePackages();

// For a tool that runs scripts without a game world: the packages above whose natives
// work without one (java.lang's System, the numbers, the vectors, java.io's files and
// java.util.MemBuffer), in registration order; the core natives come with init.
std::span<const NativePackage> worldFreePackages();
// Such a tool's JavaMachine::unregisteredNative: every other native raises a runtime
// error naming it and answers 0.
uint32_t nativeNeedingWorld(CallInfo* call);

}  // namespace script
