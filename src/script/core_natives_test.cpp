/*
 * Drives the core natives through a real machine, both by direct calls and by small scripts
 * compiled from text, and compares results, logs and reported messages with fixed expectations.
 * The fixture writes the script sources to disk, then starts the machine that loads them. Thread
 * tests start script threads, which make progress when runThreads is called, and read the order of
 * their runs from one static number. Time moves by hand, through a test clock and a game clock
 * variable, so sleeps end exactly where a test says. Messages are captured to tell a quiet null
 * result from a reported runtime error.
 */
#include <climits>
#include <filesystem>
#include <sstream>
#include <variant>

#include "platform/format.h"
#include "platform/messages.h"
#include "platform/timer.h"
#include "platform/utf.h"
#include "script/accessors.h"
#include "script/script_run_fixture.h"

using namespace script;
using crvn::test::MessageCapture;
using crvn::test::ScopedTestClock;

namespace {

// Each finished run appends one decimal digit to log: the tag when getCurrentThread is the
// receiver, otherwise 9. Runs of tags 3, 2 and 1 in that order leave 321, so the number shows both
// who ran and when. The mode picks what the run blocks on first: 1 waits on lock, 2 and 3 sleep,
// and 0 goes straight to the log. Tags must be single nonzero digits below 9 to stay readable.
const char* const kProbe =
    "package t;\n"
    "public class Probe extends Thread {\n"
    "  public static int log;\n"
    "  public static Object lock;\n"
    "  int tag;\n"
    "  int mode;\n"
    "  public Probe(int tag, int mode) { this.tag = tag; this.mode = mode; }\n"
    "  public void run() {\n"
    "    if (mode == 1) lock.wait();\n"
    "    if (mode == 2) Thread.sleep(50);\n"
    "    if (mode == 3) Thread.sleep(50, 1);\n"
    "    log = log * 10 + (Thread.getCurrentThread() == this ? tag : 9);\n"
    "  }\n"
    "  public static Probe make(int tag, int mode) { return new Probe(tag, mode); }\n"
    "  public static void newLock() { lock = new Object(); }\n"
    "  public static int lifecycle() {\n"
    "    Probe p = new Probe(1, 0);\n"
    "    int before = p.isAlive();\n"
    "    p.start();\n"
    "    int started = p.isAlive();\n"
    "    p.stop();\n"
    "    return before * 100 + started * 10 + p.isAlive();\n"
    "  }\n"
    "  public static int restart() {\n"
    "    Probe p = new Probe(4, 0);\n"
    "    p.start();\n"
    "    p.init();\n"
    "    p.stop();\n"
    "    p.init();\n"
    "    p.start();\n"
    "    return p.isAlive();\n"
    "  }\n"
    "  public static int nullTarget() {\n"
    "    Thread t = new Thread(null);\n"
    "    t.start();\n"
    "    return t.isAlive();\n"
    "  }\n"
    "}\n";

// The static counter made tells how often the constructor ran. The methods named and create test
// the result of forName before using it, so an unknown name comes back as null rather than as a
// call on null.
const char* const kMade =
    "package t;\n"
    "public class Made {\n"
    "  public static int made;\n"
    "  public Made() { made++; }\n"
    "  public static String nameOf(Object o) { return o.getClass().getName(); }\n"
    "  public static int sameClassObject(Object o) { return o.getClass() == o.getClass() ? 1 : 0; }\n"
    "  public static String named(String name) {\n"
    "    Class c = Class.forName(name);\n"
    "    if (c == null) return null;\n"
    "    return c.getName();\n"
    "  }\n"
    "  public static Object create(String name) {\n"
    "    Class c = Class.forName(name);\n"
    "    if (c == null) return null;\n"
    "    return c.newInstance();\n"
    "  }\n"
    "}\n";

// The sleep comes before the write to done, so done stays 0 for as long as the constructor is
// blocked and turns 1 when it is resumed and completes.
const char* const kSlow =
    "package t;\n"
    "public class Slow {\n"
    "  public static int done;\n"
    "  public Slow() { Thread.sleep(10); done = 1; }\n"
    "}\n";

// Read through gameClock, which takes no arguments and so needs its value in a variable at file
// level. A test that uses it sets the start value itself.
float gameSeconds = 0;
float gameClock() { return gameSeconds; }

}  // namespace

