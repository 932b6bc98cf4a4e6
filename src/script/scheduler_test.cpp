#include "gtest/gtest.h"
#include "platform/timer.h"
#include "script/script_run_fixture.h"

namespace script::test {
namespace {

using crvn::test::MessageCapture;
using crvn::test::ScopedTestClock;

ScopedTestClock* gClock = nullptr;
float gGameSeconds = 0;
int gTicks = 0;

float gameSeconds() { return gGameSeconds; }

uint32_t nativeNap(CallInfo* ci) {
  ci->thread->sleep(5, false);
  return 0;
}
uint32_t nativeGameNap(CallInfo* ci) {
  ci->thread->sleep(100, true);
  return 0;
}
uint32_t nativeCount(CallInfo*) {
  ++gTicks;
  return 0;
}
// One unit of work that costs 2 ms of real time and yields until the next visit.
uint32_t nativeTick(CallInfo* ci) {
  ++gTicks;
  ci->thread->sleep(1, false);
  gClock->advanceMs(2);
  return 0;
}

class Scheduler : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    gClock = &clock;
    gGameSeconds = 0;
    gTicks = 0;
    RLSetGameTimeSource(gameSeconds);
    vm->registerNative("t.Sch", "nap", "()V", nativeNap);
    vm->registerNative("t.Sch", "gameNap", "()V", nativeGameNap);
    vm->registerNative("t.Sch", "count", "()V", nativeCount);
    vm->registerNative("t.Sch", "tick", "()V", nativeTick);
    ClassAssembler k("t.Sch");
    for (const char* n : {"nap", "gameNap", "count", "tick"}) k.native(kFlagStatic, n, "()V");
    for (const char* n : {"nap", "gameNap"})
      k.method(kFlagStatic, std::string(n) + "Then", "()V")
          .op(Op::INVOKESTATIC, int32_t(k.member("t.Sch", n, "()V"))).op(Op::POP)
          .op(Op::INVOKESTATIC, int32_t(k.member("t.Sch", "count", "()V"))).op(Op::POP).op(Op::RETURN);
    CodeBuilder& loop = k.method(kFlagStatic, "work", "()V");
    int top = loop.label();
    loop.bind(top).op(Op::INVOKESTATIC, int32_t(k.member("t.Sch", "tick", "()V"))).op(Op::POP).jump(Op::JMP, top);
    install(k);
    sch = vm->findClass("t.Sch");
  }
  void TearDown() override {
    RLSetGameTimeSource(nullptr);
    RunTest::TearDown();
  }

  Thread* spawn(const char* method, int priority = 0, uint32_t flags = 0) {
    auto* t = new Thread(*vm, priority, flags, "S");
    EXPECT_EQ(t->callmethod(sch, method, "()V", kCallStatic), 0);
    return t;
  }
  bool inReady(Thread* t) { return t->list == &vm->readyThreads; }

  ScopedTestClock clock;
  Class* sch = nullptr;
};

TEST_F(Scheduler, SleepsOnBothClocks) {
  auto* t = new Thread(*vm, 0, 0, "S");
  t->sleep(0, false);
  t->sleep(-3, true);
  EXPECT_FALSE(t->flags & kThreadSleeping);  // no yield
  t->kill();
  delete t;

  EXPECT_EQ(vm->runThreads(10, -10), 0);  // nothing ready
  spawn("gameNapThen");
  EXPECT_EQ(vm->runThreads(10, -10), 1);
  EXPECT_EQ(gTicks, 0);
  clock.advanceMs(5000);  // the game clock stands: no wake, and an idle pass returns
  EXPECT_EQ(vm->runThreads(10, -10), 1);
  EXPECT_EQ(gTicks, 0);
  gGameSeconds = 0.101f;
  EXPECT_EQ(vm->runThreads(10, -10), 0);  // it ran, finished and was deleted: none left
  EXPECT_EQ(gTicks, 1);
  EXPECT_TRUE(vm->readyThreads.empty());  // finished without the system flag: deleted

  spawn("napThen");
  vm->runThreads(10, -10);
  clock.advanceMs(5);
  vm->runThreads(10, -10);
  EXPECT_EQ(gTicks, 1);  // woken only once the real clock is past the wake time
  clock.advanceMs(1);
  vm->runThreads(10, -10);
  EXPECT_EQ(gTicks, 2);
}

TEST_F(Scheduler, PriorityStretchesTheBudgetWithinACap) {
  auto ticksAt = [&](int priority) {
    Thread* t = spawn("work", priority);
    vm->currentThread = nullptr;
    gTicks = 0;
    vm->runThreads(10, -10);
    t->kill();
    vm->runThreads(10, -10);  // deletes it
    return gTicks;
  };
  EXPECT_EQ(ticksAt(0), 5);
  EXPECT_EQ(ticksAt(-10), 4);
  EXPECT_EQ(ticksAt(10), 50);   // ten budgets at most
  EXPECT_EQ(ticksAt(99), 50);   // clamped to the table
  EXPECT_EQ(ticksAt(-99), 0);   // below the scheduler's minimum of -10
  Thread* low = spawn("work", -5);
  gTicks = 0;
  vm->runThreads(10, 0);  // below the minimum priority: not run
  EXPECT_EQ(gTicks, 0);
  low->kill();
}

TEST_F(Scheduler, WaitSuspendNotifyAndKill) {
  Ref object = vm->findClass("java.lang.Object")->newInstance();
  Thread* a = spawn("napThen");
  Thread* b = spawn("napThen");
  a->wait(object);
  a->suspend();
  b->wait(object);
  EXPECT_EQ(vm->waiters.waiting(object), 2u);
  b->kill();  // leaves an empty entry and returns to the ready list, dead
  EXPECT_EQ(vm->waiters.waiting(object), 1u);
  EXPECT_TRUE(inReady(b));
  EXPECT_TRUE(vm->waiters.notify(object));  // skips b's entry, wakes a
  EXPECT_FALSE(a->flags & kThreadWaiting);
  EXPECT_FALSE(inReady(a));  // still suspended
  EXPECT_FALSE(vm->waiters.notify(object));
  a->resume();
  EXPECT_TRUE(inReady(a));
  vm->runThreads(10, -10);
  EXPECT_EQ(vm->readyThreads.count(), 1u);  // b deleted, a asleep in napThen
}

TEST_F(Scheduler, FinishedAndEmptyThreads) {
  Thread* keeper = spawn("gameNapThen", 0, kThreadSystem);
  vm->runThreads(10, -10);
  gGameSeconds = 1;
  vm->runThreads(10, -10);
  EXPECT_EQ(gTicks, 1);
  EXPECT_TRUE(keeper->flags & kThreadFinished);
  EXPECT_TRUE(inReady(keeper));  // its creator deletes it
  vm->runThreads(10, -10);
  EXPECT_EQ(gTicks, 1);

  auto* empty = new Thread(*vm, 0, 0, "E");  // no code: finished, not run
  vm->runThreads(10, -10);
  EXPECT_EQ(vm->readyThreads.count(), 1u);
  (void)empty;

  vm->nonFatalErrors = 1;
  MessageCapture capture;
  auto* unstarted = new Thread(*vm, 0, kThreadUnstarted, "U");
  unstarted->start(0);
  EXPECT_TRUE(unstarted->flags & kThreadDead);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, "Runtime error in thread 'U'\nThread::start: null target\n");
  keeper->kill();
  delete keeper;
}

}  // namespace
}  // namespace script::test
