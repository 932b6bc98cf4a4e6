#pragma once
#include <cstdint>

// The semaphore table: 64 slots handed out as plain numbers. The table itself is
// changed only by the main thread (start-up, subsystem start, shutdown); waits and
// posts on one slot may come from any thread.

constexpr int kSemaphoreCount = 64;

// Clears the table and sets its ready flag (start-up).
void RLSemInit();
// Takes the first free slot; a non-zero tag shares the semaphore system-wide as
// "RLib_Semaphore_%d_User_%d" (slot, tag). Answers the slot, -1 when all are taken,
// -2 when the system refuses.
int RLSemCreate(int initial, int maximum, int tag);
int RLSemDestroy(int slot);
// 0 when acquired, -1 when the slot holds no semaphore, -2 on timeout or failure.
// A negative time waits without limit.
int RLSemWait(int slot, int ms);
// 0, -1 without semaphore, -2 when refused (as past the maximum).
int RLSemPost(int slot);
// Closes every semaphore and clears the ready flag (shutdown).
void RLSemCloseAll();
bool RLSemReady();

// A lock on a semaphore slot. The word is the slot plus one; 0 means no semaphore,
// and then lock answers 0 and unlock does nothing.
class RLLock {
public:
  explicit RLLock(int tag = 0);
  RLLock(int initial, int maximum, int tag);
  ~RLLock();
  RLLock(const RLLock&) = delete;
  RLLock& operator=(const RLLock&) = delete;

  // -1 when acquired, 0 when not (timeout or no semaphore); negative ms waits without limit.
  int lock(int ms = -1);
  void unlock();
  bool valid() const { return word_ != 0; }

private:
  uint32_t word_ = 0;
};
