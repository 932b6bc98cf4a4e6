#include "platform/startup.h"

#include "platform/file.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/thread.h"

void FirstInitLock() {
  RLSemInit();
  DiagLogStart();
  RLThreadInit();
  RLInitFileTables();
}
