/*
 * Carries debug messages between processes through one shared memory section and two named
 * semaphores. A sender waits for the buffer semaphore, writes a single record and posts the data
 * semaphore; the viewer waits for that, copies the record, clears it and posts the buffer
 * semaphore again. A process id of 0 at the start of the section marks it as empty. An observer
 * inside the sending process is told of each message first, whether or not a viewer exists.
 */
#include "host/os/debug_output.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "host/os/ipc_names.h"

namespace host::os {
namespace {

const char* const kSection = "DBWIN_BUFFER";
const char* const kBufferReady = "DBWIN_BUFFER_READY";
const char* const kDataReady = "DBWIN_DATA_READY";

// Made on first use and never destroyed: messages may come during static destruction.
std::mutex& observerMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

DebugOutputObserver& observer() {
  static DebugOutputObserver* o = new DebugOutputObserver;
  return *o;
}

void notifyObserver(const char* channel, const char* text) {
  DebugOutputObserver o;
  {
    // The observer is copied under the lock and called after it is released, so it may send a
    // message or replace itself without deadlocking.
    std::lock_guard lock(observerMutex());
    o = observer();
  }
  if (o) o(channel, text);
}

void* mapSection(bool create) {
  int fd = shm_open(ipcName(kSection).c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, dbwin::kSectionSize) != 0) {
    close(fd);
    return nullptr;
  }
  void* view = mmap(nullptr, dbwin::kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  return view == MAP_FAILED ? nullptr : view;
}

// The target needs max + 1 bytes, as the terminator follows up to max characters.
void copyBounded(char* target, const char* source, size_t max) {
  size_t n = strnlen(source, max);
  memcpy(target, source, n);
  target[n] = 0;
}

uint32_t loadU32(const void* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

int debugOutputSend(const char* channel, const char* text) {
  notifyObserver(channel, text);
  // Opened without O_CREAT, so this fails with -1 when no viewer has made the semaphores.
  sem_t* bufferReady = sem_open(ipcName(kBufferReady).c_str(), 0);
  if (bufferReady == SEM_FAILED) return -1;
  sem_t* dataReady = sem_open(ipcName(kDataReady).c_str(), 0);
  if (dataReady == SEM_FAILED) {
    sem_close(bufferReady);
    return -1;
  }
  int result = -1;
  void* view = mapSection(true);
  if (view && waitNamed(bufferReady, dbwin::kSendWaitMs)) {
    auto* bytes = static_cast<unsigned char*>(view);
    // A record the viewer has not taken yet is never overwritten.
    if (loadU32(bytes) == 0) {
      uint32_t pid = static_cast<uint32_t>(getpid());
      copyBounded(reinterpret_cast<char*>(bytes + dbwin::kNameOffset), channel, dbwin::kNameMax);
      copyBounded(reinterpret_cast<char*>(bytes + dbwin::kTextOffset), text, dbwin::kTextMax);
      // The id marks the record as full and must be in place before the post wakes the viewer.
      memcpy(bytes, &pid, 4);
      sem_post(dataReady);
      result = 0;
    } else {
      // Gives back the turn taken by the wait; otherwise the buffer semaphore would stay at 0 for
      // later senders.
      sem_post(bufferReady);
    }
  }
  if (view) munmap(view, dbwin::kSectionSize);
  sem_close(dataReady);
  sem_close(bufferReady);
  return result;
}

DebugOutputObserver setDebugOutputObserver(DebugOutputObserver next) {
  std::lock_guard lock(observerMutex());
  DebugOutputObserver previous = std::move(observer());
  observer() = std::move(next);
  return previous;
}

DebugViewer::DebugViewer() {
  view_ = mapSection(true);
  // A newly made semaphore starts at 0, which holds senders back until the section is cleared and
  // posted below.
  sem_t* bufferReady = sem_open(ipcName(kBufferReady).c_str(), O_CREAT, 0600, 0);
  sem_t* dataReady = sem_open(ipcName(kDataReady).c_str(), O_CREAT, 0600, 0);
  bufferReady_ = bufferReady == SEM_FAILED ? nullptr : bufferReady;
  dataReady_ = dataReady == SEM_FAILED ? nullptr : dataReady;
  ok_ = view_ && bufferReady_ && dataReady_;
  if (ok_) {
    memset(view_, 0, dbwin::kSectionSize);
    sem_post(static_cast<sem_t*>(bufferReady_));
  }
}

DebugViewer::~DebugViewer() {
  if (view_) munmap(view_, dbwin::kSectionSize);
  if (bufferReady_) sem_close(static_cast<sem_t*>(bufferReady_));
  if (dataReady_) sem_close(static_cast<sem_t*>(dataReady_));
  // The viewer owns the names: once it is gone, senders find no viewer.
  sem_unlink(ipcName(kBufferReady).c_str());
  sem_unlink(ipcName(kDataReady).c_str());
  shm_unlink(ipcName(kSection).c_str());
}

bool DebugViewer::receive(Record& out, int64_t ms) {
  if (!ok_ || !waitNamed(static_cast<sem_t*>(dataReady_), ms)) return false;
  auto* bytes = static_cast<unsigned char*>(view_);
  out.processId = loadU32(bytes);
  out.channel.assign(reinterpret_cast<char*>(bytes + dbwin::kNameOffset),
                     strnlen(reinterpret_cast<char*>(bytes + dbwin::kNameOffset), dbwin::kNameMax));
  out.text.assign(reinterpret_cast<char*>(bytes + dbwin::kTextOffset),
                  strnlen(reinterpret_cast<char*>(bytes + dbwin::kTextOffset), dbwin::kTextMax));
  // Cleared before the post, because the next sender writes only if it finds 0 here.
  memset(bytes, 0, 4);
  sem_post(static_cast<sem_t*>(bufferReady_));
  return true;
}

}  // namespace host::os
