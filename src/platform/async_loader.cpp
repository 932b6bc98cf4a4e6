/*
 * Moves file reads onto one worker thread. A request is copied into a free slot under slotLock_
 * and wake_ is posted; the thread marks the slot running, serves its own copy through a small
 * cache of open files, runs the callback and only then clears the slot. Cancelling relies on that
 * order to know when a request is over. The cache has its own lock, handleMutex_.
 */
#include "platform/async_loader.h"

#include <cstdlib>
#include <cstring>

#include "host/os/file.h"
#include "platform/file.h"
#include "platform/strings.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace {

// With the system file table full the request waits this long (or until new work
// arrives) before it is tried again.
constexpr int kTableFullWaitMs = 10;
constexpr int kCancelPollMs = 10;

}  // namespace

// Never destroyed: the platform layer stops the loader after the static destructors.
AsyncLoader& AsyncLoader::instance() {
  static auto* loader = new AsyncLoader;
  return *loader;
}

AsyncLoader::~AsyncLoader() { stop(); }

void AsyncLoader::start() {
  if (running_) return;
  for (auto& s : slots_) s = Request{};
  for (auto& h : handles_) h = Handle{};
  lastServed_ = kAsyncSlotCount - 1;
  stopping_ = false;
  slotLock_ = RLSemCreate(1, 1, 0);
  wake_ = RLSemCreate(0, 1, 0);
  thread_ = slotLock_ >= 0 && wake_ >= 0 ? RLThreadAlloc() : -1;
  if (thread_ < 0 || RLThreadStart(thread_, &AsyncLoader::threadMain, this, 0) != 0) {
    if (thread_ >= 0) RLThreadFree(thread_);
    release();
    return;
  }
  running_ = true;
}

void AsyncLoader::stop() {
  if (!running_) return;
  RLThreadStop(thread_);
  // Set before the post, so a thread woken from its wait sees the flag and leaves its loop.
  stopping_ = true;
  RLSemPost(wake_);
  while (RLThreadState(thread_) == 2 || RLThreadState(thread_) == 3) RLSleep(kCancelPollMs);
  RLThreadFree(thread_);
  running_ = false;
  // The thread has ended, so the slots need no lock here; a request with no buffer yet frees null,
  // which does nothing.
  for (auto& s : slots_) {
    if (s.ownership != kRequester) std::free(s.buffer);
    s = Request{};
  }
  std::lock_guard lock(handleMutex_);
  for (auto& h : handles_) {
    if (h.system >= 0) host::os::OSClose(h.system);
    h = Handle{};
  }
  release();
}

void AsyncLoader::release() {
  if (slotLock_ >= 0) RLSemDestroy(slotLock_);
  if (wake_ >= 0) RLSemDestroy(wake_);
  slotLock_ = wake_ = thread_ = -1;
}

// Retried until the wait succeeds; a semaphore that is gone (-1) cannot be waited for.
void AsyncLoader::lockSlots() {
  while (RLSemWait(slotLock_, -1) == -2) {
  }
}

void AsyncLoader::unlockSlots() { RLSemPost(slotLock_); }

int AsyncLoader::queueFile(const char* path, void* buffer, int capacity, AsyncCallback callback,
                           void* owner, int priority) {
  return queue(path, buffer, buffer ? kRequester : kNoBuffer, capacity, 0, 0, callback, owner,
               priority);
}

int AsyncLoader::queueRange(const char* path, void* buffer, int offset, int size,
                            AsyncCallback callback, void* owner, int priority) {
  int ownership = buffer ? kRequester : kNoBuffer;
  // If this allocation fails the request is queued without a buffer, and serve tries again before
  // it reports kAsyncNoMemory.
  if (!buffer && size > 0 && running_) {
    buffer = std::malloc(size_t(size));
    if (buffer) ownership = kLoader;
  }
  int slot = queue(path, buffer, ownership, size, offset, size, callback, owner, priority);
  if (slot < 0 && ownership == kLoader) std::free(buffer);
  return slot;
}

int AsyncLoader::queue(const char* path, void* buffer, int ownership, int capacity, int offset,
                       int size, AsyncCallback callback, void* owner, int priority) {
  if (!running_) return kAsyncNotRunning;
  Request request;
  if (!RLDiskPath(path, request.path)) return kAsyncNoPath;
  request.buffer = buffer;
  request.ownership = ownership;
  request.capacity = capacity;
  request.offset = offset;
  request.size = size;
  request.owner = owner;
  request.priority = priority;
  request.callback = callback;
  request.state = kQueued;
  int answer = kAsyncFull;
  lockSlots();
  for (int slot = 0; slot < kAsyncSlotCount; ++slot) {
    if (slots_[slot].state != kFree) continue;
    slots_[slot] = request;
    answer = slot;
    break;
  }
  unlockSlots();
  // The semaphore keeps the post, so a request queued after the thread's search but before its
  // wait still wakes it.
  RLSemPost(wake_);
  return answer;
}

// Queued matches are dropped on every round: a running match that finds the file
// table full goes back to the queue and must not survive the cancel.
template <typename Match>
int AsyncLoader::cancel(Match matches) {
  if (!running_) return -1;
  for (;;) {
    int runningMatches = 0;
    lockSlots();
    for (int slot = 0; slot < kAsyncSlotCount; ++slot) {
      Request& r = slots_[slot];
      if (r.state == kFree || !matches(slot, r)) continue;
      if (r.state == kRunning) {
        // The thread may be using this buffer, so the slot is left alone and looked at again next
        // round.
        ++runningMatches;
        continue;
      }
      if (r.ownership != kRequester) std::free(r.buffer);
      r = Request{};
    }
    // The lock must be free during the sleep, since serve needs it to clear the slot.
    unlockSlots();
    if (runningMatches == 0) return 0;
    poll();
    RLSleep(kCancelPollMs);
  }
}

