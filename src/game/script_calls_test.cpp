/*
 * Tests the engine's calls of script methods against two small script classes compiled from text.
 * The fixture writes the sources, starts the machine and finds t.Calls; the tests then call
 * through the public functions and compare the returned 32 bits, the captured messages and the
 * number of ready threads. Sleeping methods show the difference between waiting and not waiting,
 * and the static field `done` tells whether the code after a sleep has run. Later tests cover what
 * is kept between calls: thread records, look-ups by name and a ScriptMethod.
 */
#include "game/script_calls.h"

#include <cstring>

#include "game/game_test_fixture.h"
#include "host/os/clock.h"
#include "script/accessors.h"

namespace game::test {
namespace {

const char* const kCalls =
    "package t;\n"
    "public class Calls {\n"
    "  public static int done;\n"
    "  public int base;\n"
    "  public static int add(int a, int b) { return a + b; }\n"
    "  public static int sub(int a, int b) { return a - b; }\n"
    "  public static int ownThread() {\n"
    "    Thread t = Thread.getCurrentThread();\n"
    "    if (t != null && t == Thread.getCurrentThread()) return 1;\n"
    "    return 0;\n"
    "  }\n"
    "  public static float half(float x) { return x / 2; }\n"
    "  public int plus(int a) { return base + a; }\n"
    "  public static int sleeper() { Thread.sleep(10); done = done + 1; return 5; }\n"
    "  public static int broken() { int[] a = new int[2]; return a[-1]; }\n"
    "  public static int depth(int n) { if (n == 0) return 0; return depth(n - 1) + 1; }\n"
    "}\n";

// Both classes have plus(int) with different sums, base + a and a * 3, so an answer shows whose
// method ran.
class ScriptCalls : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Calls.java", kCalls);
    writeFile("t/Thrice.java",
              "package t;\npublic class Thrice {\n  public int twice(int a) { return a * 2; }\n"
              "  public int plus(int a) { return a * 3; }\n}\n");
    startMachine();
    calls = vm->findClass("t.Calls");
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use `calls`
    // without checking it.
    ASSERT_NE(calls, nullptr);
  }
  // Goes up once for each `sleeper` that gets past its sleep.
  int32_t done() { return script::vm_get_static_int_field(calls, "done"); }

  script::Class* calls = nullptr;
};

TEST_F(ScriptCalls, StaticAndVirtualCallsAnswer) {
  EXPECT_EQ(callScriptStatic(calls, "add", "(II)I", kVMWait, kVMArgInt, 40, kVMArgInt, 2, kVMArgEnd), 42u);
  // The answer is the raw 32 bits of the float, so it is turned back before the comparison: 3.0 /
  // 2 is 1.5.
  EXPECT_EQ(script::vmBitsFloat(callScriptStatic(calls, "half", "(F)F", kVMWait, kVMArgDouble, 3.0, kVMArgEnd)),
            1.5f)
      << "a double arrives as a float";
  script::Ref object = calls->newInstance();
  script::vm_set_int_field(object, "base", 100);
  EXPECT_EQ(callScriptMethod(object, "plus", "(I)I", kVMWait, kVMArgInt, 23, kVMArgEnd), 123u);
  EXPECT_EQ(callScriptMethod(object, "plus", "(I)I", 0, kVMArgInt, 1, kVMArgEnd), 101u)
      << "a call that finishes answers without the wait flag too";
}

TEST_F(ScriptCalls, MissingMethodOrReceiverAnswers0Silently) {
  crvn::test::MessageCapture capture;
  script::Ref object = calls->newInstance();
  EXPECT_EQ(callScriptMethod(object, "animate", "()V", 0, kVMArgEnd), 0u);
  // The signature is part of the look-up: `plus` exists, but not with a float parameter.
  EXPECT_EQ(callScriptMethod(object, "plus", "(F)I", kVMWait, kVMArgDouble, 1.0, kVMArgEnd), 0u);
  EXPECT_EQ(callScriptMethod(0, "plus", "(I)I", kVMWait, kVMArgInt, 1, kVMArgEnd), 0u);
  // The two ints may be left out because a null class returns before the arguments are read.
  EXPECT_EQ(callScriptStatic(nullptr, "add", "(II)I", kVMWait, kVMArgEnd), 0u);
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(vm->readyThreads.count(), 0u) << "no thread was left";
}

