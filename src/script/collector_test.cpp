#include <algorithm>

#include "gtest/gtest.h"
#include "script/accessors.h"
#include "script/script_run_fixture.h"

namespace script::test {
namespace {

using crvn::test::MessageCapture;

std::vector<Ref> gFinalized;
Ref gSignal = 0;
int gBlockMode = 0;

uint32_t nativeSeen(CallInfo* ci) {
  uint32_t object = 0;
  ci->getArgs(nullptr, &object);
  gFinalized.push_back(object);
  return 0;
}
uint32_t nativeLongNap(CallInfo* ci) {
  ci->thread->sleep(100000, false);
  return 0;
}
uint32_t nativeFrame(CallInfo* ci) {
  ci->thread->wait(gSignal);
  return 0;
}
uint32_t nativeBlock(CallInfo* ci) {
  uint32_t object = 0;
  ci->getArgs(nullptr, &object);
  if (gBlockMode == 0) ci->thread->sleep(100000, false);
  if (gBlockMode == 1) ci->thread->wait(object);
  if (gBlockMode == 2) ci->thread->suspend();
  if (gBlockMode == 3) ci->thread->kill();
  return 0;
}

// t.Node {next, value} frees at once; t.Fin's finalizer reports its object; t.Keep's
// also stores it in t.Gc.saved; t.Move's stores its next there and clears next;
// t.Block's blocks (gBlockMode: sleep, wait, suspend, or it kills its thread).
class Collector : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    gFinalized.clear();
    vm->nonFatalErrors = 1;
    vm->registerNative("t.Gc", "seen", "(Ljava.lang.Object;)V", nativeSeen);
    vm->registerNative("t.Gc", "nap", "()V", nativeLongNap);
    vm->registerNative("t.Gc", "frame", "()V", nativeFrame);
    vm->registerNative("t.Gc", "block", "(Ljava.lang.Object;)V", nativeBlock);
    ClassAssembler gc("t.Gc");
    gc.field(kFlagStatic, "saved", "Ljava.lang.Object;");
    gc.native(kFlagStatic, "seen", "(Ljava.lang.Object;)V").native(kFlagStatic, "nap", "()V");
    gc.native(kFlagStatic, "frame", "()V").native(kFlagStatic, "block", "(Ljava.lang.Object;)V");
    install(gc);
    ClassAssembler node("t.Node");
    node.field(0, "next", "Ljava.lang.Object;").field(0, "value", "I");
    install(node);
    finalizing("t.Fin", [](ClassAssembler&, CodeBuilder&) {});
    finalizing("t.Keep", [](ClassAssembler& k, CodeBuilder& b) {
      b.op(Op::LOCAL_LOAD, 0).op(Op::PUTFIELD_STATIC, int32_t(k.member("t.Gc", "saved", "Ljava.lang.Object;")));
    });
    finalizing("t.Move", [](ClassAssembler& k, CodeBuilder& b) {
      uint32_t next = k.member("t.Node", "next", "Ljava.lang.Object;");
      b.op(Op::LOCAL_LOAD, 0).op(Op::FIELD_REF_INSTANCE, int32_t(next))
          .op(Op::PUTFIELD_STATIC, int32_t(k.member("t.Gc", "saved", "Ljava.lang.Object;")));
      b.op(Op::LOCAL_LOAD, 0).op(Op::NULL_LITERAL).op(Op::PUTFIELD_INSTANCE, int32_t(next));
    });
    finalizing("t.Block", [](ClassAssembler& k, CodeBuilder& b) {
      b.op(Op::LOCAL_LOAD, 0).op(Op::INVOKESTATIC, int32_t(k.member("t.Gc", "block", "(Ljava.lang.Object;)V")))
          .op(Op::POP);
    });
    nodeClass = vm->findClass("t.Node");
  }

