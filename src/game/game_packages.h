#pragma once

namespace script {
class JavaMachine;
}

// The natives of the game package, registered by GameWorld::init in this order. Each
// is empty until its subsystem's bindings exist.
void vm_register_game(script::JavaMachine& machine);      // java.util.resource game classes
void vm_register_render_ref(script::JavaMachine& machine);  // its RenderRef rows
void InitPartNatives(script::JavaMachine& machine);       // car parts
void InitChassisNatives(script::JavaMachine& machine);    // chassis
void vm_register_replay(script::JavaMachine& machine);    // java.game.Replay
void vm_register_controller(script::JavaMachine& machine);  // java.io.Controller

// The vehicles library puts its registrar of the part classes here
// (registerVehicleKinds); without one InitPartNatives registers nothing.
void installPartNatives(void (*registrar)(script::JavaMachine&));

void registerGamePackages(script::JavaMachine& machine);
