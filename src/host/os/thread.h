#pragma once
#include <pthread.h>

#include <cstdint>

namespace host::os {

// A system thread. Its priority (-3 idle .. 3 time critical) is applied by the new
// thread itself: lowering always works, raising only where the system permits, and
// a refusal leaves the default. Other values leave the default too.
class Thread {
public:
  using Entry = void (*)(void* argument);

  constexpr Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the system refuses the thread.
  bool start(Entry entry, void* argument, int priority);
  bool started() const { return started_; }
  // Waits for the thread's end; from the thread itself it only lets it go.
  void join();

private:
  static void* trampoline(void* self);

  pthread_t handle_{};
  Entry entry_ = nullptr;
  void* argument_ = nullptr;
  int priority_ = 0;
  bool started_ = false;
};

// The system's id of the calling thread (the id a dump names).
uint32_t currentThreadId();

}  // namespace host::os
