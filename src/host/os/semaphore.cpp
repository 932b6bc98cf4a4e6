/*
 * Provides counting semaphores of two kinds behind one interface: LocalSemaphore uses a mutex and
 * a condition variable within the process, while NamedSemaphore wraps a POSIX semaphore that other
 * processes can open. The factories check the counts first and answer null when they are refused.
 */
#include "host/os/semaphore.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "host/os/ipc_names.h"

namespace host::os {

bool LocalSemaphore::wait(int64_t ms) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return count_ > 0; };
  if (ms < 0) {
    // The predicate is tested under the lock before and after sleeping, so earlier posts are not
    // lost and spurious wakeups do not count.
    cv_.wait(lock, ready);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
    return false;
  }
  --count_;
  return true;
}

bool LocalSemaphore::post() {
  {
    std::lock_guard lock(mutex_);
    if (count_ >= maximum_) return false;
    ++count_;
  }
  // Notified after the lock is released, so the woken thread need not wait for it; one post frees
  // one waiter.
  cv_.notify_one();
  return true;
}

namespace {

// POSIX named semaphores know no maximum; it is kept per handle, which is as
// close as the system allows.
class NamedSemaphore final : public Semaphore {
public:
  NamedSemaphore(sem_t* sem, int maximum) : sem_(sem), maximum_(maximum) {}
  ~NamedSemaphore() override { sem_close(sem_); }

  bool wait(int64_t ms) override { return waitNamed(sem_, ms); }

  bool post() override {
    int value = 0;
    if (sem_getvalue(sem_, &value) == 0 && value >= maximum_) return false;
    return sem_post(sem_) == 0;
  }

private:
  sem_t* sem_;
  int maximum_;
};

}  // namespace

bool waitNamed(sem_t* sem, int64_t ms) {
  if (ms < 0) {
    while (sem_wait(sem) != 0) {
      // A signal handler can interrupt the wait; that is no failure, so it starts again.
      if (errno != EINTR) return false;
    }
    return true;
  }
  timespec deadline;
  // sem_timedwait takes an absolute CLOCK_REALTIME time, so retrying after a signal does not
  // lengthen the wait.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += (ms % 1000) * 1'000'000;
  // tv_nsec must stay below one second: 800 ms past plus 300 ms gives 1,100,000,000, which becomes
  // one more second and 100,000,000.
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (sem_timedwait(sem, &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

namespace {

// The system refuses counts no semaphore can have.
bool validCounts(int initial, int maximum) { return maximum > 0 && initial >= 0 && initial <= maximum; }

}  // namespace

std::unique_ptr<Semaphore> Semaphore::create(int initial, int maximum) {
  if (!validCounts(initial, maximum)) return nullptr;
  return std::make_unique<LocalSemaphore>(initial, maximum);
}

std::unique_ptr<Semaphore> Semaphore::createNamed(const std::string& name, int initial,
                                                  int maximum) {
  if (!validCounts(initial, maximum)) return nullptr;
  // The initial count applies only when this call creates the semaphore; an existing one keeps its
  // count. Mode 0600 limits it to the same user.
  sem_t* sem = sem_open(ipcName(name).c_str(), O_CREAT, 0600, static_cast<unsigned>(initial));
  if (sem == SEM_FAILED) return nullptr;
  return std::make_unique<NamedSemaphore>(sem, maximum);
}

}  // namespace host::os