// A started machine over the repository's java.lang sources, with runtime errors as
// warnings.
class CoreNatives : public script::test::RunTest {
protected:
  void SetUp() override {
    crvn::test::TempFolderTest::SetUp();
    InitLZW();
    namespace fs = std::filesystem;
    fs::create_directories("java/lang");
    for (const auto& e : fs::directory_iterator(fs::path(CRVN_SAMPLE_DIR) / "java/lang"))
      fs::copy_file(e.path(), fs::path("java/lang") / e.path().filename());
    writeFile("t/Probe.java", kProbe);
    writeFile("t/Made.java", kMade);
    writeFile("t/Slow.java", kSlow);
    vm = std::make_unique<JavaMachine>();
    test::standInEngineSystemNatives(*vm);
    vm->init();
    // Set after init, so the setting covers the tests' own calls and not the start of the machine.
    vm->nonFatalErrors = 1;
  }

  Class* cls(const char* name) { return vm->findClass(name); }
  Ref str(const char* text) { return vm->newString(text); }
  // A ref without a string entry gives the word "null", which lets one expected text cover null
  // results too. A real string reading "null" would look the same.
  std::string utf8(Ref s) {
    const StringEntry* e = vm->stringOf(s);
    if (!e) return "null";
    Utf8Text t(e->text.data());
    return t.text();
  }
  // A virtual call of a core native, as a script makes it.
  uint32_t invoke(const char* className, const char* method, const char* descriptor, std::vector<uint32_t> args,
                  int mode = kCallVirtual) {
    // The arguments go through as given: for an instance method the receiver must be the first of
    // them, while a kCallStatic call has no receiver.
    return call(cls(className), method, descriptor, std::move(args), mode);
  }
  // A null pointer in the list is stored as ref 0, so a case can put a null element among the
  // arguments.
  Ref stringArray(const std::vector<const char*>& texts) {
    Ref a = vm->getArrayClass("[Ljava.lang.String;")->newArray(int32_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) vm_set_array_element(a, int(i), texts[i] ? str(texts[i]) : 0);
    return a;
  }
  int32_t probeLog() { return vm_get_static_int_field(cls("t.Probe"), "log"); }
  Ref probe(int tag, int mode) {
    return call(cls("t.Probe"), "make", "(II)Lt.Probe;", {uint32_t(tag), uint32_t(mode)});
  }
  // The list is taken by value, so putting the receiver in front does not touch the caller's copy.
  uint32_t onThread(Ref object, const char* method, const char* descriptor = "()V", std::vector<uint32_t> args = {}) {
    args.insert(args.begin(), object);
    return invoke("java.lang.Thread", method, descriptor, std::move(args));
  }
  void runThreads() { vm->runThreads(0, -10); }
  // True when a message has this line.
  static bool reported(const MessageCapture& capture, const std::string& line) {
    // Newlines put around both the message and the wanted line make this a whole-line match. "copy
    // out of bounds" is therefore not found in "copy out of bounds (2)", though it is its
    // beginning.
    for (const auto& m : capture.messages)
      if (("\n" + m.text + "\n").find("\n" + line + "\n") != std::string::npos) return true;
    return false;
  }
};

