/*
 * Crashes child processes on purpose and examines the dump files they leave. Each death test runs
 * the fault in a child, checks how it ended and what it wrote to stderr, and then the parent takes
 * the dump from the temporary folder both share and parses it. The remaining tests call the dump
 * writer or the log reader directly in the test process. takeDump() expects exactly one dump and
 * removes it, so a test can write several in turn.
 */
#include "platform/crash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/crash/minidump_format.h"
#include "host/crash/minidump_reader.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "testsupport/test_support.h"

namespace {

using host::crash::MinidumpInfo;
namespace md = host::crash::minidump;

// The child of a death test must not leave a core file behind.
void noCoreFiles() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// An address in the normally unmapped first page. volatile makes the program read it at run time,
// so the store cannot be judged in advance.
volatile uintptr_t gBadAddress = 0x10;
volatile int gNever = -1;

struct FaultingWorker : RLWorker {
  int run() override {
    *reinterpret_cast<volatile int*>(gBadAddress) = 1;
    return 0;
  }
};

// The depth counts up from 0 and so does not meet -1 before the stack is gone. The volatile frame
// uses stack on each level, and reading it after the call rules out turning the recursion into a
// loop.
int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == gNever) return 0;
  return recurse(depth + 1) + frame[0];
}

struct OverflowingWorker : RLWorker {
  int run() override { return recurse(0); }
};

// The hardware fault itself, not the undefined-behaviour checker's report of it.
__attribute__((no_sanitize("undefined"))) void divideByZero() {
  // volatile operands keep the division from being folded or dropped, so the processor really
  // executes it.
  volatile int zero = 0;
  volatile int dividend = 7;
  volatile int result = dividend / zero;
  (void)result;
}

struct ThrowingWorker : RLWorker {
  int run() override { throw 17; }
};

// Runs the worker on an RLThread of a crash-guarded process and waits for the end.
void runWorkerInGuardedProcess(RLWorker* worker) {
  noCoreFiles();
  RLCrashInstall();
  static RLThread thread;
  thread.create();
  thread.start(worker, 0);
  // The wait is an upper bound: the signal ends the process during it. If the worker does not
  // crash, the function returns and the death test fails.
  RLSleep(20000);
}

// Matches a text in which the needle occurs exactly once.
::testing::Matcher<const std::string&> OccursOnce(const std::string& needle) {
  // The needle is captured by value because the matcher outlives this call. Searching again from
  // first + 1 finds even an overlapping repeat.
  return ::testing::Truly([needle](const std::string& text) {
    size_t first = text.find(needle);
    return first != std::string::npos && text.find(needle, first + 1) == std::string::npos;
  });
}

// "DebugInfo_" + four-digit year + five two-digit fields, each behind "_", + ".dmp".
bool isDumpName(const std::string& name) {
  const std::string pattern = "DebugInfo_####_##_##_##_##_##.dmp";
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // A # stands for one digit, anything else for itself. isdigit needs the cast, as a negative
    // char is outside its domain.
    if (pattern[i] == '#' ? !isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i]) return false;
  }
  return true;
}

std::string framed(const std::string& name, const std::string& log) {
  // The zero byte needs the count constructor; added as a literal it would read as an empty
  // string.
  return "\n>>>>> " + name + " <<<<<\n" + log + std::string(1, '\0');
}

std::vector<uint32_t> streamTypes(const MinidumpInfo& info) {
  std::vector<uint32_t> types;
  for (const auto& s : info.streams) types.push_back(s.type);
  return types;
}

class CrashDumpTest : public crvn::test::TempFolderTest {
protected:
  // The one dump in the folder, read and removed.
  MinidumpInfo takeDump() {
    std::vector<std::filesystem::path> dumps;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      if (e.path().extension() == ".dmp") dumps.push_back(e.path());
    }
    MinidumpInfo info;
    EXPECT_EQ(dumps.size(), 1u);
    // Without this return dumps[0] would be read from an empty vector, or an arbitrary dump
    // chosen.
    if (dumps.size() != 1) return info;
    std::string name = dumps[0].filename().string();
    EXPECT_TRUE(isDumpName(name)) << name;
    std::string error;
    EXPECT_TRUE(host::crash::readMinidump(readFile(name), info, error)) << error;
    std::filesystem::remove(dumps[0]);
    return info;
  }
};

