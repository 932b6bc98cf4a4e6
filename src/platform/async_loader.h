#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

// The file loader thread: reads whole files or byte ranges from disk (never from the
// overlay archives) while the main thread goes on. Requests wait in 64 slots; the
// thread serves the queued request of highest priority, taking turns in slot order
// among equal priorities, and keeps up to 8 files open between requests.
//
// Requests are queued and cancelled on the main thread; the thread runs the callbacks,
// so a callback only hands its result over (to a list the main thread drains, under a
// lock) and must not queue, cancel or touch the main thread's structures.
//
// Buffers: a buffer given by the requester stays the requester's; a buffer the loader
// allocates (malloc) passes to the callback, which frees it (free) even on failure.

// Called on the loader thread with the status and the bytes.
using AsyncCallback = void (*)(void* owner, int status, void* buffer, int size);

constexpr int kAsyncSlotCount = 64;
constexpr int kAsyncHandleCount = 8;

// Callback statuses.
constexpr int kAsyncDone = 0;         // every byte read
constexpr int kAsyncShort = -1;       // fewer bytes than asked, or an offset past the end
constexpr int kAsyncCannotOpen = -3;  // the file cannot be opened
constexpr int kAsyncNoMemory = -4;    // no memory for the buffer
constexpr int kAsyncTooLarge = -5;    // the file does not fit the requester's buffer

// Queue answers besides a slot number.
constexpr int kAsyncNotRunning = -1;
constexpr int kAsyncFull = -5;
constexpr int kAsyncNoPath = -6;

class AsyncLoader {
public:
  // The engine's one loader (started by the platform's start-up).
  static AsyncLoader& instance();

  AsyncLoader() = default;
  ~AsyncLoader();
  AsyncLoader(const AsyncLoader&) = delete;
  AsyncLoader& operator=(const AsyncLoader&) = delete;

  // Clears the slots and the handle cache and starts the thread; when a semaphore or
  // the thread cannot be made the loader stays not running and every request answers -1.
  void start();
  // Ends the thread after its running callback; requests still queued get no callback
  // and their loader-allocated buffers are freed.
  void stop();
  bool running() const { return running_; }

  // A whole file; a requester's buffer holds `capacity` bytes and a larger file answers
  // kAsyncTooLarge. Answers the slot (0..63), -1 not running, -6 no path, -5 all taken.
  int queueFile(const char* path, void* buffer, int capacity, AsyncCallback callback,
                void* owner, int priority);
  // `size` bytes at `offset`; size 0 reads to the end of the file (into a requester's
  // buffer only what it holds: size 0 means it holds nothing). Without a buffer and with
  // size > 0 the buffer is allocated at once. Answers as queueFile.
  int queueRange(const char* path, void* buffer, int offset, int size, AsyncCallback callback,
                 void* owner, int priority);

  // Drop the matching queued requests and return once no matching request runs (its
  // callback has returned); cancelPath then closes the cached handles of the path so
  // that the file can be written, moved or deleted. 0, or -1 when not running.
  int cancelPath(const char* path);
  int cancelOwner(void* owner);
  int cancelSlot(int slot);

  // The main loop's once-per-frame call; nothing waits on the main thread here.
  void poll() {}

private:
  enum State { kFree = 0, kQueued = 1, kRunning = 2 };
  enum Ownership { kNoBuffer = 0, kRequester = 1, kLoader = 2 };

  struct Request {
    int state = kFree;
    int ownership = kNoBuffer;
    void* buffer = nullptr;
    int capacity = 0;  // bytes a requester's buffer holds
    char path[256] = {};
    int offset = 0;
    int size = 0;  // 0: to the end of the file
    void* owner = nullptr;
    int priority = 0;
    AsyncCallback callback = nullptr;
  };

  struct Handle {
    char path[256] = {};
    int system = -1;
    uint32_t stamp = 0;
  };

  template <typename Match>
  int cancel(Match matches);
  int queue(const char* path, void* buffer, int ownership, int capacity, int offset, int size,
            AsyncCallback callback, void* owner, int priority);
  static void threadMain(void* self);
  void serveUntilStopped();
  int choose();
  void serve(int slot, Request request);
  int openCached(const char* path);
  void closeCached(const char* path);
  void lockSlots();
  void unlockSlots();
  void release();

  Request slots_[kAsyncSlotCount];
  int lastServed_ = kAsyncSlotCount - 1;
  // The handle cache belongs to the thread, except that cancelPath closes entries of a
  // path no request is reading; the mutex keeps the two apart.
  std::mutex handleMutex_;
  Handle handles_[kAsyncHandleCount];
  uint32_t stamp_ = 0;
  int slotLock_ = -1;
  int wake_ = -1;
  int thread_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
};