TEST_F(CoreNatives, StringNativesKeepTheirEdgeRules) {
  using Arg = std::variant<int, const char*>;
  struct Case {
    const char* text;
    const char* method;
    const char* descriptor;
    std::vector<Arg> args;
    const char* expected;  // the text, the number, or null
  };
  const char* sub = "(II)Ljava.lang.String;";
  const char* token = "(ILjava.lang.String;)Ljava.lang.String;";
  const char* find = "(Ljava.lang.String;I)I";
  // Positions are clamped where that leaves some text: substring(-5, 2) of "abcd" is "ab", but (2,
  // 2) is null, not empty. charAt at the length gives 0 and one past it -1. token skips empty
  // pieces, so token 2 of "a,,b,c" is "c". append(8) removes the last character, 10 changes
  // nothing, and 0x10041 is ignored rather than cut to its low 16 bits, 'A'.
  const Case cases[] = {
      {"abcd", "substring", sub, {2, 2}, "null"},
      {"abcd", "substring", sub, {3, 1}, "null"},
      {"abcd", "substring", sub, {-5, 2}, "ab"},
      {"abcd", "substring", sub, {1, 99}, "bcd"},
      {"abc", "charAt", "(I)I", {1}, "98"},
      {"abc", "charAt", "(I)I", {3}, "0"},
      {"abc", "charAt", "(I)I", {4}, "-1"},
      {"abc", "charAt", "(I)I", {-1}, "-1"},
      {",a,b", "token", token, {1, ","}, "b"},
      {"a,,b,c", "token", token, {2, ","}, "c"},
      {"a,,b,c", "token", token, {3, ","}, "null"},
      {"a,b", "token", token, {-1, ","}, "null"},
      {"a,b", "token", token, {0, nullptr}, "a,b"},
      {"", "append", "(I)Ljava.lang.String;", {8}, ""},
      {"ab", "append", "(I)Ljava.lang.String;", {8}, "a"},
      {"ab", "append", "(I)Ljava.lang.String;", {10}, "ab"},
      {"ab", "append", "(I)Ljava.lang.String;", {65}, "abA"},
      {"ab", "append", "(I)Ljava.lang.String;", {0x10041}, "ab"},
      {"abcabc", "indexOf", find, {"bc", 0}, "1"},
      {"abcabc", "indexOf", find, {"bc", 2}, "4"},
      {"abcabc", "indexOf", find, {"bc", -7}, "1"},
      {"abcabc", "indexOf", find, {"bc", 99}, "-1"},
      {"abcabc", "indexOf", find, {"", 6}, "6"},
      {"abcabc", "indexOf", find, {nullptr, 0}, "-1"},
      {"abc", "indexOf", "(I)I", {'c'}, "2"},
      {"abc", "indexOf", "(I)I", {0}, "3"},
      {"abc", "indexOf", "(I)I", {'z'}, "-1"},
      {"abcabc", "lastIndexOf", "(I)I", {'b'}, "4"},
      {"abc", "lastIndexOf", "(I)I", {0}, "-1"},
      {"a.b.c", "replace", sub, {'.', '/'}, "a/b/c"},
      {"MiXed 9", "toLowerCase", "()Ljava.lang.String;", {}, "mixed 9"},
      {"MiXed 9", "toUpperCase", "()Ljava.lang.String;", {}, "MIXED 9"},
      {"42x", "intValue", "()I", {}, "42"},
      {" -7", "intValue", "()I", {}, "-7"},
      {"abc", "intValue", "()I", {}, "0"},
      {"2.5", "floatValue", "()F", {}, "2.5"},
      {"x", "floatValue", "()F", {}, "0"},
      {"abcd", "length", "()I", {}, "4"},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> args{str(c.text)};
    for (const Arg& a : c.args)
      args.push_back(std::holds_alternative<int>(a) ? uint32_t(std::get<int>(a)) : str(std::get<const char*>(a)));
    uint32_t result = invoke("java.lang.String", c.method, c.descriptor, args);
    // The first letter of the return descriptor decides how the raw 32 bits are read. Numbers go
    // through int32_t so that 0xFFFFFFFF shows as -1, as the table writes it.
    char returned = descriptorReturnType(c.descriptor)[0];
    std::ostringstream shown;
    if (returned == 'L') shown << utf8(result);
    else if (returned == 'F') shown << real(result);
    else shown << int32_t(result);
    EXPECT_EQ(shown.str(), c.expected) << c.text << "." << c.method;
  }
}