  // A t.Node subclass whose finalizer runs `body` and then reports its object.
  void finalizing(const char* name, const std::function<void(ClassAssembler&, CodeBuilder&)>& body) {
    ClassAssembler k(name, "t.Node");
    CodeBuilder& b = k.method(0, "finalize", "()V", 2);
    body(k, b);
    b.op(Op::LOCAL_LOAD, 0).op(Op::INVOKESTATIC, int32_t(k.member("t.Gc", "seen", "(Ljava.lang.Object;)V")))
        .op(Op::POP).op(Op::RETURN);
    install(k);
  }

  Ref make(const char* cls = "t.Node") { return vm->findClass(cls)->newInstance(); }
  Ref array(const char* type, int32_t length) { return vm->getArrayClass(type)->newArray(length); }
  uint32_t& field(Ref object, int32_t slot) { return *vm->getInstanceField(object, slot); }
  bool live(Ref object) { return vm->object(object) != nullptr; }

  // Starts a collection and steps until it is over; answers the steps taken.
  int collect() {
    vm->allocCount = vm->gcThreshold;
    int steps = 0;
    do {
      vm->gcStep();
      ++steps;
    } while (vm->gcState != 0 && steps < 100000);
    return steps;
  }
  void stepUntil(int32_t state) {
    for (int i = 0; i < 100000 && vm->gcState != state; ++i) vm->gcStep();
  }
  // A thread running the static method "run" "()V" that `body` builds, till it blocks.
  Thread* spawn(const std::function<void(ClassAssembler&, CodeBuilder&)>& body) {
    ClassAssembler k("t.R" + std::to_string(serial++));
    CodeBuilder& b = k.method(kFlagStatic, "run", "()V", 4);
    body(k, b);
    b.op(Op::RETURN);
    install(k);
    auto* t = new Thread(*vm, 0, 0, "S");
    EXPECT_EQ(t->callmethod(vm->findClass(k.ccd().name.c_str()), "run", "()V", kCallStatic), 0);
    t->run(0);
    return t;
  }
  static void nap(ClassAssembler& k, CodeBuilder& b) {
    b.op(Op::INVOKESTATIC, int32_t(k.member("t.Gc", "nap", "()V"))).op(Op::POP);
  }

  Class* nodeClass = nullptr;
  int serial = 0;
};

TEST_F(Collector, NothingHappensBeforeTheThresholdOrSystemGc) {
  Ref loose = make();
  for (int i = 0; i < 50; ++i) vm->gcStep();
  EXPECT_EQ(vm->gcState, 0);
  EXPECT_TRUE(live(loose));
  // System.gc's effect: the next step starts a collection and does its roots.
  vm->allocCount = vm->gcThreshold;
  vm->gcStep();
  EXPECT_EQ(vm->gcState, 2);
  EXPECT_EQ(vm->allocCount, 0);
  EXPECT_TRUE(vm->gcMarking);
  stepUntil(0);
  EXPECT_FALSE(live(loose));
  EXPECT_FALSE(vm->gcMarking);
}

TEST_F(Collector, RootsKeepWhatTheyReach) {
  // Held by: the root table; a static; a rooted array of arrays (elements followed);
  // a waiting thread's monitor array; a local of a sleeping thread stored beyond the
  // local count; an int local equal to the address; an int field of a rooted object.
  Ref rooted = make(), viaStatic = make(), nested = make(), monitored = make(), inLocal = 0;
  Ref asInt = make(), inIntField = make(), garbage = make();
  vm->addRoot(rooted);
  *vm->findClass("t.Gc")->getStaticField("saved") = viaStatic;
  Ref outer = array("[[Lt.Node;", 1), inner = array("[Lt.Node;", 2);
  vm->object(outer)->elements[0] = inner;
  vm->object(inner)->elements[1] = nested;
  vm->addRoot(outer);
  Ref monitor = array("[Ljava.lang.Object;", 1);
  vm->object(monitor)->elements[0] = monitored;
  auto* waiter = new Thread(*vm, 0, 0, "W");
  waiter->wait(monitor);
  Thread* sleeper = spawn([&](ClassAssembler& k, CodeBuilder& b) {
    b.op(Op::NEW, int32_t(k.cls("t.Node"))).op(Op::LOCAL_STORE, 0);
    b.op(Op::INT_LITERAL, int32_t(asInt)).op(Op::LOCAL_STORE, 1);
    nap(k, b);
  });
  ASSERT_TRUE(sleeper->flags & kThreadSleeping);
  ASSERT_EQ(sleeper->frame->locals.count, 0u);
  inLocal = sleeper->frame->locals.items[0];
  Ref holder = make();
  field(holder, 1) = inIntField;
  vm->addRoot(holder);
  collect();
  for (Ref r : {rooted, viaStatic, outer, inner, nested, monitor, monitored, inLocal, asInt, inIntField, holder})
    EXPECT_TRUE(live(r)) << r;
  EXPECT_FALSE(live(garbage));
  vm->removeRoot(rooted);
  collect();
  EXPECT_FALSE(live(rooted));
  waiter->kill();
  delete waiter;
  sleeper->kill();
}