TEST_F(CrashDumpTest, FaultInWorkerLeavesDumpWithContextAndLogs) {
  const std::string diag = "Time= 2026.12.16 17:2:3\r\n\r\n";
  const std::string errors = "texture missing: a.dds\r\n";
  writeFile("diag.log", diag);
  writeFile("error.log", errors);
  static FaultingWorker worker;
  EXPECT_EXIT(runWorkerInGuardedProcess(&worker), ::testing::KilledBySignal(SIGSEGV),
              "Exception: c0000005 \\(#EXCEPTION_ACCESS_VIOLATION\\)\n  Address: [0-9a-f]{8}");
  MinidumpInfo info = takeDump();
  EXPECT_EQ(info.flags, md::kWithFullMemoryInfo);
  // Both logs share one stream type; the frame with the file name tells them apart.
  EXPECT_EQ(streamTypes(info),
            (std::vector<uint32_t>{md::kThreadListStream, md::kMemoryListStream, md::kExceptionStream,
                                   md::kSystemInfoStream, md::kMemoryInfoListStream, md::kCommentStreamA,
                                   md::kCommentStreamA}));
  ASSERT_EQ(info.exceptions.size(), 1u);
  ASSERT_EQ(info.threads.size(), 1u);
  const auto& e = info.exceptions[0];
  const auto& t = info.threads[0];
  EXPECT_EQ(e.code, 0xC0000005u);
  EXPECT_EQ(e.parameters, (std::vector<uint64_t>{1, 0x10}));  // a write to 0x10
  EXPECT_NE(t.id, 0u);
  EXPECT_EQ(e.threadId, t.id);
  EXPECT_EQ(e.contextRva, t.contextRva);
  // The saved context is that of the faulting instruction, not of the handler, and its stack
  // pointer lies inside the saved stack.
  EXPECT_EQ(t.context.rip, e.address);
  uint64_t rsp = t.context.gpr[4];
  EXPECT_GE(rsp, t.stackStart);
  EXPECT_LT(rsp, t.stackStart + t.stackSize);
  bool ripInCode = false;
  // The faulting instruction must lie in a region listed as executable; with no region covering it
  // the flag stays false.
  for (const auto& r : info.regions) {
    if (e.address >= r.base && e.address < r.base + r.size) ripInCode = r.protect == md::kPageExecuteRead;
  }
  EXPECT_TRUE(ripInCode);
  ASSERT_EQ(info.systems.size(), 1u);
  EXPECT_EQ(info.systems[0].architecture, md::kArchitectureAmd64);
  EXPECT_GT(info.systems[0].processors, 0);
  EXPECT_EQ(info.systems[0].csdVersion.rfind("Linux ", 0), 0u) << info.systems[0].csdVersion;
  ASSERT_EQ(info.comments.size(), 2u);
  EXPECT_EQ(info.comments[0], framed("diag.log", diag));
  EXPECT_EQ(info.comments[1], framed("error.log", errors));
  std::string listing = host::crash::describeMinidump(info);
  EXPECT_THAT(listing, ::testing::HasSubstr("stream 2: ExceptionStream (6)"));
  EXPECT_THAT(listing, ::testing::HasSubstr("(EXCEPTION_ACCESS_VIOLATION)"));
}

TEST_F(CrashDumpTest, StackOverflowInWorkerIsReportedFromTheAlternateStack) {
  static OverflowingWorker worker;
  EXPECT_EXIT(runWorkerInGuardedProcess(&worker), ::testing::KilledBySignal(SIGSEGV),
              "EXCEPTION_STACK_OVERFLOW");
  MinidumpInfo info = takeDump();
  ASSERT_EQ(info.exceptions.size(), 1u);
  EXPECT_EQ(info.exceptions[0].code, 0xC00000FDu);
  ASSERT_EQ(info.threads.size(), 1u);
  EXPECT_EQ(info.threads[0].stackSize, 256u * 1024);  // the cap, from the stack pointer up
  EXPECT_TRUE(info.comments.empty());                 // no logs in the folder
}

TEST_F(CrashDumpTest, ExceptionLeavingAWorkerEndsThroughTheFilter) {
  static ThrowingWorker worker;
  // The line break right after the code shows that no name in parentheses was added:
  // exceptionName() has none for this code.
  EXPECT_EXIT(runWorkerInGuardedProcess(&worker), ::testing::KilledBySignal(SIGABRT),
              "Exception: 40000015\n");
  MinidumpInfo info = takeDump();
  ASSERT_EQ(info.exceptions.size(), 1u);
  EXPECT_EQ(info.exceptions[0].code, 0x40000015u);
}