TEST_F(CoreNatives, PrintfFormatsTextsOnly) {
  struct Case {
    const char* format;
    std::vector<const char*> args;
    const char* expected;
  };
  // Just the s conversion takes an argument, with flags, width, precision and an l accepted.
  // Others are copied as they stand and use up nothing, so in "%d %s" the first text goes to %s. A
  // %s left without an argument also stays in the result, while a null argument prints as (null).
  const Case cases[] = {
      {"%s=%s", {"a", "b"}, "a=b"},
      {"[%5s][%-5s]", {"ab", "cd"}, "[   ab][cd   ]"},
      {"[%.2s][%6.3s]", {"abcd", "abcdef"}, "[ab][   abc]"},
      {"[%-+ #05s]", {"ab"}, "[ab   ]"},
      {"100%% %ls", {"x"}, "100% x"},
      {"%d %s %x %5.1f", {"a"}, "%d a %x %5.1f"},
      {"%*s|%hs|%s|%s", {"a", "b"}, "%*s|%hs|a|b"},
      {"%s %s", {"a"}, "a %s"},
      {"<%s>", {nullptr}, "<(null)>"},
      {"end %", {"a"}, "end %"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8(invoke("java.lang.String", "printf", "([Ljava.lang.String;)Ljava.lang.String;",
                          {str(c.format), stringArray(c.args)})),
              c.expected)
        << c.format;
  Ref format = str("%s!");
  // Compares refs, not texts: with a null or empty argument array the format string itself comes
  // back, not a copy.
  EXPECT_EQ(invoke("java.lang.String", "printf", "([Ljava.lang.String;)Ljava.lang.String;", {format, 0}), format);
  EXPECT_EQ(invoke("java.lang.String", "printf", "([Ljava.lang.String;)Ljava.lang.String;", {format, stringArray({})}),
            format);
  // Results stop at 2047 characters. The padding in front of "x" alone exceeds that, and the
  // second width is also too large for 32 bits, yet both must give the same cut result.
  for (const char* huge : {"%3000s", "%999999999999s"}) {
    std::string wide = utf8(invoke("java.lang.String", "printf", "([Ljava.lang.String;)Ljava.lang.String;",
                                   {str(huge), stringArray({"x"})}));
    EXPECT_EQ(wide.substr(0, 2046), std::string(2046, ' ')) << huge;
    EXPECT_EQ(wide.size(), 2047u) << huge;
  }
  // The limit holds for text copied from the format as well: one character from the argument
  // leaves room for 2046 of the 3000 that follow.
  std::string longFormat(3000, 'a');
  EXPECT_EQ(utf8(invoke("java.lang.String", "printf", "([Ljava.lang.String;)Ljava.lang.String;",
                        {str(("%s" + longFormat).c_str()), stringArray({"b"})})),
            "b" + std::string(2046, 'a'));
}

TEST_F(CoreNatives, ThreadLifecycleAndSingleStart) {
  Class* probeClass = cls("t.Probe");
  ASSERT_TRUE(probeClass);
  // The three digits are isAlive before start, after start and after stop: 0, 1, 0 makes 10.
  EXPECT_EQ(call(probeClass, "lifecycle", "()I"), 10u) << "alive only between start and stop";
  runThreads();
  EXPECT_EQ(probeLog(), 0) << "a stopped thread never runs";

  Ref p = probe(2, 0);
  onThread(p, "start");
  // A second start must add nothing; if it queued another run, the log would read 22.
  onThread(p, "start");
  runThreads();
  EXPECT_EQ(probeLog(), 2) << "run once, on its own thread (getCurrentThread is the receiver)";
  EXPECT_EQ(onThread(p, "isAlive", "()I"), 0u);
  EXPECT_EQ(onThread(p, "getPriority", "()I"), 0u) << "no thread any more";

  // The init after start leaves the live thread alone, so the stop that follows still ends it. The
  // next init then binds a fresh thread, which start can run.
  EXPECT_EQ(call(probeClass, "restart", "()I"), 1u) << "init keeps a live thread, binds a new one after stop";
  runThreads();
  // The earlier 2 followed by one 4. Had the stopped thread run as well, this would be 244.
  EXPECT_EQ(probeLog(), 24);
  MessageCapture capture;
  // The start on a null target returns to the script, which goes on to read isAlive as 0.
  EXPECT_EQ(call(probeClass, "nullTarget", "()I"), 0u);
  EXPECT_TRUE(reported(capture, "Thread::start: null target"));
}

TEST_F(CoreNatives, ThreadControlNatives) {
  ScopedTestClock clock;
  RLSetGameTimeSource(gameClock);
  gameSeconds = 0;
  // The first two block on different clocks, mode 2 on the real one and mode 3 on the game one,
  // and the third would run at once if it were not suspended. Their tags give the order of waking.
  Ref sleeper = probe(1, 2), gameSleeper = probe(2, 3), held = probe(3, 0);
  auto* heldThread = static_cast<Thread*>(vm->getNative(held, kNativeThread));
  ASSERT_TRUE(heldThread);
  onThread(held, "setDaemon", "(I)V", {1});
  EXPECT_TRUE(heldThread->flags & kThreadDaemon);
  onThread(held, "setDaemon", "(I)V", {0});
  EXPECT_FALSE(heldThread->flags & kThreadDaemon);
  onThread(held, "setPriority", "(I)V", {50});
  EXPECT_EQ(onThread(held, "getPriority", "()I"), 50u) << "stored as given";
  for (Ref r : {sleeper, gameSleeper, held}) onThread(r, "start");
  onThread(held, "suspend");
  runThreads();
  // Both sleepers have entered their sleep by now and the third is suspended, so nothing has
  // reached the log.
  EXPECT_EQ(probeLog(), 0);
  // Passes the 50 ms of the real-clock sleep while gameSeconds is still 0.
  clock.advanceMs(60);
  runThreads();
  EXPECT_EQ(probeLog(), 1) << "the real-clock sleeper woke; the game clock stood still";
  onThread(held, "resume");
  runThreads();
  EXPECT_EQ(probeLog(), 13) << "resumed at priority 50";
  // One game second is well past the 50 ms asked for, so the last sleeper wakes and adds its 2 to
  // 13.
  gameSeconds = 1;
  runThreads();
  EXPECT_EQ(probeLog(), 132);
  RLSetGameTimeSource(nullptr);
}

TEST_F(CoreNatives, NotifyWakesNewestWaiterFirst) {
  // Must come before the probes run, since their run method waits on whatever the static lock
  // holds at that moment.
  call(cls("t.Probe"), "newLock", "()V");
  Ref lock = vm_get_static_instance_field(cls("t.Probe"), "lock");
  for (int tag = 1; tag <= 3; ++tag) onThread(probe(tag, 1), "start");
  // Lets the three threads reach their wait; a notify before this would find no waiter.
  runThreads();
  EXPECT_EQ(vm->waiters.waiting(lock), 3u);
  invoke("java.lang.Object", "notify", "()V", {lock});
  runThreads();
  EXPECT_EQ(probeLog(), 3);
  invoke("java.lang.Object", "notifyAll", "()V", {lock});
  runThreads();
  // The 3 was logged after notify; notifyAll then releases 2 before 1, so newest first holds for
  // the rest of the waiters too.
  EXPECT_EQ(probeLog(), 321);
  EXPECT_EQ(vm->waiters.waiting(lock), 0u);
}

TEST_F(CoreNatives, ClassObjects) {
  ScopedTestClock clock;
  Class* made = cls("t.Made");
  ASSERT_TRUE(made);
  EXPECT_EQ(utf8(call(made, "nameOf", "(Ljava.lang.Object;)Ljava.lang.String;", {str("x")})), "java.lang.String");
  EXPECT_EQ(call(made, "sameClassObject", "(Ljava.lang.Object;)I", {str("x")}), 0u) << "a new Class object per call";
  // The baseline for the thread counts below, taken before any constructor thread exists.
  const size_t ready = vm->readyThreads.count();
  {
    // Unknown names, also inside an array descriptor, and a null name must give null without any
    // message. The block ends this capture before the next part starts its own.
    MessageCapture capture;
    const std::pair<const char*, const char*> names[] = {
        {nullptr, "null"}, {"no.Such", "null"}, {"[Lno.Such;", "null"}, {"t.Made", "t.Made"}, {"[I", "[I"}};
    for (auto [name, expected] : names)
      EXPECT_EQ(utf8(call(made, "named", "(Ljava.lang.String;)Ljava.lang.String;", {name ? str(name) : 0})), expected)
          << (name ? name : "null");
    EXPECT_EQ(call(made, "create", "(Ljava.lang.String;)Ljava.lang.Object;", {str("no.Such")}), 0u);
    EXPECT_TRUE(capture.messages.empty()) << capture.messages.front().text;
  }
  Ref object = call(made, "create", "(Ljava.lang.String;)Ljava.lang.Object;", {str("t.Made")});
  EXPECT_EQ(utf8(call(made, "nameOf", "(Ljava.lang.Object;)Ljava.lang.String;", {object})), "t.Made");
  EXPECT_EQ(vm_get_static_int_field(made, "made"), 1) << "the constructor ran at once";

  // A constructor that blocks is completed by the scheduler; one without code ends.
  script::test::ClassAssembler noCode("t.NoCode");
  noCode.method(0x0001, "<init>", "()");
  install(noCode);
  MessageCapture capture;
  EXPECT_NE(call(made, "create", "(Ljava.lang.String;)Ljava.lang.Object;", {str("t.NoCode")}), 0u);
  // The object is returned although its constructor is still asleep, so a caller can hold one that
  // is not fully built; done is still 0 right after.
  EXPECT_NE(call(made, "create", "(Ljava.lang.String;)Ljava.lang.Object;", {str("t.Slow")}), 0u);
  EXPECT_EQ(vm_get_static_int_field(cls("t.Slow"), "done"), 0);
  // The three are the constructor threads of t.Made, t.NoCode and t.Slow. Finished ones stay
  // counted until runThreads removes them.
  EXPECT_EQ(vm->readyThreads.count(), ready + 3) << "t.Made's finished thread waits for the scheduler";
  clock.advanceMs(20);
  runThreads();
  EXPECT_EQ(vm_get_static_int_field(cls("t.Slow"), "done"), 1);
  EXPECT_EQ(vm->readyThreads.count(), ready) << "the constructor threads were deleted";
  // The streamed text is evaluated just when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(capture.messages.empty()) << capture.messages.front().text;
}

TEST_F(CoreNatives, ObjectIdentity) {
  Ref a = cls("java.lang.Object")->newInstance();
  Ref b = cls("java.lang.Object")->newInstance();
  char expected[32];
  // The identity text is the class descriptor followed by the ref in hex, and hashCode is the ref
  // itself, so two live objects differ in both.
  RLFormatN(expected, sizeof expected, "Ljava.lang.Object;<%x>", a);
  EXPECT_EQ(utf8(invoke("java.lang.Object", "toString", "()Ljava.lang.String;", {a})), expected);
  EXPECT_NE(utf8(invoke("java.lang.Object", "toString", "()Ljava.lang.String;", {b})), expected);
  EXPECT_EQ(invoke("java.lang.Object", "hashCode", "()I", {a}), a);
  EXPECT_EQ(invoke("java.lang.Object", "hashCode", "()I", {a}), a);
}

TEST_F(CoreNatives, ArraycopyChecksEveryBound) {
  Class* ints = vm->getArrayClass("[I");
  Ref a = ints->newArray(6), b = ints->newArray(4), empty = ints->newArray(0);
  // The plain text is for positions or counts outside an array; the one ending in (2) is for a
  // null or empty array with a nonzero count. A null source with count 0 passes silently.
  const char* out = "System.arraycopy: copy out of bounds";
  const char* none = "System.arraycopy: copy out of bounds (2)";
  struct Case {
    Ref* src;
    int32_t srcPos;
    Ref* dst;
    int32_t dstPos;
    int32_t count;
    std::vector<uint32_t> a, b;  // afterwards
    const char* message;
  };
  Ref null = 0;
  const std::vector<uint32_t> a0{0, 1, 2, 3, 4, 5}, b0{0, 0, 0, 0};
  // The overlapping copy from 0 to 2 must act as if the source were read first: a plain forward
  // loop would give 0,1,0,1,0,5 instead of 0,1,0,1,2,5. The INT_MAX rows guard against adding
  // position and count in 32 bits, where INT_MAX + INT_MAX wraps to -2 and would pass as below the
  // length.
  const Case cases[] = {
      {&a, 0, &a, 2, 3, {0, 1, 0, 1, 2, 5}, b0, nullptr},
      {&a, 2, &a, 0, 3, {2, 3, 4, 3, 4, 5}, b0, nullptr},
      {&a, 3, &b, 1, 3, a0, {0, 3, 4, 5}, nullptr},
      {&null, 0, &b, 0, 0, a0, b0, nullptr},
      {&null, 0, &b, 0, 1, a0, b0, none},
      {&a, 0, &empty, 0, 1, a0, b0, none},
      {&a, 4, &b, 0, 3, a0, b0, out},
      {&a, 0, &b, 2, 3, a0, b0, out},
      {&a, -1, &b, 0, 2, a0, b0, out},
      {&a, 0, &b, -1, 2, a0, b0, out},
      {&a, 1, &b, 0, -1, a0, b0, out},
      {&a, INT_MAX, &b, 0, INT_MAX, a0, b0, out},
      {&a, 1, &b, INT_MAX, INT_MAX, a0, b0, out},
  };
  for (const Case& c : cases) {
    // The copies change both arrays, so they are refilled for each case to keep the expected
    // contents independent of the row order.
    for (size_t i = 0; i < 6; ++i) vm_set_array_element(a, int(i), uint32_t(i));
    for (int i = 0; i < 4; ++i) vm_set_array_element(b, i, 0);
    MessageCapture capture;
    invoke("java.lang.System", "arraycopy", "(Ljava.lang.Object;ILjava.lang.Object;II)V",
           {*c.src, uint32_t(c.srcPos), *c.dst, uint32_t(c.dstPos), uint32_t(c.count)}, kCallStatic);
    std::vector<uint32_t> nowA, nowB;
    for (int i = 0; i < 6; ++i) nowA.push_back(vm_get_array_element(a, i));
    for (int i = 0; i < 4; ++i) nowB.push_back(vm_get_array_element(b, i));
    EXPECT_EQ(nowA, c.a) << c.srcPos << "," << c.dstPos << "," << c.count;
    EXPECT_EQ(nowB, c.b) << c.srcPos << "," << c.dstPos << "," << c.count;
    EXPECT_EQ(capture.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_TRUE(reported(capture, c.message)) << capture.messages[0].text;
      EXPECT_EQ(capture.messages[0].level, kLevelWarning);
    }
  }
}

TEST_F(CoreNatives, SystemInfoAndMachineCalls) {
  vm->gcMarkedCount = 12;
  vm->gcUnreachableCount = 3;
  vm->unreachable = {1, 2};
  vm->freeQueue = {1, 2, 3, 4};
  // Selectors 2 and 3 return the two counters set above, 6 and 7 the lengths of the two lists, and
  // numbers outside the range, such as 8 and -1, give "0" rather than an error.
  const std::pair<int32_t, const char*> cases[] = {{0, "1"}, {1, "1"}, {2, "12"}, {3, "3"}, {4, "0"},
                                                   {5, "0"}, {6, "2"}, {7, "4"},  {8, "0"}, {-1, "0"}};
  for (auto [selector, expected] : cases)
    EXPECT_EQ(utf8(invoke("java.lang.System", "info", "(I)Ljava.lang.String;", {uint32_t(selector)}, kCallStatic)),
              expected)
        << selector << ": the calling thread is ready, THRD-FIN waits";
  // The refs 1 to 4 are invented numbers that served for their count alone, so both lists must be
  // emptied before gc is called.
  vm->unreachable.clear();
  vm->freeQueue.clear();

  invoke("java.lang.System", "gc", "()V", {}, kCallStatic);
  EXPECT_EQ(vm->allocCount, vm->gcThreshold);
  // The three are the classes SetUp wrote into the folder t: Probe, Made and Slow.
  EXPECT_EQ(invoke("java.lang.System", "compileAll", "(Ljava.lang.String;)I", {str("t")}, kCallStatic), 3u);
  MessageCapture capture;
  invoke("java.lang.System", "dumpStack", "(Ljava.lang.String;)V", {str("here")}, kCallStatic);
  EXPECT_TRUE(capture.has("---BEGIN STACK DUMP here"));
}

// An unchecked cast can hand a native an object of another class: its engine
// pointer is refused by tag.
TEST_F(CoreNatives, WronglyTaggedObjectIsARuntimeError) {
  Ref thread = vm->finalizerThread->javaObject();
  MessageCapture capture;
  // kCallSpecial runs the named class's own method instead of looking it up by the receiver's
  // class, which is how a Thread object reaches a String native. The call yields 0, and the
  // message names the class the object really has.
  EXPECT_EQ(call(vm->stringClass, "length", "()I", {thread}, kCallSpecial), 0u);
  EXPECT_EQ(invoke("java.lang.Class", "getName", "()Ljava.lang.String;", {str("x")}, kCallSpecial), 0u);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_TRUE(reported(capture, "native object of java.lang.Thread is not of the kind asked for"));
  EXPECT_TRUE(reported(capture, "native object of java.lang.String is not of the kind asked for"));
}