TEST_F(Collector, DeeplyNestedArraysNeedNoHostRecursion) {
  Ref top = array("[Ljava.lang.Object;", 1);
  Ref a = top;
  for (int i = 0; i < 100000; ++i) {
    Ref next = array("[Ljava.lang.Object;", 1);
    vm->object(a)->elements[0] = next;
    a = next;
  }
  Ref bottom = make();
  vm->object(a)->elements[0] = bottom;
  vm->addRoot(top);
  collect();
  EXPECT_TRUE(live(bottom));
}

TEST_F(Collector, StoresAndLoadsWhileMarking) {
  // gray holds the only reference to each value; black is born during marking, so
  // it is marked and never scanned. The store into black must keep the value,
  // whichever route it takes.
  struct Route {
    const char* name;
    std::function<void(Ref black, Ref value)> store;
  };
  const Route routes[] = {
      {"PUTFIELD", [this](Ref black, Ref value) {
         Class* k = oneMethod([&](ClassAssembler& a, CodeBuilder& b) {
           b.op(Op::INT_LITERAL, int32_t(black)).op(Op::INT_LITERAL, int32_t(value))
               .op(Op::PUTFIELD_INSTANCE, int32_t(a.member("t.Node", "next", "Ljava.lang.Object;")))
               .op(Op::INT_LITERAL, 0).op(Op::RETURN);
         });
         call(k, "f", "()I");
       }},
      {"vm_set_instance_field", [](Ref black, Ref value) { vm_set_instance_field(black, "next", value); }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    Ref gray = make(), value = make();
    field(gray, 0) = value;
    vm->addRoot(gray);
    vm->allocCount = vm->gcThreshold;
    vm->gcStep();
    ASSERT_EQ(vm->gcState, 2);
    Ref black = make();
    route.store(black, value);
    field(gray, 0) = 0;
    collect();
    EXPECT_TRUE(live(black));
    EXPECT_TRUE(live(value));
    // Unreferenced, the object born during marking goes with the next collection.
    collect();
    EXPECT_FALSE(live(black));
    EXPECT_FALSE(live(value));
    vm->removeRoot(gray);
  }
  // A thread takes a reference from a gray object onto its operand stack and clears
  // the field before the object is scanned: the stack is scanned again.
  Ref holder = make(), held = make();
  field(holder, 0) = held;
  *vm->findClass("t.Gc")->getStaticField("saved") = holder;
  vm->allocCount = vm->gcThreshold;
  vm->gcStep();
  Thread* t = spawn([&](ClassAssembler& k, CodeBuilder& b) {
    uint32_t saved = k.member("t.Gc", "saved", "Ljava.lang.Object;");
    uint32_t next = k.member("t.Node", "next", "Ljava.lang.Object;");
    b.op(Op::FIELD_REF_STATIC, int32_t(saved)).op(Op::FIELD_REF_INSTANCE, int32_t(next));
    b.op(Op::FIELD_REF_STATIC, int32_t(saved)).op(Op::NULL_LITERAL).op(Op::PUTFIELD_INSTANCE, int32_t(next));
    nap(k, b);
  });
  // The native's result lies above it.
  ASSERT_EQ(t->frame->operands.count, 2u);
  EXPECT_EQ(t->frame->operands.items[0], held);
  stepUntil(0);
  EXPECT_TRUE(live(held));
  t->kill();
}

TEST_F(Collector, PhasesKeepTheirPerStepAmounts) {
  for (int i = 0; i < 1700; ++i) vm->addRoot(make());
  std::vector<Ref> loose;
  for (int i = 0; i < 1200; ++i) loose.push_back(make());
  vm->allocCount = vm->gcThreshold;
  std::vector<int32_t> states;
  for (int i = 0; i < 12; ++i) {
    vm->gcStep();
    states.push_back(vm->gcState);
  }
  // Roots; 800 + 800 + the rest of the gray objects; one sweep step; 500 + 500 + 200
  // finalizations; the same freed.
  EXPECT_EQ(states, (std::vector<int32_t>{2, 2, 2, 3, 4, 4, 4, 5, 5, 5, 0, 0}));
  EXPECT_FALSE(live(loose[0]));
  EXPECT_EQ(vm->gcUnreachableCount, 1200);
  EXPECT_GE(vm->gcMarkedCount, 1700 - 1200);
}

TEST_F(Collector, IsDyingAndTheSweepsAllocationColour) {
  std::vector<Ref> all;
  for (int i = 0; i < 15000; ++i) all.push_back(make());
  Ref early = all[5], late = all[14000], kept = all[14500];
  vm->addRoot(kept);
  EXPECT_FALSE(vm->isDying(early));
  vm->allocCount = vm->gcThreshold;
  stepUntil(3);
  vm->gcStep();  // the first 10000 records
  ASSERT_EQ(vm->gcState, 3);
  EXPECT_TRUE(vm->isDying(early));
  EXPECT_TRUE(vm->isDying(late));
  EXPECT_FALSE(vm->isDying(kept));
  // Beyond the cursor a new object is born marked and survives this collection.
  Ref born = make();
  EXPECT_FALSE(vm->isDying(born));
  // Queued, it stays dying until it is freed.
  stepUntil(5);
  EXPECT_TRUE(vm->isDying(late));
  EXPECT_FALSE(vm->isDying(kept));
  stepUntil(0);
  EXPECT_FALSE(vm->isDying(kept));
  EXPECT_TRUE(live(born));
  EXPECT_FALSE(live(late));
  collect();
  EXPECT_FALSE(live(born));
}

TEST_F(Collector, FinalizersRunOnceAndWhatTheyReachIsNotFreedUnderThem) {
  // A codeless finalizer frees at once and never resumes THRD-FIN, which would
  // move it behind a thread that waits.
  auto* waiter = new Thread(*vm, 0, 0, "W");
  waiter->wait(gSignal = make());
  vm->addRoot(gSignal);
  Ref plain = make();
  collect();
  EXPECT_FALSE(live(plain));
  EXPECT_EQ(vm->waitingThreads.first(), vm->finalizerThread);
  Ref fin = make("t.Fin");
  Ref keep = make("t.Keep"), kept = make(), text = vm->newString("kept text");
  field(keep, 0) = kept;
  field(kept, 0) = text;
  collect();
  EXPECT_EQ(vm->waitingThreads.last(), vm->finalizerThread);
  EXPECT_EQ(gFinalized, (std::vector<Ref>{keep, fin}));
  EXPECT_EQ(vm->finalizerThread->frameCount(), 1u);
  EXPECT_TRUE(vm->finalizerThread->flags & kThreadSuspended);
  // keep is reachable again; what a finalizer's object reaches outlives it, the
  // string without its released text.
  uint32_t* saved = vm->findClass("t.Gc")->getStaticField("saved");
  EXPECT_EQ(*saved, keep);
  for (Ref r : {fin, keep, kept, text}) EXPECT_TRUE(live(r));
  EXPECT_EQ(field(keep, 0), kept);
  EXPECT_EQ(vm->stringOf(text), nullptr);
  EXPECT_NE(vm->newString("kept text"), text);
  collect();
  EXPECT_FALSE(live(fin));
  EXPECT_TRUE(live(kept));
  *saved = 0;
  collect();
  EXPECT_FALSE(live(keep));
  EXPECT_FALSE(live(kept));
  EXPECT_FALSE(live(text));
  EXPECT_EQ(gFinalized.size(), 2u);
}

TEST_F(Collector, WhatAFinalizerMovesOutOfItsObjectIsNotFreed) {
  Ref mover = make("t.Move"), moved = make(), behind = make();
  field(mover, 0) = moved;
  field(moved, 0) = behind;
  collect();
  uint32_t* saved = vm->findClass("t.Gc")->getStaticField("saved");
  ASSERT_EQ(*saved, moved);
  EXPECT_EQ(field(mover, 0), 0u);
  ASSERT_TRUE(live(moved) && live(behind));
  EXPECT_EQ(field(moved, 0), behind);
  *saved = 0;
  collect();
  for (Ref r : {mover, moved, behind}) EXPECT_FALSE(live(r)) << r;
  EXPECT_EQ(gFinalized, std::vector<Ref>{mover});
}

TEST_F(Collector, StringsGiveTheirTextBackAndCanBeTakenBack) {
  Ref gone = vm->newString("gone"), back = vm->newString("back");
  vm->allocCount = vm->gcThreshold;
  stepUntil(4);
  EXPECT_TRUE(vm->object(back)->flags & kObjUnreachable);
  EXPECT_EQ(vm->newString("back"), back);
  stepUntil(0);
  EXPECT_TRUE(live(back));
  EXPECT_EQ(text(back), u"back");
  EXPECT_FALSE(live(gone));
  EXPECT_EQ(vm->strings().find(u"gone", 4), nullptr);
  Ref again = vm->newString("gone");
  EXPECT_EQ(text(again), u"gone");
  EXPECT_FALSE(vm->object(again)->flags & kObjFinalized);
}

TEST_F(Collector, ABlockingFinalizerIsReportedAndUnwound) {
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    gBlockMode = mode;
    gFinalized.clear();
    MessageCapture capture;
    Ref blocking = make("t.Block"), after = make("t.Fin");
    collect();
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].text.find("Runtime error in thread 'THRD-FIN'\n"
                                            "Instance::finalize: the finalizer of t.Block did not complete"),
              0u);
    EXPECT_EQ(gFinalized, std::vector<Ref>{after});
    // A killed finalizer thread has been replaced.
    Thread* fin = vm->finalizerThread;
    EXPECT_EQ(fin->frameCount(), 1u);
    EXPECT_STREQ(fin->name, "THRD-FIN");
    EXPECT_EQ(fin->flags & ~kThreadSuspended, kThreadSystem);
    EXPECT_EQ(vm->waiters.waiting(blocking), 0u);
    collect();
    EXPECT_FALSE(live(blocking));
  }
  // A script that kept THRD-FIN's Thread object may stop it between collections:
  // the next finalizer still runs, on a new THRD-FIN.
  gFinalized.clear();
  vm->finalizerThread->kill();
  MessageCapture capture;
  Ref fin = make("t.Fin");
  collect();
  EXPECT_EQ(gFinalized, std::vector<Ref>{fin});
  EXPECT_TRUE(capture.messages.empty()) << capture.messages.front().text;
  EXPECT_FALSE(vm->finalizerThread->flags & kThreadDead);
}