int AsyncLoader::cancelPath(const char* path) {
  char p[256];
  // queue refuses such a path too, so no request can match.
  if (!RLDiskPath(path, p)) return running_ ? 0 : -1;
  int answer = cancel([&](int, const Request& r) { return RLStrCmp(r.path, p, true) == 0; });
  if (answer == 0) closeCached(p);
  return answer;
}

int AsyncLoader::cancelOwner(void* owner) {
  return cancel([&](int, const Request& r) { return r.owner == owner; });
}

// Slot numbers are reused: once the request has finished, the same number may name a later one,
// which this would drop.
int AsyncLoader::cancelSlot(int slot) {
  return cancel([&](int s, const Request&) { return s == slot; });
}

void AsyncLoader::threadMain(void* self) { static_cast<AsyncLoader*>(self)->serveUntilStopped(); }

void AsyncLoader::serveUntilStopped() {
  while (!stopping_) {
    lockSlots();
    int slot = choose();
    Request request;
    if (slot >= 0) {
      // Marked and copied under one lock, so that no cancel frees the buffer between the choice
      // and the read.
      slots_[slot].state = kRunning;
      request = slots_[slot];
      lastServed_ = slot;
    }
    unlockSlots();
    if (slot < 0) {
      RLSemWait(wake_, -1);
      continue;
    }
    serve(slot, request);
  }
}

// Highest priority first; among equals, the first queued slot after the one served
// last, wrapping round to the lowest-numbered.
int AsyncLoader::choose() {
  int best = -1;
  for (int k = 1; k <= kAsyncSlotCount; ++k) {
    // With slot 5 served last the search runs 6 to 63, then 0 to 5; slots 3 and 9 at equal
    // priority give 9, as only a higher priority replaces the best.
    int slot = (lastServed_ + k) % kAsyncSlotCount;
    const Request& r = slots_[slot];
    if (r.state == kQueued && (best < 0 || r.priority > slots_[best].priority)) best = slot;
  }
  return best;
}

void AsyncLoader::serve(int slot, Request r) {
  int system = openCached(r.path);
  if (system == -2) {
    lockSlots();
    slots_[slot].state = kQueued;
    unlockSlots();
    RLSemWait(wake_, kTableFullWaitMs);
    return;
  }
  int status = kAsyncCannotOpen;
  if (system >= 0) {
    int fileSize = host::os::OSSize(system);
    // Only a read to the end has its offset checked against the file size here; a sized range past
    // the end shows up as a short read. From offset 200 of a 1000-byte file, size 0 becomes 800.
    if (r.offset < 0 || r.size < 0 || (r.size == 0 && r.offset > fileSize)) {
      status = kAsyncShort;
      r.size = 0;
    } else {
      if (r.size == 0) r.size = fileSize - r.offset;
      if (r.ownership == kRequester && r.size > r.capacity) {
        status = kAsyncTooLarge;
      } else if (!r.buffer && !(r.buffer = std::malloc(size_t(r.size > 0 ? r.size : 1)))) {
        status = kAsyncNoMemory;
      } else {
        if (r.ownership == kNoBuffer) r.ownership = kLoader;
        host::os::OSSeek(system, r.offset);
        int got = r.size > 0 ? host::os::OSRead(system, r.buffer, r.size) : 0;
        status = got == r.size ? kAsyncDone : kAsyncShort;
        // Of 100 bytes asked and 60 read, the last 40 are zeroed; a failed read zeroes them all. A
        // requester's buffer is not zeroed.
        if (got < r.size && r.ownership == kLoader) {
          int kept = got > 0 ? got : 0;
          std::memset(static_cast<char*>(r.buffer) + kept, 0, size_t(r.size - kept));
        }
      }
    }
  }
  // Runs with no slot lock held and before the slot is cleared, because cancel takes a cleared
  // slot as proof that the callback has returned.
  if (r.callback) {
    r.callback(r.owner, status, r.buffer, r.size);
  } else if (r.ownership == kLoader) {
    std::free(r.buffer);
  }
  lockSlots();
  slots_[slot] = Request{};
  unlockSlots();
}

int AsyncLoader::openCached(const char* path) {
  std::lock_guard lock(handleMutex_);
  Handle* take = nullptr;
  for (Handle& h : handles_) {
    if (h.system >= 0 && RLStrCmp(h.path, path, true) == 0) {
      h.stamp = ++stamp_;
      return h.system;
    }
    // An empty entry is preferred, else the one with the lowest stamp, the least recently used.
    // The whole cache is searched for the path before an entry is given up.
    if (!take || (take->system >= 0 && (h.system < 0 || h.stamp < take->stamp))) take = &h;
  }
  if (take->system >= 0) host::os::OSClose(take->system);
  take->system = host::os::OSOpenRead(path);
  if (take->system < 0) {
    // The entry's earlier file is already closed, so the entry is emptied and its old path cannot
    // match again.
    int failure = take->system;
    *take = Handle{};
    return failure;
  }
  RLStrCopyN(take->path, path, int(sizeof take->path));
  take->stamp = ++stamp_;
  return take->system;
}

void AsyncLoader::closeCached(const char* path) {
  std::lock_guard lock(handleMutex_);
  for (Handle& h : handles_) {
    if (h.system < 0 || RLStrCmp(h.path, path, true) != 0) continue;
    host::os::OSClose(h.system);
    h = Handle{};
  }
}
