#pragma once
#include <cstdint>

// The thread table: 16 worker slots handed out as plain numbers, each with an
// auto-reset event. Slot states: 0 free, 1 allocated, 2 running, 3 stop requested,
// 4 ended. The table is changed only by the main thread; the state word is shared
// with the running worker.

constexpr int kThreadCount = 16;

using RLThreadCallback = void (*)(void* argument);

// Reaps ended slots, then takes the first free one with a new event (state 1).
// Answers the slot, -1 when all 16 are taken, -2 when the event cannot be made.
int RLThreadAlloc();
// Starts the system thread calling callback(argument) again and again while the
// slot is running. Priority -3..3 (idle .. time critical); others leave the default.
// Answers 0 (-1 for a bad slot).
int RLThreadStart(int slot, RLThreadCallback callback, void* argument, int priority);
// Requests the stop: the running call finishes and the loop ends.
int RLThreadStop(int slot);
// Waits on the slot's event: 2 signalled, 1 timeout, 0 failure or no slot.
int RLThreadWait(int slot, int ms);
int RLThreadSignal(int slot);
// Joins a started thread, closes the event and clears the slot.
int RLThreadFree(int slot);
// The slot's state (0..4), 0 for a bad slot.
int RLThreadState(int slot);
// Clears the table (start-up).
void RLThreadInit();

// The work a thread repeats: run is called again and again until a stop is requested.
class RLWorker {
public:
  virtual ~RLWorker() = default;
  virtual int run() = 0;
};

class RLThread {
public:
  // Allocates the slot; a full table is fatal ("cannot create thread!").
  void create();
  // Runs worker->run() under the crash guards, again and again.
  void start(RLWorker* worker, int priority);
  void requestStop();
  // Milliseconds, truncated; answers as RLThreadWait.
  int wait(float ms);
  void signal();
  void release();
  int slot() const { return slot_; }

private:
  int slot_ = -1;
};
