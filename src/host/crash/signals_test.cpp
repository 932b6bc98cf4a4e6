/*
 * Crashes child processes on purpose and judges them by the signal that ended them and by what the
 * filter wrote to stderr. A last test, which needs no crash, follows ThreadGuard's stack bounds
 * and alternate stack through its lifetime. The filters report with write, since they run inside a
 * signal handler.
 */
#include "host/crash/signals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

using namespace host::crash;

// The children are meant to die, so they should leave no core files behind.
void noCoreFiles() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// Volatile, so that the compiler cannot see the constant address and drop or rewrite the faulting
// store.
volatile uintptr_t gBadAddress = 0x20;

void fault() { *reinterpret_cast<volatile int*>(gBadAddress) = 1; }

void sayEntered() { write(STDERR_FILENO, "filter entered\n", 15); }

::testing::Matcher<const std::string&> EnteredOnce() {
  // The second search starts one character after the first hit; finding another means the filter
  // was entered again.
  return ::testing::Truly([](const std::string& text) {
    size_t first = text.find("filter entered");
    return first != std::string::npos && text.find("filter entered", first + 1) == std::string::npos;
  });
}

TEST(CrashSignalsDeathTest, FaultInsideTheFilterEndsAtOnce) {
  EXPECT_EXIT(
      {
        noCoreFiles();
        installCrashHandlers([](const ExceptionPointers*) {
          sayEntered();
          fault();
          return kContinueSearch;
        });
        fault();
      },
      ::testing::KilledBySignal(SIGSEGV), EnteredOnce());
  // The end is SIGABRT and not the SIGSEGV that began it, because the nested handler call passes
  // its own signal to endAtOnce.
  EXPECT_EXIT(
      {
        noCoreFiles();
        installCrashHandlers([](const ExceptionPointers*) {
          sayEntered();
          abort();  // unblocks its own signal: the crash path's guard ends it
          return kContinueSearch;
        });
        fault();
      },
      ::testing::KilledBySignal(SIGABRT), EnteredOnce());
}

TEST(CrashSignalsDeathTest, FilterSeesTheExceptionThenTheSignalEnds) {
  EXPECT_EXIT(
      {
        noCoreFiles();
        installCrashHandlers([](const ExceptionPointers* p) {
          // The filter writes only when the code and the address, held in parameters[1], both
          // match, so the output check proves what it saw.
          if (p->record->code == kAccessViolation && p->record->parameters[1] == 0x20) sayEntered();
          return kContinueSearch;
        });
        fault();
      },
      ::testing::KilledBySignal(SIGSEGV), EnteredOnce());
}

TEST(ThreadGuardTest, KnowsTheStackWhileItLives) {
  // No guard has been made on this thread yet, so the bounds still have their zero defaults.
  EXPECT_EQ(currentStackBounds().high, 0u);
  {
    ThreadGuard guard;
    StackBounds b = currentStackBounds();
    // The frame, not a local: a sanitizer may keep locals on a stack of its own.
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    EXPECT_LT(b.low, here);
    EXPECT_GT(b.high, here);
    stack_t alt;
    // A null first argument only asks for the current setting.
    sigaltstack(nullptr, &alt);
    EXPECT_FALSE(alt.ss_flags & SS_DISABLE);
  }
  EXPECT_EQ(currentStackBounds().high, 0u);
  stack_t alt;
  sigaltstack(nullptr, &alt);
  EXPECT_TRUE(alt.ss_flags & SS_DISABLE);
}

}  // namespace
