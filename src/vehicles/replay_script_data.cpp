/*
 * Hands the replay file to the scripts, so that they can store and read back data of their own.
 * Both directions ask the same helper for the file first, and a 0 from it turns them into no-ops.
 * Loading leaves the script object it got in the replay object, which is where saving looks for
 * it.
 */
#include "vehicles/replay_script_data.h"

#include "game/replay_manager.h"
#include "game/script_calls.h"
#include "script/java_machine.h"

namespace replay_script_data {
namespace {

// The script's file while the scripts keep data of their own; 0 otherwise.
script::Ref scriptFile() {
  const ReplayManager* manager = ReplayManager::current();
  // The virtual machine is part of the condition because load calls findClass on it without a
  // check of its own.
  const bool carries = manager && manager->version > ReplayManager::kOldVersion && script::JavaMachine::current();
  return carries ? manager->scriptFile : 0;
}

}  // namespace

void save(const ReplayObject& replay) {
  const script::Ref file = scriptFile();
  if (file && replay.scriptType)
    callScriptMethod(replay.scriptType, "save", "(Ljava.io.File;)I", kVMWait, kVMArgObject, file, kVMArgEnd);
}

void load(ReplayObject& replay, const char* className) {
  const script::Ref file = scriptFile();
  script::Class* owner = file ? script::JavaMachine::current()->findClass(className, true) : nullptr;
  if (!owner) return;
  replay.scriptType = script::Ref(callScriptStatic(owner, "replay_load", "(Ljava.io.File;)Ljava.lang.Object;",
                                                   kVMWait, kVMArgObject, file, kVMArgEnd));
  replay.keepScriptObject(replay.scriptType);
}

}  // namespace replay_script_data
