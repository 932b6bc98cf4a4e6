/*
 * Checks the wording of runtime errors and stack dumps against small assembled classes. D.n calls
 * C.m, which calls a native that raises an error, so a report holds two script frames with known
 * line numbers. S raises the same error from its static initializer. The messages are captured and
 * compared whole.
 */
#include <filesystem>

#include "gtest/gtest.h"
#include "script/script_run_fixture.h"

namespace script::test {
namespace {

using crvn::test::MessageCapture;

uint32_t nativeBoom(CallInfo* ci) {
  ci->machine->error("boom %d", 7);
  return 0;
}

class StackTrace : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    vm->registerNative("a.b.C", "boom", "()V", nativeBoom);
    ClassAssembler c("a.b.C");
    c.native(kFlagStatic, "boom", "()V");
    c.method(kFlagStatic, "m", "()V").line(41).op(Op::INT_LITERAL, 0).op(Op::POP)
        .line(42).op(Op::INVOKESTATIC, int32_t(c.member("a.b.C", "boom", "()V"))).op(Op::POP)
        .line(43).op(Op::RETURN);
    install(c);
    ClassAssembler d("a.b.D");
    d.method(kFlagStatic, "n", "()V").line(16).op(Op::NULL_LITERAL).op(Op::POP)
        .line(17).op(Op::INVOKESTATIC, int32_t(d.member("a.b.C", "m", "()V"))).op(Op::POP).op(Op::RETURN);
    install(d);
    ClassAssembler s("a.b.S");
    s.staticInit().op(Op::INVOKESTATIC, int32_t(s.member("a.b.C", "boom", "()V"))).op(Op::POP).op(Op::RETURN);
    install(s);
    // Errors become warnings, so one test can raise several and go on; the fatal test sets this
    // back to 0.
    vm->nonFatalErrors = 1;
  }
};

TEST_F(StackTrace, TextsWithAndWithoutTheMap) {
  MessageCapture capture;
  vm->error("engine %s", "side");
  Class* d = vm->findClass("a.b.D");
  call(d, "n", "()V");
  // Maps are read anew for each report, so the removal shows in the very next one. Only C falls
  // back to an offset; D still has its map.
  std::filesystem::remove("a/b/C.map");
  call(d, "n", "()V");
  vm->findClass("a.b.S")->init();
  ASSERT_EQ(capture.messages.size(), 4u);
  EXPECT_EQ(capture.messages[0].text, "Runtime error\nengine side");
  EXPECT_EQ(capture.messages[1].text, "Runtime error in thread 'T'\nboom 7\n\na.b.C:m (line:42)\na.b.D:n (line:17)");
  EXPECT_EQ(capture.messages[2].text,
            "Runtime error in thread 'T'\nboom 7\n\na.b.C:m (offset:0x0006)\na.b.D:n (line:17)");
  EXPECT_EQ(capture.messages[3].text,
            "Runtime error in thread 'THRD-CLASSVAR-INI'\nboom 7\n\na.b.S:<static field init>");
}

TEST_F(StackTrace, FatalBeforeTheSwitch) {
  vm->nonFatalErrors = 0;
  try {
    call(vm->findClass("a.b.D"), "n", "()V");
    ADD_FAILURE() << "not fatal";
  } catch (const crvn::test::FatalError& e) {
    // A result of 0 means that the message starts with this text; what follows is left open.
    EXPECT_EQ(std::string(e.what()).find("Runtime error in thread 'T'\nboom 7\n\na.b.C:m (line:42)"), 0u) << e.what();
  }
  EXPECT_EQ(vm->currentThread, nullptr);  // the running state unwound
}

TEST_F(StackTrace, DumpListsEveryThreadOnce) {
  auto* ready = new Thread(*vm, 0, 0, "R");
  ready->callmethod(vm->findClass("a.b.D"), "n", "()V", kCallStatic);
  auto* waiting = new Thread(*vm, 0, 0, "W");
  waiting->callmethod(vm->findClass("a.b.C"), "m", "()V", kCallStatic);
  // Moves the thread to the waiting list, so the dump has one thread under each heading. Neither
  // has run, which leaves the current thread's part empty.
  waiting->suspend();
  MessageCapture capture;
  vm->dumpStack("now");
  std::vector<std::string> texts;
  for (auto& m : capture.messages) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"---BEGIN STACK DUMP now", "Current Thread:", "Ready Threads:",
                                             "a.b.D:n (line:0)", "Waiting Threads:", "a.b.C:m (line:0)",
                                             "---END STACK DUMP"}));
}

}  // namespace
}  // namespace script::test
