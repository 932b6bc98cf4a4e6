/*
 * Keeps a fixed table of owned semaphores and reaches them by slot number; an RLLock holds one
 * slot for as long as it lives. Wait and post check the slot first and answer -1 for an empty one.
 * RLSemInit and RLSemCloseAll both empty the table and differ in the ready flag they leave.
 */
#include "platform/sync.h"


#include "host/os/semaphore.h"
#include "platform/format.h"

namespace {

// Owning raw pointers: the table must stay usable until the platform layer goes down,
// after every static destructor has run.
host::os::Semaphore* gSemaphores[kSemaphoreCount];
bool gSemaphoresReady = false;

host::os::Semaphore* slotSemaphore(int slot) {
  if (slot < 0 || slot >= kSemaphoreCount) return nullptr;
  return gSemaphores[slot];
}

}  // namespace

void RLSemInit() {
  for (int slot = 0; slot < kSemaphoreCount; ++slot) RLSemDestroy(slot);
  gSemaphoresReady = true;
}

int RLSemCreate(int initial, int maximum, int tag) {
  for (int slot = 0; slot < kSemaphoreCount; ++slot) {
    host::os::Semaphore*& s = gSemaphores[slot];
    if (s) continue;
    if (tag != 0) {
      char name[64];
      RLFormat(name, "RLib_Semaphore_%d_User_%d", slot, tag);
      s = host::os::Semaphore::createNamed(name, initial, maximum).release();
    } else {
      s = host::os::Semaphore::create(initial, maximum).release();
    }
    // On a refusal the slot stays null and so stays free for the next create.
    return s ? slot : -2;
  }
  return -1;
}

int RLSemDestroy(int slot) {
  if (slot >= 0 && slot < kSemaphoreCount) {
    // Deleting a null pointer does nothing, so empty slots and repeated calls need no check.
    delete gSemaphores[slot];
    gSemaphores[slot] = nullptr;
  }
  return 0;
}

int RLSemWait(int slot, int ms) {
  host::os::Semaphore* s = slotSemaphore(slot);
  if (!s) return -1;
  return s->wait(ms) ? 0 : -2;
}

int RLSemPost(int slot) {
  host::os::Semaphore* s = slotSemaphore(slot);
  if (!s) return -1;
  return s->post() ? 0 : -2;
}

bool RLSemReady() { return gSemaphoresReady; }

void RLSemCloseAll() {
  for (int slot = 0; slot < kSemaphoreCount; ++slot) RLSemDestroy(slot);
  gSemaphoresReady = false;
}

// One permit, free at the start: a single holder at a time.
RLLock::RLLock(int tag) : RLLock(1, 1, tag) {}

RLLock::RLLock(int initial, int maximum, int tag) {
  int slot = RLSemCreate(initial, maximum, tag);
  word_ = slot >= 0 ? uint32_t(slot + 1) : 0;
}

RLLock::~RLLock() {
  if (word_) RLSemDestroy(int(word_) - 1);
}

int RLLock::lock(int ms) {
  if (!word_) return 0;
  // Turns the answer round: 0 from the wait becomes -1, both failures become 0.
  return RLSemWait(int(word_) - 1, ms) == 0 ? -1 : 0;
}

void RLLock::unlock() {
  if (word_) RLSemPost(int(word_) - 1);
}