TEST_F(Collector, TheLastObjectOfAClassTakesItsStatics) {
  ClassAssembler k("t.Stat");
  k.field(kFlagStatic, "v", "I");
  k.staticInit().op(Op::INT_LITERAL, 7).op(Op::PUTFIELD_STATIC, int32_t(k.member("t.Stat", "v", "I"))).op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Stat");
  Ref a = c->newInstance(), b = c->newInstance();
  *c->getStaticField("v") = 9;
  vm->addRoot(b);
  collect();
  EXPECT_FALSE(live(a));
  EXPECT_EQ(*c->getStaticField("v"), 9u);
  vm->removeRoot(b);
  collect();
  EXPECT_EQ(c->liveObjects, 0);
  EXPECT_FALSE(c->flags & kClassStaticsReady);
  EXPECT_EQ(*c->getStaticField("v"), 7u);
}

// The pool grows while the sweep's queue holds records: the queues grow with it,
// outside the steps, and the collection goes on with what they held.
TEST_F(Collector, QueuesGrowWithThePoolDuringACollection) {
  std::vector<Ref> garbage;
  for (int i = 0; i < 15000; ++i) garbage.push_back(make());
  Ref kept = make();
  vm->addRoot(kept);
  vm->allocCount = vm->gcThreshold;
  stepUntil(3);
  vm->gcStep();  // the first 10000 records queued
  ASSERT_EQ(vm->gcState, 3);
  ASSERT_EQ(vm->unreachable.size(), 10000u);
  const uint32_t capacity = vm->instances().capacity();
  std::vector<Ref> born;
  while (vm->instances().capacity() == capacity) born.push_back(make());
  EXPECT_GE(vm->unreachable.capacity(), vm->instances().capacity());
  EXPECT_GE(vm->freeQueue.capacity(), vm->instances().capacity());
  stepUntil(0);
  EXPECT_EQ(vm->gcUnreachableCount, 15000);
  for (Ref object : {garbage.front(), garbage[9999], garbage.back()}) EXPECT_FALSE(live(object));
  EXPECT_TRUE(live(kept));
  EXPECT_TRUE(live(born.back()));
}