TEST_F(ScriptCalls, WaitingForAMethodThatSleepsEndsIt) {
  crvn::test::MessageCapture capture;
  // The thread is still unfinished when run returns, so the waiting call ends it. The increment of
  // `done` stands after the sleep and is not reached.
  EXPECT_EQ(callScriptStatic(calls, "sleeper", "()I", kVMWait, kVMArgEnd), 0u);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text,
            "Runtime error in thread '<unnamed>'\nRunVMMethod/wait: live thread terminated forcibly (vmm calls that "
            "return value must not wait or sleep!)\n\nt.Calls:sleeper (line:14)");
  EXPECT_EQ(vm->readyThreads.count(), 0u) << "the thread is gone";
  EXPECT_EQ(done(), 0);
}

TEST_F(ScriptCalls, WithoutWaitASleepingMethodFinishesLater) {
  crvn::test::ScopedTestClock clock;
  EXPECT_EQ(callScriptStatic(calls, "sleeper", "()I", 0, kVMArgEnd), 0u);
  EXPECT_EQ(done(), 0);
  EXPECT_EQ(vm->readyThreads.count(), 1u) << "the call's thread stays with the scheduler";
  // 20 ms is past the script's sleep of 10 ms, so the next step can finish the method.
  clock.advanceMs(20);
  vm->step(10);
  EXPECT_EQ(done(), 1);
  EXPECT_EQ(vm->readyThreads.count(), 0u);
}

// The engine's calls reuse their thread records: nothing of a call that failed, went
// too deep or slept may reach the next one.
TEST_F(ScriptCalls, ACallAfterAFailedOrBlockedCallStartsClean) {
  crvn::test::ScopedTestClock clock;
  crvn::test::MessageCapture capture;
  // Reading index -1 of a two-element array ends the method with a runtime error, which is the
  // first of the three messages counted in this test.
  callScriptStatic(calls, "broken", "()I", kVMWait, kVMArgEnd);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text.find("Runtime error in thread '<unnamed>'\nThread::run: (JT_ARRAYACCESS) "
                                          "negative array index"), 0u);
  EXPECT_NE(capture.messages[0].text.find("t.Calls:broken (line:15)"), std::string::npos);
  EXPECT_EQ(callScriptStatic(calls, "add", "(II)I", kVMWait, kVMArgInt, 40, kVMArgInt, 2, kVMArgEnd), 42u);

  // 30000 nested calls pass the limit of 20000. The following 19990 stay just below it, so depth
  // left over from the failed call would soon push them over.
  callScriptStatic(calls, "depth", "(I)I", kVMWait, kVMArgInt, 30000, kVMArgEnd);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_NE(capture.messages[1].text.find("call depth above 20000"), std::string::npos);
  EXPECT_EQ(callScriptStatic(calls, "depth", "(I)I", kVMWait, kVMArgInt, 19990, kVMArgEnd), 19990u)
      << "the next call has the whole depth again";

  // The waiting call is ended and adds the third message; the one without wait keeps its thread.
  // That is why `done` is 1 and not 2 at the end.
  EXPECT_EQ(callScriptStatic(calls, "sleeper", "()I", kVMWait, kVMArgEnd), 0u);
  EXPECT_EQ(callScriptStatic(calls, "sleeper", "()I", 0, kVMArgEnd), 0u);
  EXPECT_EQ(callScriptStatic(calls, "add", "(II)I", kVMWait, kVMArgInt, 1, kVMArgInt, 2, kVMArgEnd), 3u);
  EXPECT_EQ(vm->readyThreads.count(), 1u) << "only the sleeping call keeps a thread";
  clock.advanceMs(20);
  vm->step(10);
  EXPECT_EQ(done(), 1);
  EXPECT_EQ(capture.messages.size(), 3u);
}

