#include "app/engine_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/bot/bot_type.h"
#include "app/build_info.h"
#include "app/startup.h"
#include "game/game_world.h"
#include "physics/physics_world.h"
#include "platform/crash.h"
#include "platform/flzd.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/utf.h"
#include "render/device/c3dlow.h"
#include "render/materials/material_library.h"
#include "render/materials/material_protocol.h"
#include "render/scene/gfx_engine.h"
#include "resources/pack_file.h"
#include "resources/resource_engine.h"
#include "script/natives/command_line.h"
#include "script/natives/config.h"
#include "script/natives/system_natives.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_type.h"

namespace {

std::string gCommandLine;

// The pack that every run needs; without it the data release is missing.
constexpr const char* kSystemPack = "system.rpk";

// Ends the run when the scripts do not belong to this program.
void checkDataBuild() {
  int acceptBuild = Config::getInt("acceptBuild");
  if (acceptBuild > build::kBuildNumber) {
    RLFatal("Incorrect executable build number. (%d or greater needed)", acceptBuild);
  }
  char version[256] = "";
  if (const char16_t* text = Config::getString("version")) {
    WideToUtf8(version, text, sizeof version);
  }
  if (!version[0]) RLFatal("Distribution version missing.");
}

void shutdownEngine(res::ResourceEngine& resources) {
  GameWorld::instance().shutdownScripts();
  resources.destroyRoot();
  GameWorld::instance().shutdown();
  if (GfxEngine::instance().hasDevice()) GfxEngine::instance().shutdown();
  PhysicsWorld::Shutdown();
  resources.shutdown();
}

// The debug trace has no viewer here: CRVN_TRACE set to a non-empty value sends it to
// standard error, one line per text.
void installTraceOutput() {
  const char* trace = std::getenv("CRVN_TRACE");
  if (!trace || !*trace) return;
  RLSetTraceObserver([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
}

}  // namespace

const char* EngineCommandLine() { return gCommandLine.c_str(); }

void WriteCaption() {
  char caption[256];
  RLFormatN(caption, sizeof caption, "%s build %d (%s %s)", build::kProductName, build::kBuildNumber,
            build::date(), build::time());
  RLSetCaption(caption);
}

void EngineMain(const char* commandLine) {
  gCommandLine = commandLine ? commandLine : "";
  setScriptCommandLine(gCommandLine);
  RLTrace("Corvane build %d (%s %s), distr. %s", build::kBuildNumber, build::date(), build::time(),
          build::kDistributionVersion);
  InitLZW();
  C3DLow::setWindowClassName("HALVORN");
  C3DLow::setWindowTitle(RLCaption());
  setPendingRenderTextures([] { return C3DLow::instance().GetPendingRenderTextureCount(); });
  // The device makes its material library when the display opens; its own parts
  // draw with the library's materials.
  static MaterialProtocol materials(C3DLow::instance());
  C3DLow::instance().setMaterialLayer(MaterialLibrary::layer());
  C3DLow::instance().setMaterialServices(&materials);
  res::ResourceEngine& resources = *res::ResourceEngine::current();
  resources.init();
  // The pack lookup registers any name without touching the file, so the file itself
  // is what tells whether the data release is there, asked as the pack reader opens it.
  if (!res::PackFile::exists(kSystemPack) || resources.findPack(kSystemPack) == res::kNoSlot) {
    resources.shutdown();
    RLMessageF(kLevelError, "Data is missing. (distr. %s is needed)", build::kDistributionVersion);
    return;
  }
  PhysicsWorld::Init();
  InitCarConstants();
  registerVehicleKinds();
  registerBotKind();
  GameWorld::instance().init();
  checkDataBuild();
  GameWorld::instance().run();
  shutdownEngine(resources);
}

void RunEngineMain(const char* commandLine) {
  try {
    EngineMain(commandLine);
  } catch (...) {
    RLTraceThrown();
    throw;
  }
}

int WinMain(const char* commandLine) {
  WriteCaption();
  switch (ProgramInstance()) {
    case host::os::InstanceLock::Result::Contended:
      RLError("Error: Already running.");
      return 0;
    case host::os::InstanceLock::Result::Failed:
      // Only a second running instance stops the start; a lock that cannot be made
      // (an unwritable folder, say) must not keep the game from running.
      RLWarning("Single-instance lock unavailable: %s", ProgramInstanceLock().path().c_str());
      break;
    case host::os::InstanceLock::Result::Acquired:
      break;
  }
  RLCrashInstall();
  installTraceOutput();
  RunEngineMain(commandLine);
  ProgramInstanceLock().release();
  return 0;
}