TEST_F(Collector, PeakRecordsStayFlatOverAMillionAllocations) {
  gSignal = make();
  vm->addRoot(gSignal);
  // 200 linked nodes per frame, the list dropped when the thread waits.
  Thread* t = spawn([](ClassAssembler& k, CodeBuilder& b) {
    int frame = b.label(), loop = b.label();
    uint32_t next = k.member("t.Node", "next", "Ljava.lang.Object;");
    b.bind(frame).op(Op::INT_LITERAL, 200).op(Op::LOCAL_STORE, 0).op(Op::NULL_LITERAL).op(Op::LOCAL_STORE, 1);
    b.bind(loop).op(Op::NEW, int32_t(k.cls("t.Node"))).op(Op::DUP).op(Op::LOCAL_LOAD, 1)
        .op(Op::PUTFIELD_INSTANCE, int32_t(next)).op(Op::LOCAL_STORE, 1);
    b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 1).op(Op::ISUB).op(Op::DUP).op(Op::LOCAL_STORE, 0);
    b.jump(Op::JMP_EQ, loop);
    b.op(Op::NULL_LITERAL).op(Op::LOCAL_STORE, 1);
    b.op(Op::INVOKESTATIC, int32_t(k.member("t.Gc", "frame", "()V"))).op(Op::POP).jump(Op::JMP, frame);
  });
  ASSERT_TRUE(t->flags & kThreadWaiting);
  uint32_t peakAt200k = 0, peak = 0;
  for (int frame = 1; frame <= 5000; ++frame) {
    vm->waiters.notifyAll(gSignal);
    vm->step(0);
    peak = std::max(peak, vm->instances().handedOut());
    if (frame == 1000) peakAt200k = peak;
  }
  EXPECT_GT(peakAt200k, 10000u);
  EXPECT_EQ(peak, peakAt200k);
  t->kill();
}