TEST_F(CrashDumpTest, DivideByZeroOnTheMainThread) {
  EXPECT_EXIT(
      {
        noCoreFiles();
        RLCrashInstall();
        divideByZero();
      },
      ::testing::KilledBySignal(SIGFPE), "Exception: c0000094 \\(#EXCEPTION_INT_DIVIDE_BY_ZERO\\)");
  MinidumpInfo info = takeDump();
  ASSERT_EQ(info.exceptions.size(), 1u);
  EXPECT_EQ(info.exceptions[0].code, 0xC0000094u);
  EXPECT_TRUE(info.exceptions[0].parameters.empty());
}

TEST_F(CrashDumpTest, FatalPathDumpsOnceAndEndsWithItsStatus) {
  const std::string diag = "Time= 2026.12.16 17:2:3\r\n\r\n";
  writeFile("diag.log", diag);
  // Each dump traces the system lines once, so a single OS line means a single dump. The process
  // ends with status 1 rather than by a signal.
  EXPECT_EXIT(
      {
        noCoreFiles();
        RLCrashInstall();
        crvn::test::RealFatalScope real;
        RLFatal("Distribution version missing.");
      },
      ::testing::ExitedWithCode(1), OccursOnce("OS: "));
  MinidumpInfo info = takeDump();
  ASSERT_EQ(info.exceptions.size(), 1u);
  EXPECT_EQ(info.exceptions[0].code, 0u);  // the software exception of the fatal path
  EXPECT_TRUE(info.exceptions[0].parameters.empty());
  ASSERT_EQ(info.comments.size(), 1u);  // error.log is missing
  EXPECT_EQ(info.comments[0], framed("diag.log", diag));
  EXPECT_EQ(readFile("diag.log"), diag);  // no exit line: no static destructor ran
}

TEST_F(CrashDumpTest, LogSizeLimit) {
  // The second case shows that an oversized diag.log does not keep error.log out.
  const struct {
    size_t diagSize;
    const char* errors;
    bool diagAttached;
  } cases[] = {
      {kDumpLogLimit, "", true},     // exactly the limit is attached; an empty log is not
      {kDumpLogLimit + 1, "x", false},
      {1, "x", true},
  };
  for (const auto& c : cases) {
    std::string diag(c.diagSize, 'd');
    writeFile("diag.log", diag);
    writeFile("error.log", c.errors);
    // Written three times in one process: the reserve has to come back after each dump, or the
    // later ones would carry no logs.
    WriteCrashDump(nullptr);
    MinidumpInfo info = takeDump();
    EXPECT_TRUE(info.exceptions.empty());  // no pointers: no exception stream
    EXPECT_EQ(info.threads.size(), 1u);
    std::vector<std::string> expected;
    if (c.diagAttached) expected.push_back(framed("diag.log", diag));
    if (*c.errors) expected.push_back(framed("error.log", c.errors));
    ASSERT_EQ(info.comments.size(), expected.size()) << c.diagSize;
    // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing a megabyte of text.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(info.comments[i] == expected[i]) << c.diagSize;
  }
}

TEST_F(CrashDumpTest, ReadLogForDumpAnswers) {
  char buffer[64];
  writeFile("error.log", "x");
  // 7 for the head, 9 for the name, 7 for the tail, 1 for the log and 1 for the zero byte.
  EXPECT_EQ(ReadLogForDump("error.log", buffer, sizeof buffer), 25u);
  EXPECT_EQ(std::string(buffer, 25), framed("error.log", "x"));
  EXPECT_EQ(ReadLogForDump("error.log", buffer, 24), 0u);  // does not fit
  EXPECT_EQ(ReadLogForDump("missing.log", buffer, sizeof buffer), 0u);
}

TEST_F(CrashDumpTest, UncreatableFileGivesNoDump) {
  // A working folder that no longer exists refuses every new file.
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  // Linux lets a process remove its own working folder; opening a new file there then fails, and
  // WriteCrashDump returns without a dump.
  std::filesystem::remove(folder() / "gone");
  WriteCrashDump(nullptr);
  std::filesystem::current_path(folder());
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

}  // namespace
