#pragma once

namespace script {
class JavaMachine;
}

// The natives of the game package, registered by GameWorld::init in this order. Each
// is empty until its subsystem's bindings exist.
void vm_register_game(script::JavaMachine& machine);      // java.util.resource game classes
void vm_register_render_ref(script::JavaMachine& machine);  // its RenderRef rows
void vm_register_replay(script::JavaMachine& machine);    // java.game.Replay
void vm_register_controller(script::JavaMachine& machine);  // java.io.Controller

// The vehicles library puts its registrars here (registerVehicleKinds): the game package
// runs them in this order after vm_register_game, and without them has no rows of the
// part and chassis classes.
void installPartNatives(void (*registrar)(script::JavaMachine&));
void installChassisNatives(void (*registrar)(script::JavaMachine&));

void registerGamePackages(script::JavaMachine& machine);