// Methods are found again by the addresses of the texts the caller passes, but a
// text buffer rewritten in place names another method.
TEST_F(ScriptCalls, ARewrittenNameBufferFindsTheMethodItNowNames) {
  // The same two buffers serve all the calls, so their addresses stay equal while the text
  // changes: `add` gives 42, `sub` gives 38, and `mul`, which the class lacks, gives 0.
  char name[8] = "add";
  char signature[8] = "(II)I";
  EXPECT_EQ(callScriptStatic(calls, name, signature, kVMWait, kVMArgInt, 40, kVMArgInt, 2, kVMArgEnd), 42u);
  std::strcpy(name, "sub");
  EXPECT_EQ(callScriptStatic(calls, name, signature, kVMWait, kVMArgInt, 40, kVMArgInt, 2, kVMArgEnd), 38u);
  std::strcpy(name, "mul");
  EXPECT_EQ(callScriptStatic(calls, name, signature, kVMWait, kVMArgInt, 40, kVMArgInt, 2, kVMArgEnd), 0u);
  std::strcpy(name, "add");
  // The name is `add` again, but the signature buffer now asks for a float version, so a look-up
  // kept by address and name alone would wrongly succeed.
  std::strcpy(signature, "(F)F");
  EXPECT_EQ(callScriptStatic(calls, name, signature, kVMWait, kVMArgDouble, 1.0, kVMArgEnd), 0u);
}

// A call's thread object is made only when its script asks for it, and then stays
// the same for the whole call.
TEST_F(ScriptCalls, ACallMakesItsThreadObjectOnlyWhenAsked) {
  // A first call comes before the count is taken, so that objects made just once, on first use, do
  // not count against the second.
  callScriptStatic(calls, "add", "(II)I", kVMWait, kVMArgInt, 1, kVMArgInt, 2, kVMArgEnd);
  size_t before = vm->instances().handedOut();
  EXPECT_EQ(callScriptStatic(calls, "add", "(II)I", kVMWait, kVMArgInt, 1, kVMArgInt, 2, kVMArgEnd), 3u);
  EXPECT_EQ(vm->instances().handedOut(), before);
  // The script answers 1 only if it gets a thread object and asking again gives the same one.
  EXPECT_EQ(callScriptStatic(calls, "ownThread", "()I", kVMWait, kVMArgEnd), 1u);
  EXPECT_EQ(callScriptStatic(calls, "ownThread", "()I", kVMWait, kVMArgEnd), 1u);
}

TEST_F(ScriptCalls, GameScriptMethodRunsOnTheObjectsScriptObject) {
  GameInstanceNode* node = addObject(addType(nullptr), "t.Calls");
  script::vm_set_int_field(node->part().scriptObject, "base", 7);
  EXPECT_EQ(callGameScriptMethod(&node->part(), "plus", "(I)I", kVMWait, kVMArgInt, 3, kVMArgEnd), 10u);
  // Without a script class the object has no receiver, so the call answers 0 where the object
  // above gives 7 + 3 = 10.
  GameInstanceNode* bare = addObject(addType(nullptr));
  EXPECT_EQ(callGameScriptMethod(&bare->part(), "plus", "(I)I", kVMWait, kVMArgInt, 3, kVMArgEnd), 0u);
}

// A kept method is looked up again when the class changes, and a class without it
// gets nothing.
TEST_F(ScriptCalls, AKeptMethodFollowsTheClassOfEachObject) {
  GameTypeNode* type = addType(nullptr);
  GameInstanceNode* calls1 = addObject(type, "t.Calls");
  GameInstanceNode* thrice = addObject(type, "t.Thrice");
  GameInstanceNode* bare = addObject(type);
  GameInstanceNode* calls2 = addObject(type, "t.Calls");
  script::vm_set_int_field(calls1->part().scriptObject, "base", 7);
  script::vm_set_int_field(calls2->part().scriptObject, "base", 1);
  ScriptMethod plus("plus", "(I)I");
  // With the argument 3 the rows expect 7 + 3 = 10, 3 * 3 = 9, 0 for no script object, and 1 + 3 =
  // 4. The second calls1 follows calls2 of the same class: the look-up is reused, yet the receiver
  // must be the new object.
  const std::pair<GameInstanceNode*, uint32_t> rows[] = {{calls1, 10}, {thrice, 9}, {bare, 0}, {calls2, 4},
                                                         {calls1, 10}, {thrice, 9}};
  for (auto [node, expected] : rows)
    EXPECT_EQ(callGameScriptMethod(&node->part(), plus, kVMWait, kVMArgInt, 3, kVMArgEnd), expected);
  ScriptMethod missing("minus", "(I)I");
  EXPECT_EQ(callGameScriptMethod(&calls1->part(), missing, kVMWait, kVMArgInt, 3, kVMArgEnd), 0u);
}

}  // namespace
}  // namespace game::test
