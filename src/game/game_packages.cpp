#include "game/game_packages.h"

void vm_register_game(script::JavaMachine&) {}
void InitPartNatives(script::JavaMachine&) {}
void InitChassisNatives(script::JavaMachine&) {}
void vm_register_controller(script::JavaMachine&) {}

void registerGamePackages(script::JavaMachine& machine) {
  vm_register_game(machine);
  InitPartNatives(machine);
  InitChassisNatives(machine);
  vm_register_replay(machine);
  vm_register_controller(machine);
}
