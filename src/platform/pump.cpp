/*
 * Drains the queue in a loop, translating a message before its dispatch; the quit message is taken
 * off but neither translated nor dispatched.
 */
#include "platform/pump.h"

#include <mutex>

#include "host/os/message_queue.h"

void RLCatchQuitSignals() {
  static std::once_flag quitSignals;
  std::call_once(quitSignals, host::os::bindQuitSignals);
}

int RLPumpMessages() {
  RLCatchQuitSignals();
  host::os::Message message;
  while (host::os::takeMessage(message)) {
    if (message.id == host::os::kQuitMessage) return 1;
    host::os::translateMessage(message);
    host::os::dispatchMessage(message);
  }
  return 0;
}
