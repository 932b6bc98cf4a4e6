/*
 * Checks the crash code's building blocks without raising a signal: hand-made siginfo values go
 * through exceptionFromSignal, a live getcontext through contextFromUcontext, and fixed inputs
 * through the name lookup, the SafeLine formatter and calendarOf. Most tests are tables or literal
 * strings, so a new case is usually one more row.
 */
#include "host/crash/exception.h"

#include <gtest/gtest.h>

#include <string>

#include "host/crash/process.h"
#include "host/crash/safe_text.h"

namespace {

using namespace host::crash;

TEST(ExceptionFromSignalTest, SignalsMapToTheEngineCodes) {
  // The rows are placed around this value: 0x10 is far below the overflow window, stackLow - 8 is
  // inside it, and stackLow + 8192 is past the one page above the low end that still counts, so it
  // stays an access violation.
  const uintptr_t stackLow = 0x7f0000100000;
  const struct {
    int signal;
    int code;
    uintptr_t fault;
    uint64_t errorBits;
    uint32_t expected;
    uint32_t parameterCount;
    uint64_t access;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0x10, 0x4, kAccessViolation, 2, 0},          // read
      {SIGSEGV, SEGV_MAPERR, 0x10, 0x6, kAccessViolation, 2, 1},          // write
      {SIGSEGV, SEGV_ACCERR, 0x5000, 0x14, kAccessViolation, 2, 8},       // execute
      {SIGSEGV, SEGV_ACCERR, stackLow - 8, 0x6, kStackOverflow, 2, 1},    // the guard page
      {SIGSEGV, SEGV_MAPERR, stackLow + 8192, 0x6, kAccessViolation, 2, 1},
      {SIGBUS, BUS_ADRALN, 0x11, 0, kDatatypeMisalignment, 0, 0},
      {SIGBUS, BUS_ADRERR, 0x11, 0, kInPageError, 2, 0},
      {SIGFPE, FPE_INTDIV, 0, 0, kIntDivideByZero, 0, 0},
      {SIGFPE, FPE_INTOVF, 0, 0, kIntOverflow, 0, 0},
      {SIGFPE, FPE_FLTDIV, 0, 0, kFltDivideByZero, 0, 0},
      {SIGFPE, FPE_FLTINV, 0, 0, kFltInvalidOperation, 0, 0},
      {SIGFPE, FPE_FLTSUB, 0, 0, kArrayBoundsExceeded, 0, 0},
      {SIGILL, ILL_ILLOPC, 0, 0, kIllegalInstruction, 0, 0},
      {SIGILL, ILL_PRVOPC, 0, 0, kPrivInstruction, 0, 0},
      {SIGTRAP, TRAP_BRKPT, 0, 0, kBreakpoint, 0, 0},
      {SIGTRAP, TRAP_TRACE, 0, 0, kSingleStep, 0, 0},
      {SIGABRT, SI_TKILL, 0, 0, kFatalAppExit, 0, 0},
  };
  ThreadContext context;
  // The record's address must come from here and not from the fault address.
  context.rip = 0x401000;
  for (const auto& c : cases) {
    siginfo_t info{};
    info.si_signo = c.signal;
    info.si_code = c.code;
    info.si_addr = reinterpret_cast<void*>(c.fault);
    ExceptionRecord record;
    exceptionFromSignal(c.signal, info, c.errorBits, context, stackLow, record);
    EXPECT_EQ(record.code, c.expected) << c.signal << "/" << c.code;
    EXPECT_EQ(record.address, 0x401000u);
    // Stops the test on a wrong count, before parameters that were not filled in are compared.
    ASSERT_EQ(record.parameterCount, c.parameterCount) << c.signal << "/" << c.code;
    if (c.parameterCount) {
      EXPECT_EQ(record.parameters[0], c.access);
      EXPECT_EQ(record.parameters[1], c.fault);
    }
  }
}

TEST(ExceptionNameTest, StandardCodesOnly) {
  EXPECT_STREQ(exceptionName(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_STREQ(exceptionName(0xC00000FD), "EXCEPTION_STACK_OVERFLOW");
  EXPECT_STREQ(exceptionName(0xC0000008), "EXCEPTION_INVALID_HANDLE");
  // An enum member, but outside the named list, so the lookup finds nothing.
  EXPECT_EQ(exceptionName(kFatalAppExit), nullptr);
  EXPECT_EQ(exceptionName(0), nullptr);
}

TEST(ContextTest, GetcontextGivesTheCallersRegisters) {
  ucontext_t uc;
  getcontext(&uc);
  ThreadContext c;
  contextFromUcontext(uc, c);
  int local = 0;
  auto here = reinterpret_cast<uintptr_t>(&local);
  EXPECT_EQ(c.flags, kContextControl | kContextInteger | kContextSegments | kContextFloatingPoint);
  // Adding 4096 before the unsigned compare tests both sides at once: rsp 64 bytes below the local
  // gives 4032 and passes, 5000 below wraps to a huge number and fails.
  EXPECT_LT(c.gpr[kRsp] - here + 4096, 8192u);  // the stack pointer is near this frame
  EXPECT_NE(c.rip, 0u);
  EXPECT_EQ(c.mxcsr & 0x1F80, 0x1F80u);  // exceptions masked, as the runtime starts
}

TEST(SafeTextTest, FormatsAndCuts) {
  SafeLine<64> line;
  line.put("DebugInfo_").dec(2026).put('_').dec(3, 2, '0').put(' ').dec(-42, 5).put(' ');
  // The sign counts towards the width and goes before zero padding: -7 in width 4 is "-007".
  line.hex(0xC0000005).put(' ').hex(0x1f, 8).put(' ').dec(-7, 4, '0');
  EXPECT_STREQ(line.text(), "DebugInfo_2026_03   -42 c0000005 0000001f -007");
  // Eight bytes hold seven characters and the terminator.
  SafeLine<8> small;
  small.put("overlong text");
  EXPECT_STREQ(small.text(), "overlon");
  EXPECT_EQ(small.size(), 7u);
  SafeLine<48> extremes;
  // The magnitude of INT64_MIN does not fit int64_t, so negating it as a signed number would
  // overflow.
  extremes.dec(INT64_MIN).put(' ').hex(UINT64_MAX);
  EXPECT_STREQ(extremes.text(), "-9223372036854775808 ffffffffffffffff");
}

TEST(CalendarTest, SecondsToFields) {
  // The rows cover a century year with a leap day (2000), the last second of February in one
  // without (2100), and -1, which needs division rounding down, not towards zero.
  const struct {
    int64_t seconds;
    int fields[6];
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {1797442173, {2026, 12, 16, 17, 29, 33}},
      {4107542399, {2100, 2, 28, 23, 59, 59}},
      {-1, {1969, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) {
    int f[6];
    calendarOf(c.seconds, f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f[i], c.fields[i]) << c.seconds << " field " << i;
  }
}

}  // namespace
