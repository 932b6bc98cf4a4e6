/*
 * Starts a pthread whose trampoline sets its own priority and then runs the entry function.
 */
#include "host/os/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace host::os {
namespace {

// Nice values for the priorities -2..3; -3 (idle) is the idle policy instead.
constexpr int kNiceOfPriority[] = {10, 5, 0, -5, -10, -15};

void applyPriority(int priority) {
  if (priority == -3) {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  } else if (priority >= -2 && priority <= 3 && priority != 0) {
    // Linux keeps nice values per thread, so the thread id changes this thread alone. Priority -2
    // reads index 0, nice 10; 3 reads index 5, nice -15.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceOfPriority[priority + 2]);
  }
}

}  // namespace

void* Thread::trampoline(void* self) {
  auto* t = static_cast<Thread*>(self);
  applyPriority(t->priority_);
  t->entry_(t->argument_);
  return nullptr;
}

bool Thread::start(Entry entry, void* argument, int priority) {
  if (started_) return false;
  entry_ = entry;
  argument_ = argument;
  priority_ = priority;
  // The fields are set before this call because the new thread reads them through this, so the
  // object must stay in place meanwhile.
  if (pthread_create(&handle_, nullptr, trampoline, this) != 0) return false;
  started_ = true;
  return true;
}

void Thread::join() {
  if (!started_) return;
  if (pthread_equal(handle_, pthread_self())) {
    // A thread cannot join itself; detaching lets the system reclaim it when it ends.
    pthread_detach(handle_);
  } else {
    pthread_join(handle_, nullptr);
  }
  started_ = false;
}

uint32_t currentThreadId() { return static_cast<uint32_t>(gettid()); }

}  // namespace host::os
