#pragma once
#include <cstdint>

#include "host/crash/exception.h"

namespace host::crash {

// The crash filter sees every crash signal's exception on the failing thread (on its
// alternate stack when the thread has one). Whatever it answers, the search goes
// on: the process then ends by the signal's default action.
constexpr int kContinueSearch = 0;
using CrashFilterFunction = int (*)(const ExceptionPointers* pointers);

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT in every thread. While
// one is handled the others are blocked, so a fault inside the handling ends the
// process at once; an abort inside it (which unblocks itself) is caught by the
// crash path's own guard.
void installCrashHandlers(CrashFilterFunction filter);

// The calling thread's stack, 0..0 when the thread was never prepared.
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
};
StackBounds currentStackBounds();

// An alternate signal stack (so that a stack overflow can still be reported) and the
// stack's bounds for the calling thread, while the guard lives.
class ThreadGuard {
public:
  ThreadGuard();
  ~ThreadGuard();
  ThreadGuard(const ThreadGuard&) = delete;
  ThreadGuard& operator=(const ThreadGuard&) = delete;

private:
  void* altStack_ = nullptr;
};

// The one crash path of the process: true for the first thread to enter it. The
// same thread entering again (a fault inside its own crash handling) gets false;
// any other thread blocks for good, as the first one ends the process.
bool enterCrashPath();

}  // namespace host::crash