TEST_F(Collector, ShutdownFinalizesEverythingNewestFirst) {
  Ref rooted = make("t.Fin"), loose = make("t.Fin"), blocking = make("t.Block");
  vm->addRoot(rooted);
  gBlockMode = 0;
  MessageCapture capture;
  vm->shutdown();
  EXPECT_EQ(gFinalized, (std::vector<Ref>{loose, rooted}));
  EXPECT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(vm->finalizerThread, nullptr);
  EXPECT_TRUE(vm->readyThreads.empty());
  EXPECT_TRUE(vm->waitingThreads.empty());
  EXPECT_FALSE(live(blocking));
  EXPECT_FALSE(live(rooted));
  EXPECT_EQ(vm->strings().size(), 0u);
}

}  // namespace
}  // namespace script::test

namespace script::test {
namespace {

const char* const kLife =
    "package t;\n"
    "public class Life {\n"
    "  public static Life saved;\n"
    "  public static int finalized;\n"
    "  public Life next;\n"
    "  public String name;\n"
    "  public void finalize() { finalized = finalized + 1; saved = this; super.finalize(); }\n"
    "  public static void make() { Life a = new Life(); a.next = new Life(); a.name = \"only here\"; }\n"
    "}\n";

// The repository's java.lang sources, compiled, with their natives.
class CompiledCollector : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    namespace fs = std::filesystem;
    fs::remove_all("java");
    fs::create_directories("java/lang");
    for (const auto& e : fs::directory_iterator(fs::path(CRVN_SAMPLE_DIR) / "java/lang"))
      fs::copy_file(e.path(), fs::path("java/lang") / e.path().filename());
    writeFile("t/Life.java", kLife);
    vm.reset();
    vm = std::make_unique<JavaMachine>();
    vm->init();
    vm->nonFatalErrors = 1;
  }
  void collect() {
    vm->allocCount = vm->gcThreshold;
    do vm->gcStep();
    while (vm->gcState != 0);
  }
};

