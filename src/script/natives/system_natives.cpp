#include "script/natives/system_natives.h"

#include "physics/physics_world.h"
#include "platform/messages.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"

namespace {

WorldControl* gWorld = nullptr;

uint32_t systemExit(script::CallInfo* call) {
  call->getArgs(nullptr);
  if (gWorld) gWorld->requestQuit();
  return 0;
}

// A text is an error report, not an end: the program goes on.
uint32_t systemExitWithText(script::CallInfo* call) {
  uint32_t text = 0;
  call->getArgs(nullptr, &text);
  script::TextArg utf8(*call->machine, text);
  const char* message = utf8.get();
  if (message && *message) call->machine->error("%s", message);
  else if (gWorld) gWorld->requestQuit();
  return 0;
}

uint32_t systemTimeWarp(script::CallInfo* call) {
  uint32_t bits = 0;
  call->getArgs(nullptr, &bits);
  if (!gWorld) return script::vmFloatBits(0.0f);
  float current = gWorld->timeScale();
  if (script::vmBitsFloat(bits) >= 0.0f) gWorld->timeWarp(script::vmBitsFloat(bits));
  return script::vmFloatBits(current);
}

uint32_t systemSetLdPriority(script::CallInfo* call) {
  uint32_t on = 0;
  call->getArgs(nullptr, &on);
  if (gWorld) gWorld->setLoadPriority(on != 0);
  return 0;
}

uint32_t systemSimTime(script::CallInfo* call) {
  call->getArgs(nullptr);
  return script::vmFloatBits(PhysicsWorld::instance().simulationTime());
}

uint32_t systemDiag(script::CallInfo* call) {
  uint32_t text = 0;
  call->getArgs(nullptr, &text);
  script::TextArg utf8(*call->machine, text);
  const char* line = utf8.get();
  RLTrace("%s", line ? line : "<null>");
  return 0;
}

struct SystemNative {
  const char* name;
  const char* descriptor;
  script::NativeFunction function;
};

constexpr SystemNative kSystemNatives[] = {
    {"exit", "()V", systemExit},
    {"exit", "(Ljava.lang.String;)V", systemExitWithText},
    {"timeWarp", "(F)F", systemTimeWarp},
    {"setLdPriority", "(I)V", systemSetLdPriority},
    {"simTime", "()F", systemSimTime},
    {"diag", "(Ljava.lang.String;)V", systemDiag},
};

}  // namespace

void setWorldControl(WorldControl* world) { gWorld = world; }

namespace script {

void vm_register_system(JavaMachine& machine) {
  for (const SystemNative& n : kSystemNatives)
    machine.registerNative("java.lang.System", n.name, n.descriptor, n.function);
}

}  // namespace script
