/*
 * Drives the thread table through real system threads: the raw slot functions, the RLThread
 * wrapper above them and the way an exception leaves a worker. Small workers count their runs or
 * wake-ups in atomics, and the tests poll slot states against a deadline, since a worker ends on
 * its own thread. The fixture empties the global table around each test, so allocation starts at
 * slot 0. A worker object must live until its thread has made its last call.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <vector>

#include "platform/messages.h"
#include "platform/timer.h"
#include "testsupport/test_support.h"

namespace {

using crvn::test::FatalError;

class ThreadTableTest : public ::testing::Test {
protected:
  void SetUp() override { RLThreadInit(); }
  void TearDown() override { RLThreadInit(); }
};

// Polls until the slot shows the state or two seconds pass.
bool reachesState(int slot, int state) {
  double until = RLTimeMs() + 2000;
  while (RLThreadState(slot) != state) {
    if (RLTimeMs() > until) return false;
    RLSleep(1);
  }
  return true;
}

struct CountingWorker : RLWorker {
  std::atomic<int> runs{0};
  int run() override {
    ++runs;
    return 0;
  }
};

// Sleeps on its own event, as the file loader does.
struct WaitingWorker : RLWorker {
  RLThread* thread = nullptr;
  std::atomic<int> wakes{0};
  int run() override {
    // While this wait blocks, run does not return, so a stop takes effect after the event is set.
    if (thread->wait(-1) == 2) ++wakes;
    return 0;
  }
};

TEST_F(ThreadTableTest, EventWaitAnswers) {
  int slot = RLThreadAlloc();
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(RLThreadState(slot), 1);
  EXPECT_EQ(RLThreadWait(slot, 0), 1);
  EXPECT_EQ(RLThreadSignal(slot), 0);
  EXPECT_EQ(RLThreadSignal(slot), 0);  // a set event stays set once
  EXPECT_EQ(RLThreadWait(slot, 0), 2);
  EXPECT_EQ(RLThreadWait(slot, 0), 1);  // auto-reset
  EXPECT_EQ(RLThreadWait(slot, 5), 1);
  for (int bad : {-1, 5, kThreadCount}) EXPECT_EQ(RLThreadWait(bad, 0), 0) << bad;
  EXPECT_EQ(RLThreadSignal(7), -1);
  EXPECT_EQ(RLThreadFree(slot), 0);
  EXPECT_EQ(RLThreadState(slot), 0);
  EXPECT_EQ(RLThreadWait(slot, 0), 0);
}

TEST_F(ThreadTableTest, WorkerRunsUntilStopAndIsWokenBySignal) {
  WaitingWorker worker;
  RLThread thread;
  worker.thread = &thread;
  thread.create();
  thread.start(&worker, 0);
  EXPECT_TRUE(reachesState(thread.slot(), 2));
  for (int i = 1; i <= 3; ++i) {
    thread.signal();
    // Each wake is awaited before the next signal, because two signals on an event that is still
    // set would merge into one wake.
    double until = RLTimeMs() + 2000;
    while (worker.wakes.load() < i && RLTimeMs() < until) RLSleep(1);
    EXPECT_EQ(worker.wakes.load(), i);
  }
  // Stop first, then signal: the woken worker must find the stop in the slot's state, or it would
  // go back into its endless wait.
  thread.requestStop();
  thread.signal();
  EXPECT_TRUE(reachesState(thread.slot(), 4));
  int slot = thread.slot();
  thread.release();
  EXPECT_EQ(RLThreadState(slot), 0);
}

TEST_F(ThreadTableTest, StopIsNeverLost) {
  // Before the start: the thread ends without running the worker.
  CountingWorker idle;
  RLThread early;
  early.create();
  // Moves the slot from state 1 to 3. The start leaves 3 in place, so the loop condition fails on
  // its first test and run is not called.
  early.requestStop();
  early.start(&idle, 0);
  EXPECT_TRUE(reachesState(early.slot(), 4));
  early.release();
  EXPECT_EQ(idle.runs.load(), 0);
  // Right after the start, before the system thread can have begun.
  for (int i = 0; i < 50; ++i) {
    CountingWorker busy;
    RLThread thread;
    thread.create();
    thread.start(&busy, 0);
    thread.requestStop();
    ASSERT_TRUE(reachesState(thread.slot(), 4)) << "round " << i;
    thread.release();
  }
}

TEST_F(ThreadTableTest, FreeJoinsARunningWorker) {
  WaitingWorker worker;
  RLThread thread;
  worker.thread = &thread;
  thread.create();
  thread.start(&worker, 0);
  int slot = thread.slot();
  thread.release();  // blocked in its wait: woken, stopped and joined
  EXPECT_EQ(RLThreadState(slot), 0);
  EXPECT_EQ(thread.slot(), -1);
}

TEST_F(ThreadTableTest, SeventeenthThreadIsFatalAndEndedSlotsAreReused) {
  RLThread threads[kThreadCount];
  for (int i = 0; i < kThreadCount; ++i) {
    threads[i].create();
    ASSERT_EQ(threads[i].slot(), i);
  }
  // These slots are allocated but not started, so none has ended and there is nothing to reap.
  EXPECT_EQ(RLThreadAlloc(), -1);
  RLThread extra;
  try {
    extra.create();
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(e.text, "cannot create thread!");
  }
  CountingWorker worker;
  // Slot 5 runs through to state 4 while the other fifteen stay allocated, so reaping makes it the
  // first free slot.
  threads[5].start(&worker, 0);
  threads[5].requestStop();
  ASSERT_TRUE(reachesState(5, 4));
  EXPECT_EQ(RLThreadAlloc(), 5);  // the ended slot is reaped first
}

TEST_F(ThreadTableTest, StartAnswers) {
  CountingWorker worker;
  EXPECT_EQ(RLThreadStart(-1, RLThread::runGuarded, &worker, 0), -1);
  EXPECT_EQ(RLThreadStart(3, RLThread::runGuarded, &worker, 0), -1);  // free slot
  int slot = RLThreadAlloc();
  EXPECT_EQ(RLThreadStart(slot, RLThread::runGuarded, &worker, 0), 0);
  EXPECT_EQ(RLThreadStart(slot, RLThread::runGuarded, &worker, 0), -1);  // started already
  RLThreadStop(slot);
  // The worker is a local that dies before TearDown frees the slot, so its thread must be past the
  // last call by here.
  EXPECT_TRUE(reachesState(slot, 4));
  EXPECT_EQ(RLThreadStop(slot), 0);
  EXPECT_EQ(RLThreadState(slot), 4);  // an ended thread stays ended
}

TEST_F(ThreadTableTest, EveryPriorityRuns) {
  // 7 lies outside -3..3 and leaves the default priority.
  for (int priority : {-3, -2, -1, 0, 1, 2, 3, 7}) {
    CountingWorker worker;
    RLThread thread;
    thread.create();
    thread.start(&worker, priority);
    double until = RLTimeMs() + 2000;
    while (worker.runs.load() == 0 && RLTimeMs() < until) RLSleep(1);
    EXPECT_GT(worker.runs.load(), 0) << priority;
    thread.release();
  }
}

// Throws a plain C string, not a std::exception, so the trace has to handle that type too.
struct TextThrowingWorker : RLWorker {
  int run() override { throw "loader gave up"; }
};

// In a folder of its own: the crash filter leaves a crash dump.
class ThreadDeathTest : public crvn::test::TempFolderTest {};

TEST_F(ThreadDeathTest, ExceptionInWorkerIsTracedAndPassesOn) {
  // The observer prints to stderr because the death test matches its pattern there. runGuarded
  // traces the text and rethrows, and the process aborts while the main thread sleeps.
  EXPECT_EXIT(
      {
        RLSetTraceObserver([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
        static TextThrowingWorker worker;
        static RLThread thread;
        thread.create();
        thread.start(&worker, 0);
        RLSleep(5000);
      },
      ::testing::KilledBySignal(SIGABRT), "Throw exception: loader gave up");
}

}  // namespace
