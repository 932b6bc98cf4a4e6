/*
 * Writes each message to stderr and then passes it to a replaceable observer, which a mutex guards
 * because boxes may come from several threads.
 */
#include "host/os/message_box.h"

#include <unistd.h>

#include <mutex>

namespace host::os {
namespace {

// Made on first use and never destroyed: messages may come during static destruction.
std::mutex& boxObserverMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

MessageBoxObserver& boxObserver() {
  static MessageBoxObserver* o = new MessageBoxObserver;
  return *o;
}

void writeText(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    // Gives up on an error, since there is nowhere left to report it; a short write continues from
    // done.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void showMessageBox(const char* caption, const char* text) {
  std::string c = caption ? caption : "";
  std::string t = text ? text : "";
  writeText(STDERR_FILENO, c + ": " + t + "\n");
  MessageBoxObserver o;
  {
    std::lock_guard lock(boxObserverMutex());
    // The observer is copied under the lock and called outside it, so it may show another box or
    // replace itself without deadlock.
    o = boxObserver();
  }
  if (o) o(c, t);
}

MessageBoxObserver setMessageBoxObserver(MessageBoxObserver next) {
  std::lock_guard lock(boxObserverMutex());
  MessageBoxObserver previous = std::move(boxObserver());
  boxObserver() = std::move(next);
  return previous;
}

}  // namespace host::os
