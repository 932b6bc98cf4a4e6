/*
 * Keeps one message queue per thread, so posting and taking need no lock, while the hooks, the
 * source and the quit flag are process-wide atomics. A take first turns a pending signal into a
 * quit message, then asks the source if the queue is empty, and then removes the front message.
 */
#include "host/os/message_queue.h"

#include <signal.h>

#include <atomic>
#include <deque>

#include "host/os/thread.h"

namespace host::os {
namespace {

thread_local std::deque<Message> tQueue;

std::atomic<MessageHook> gTranslate{nullptr};
std::atomic<MessageHook> gDispatch{nullptr};
std::atomic<MessageSource> gSource{nullptr};

// The signal handler may only touch lock-free atomics; the bound thread turns the
// flag into its quit message when it next looks at its queue.
std::atomic<bool> gQuitSignalled{false};
// Stays 0, which is no thread's id, until bindQuitSignals runs, so until then no take consumes the
// flag.
std::atomic<uint32_t> gQuitThread{0};
static_assert(std::atomic<bool>::is_always_lock_free);

void onQuitSignal(int) { gQuitSignalled.store(true); }

}  // namespace

void postMessage(const Message& message) { tQueue.push_back(message); }

void postNextMessage(const Message& message) { tQueue.push_front(message); }

void postQuitMessage(int exitCode) {
  Message quit;
  quit.id = kQuitMessage;
  quit.wParam = static_cast<uintptr_t>(exitCode);
  postMessage(quit);
}

bool takeMessage(Message& out) {
  // The cheap relaxed load keeps the usual take fast. The exchange clears the flag, so several
  // signals arriving before one take give a single quit message.
  if (gQuitSignalled.load(std::memory_order_relaxed) && gQuitThread.load() == currentThreadId() &&
      gQuitSignalled.exchange(false)) {
    postQuitMessage(0);
  }
  if (tQueue.empty()) {
    if (MessageSource source = gSource.load()) source();
    // The source may have posted to this queue, so it is looked at again before answering false.
    if (tQueue.empty()) return false;
  }
  out = tQueue.front();
  tQueue.pop_front();
  return true;
}

void setMessageHooks(MessageHook translate, MessageHook dispatch) {
  gTranslate.store(translate);
  gDispatch.store(dispatch);
}

void setMessageSource(MessageSource source) { gSource.store(source); }

void translateMessage(const Message& message) {
  if (MessageHook hook = gTranslate.load()) hook(message);
}

void dispatchMessage(const Message& message) {
  if (MessageHook hook = gDispatch.load()) hook(message);
}

void bindQuitSignals() {
  gQuitThread.store(currentThreadId());
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted then resume after the signal instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace host::os
