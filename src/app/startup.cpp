/*
 * Starts and stops the platform services around the program, in an order where the instance lock
 * is decided first. Both ends ask ProgramInstance, which keeps the outcome of a single attempt in
 * two file-wide variables.
 */
#include "app/startup.h"

#include "platform/async_loader.h"
#include "platform/channel.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "platform/startup.h"
#include "platform/sync.h"
#include "platform/timer.h"
#include "sound/sound_system.h"

namespace {

using host::os::InstanceLock;

bool gInstanceTried = false;
InstanceLock::Result gInstance = InstanceLock::Result::Failed;

}  // namespace

// Never destroyed: the lock is released by WinMain, or by the kernel when the process
// ends, after every static destructor.
InstanceLock& ProgramInstanceLock() {
  static auto* lock = new InstanceLock("ZNTMutex");
  return *lock;
}

InstanceLock::Result ProgramInstance() {
  // The first call tries the lock and later calls answer from the stored result, so startup and
  // shutdown act on the same outcome.
  if (!gInstanceTried) {
    gInstance = ProgramInstanceLock().acquire();
    gInstanceTried = true;
  }
  return gInstance;
}

void RLStartup() {
  FirstInitLock(ProgramInstance() != InstanceLock::Result::Contended);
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
  RLFreeFileLock();
  // A contended start was kept from the log in RLStartup, so it skips the exit lines too.
  if (ProgramInstance() != InstanceLock::Result::Contended) DiagLogExit();
  RLSemCloseAll();
}
