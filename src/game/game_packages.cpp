/*
 * Connects the script machine to the game objects: it installs the host that sends handle
 * operations on to GameRef, then runs the native registrars in a fixed order. The part and chassis
 * registrars are kept as plain function pointers, so they must be installed before
 * registerGamePackages runs for a machine.
 */
#include "game/game_packages.h"

#include "game/game_ref.h"
#include "script/java_machine.h"
#include "script/natives/handle_host.h"

namespace {

// The handle operations of the ResourceRef natives, on game objects.
class GameHandleHost final : public script::HandleHost {
public:
  script::Ref wrapForScript(script::CallInfo* call, res::ResRef* heapHandle) override {
    return GameRef::wrapForScript(call, heapHandle);
  }
  int32_t destroy(const res::ResRef& h) override { return GameRef::destroy(h); }
  void unload(const res::ResRef& h, uint32_t level) override { GameRef::unload(h, level); }
};
GameHandleHost gHandleHost;
void (*gPartNatives)(script::JavaMachine&) = nullptr;
void (*gChassisNatives)(script::JavaMachine&) = nullptr;

}  // namespace

void installPartNatives(void (*registrar)(script::JavaMachine&)) { gPartNatives = registrar; }
void installChassisNatives(void (*registrar)(script::JavaMachine&)) { gChassisNatives = registrar; }

void registerGamePackages(script::JavaMachine& machine) {
  // Stands before the early return, so a machine that already has its rows still gets this host.
  script::HandleHost::install(&gHandleHost);
  // Once per machine: the harnesses and GameWorld::init may both ask.
  if (machine.findNative("java.game.Replay", "create_native", "()V")) return;
  vm_register_game(machine);
  if (gPartNatives) gPartNatives(machine);
  if (gChassisNatives) gChassisNatives(machine);
  vm_register_replay(machine);
  vm_register_controller(machine);
}
