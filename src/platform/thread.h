#pragma once
#include <cstdint>

// The thread table: 16 worker slots handed out as plain numbers, each with an
// auto-reset event. Slot states: 0 free, 1 allocated, 2 running, 3 stop requested,
// 4 ended. The table is changed only by the main thread; the state word (an atomic)
// is shared with the running worker. RLThreadStart sets the running state before the
// system thread exists, so a stop requested at any time after allocation ends the
// loop; a stop before the start makes the thread end at once.

constexpr int kThreadCount = 16;

using RLThreadCallback = void (*)(void* argument);

// Reaps ended slots, then takes the first free one with a new event (state 1).
// Answers the slot, -1 when all 16 are taken, -2 when the event cannot be made.
int RLThreadAlloc();
// Starts the system thread calling callback(argument) again and again while the
// slot is running. Priority -3..3 (idle .. time critical); others leave the default.
// Answers 0, -1 for a bad, free or already started slot, -2 when the system refuses.
int RLThreadStart(int slot, RLThreadCallback callback, void* argument, int priority);
// Requests the stop: the running call finishes and the loop ends.
int RLThreadStop(int slot);
// Waits on the slot's event: 2 signalled, 1 timeout, 0 failure or no slot.
int RLThreadWait(int slot, int ms);
int RLThreadSignal(int slot);
// Requests the stop of a started thread, signals its event, joins it, closes the
// event and clears the slot.
int RLThreadFree(int slot);
// The slot's state (0..4), 0 for a bad slot.
int RLThreadState(int slot);
// Clears the table (start-up), freeing any slot in use.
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
  // Runs worker->run() under the crash guards, again and again. The system refusing
  // the thread is fatal as a full table is.
  void start(RLWorker* worker, int priority);
  // One call of the worker's run: an exception thrown by it is traced and passes on
  // (and so ends the process through the crash filter).
  static void runGuarded(void* worker);
  void requestStop();
  // Milliseconds, truncated; answers as RLThreadWait.
  int wait(float ms);
  void signal();
  void release();
  int slot() const { return slot_; }

private:
  int slot_ = -1;
};
