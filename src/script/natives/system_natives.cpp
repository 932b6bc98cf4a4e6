/*
 * Implements the natives behind the script class java.lang.System: ending the program, clocks,
 * tracing, opening packs, loading progress and child processes. A handler reads its script
 * arguments through getArgs, hands the work to an engine part and returns one 32-bit slot, which
 * carries an integer, a reference or a float's bits. The table at the end ties script names and
 * descriptors to handlers, and registration passes it to the machine. The game world and the count
 * of pending render textures come in through two pointers set from outside; either may be null,
 * and the handlers check before using them.
 */
#include "script/natives/system_natives.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/timer.h"
#include "render/scene/compatible_resource.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"
#include "resources/resource_pack.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/command_line.h"
#include "script/natives/config.h"
#include "script/natives/engine_packages.h"
#include "script/natives/game_time.h"
#include "script/natives/processes.h"

namespace {

using script::CallInfo;

// Not owned. Whoever sets it must set it back to null before the world is destroyed.
WorldControl* gWorld = nullptr;
int32_t (*gPendingRenderTextures)() = nullptr;

// The first getArgs parameter is null throughout these handlers; the pointers after it receive the
// script's arguments in order.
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
  // The text goes through "%s", so percent signs in it are harmless. A null or empty text asks the
  // world to quit, like exit() without arguments.
  if (message && *message) call->machine->error("%s", message);
  else if (gWorld) gWorld->requestQuit();
  return 0;
}

// Returns the scale from before the change, so it is read first. A negative value, or NaN, fails
// the comparison and only queries; without a world the answer is 0.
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
  // A null text is traced as "<null>", since "%s" must not be given a null pointer.
  RLTrace("%s", line ? line : "<null>");
  return 0;
}

// The text is an argument, never the format: it is shown as it is.
uint32_t systemExitNoDump(CallInfo* call) {
  uint32_t text = 0;
  call->getArgs(nullptr, &text);
  script::TextArg utf8(*call->machine, text);
  // Nothing is returned after this call, so the handler depends on RLFatal not coming back.
  RLFatal("%s", utf8.get() ? utf8.get() : "");
}

uint32_t systemCurrentTime(CallInfo* call) {
  call->getArgs(nullptr);
  // The product is a double and loses precision only in the final narrowing. A float has 24
  // significant bits, so from 131072 seconds on the result moves in steps of 1/64 second.
  return script::vmFloatBits(float(RLTimeMs() * 0.001));
}

uint32_t systemZuluTime(CallInfo* call) {
  call->getArgs(nullptr);
  // Going through a 64-bit integer keeps the low 32 bits when the time is larger than a slot. The
  // script reads the slot as a signed int, so values from 2^31 on look negative.
  return uint32_t(int64_t(RLTime()));
}

