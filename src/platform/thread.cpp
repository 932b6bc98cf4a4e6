#include "platform/thread.h"

#include <atomic>
#include <new>
#include <type_traits>

#include "host/crash/signals.h"
#include "host/os/event.h"
#include "host/os/thread.h"
#include "platform/crash.h"
#include "platform/messages.h"

namespace {

enum : int { kFree = 0, kAllocated = 1, kRunning = 2, kStopRequested = 3, kEnded = 4 };

// Trivially destructible on purpose: the table outlives every static destructor, and
// RLThreadFree or the next RLThreadAlloc gives a slot's parts back.
struct ThreadSlot {
  host::os::Event* event = nullptr;
  RLThreadCallback callback = nullptr;
  void* argument = nullptr;
  std::atomic<int> state{kFree};
  host::os::Thread thread;
};

static_assert(std::is_trivially_destructible_v<ThreadSlot>);

ThreadSlot gThreads[kThreadCount];

ThreadSlot* slotAt(int slot) {
  if (slot < 0 || slot >= kThreadCount) return nullptr;
  return &gThreads[slot];
}

// The running state is set by RLThreadStart, never here: a stop requested before
// the system thread gets going must still end the loop.
void RLThreadProc(void* argument) {
  host::crash::ThreadGuard crashGuard;
  ThreadSlot& s = *static_cast<ThreadSlot*>(argument);
  while (s.state.load() == kRunning) s.callback(s.argument);
  s.state.store(kEnded);
}

void freeSlot(ThreadSlot& s) {
  if (s.thread.started()) {
    int running = kRunning;
    s.state.compare_exchange_strong(running, kStopRequested);
    s.event->set();  // a worker waiting on its own event sees the stop at once
    s.thread.join();
  }
  delete s.event;
  s.event = nullptr;
  s.callback = nullptr;
  s.argument = nullptr;
  s.state.store(kFree);
}

}  // namespace

void RLThreadInit() {
  for (ThreadSlot& s : gThreads) {
    if (s.state.load() != kFree) freeSlot(s);
  }
}

int RLThreadAlloc() {
  for (ThreadSlot& s : gThreads) {
    if (s.state.load() == kEnded) freeSlot(s);
  }
  for (int slot = 0; slot < kThreadCount; ++slot) {
    ThreadSlot& s = gThreads[slot];
    if (s.state.load() != kFree) continue;
    s.event = new (std::nothrow) host::os::Event;
    if (!s.event) return -2;
    s.state.store(kAllocated);
    return slot;
  }
  return -1;
}

int RLThreadStart(int slot, RLThreadCallback callback, void* argument, int priority) {
  ThreadSlot* s = slotAt(slot);
  if (!s || !callback || s->thread.started()) return -1;
  int state = s->state.load();
  if (state != kAllocated && state != kStopRequested) return -1;
  s->callback = callback;
  s->argument = argument;
  // A stop requested in the meantime wins.
  if (state == kAllocated) s->state.compare_exchange_strong(state, kRunning);
  if (!s->thread.start(RLThreadProc, s, priority)) {
    s->state.store(kEnded);
    return -2;
  }
  return 0;
}

int RLThreadStop(int slot) {
  ThreadSlot* s = slotAt(slot);
  if (!s) return -1;
  int state = s->state.load();
  while ((state == kAllocated || state == kRunning) &&
         !s->state.compare_exchange_weak(state, kStopRequested)) {
  }
  return 0;
}

int RLThreadWait(int slot, int ms) {
  ThreadSlot* s = slotAt(slot);
  if (!s || !s->event) return 0;
  return s->event->wait(ms) ? 2 : 1;
}

int RLThreadSignal(int slot) {
  ThreadSlot* s = slotAt(slot);
  if (!s || !s->event) return -1;
  s->event->set();
  return 0;
}

int RLThreadFree(int slot) {
  ThreadSlot* s = slotAt(slot);
  if (!s) return -1;
  if (s->state.load() != kFree) freeSlot(*s);
  return 0;
}

int RLThreadState(int slot) {
  ThreadSlot* s = slotAt(slot);
  return s ? s->state.load() : kFree;
}

void RLThread::create() {
  slot_ = RLThreadAlloc();
  if (slot_ < 0) RLFatal("cannot create thread!");
}

void RLThread::start(RLWorker* worker, int priority) {
  // The system refusing the thread is reported: a worker that never runs would
  // leave its users waiting for ever.
  if (RLThreadStart(slot_, runGuarded, worker, priority) == -2) RLFatal("cannot create thread!");
}

void RLThread::runGuarded(void* worker) {
  try {
    static_cast<RLWorker*>(worker)->run();
  } catch (...) {
    RLTraceThrown();
    throw;
  }
}

void RLThread::requestStop() { RLThreadStop(slot_); }

int RLThread::wait(float ms) { return RLThreadWait(slot_, static_cast<int>(ms)); }

void RLThread::signal() { RLThreadSignal(slot_); }

void RLThread::release() {
  RLThreadFree(slot_);
  slot_ = -1;
}
