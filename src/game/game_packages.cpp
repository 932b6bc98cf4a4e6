#include "game/game_packages.h"

#include "script/java_machine.h"

void vm_register_game(script::JavaMachine&) {}
void InitPartNatives(script::JavaMachine&) {}
void InitChassisNatives(script::JavaMachine&) {}
void vm_register_controller(script::JavaMachine&) {}

void registerGamePackages(script::JavaMachine& machine) {
  // Once per machine: the harnesses and GameWorld::init may both ask.
  if (machine.findNative("java.game.Replay", "create_native", "()V")) return;
  vm_register_game(machine);
  InitPartNatives(machine);
  InitChassisNatives(machine);
  vm_register_replay(machine);
  vm_register_controller(machine);
}
