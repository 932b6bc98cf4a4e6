#include "app/startup.h"

#include "platform/async_loader.h"
#include "platform/channel.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "platform/startup.h"
#include "platform/sync.h"
#include "platform/timer.h"
#include "sound/sound_system.h"

void RLStartup() {
  FirstInitLock();
  AsyncLoader::instance().start();
  RLInitArchives();
  RLTimerInit();
  SoundSystem::instance().clearEntries();
  RLDebugChannel().open("debug");
}

void RLShutdown() {
  RLDebugChannel().close();
  SoundSystem::instance().stopAll();
  RLCloseFiles();
  AsyncLoader::instance().stop();
  DiagLogExit();
  RLSemCloseAll();
}