// A literal answers its string while that lives, and a new one of its text after
// the string was collected, also when another string took the freed record.
TEST_F(CompiledCollector, ALiteralIsMadeAgainOnceItsStringWasCollected) {
  ConstantPool pool;
  uint32_t text = uint32_t(pool.addText("lit", 3));
  Ref first = vm->newLiteral(pool, text);
  EXPECT_EQ(vm->newLiteral(pool, text), first);
  collect();
  EXPECT_EQ(vm->object(first), nullptr);
  Ref other = vm->newString("other");
  ASSERT_EQ(other, first) << "the freed record is taken first";
  Ref again = vm->newLiteral(pool, text);
  EXPECT_NE(again, other);
  EXPECT_EQ(vm->stringOf(again)->text, u"lit");
  EXPECT_EQ(vm->stringOf(other)->text, u"other");
  EXPECT_EQ(vm->newLiteral(pool, text), again);
}

TEST_F(CompiledCollector, ScriptFinalizersKeepWhatTheyReachWhileStringsGoAtOnce) {
  Class* life = vm->findClass("t.Life");
  auto* t = new Thread(*vm, 10, kThreadSystem, "T");
  ASSERT_EQ(t->callmethod(life, "make", "()V", kCallStatic), 0);
  t->run(0);
  t->kill();
  delete t;
  Ref alone = vm->newString("alone");
  collect();
  // String's finalizer is native: no code ran for it, so it goes in this collection.
  EXPECT_EQ(vm->object(alone), nullptr);
  EXPECT_EQ(vm->strings().find(u"alone", 5), nullptr);
  EXPECT_EQ(vm_get_static_int_field(life, "finalized"), 2);
  Ref saved = vm_get_static_instance_field(life, "saved");
  ASSERT_NE(vm->object(saved), nullptr);
  collect();
  Ref next = vm_get_instance_field(saved, "next", "t.Life");
  ASSERT_NE(vm->object(next), nullptr);
  // The string it reaches was finalized with it: alive, without its text.
  Ref name = vm_get_instance_field(saved, "name", "java.lang.String");
  ASSERT_NE(vm->object(name), nullptr);
  EXPECT_EQ(vm->stringOf(name), nullptr);
  EXPECT_EQ(vm_get_static_int_field(life, "finalized"), 2);
  // Unreachable again, the finalized records go without a second finalization, the
  // class's statics with the last of them.
  vm_set_instance_field(saved, "next", 0);
  collect();
  EXPECT_EQ(vm->object(next), nullptr);
  EXPECT_EQ(vm_get_static_int_field(life, "finalized"), 2);
  *life->getStaticField("saved") = 0;
  collect();
  EXPECT_EQ(vm->object(saved), nullptr);
  EXPECT_EQ(life->liveObjects, 0);
  EXPECT_EQ(vm_get_static_int_field(life, "finalized"), 0);
}

}  // namespace
}  // namespace script::test