uint32_t systemDateTime(CallInfo* call) {
  call->getArgs(nullptr);
  int32_t t[6] = {};
  RLLocalTime(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
  // Six values, in the order in which RLLocalTime takes them.
  return script::newIntArray(*call->machine, t);
}

uint32_t systemBuildNumber(CallInfo* call) {
  call->getArgs(nullptr);
  return 1183;
}

uint32_t systemCommandLineParameters(CallInfo* call) {
  call->getArgs(nullptr);
  std::vector<std::string> tokens = commandLineTokens(scriptCommandLine());
  std::vector<const char*> texts;
  // These pointers refer into tokens, which must stay unchanged and alive until the script array
  // has been made.
  for (const std::string& t : tokens) texts.push_back(t.c_str());
  return script::newStringArray(*call->machine, texts);
}

uint32_t systemSyncGameTime(CallInfo* call) {
  uint32_t bits = 0;
  call->getArgs(nullptr, &bits);
  syncGameTime(script::vmBitsFloat(bits));
  return 0;
}

uint32_t systemSetMeasure(CallInfo* call) {
  uint32_t bits = 0;
  call->getArgs(nullptr, &bits);
  setMeasure(script::vmBitsFloat(bits));
  return 0;
}

// The pack's slot once its node table is read, else -1. A full pack table answers
// no slot, which must not become a node id.
uint32_t systemOpenLib(CallInfo* call) {
  uint32_t name = 0;
  call->getArgs(nullptr, &name);
  script::TextArg utf8(*call->machine, name);
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (!engine || !utf8.get()) return uint32_t(-1);
  uint32_t slot = engine->findPack(utf8.get());
  if (slot >= res::kPackSlots) return uint32_t(-1);
  res::ResourcePack* pack = engine->pack(slot);
  // A pack already read is answered at once, without touching any node.
  if (pack && pack->loadState() == res::kPackRead) return slot;
  res::ResRef first;
  // Node ids carry the slot in the upper 16 bits, so slot 3 asks for node 0x30001, the pack's
  // first. If that reference can be set, the slot is valid for the script; if not, the answer is
  // -1.
  return first.set((slot << 16) + 1) ? slot : uint32_t(-1);
}

// Loading counts as going on for the next 32 frames, as after a burst of completions.
uint32_t systemIsLoadingReset(CallInfo* call) {
  call->getArgs(nullptr);
  if (res::ResourceEngine* engine = res::ResourceEngine::current()) engine->resetLoadStats();
  return 0;
}

// The loading work outstanding: the resource engine's active flag and queued reads, the
// render resources not yet completed and the device's render textures not yet made.
uint32_t systemIsLoading(CallInfo* call) {
  call->getArgs(nullptr);
  size_t work = CompatibleResource::waitingCount() + CompatibleResource::readingCount() +
                CompatibleResource::readyCount();
  // An active load adds 1 on top of the queued reads, so the sum stays above 0 while the last read
  // is being handled.
  if (const res::ResourceEngine* engine = res::ResourceEngine::current())
    work += size_t(engine->loadActive()) + engine->pendingLoads();
  if (gPendingRenderTextures) {
    const int32_t textures = gPendingRenderTextures();
    // Only a positive count is added; a negative one would turn into a huge number as size_t.
    if (textures > 0) work += size_t(textures);
  }
  return uint32_t(work);
}

uint32_t systemGetConfigOptions(CallInfo* call) {
  call->getArgs(nullptr);
  applyConfigOptions();
  return 0;
}

// The program in the working folder, its arguments split as a command line is; no
// shell sees them. The third value has no effect.
uint32_t systemExecute(CallInfo* call) {
  uint32_t program = 0, arguments = 0, unused = 0;
  // The third argument is still read into a variable so that the call matches the row's
  // three-argument descriptor.
  call->getArgs(nullptr, &program, &arguments, &unused);
  script::TextArg name(*call->machine, program);
  script::TextArg text(*call->machine, arguments);
  if (!name.get()) return uint32_t(-1);
  std::error_code error;
  std::string path = std::filesystem::current_path(error).string() + "/" + name.get();
  // A null argument text counts as empty. The result is the value that start returns, and abort
  // passes its own argument to terminate on the same process table.
  return uint32_t(scriptProcesses().start(path, commandLineTokens(text.get() ? text.get() : "")));
}

uint32_t systemAbort(CallInfo* call) {
  uint32_t handle = 0;
  call->getArgs(nullptr, &handle);
  return uint32_t(scriptProcesses().terminate(int32_t(handle)));
}

// Rows kept for the scripts that call them; they do nothing. Room for the most
// arguments any of them takes.
uint32_t systemNothing(CallInfo* call) {
  // profileAddToCounter sets the limit with its text and its number. A row with more arguments
  // would need another variable here.
  uint32_t first = 0, second = 0;
  call->getArgs(nullptr, &first, &second);
  return 0;
}

constexpr const char* kSystem = "java.lang.System";

// Name and descriptor together pick a handler, which is how the two exit rows differ. The return
// type in the descriptor must fit what the handler puts in the slot: F rows need float bits, and
// array rows a reference.
constexpr script::NativeRow kSystemNatives[] = {
    {kSystem, "exit", "()V", systemExit},
    {kSystem, "exit", "(Ljava.lang.String;)V", systemExitWithText},
    {kSystem, "timeWarp", "(F)F", systemTimeWarp},
    {kSystem, "setLdPriority", "(I)V", systemSetLdPriority},
    {kSystem, "simTime", "()F", systemSimTime},
    {kSystem, "diag", "(Ljava.lang.String;)V", systemDiag},
    {kSystem, "exitNoDump", "(Ljava.lang.String;)V", systemExitNoDump},
    {kSystem, "currentTime", "()F", systemCurrentTime},
    {kSystem, "zuluTime", "()I", systemZuluTime},
    {kSystem, "dateTime", "()[I", systemDateTime},
    {kSystem, "buildNumber", "()I", systemBuildNumber},
    {kSystem, "getCommandLineParameters", "()[Ljava.lang.String;", systemCommandLineParameters},
    {kSystem, "syncGameTime", "(F)V", systemSyncGameTime},
    {kSystem, "setMeasure", "(F)V", systemSetMeasure},
    {kSystem, "openLib", "(Ljava.lang.String;)I", systemOpenLib},
    {kSystem, "isLoadingReset", "()V", systemIsLoadingReset},
    {kSystem, "isLoading", "()I", systemIsLoading},
    {kSystem, "getConfigOptions", "()V", systemGetConfigOptions},
    {kSystem, "execute", "(Ljava.lang.String;Ljava.lang.String;I)I", systemExecute},
    {kSystem, "abort", "(I)I", systemAbort},
    {kSystem, "log_", "(Ljava.lang.String;)V", systemNothing},
    {kSystem, "profileStartTimer", "(Ljava.lang.String;)V", systemNothing},
    {kSystem, "profileStopTimer", "(Ljava.lang.String;)V", systemNothing},
    {kSystem, "profileAddToCounter", "(Ljava.lang.String;I)V", systemNothing},
    {kSystem, "listMemAllocators", "()V", systemNothing},
    {kSystem, "listMemoryUsage", "()V", systemNothing},
};

}  // namespace

// Null detaches the world; after that exit does nothing and timeWarp answers 0.
void setWorldControl(WorldControl* world) { gWorld = world; }
const WorldControl* worldControl() { return gWorld; }

// The function is called anew on each isLoading, so it must stay callable until null is set here.
void setPendingRenderTextures(int32_t (*count)()) { gPendingRenderTextures = count; }

namespace script {

void vm_register_system(JavaMachine& machine) {
  registerRows(machine, kSystemNatives);
}

}  // namespace script
