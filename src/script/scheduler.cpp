/*
 * Shares each frame's time among the script threads. A step collects garbage, then visits the
 * ready list in passes, waking sleepers, running what is due and deleting dead threads, until the
 * time is used up or a pass runs nothing. The place in the list is kept in currentThread, so the
 * next call goes on where this one stopped. Finished call threads are kept aside for reuse.
 */
#include <algorithm>

#include "platform/timer.h"
#include "script/java_machine.h"

namespace script {

namespace {

// Budget factors by priority -10 .. 10.
constexpr double kPriorityFactor[21] = {0.001, 0.005, 0.02, 0.03, 0.04, 0.05, 0.1, 0.2, 0.5, 0.8, 1,
                                        1.5,   2,     3,    4,    5,    6,    7,   8,   9,   10};

// Priorities outside -10 .. 10 (setPriority stores any value) take the nearest end.
double priorityFactor(int32_t priority) { return kPriorityFactor[std::clamp(priority, -10, 10) + 10]; }

// "a is later than b" on a clock that wraps at 32 bits.
bool later(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)) > 0; }

// Priority extensions may stretch one call to at most this many budgets, so threads
// that keep waking each other cannot hold the frame.
constexpr double kMaxBudgets = 10;

}  // namespace

void JavaMachine::step(double budgetMs) {
  gcStep();
  runThreads(budgetMs, -10);
  if (trackChangeHook) trackChangeHook(*this);
}

int JavaMachine::runThreads(double budgetMs, int minPriority) {
  const bool unlimited = budgetMs == 0;
  const double start = RLTimeMs();
  double endTime = start + budgetMs;
  const double latestEnd = start + kMaxBudgets * budgetMs;
  // The time each visit is expected to cost: 1 ms, or the whole budget when that is smaller.
  const double unit = budgetMs < 1 && budgetMs != 0 ? budgetMs : 1;
  bool ranAny = true;
  for (;;) {
    if (!unlimited && !(RLTimeMs() < endTime)) return 1;
    if (!currentThread) {
      currentThread = static_cast<Thread*>(readyThreads.first());
      // A new pass begins here. If the last one ran no thread, all are asleep or held back, and
      // another pass would only spin.
      if (!ranAny) return 1;
      ranAny = false;
    }
    if (!currentThread) return 0;
    Thread* t = currentThread;
    // Noted before the run, because t may leave the ready list while running and its own link
    // would then lead elsewhere.
    schedulerNext = static_cast<Thread*>(readyThreads.next(t));
    if (!(t->flags & (kThreadUnstarted | kThreadDead))) {
      if (!(t->flags & (kThreadRunning | kThreadFinished)) && t->priority >= minPriority) {
        if (t->flags & kThreadSleeping) {
          bool wake = t->flags & kThreadGameClockWake ? later(GameTimeMs(), t->wakeTime)
                                                      : later(int32_t(uint32_t(int64_t(RLTimeMs()))), t->wakeTime);
          if (wake) t->flags &= ~kThreadSleeping;
        }
        if (!(t->flags & kThreadSleeping)) {
          if (!t->pc) {
            // Nothing to run: the thread has ended.
            t->flags |= kThreadFinished;
          } else {
            double slice = priorityFactor(t->priority) * unit;
            // Priority 0 leaves the end as it is. With a budget of 10, priority 10 adds 9 ms a
            // visit up to 100 ms in all, and priority -10 takes off 0.999 ms.
            endTime = std::min(endTime - unit + slice, latestEnd);
            t->run(slice);
            ranAny = true;
          }
        }
      }
      // System threads stay finished but not dead, so their creator can still read the result and
      // must delete them.
      if ((t->flags & kThreadFinished) && !(t->flags & kThreadSystem)) t->flags |= kThreadDead;
    }
    currentThread = t->list == &readyThreads ? static_cast<Thread*>(readyThreads.next(t)) : schedulerNext;
    schedulerNext = nullptr;
    // Deleted only after currentThread has moved on, so nothing here points at the freed thread.
    if ((t->flags & kThreadDead) && !(t->flags & kThreadRunning) && t->list == &readyThreads) delete t;
  }
}

void JavaMachine::shutdownThreads(bool withFinalizer) {
  for (IntrusiveList* list : {&readyThreads, &waitingThreads}) {
    for (IntrusiveListNode* n = list->first(); n;) {
      auto* t = static_cast<Thread*>(n);
      // Steps on first, since deleting t destroys the link to the next thread.
      n = list->next(n);
      if (t == finalizerThread) continue;
      t->kill();
      delete t;
    }
  }
  if (withFinalizer && finalizerThread) {
    finalizerThread->kill();
    delete finalizerThread;
    finalizerThread = nullptr;
  }
  currentThread = nullptr;
  // Spare threads left the lists when they were returned, so the loops above did not meet them.
  for (Thread* t : spareCallThreads) delete t;
  spareCallThreads.clear();
}

Thread* JavaMachine::takeCallThread(int32_t priority, uint32_t flags, const char* name) {
  if (spareCallThreads.empty()) return new Thread(*this, priority, flags, name);
  Thread* t = spareCallThreads.back();
  spareCallThreads.pop_back();
  t->restart(priority, flags, name);
  return t;
}

void JavaMachine::returnCallThread(Thread* t) {
  // Strips the thread down to its base frame with no operands and no saved position, so the next
  // call starts with nothing left over from this one.
  t->kill();
  while (t->frameCount() > 1) t->popFrame();
  t->frame->operands.clear();
  t->frame->savedPc = nullptr;
  t->leaveLists();
  spareCallThreads.push_back(t);
}

}  // namespace script
