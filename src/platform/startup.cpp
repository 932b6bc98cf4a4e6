/*
 * Brings up the platform tables in order: semaphores, optional log start, threads, files.
 */
#include "platform/startup.h"

#include "platform/file.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/thread.h"

void FirstInitLock(bool ownsDiagLog) {
  RLSemInit();
  if (ownsDiagLog) DiagLogStart();
  RLThreadInit();
  RLInitFileTables();
}
