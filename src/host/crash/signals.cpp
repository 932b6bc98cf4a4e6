/*
 * Turns a crash signal into an exception record and a thread context, shows them to the installed
 * filter and then ends the process by that same signal. ThreadGuard prepares a thread beforehand
 * with its stack bounds and an alternate stack for the handler. gCrashThread lets one thread into
 * the crash path and is not reset afterwards.
 */
#include "host/crash/signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace host::crash {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// Room for the filter and the dump writer, whose big buffers are static.
constexpr size_t kAltStackSize = 128 * 1024;
constexpr size_t kGuardSize = 4096;

std::atomic<CrashFilterFunction> gFilter{nullptr};
std::atomic<uint32_t> gCrashThread{0};
// A signal handler may use an atomic only when it is lock-free; a lock could be held by the very
// code it interrupted.
static_assert(std::atomic<uint32_t>::is_always_lock_free);

thread_local StackBounds tStack;

// The default action goes in first, because unblocking may deliver a pending signal at once and
// that must not reach the handler again. The signal has to be unblocked because it is masked while
// its handler runs. _exit is the fallback: 139 for SIGSEGV, which is 11.
[[noreturn]] void endAtOnce(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void onCrashSignal(int signal, siginfo_t* info, void* raw) {
  // False means this thread was already handling a crash, so the filter is not called a second
  // time.
  if (!enterCrashPath()) endAtOnce(signal);
  const auto* uc = static_cast<const ucontext_t*>(raw);
  ThreadContext context;
  contextFromUcontext(*uc, context);
  ExceptionRecord record;
  exceptionFromSignal(signal, *info, static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]), context,
                      tStack.low, record);
  ExceptionPointers pointers{&record, &context};
  if (CrashFilterFunction filter = gFilter.load()) filter(&pointers);
  endAtOnce(signal);
}

}  // namespace

void installCrashHandlers(CrashFilterFunction filter) {
  // Stored before the handlers go in, so that a signal arriving in between finds the filter.
  gFilter.store(filter);
  struct sigaction action {};
  action.sa_sigaction = onCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int s : kCrashSignals) sigaddset(&action.sa_mask, s);
  for (int s : kCrashSignals) sigaction(s, &action, nullptr);
}

StackBounds currentStackBounds() { return tStack; }

ThreadGuard::ThreadGuard() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      tStack.low = reinterpret_cast<uintptr_t>(low);
      tStack.high = tStack.low + size;
    }
    pthread_attr_destroy(&attr);
  }
  void* block = mmap(nullptr, kGuardSize + kAltStackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // altStack_ stays null on failure: the thread keeps its stack bounds, and the destructor leaves
  // the signal stack alone.
  if (block == MAP_FAILED) return;
  mprotect(block, kGuardSize, PROT_NONE);  // running off the alternate stack faults too
  stack_t alt{};
  // Stacks grow downwards, so the closed page sits at the low end and the usable part starts above
  // it.
  alt.ss_sp = static_cast<char*>(block) + kGuardSize;
  alt.ss_size = kAltStackSize;
  if (sigaltstack(&alt, nullptr) != 0) {
    munmap(block, kGuardSize + kAltStackSize);
    return;
  }
  altStack_ = block;
}

ThreadGuard::~ThreadGuard() {
  tStack = StackBounds{};
  if (!altStack_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  // Switched off before the unmapping, or a signal could be delivered onto memory that is gone.
  sigaltstack(&off, nullptr);
  munmap(altStack_, kGuardSize + kAltStackSize);
}

bool enterCrashPath() {
  uint32_t self = static_cast<uint32_t>(gettid());
  uint32_t expected = 0;
  // On failure the exchange puts the holder's thread id into expected, which tells re-entry from a
  // second thread. 0 can mean "free" because no thread has that id.
  if (gCrashThread.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;
  // pause returns after each handled signal, hence the loop.
  for (;;) pause();
}

}  // namespace host::crash
