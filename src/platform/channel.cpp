/*
 * Sends debug text under a channel's name to the host's debug output. printInt and printf both end
 * in print, which holds the channel's semaphore during the send; open creates that semaphore and
 * close destroys it.
 */
#include "platform/channel.h"

#include <cstdarg>

#include "host/os/debug_output.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "platform/sync.h"

RLChannel::~RLChannel() { close(); }

int RLChannel::open(const char* name) {
  if (isOpen()) return -1;
  RLStrCopyN(name_, name ? name : "", kNameSize);
  lock_ = RLSemCreate(1, 1, 0);
  return 0;
}

int RLChannel::print(const char* text) {
  if (!text) return 0;
  RLSemWait(lock_, -1);
  DbwinSend(name_, text);
  RLSemPost(lock_);
  return 0;
}

int RLChannel::printf(const char* format, ...) {
  char buffer[kPrintfSize];
  va_list args;
  va_start(args, format);
  RLOutput(buffer, format, args, sizeof buffer);
  va_end(args);
  return print(format ? buffer : nullptr);
}

int RLChannel::printInt(int n) { return printf("%d", n); }

void RLChannel::close() {
  if (!isOpen()) return;
  RLSemDestroy(lock_);
  // Marks the channel closed, so the destructor does not destroy the semaphore again and open can
  // be called anew.
  lock_ = -1;
}

int DbwinSend(const char* name, const char* text) { return host::os::debugOutputSend(name, text); }

RLChannel& RLDebugChannel() {
  static RLChannel channel;
  return channel;
}
