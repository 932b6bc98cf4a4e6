/*
 * Serves file access from two places: a cache of open handles for the calls that work by handle,
 * and overlay archives that whole-file loads ask before the disk. Paths of the open, load and save
 * calls first go through RLDiskPath, because the cache compares them as text. Saves, copies, moves
 * and deletes then call forgetPath, so that no kept handle serves old contents. Slots are
 * searched, filled and emptied under gCacheLock. RLInitFileTables has to run before
 * RLInitArchives, and RLCloseFiles before RLFreeFileLock.
 */
#include "platform/file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/path_resolver.h"
#include "platform/archives.h"
#include "platform/flzd.h"
#include "platform/messages.h"
#include "platform/strings.h"
#include "platform/sync.h"

namespace {

// A slot is empty (system -1), in use, or free: still open after RLClose and waiting for the same
// path or for eviction.
struct CachedFile {
  int system = -1;  // -1: the slot holds no file
  char path[256] = {};
  // The value of gOpenCounter when the slot was last handed out; the lowest among free slots is
  // evicted first.
  uint32_t stamp = 0;
  bool inUse = false;
  bool write = false;
};

// A snapshot of a folder: RLOpenDir reads every name at once, so the system search is closed
// before the caller sees the first entry.
struct Listing {
  bool used = false;
  struct Entry {
    std::string name;
    int directory;
  };
  std::vector<Entry> entries;
  size_t cursor = 0;
};

// Slot 0 is never handed out, because handle 0 means failure.
CachedFile gCache[kFileHandleCount + 1];  // handles 1..31
uint32_t gOpenCounter = 0;
// Null before RLInitFileTables and after RLFreeFileLock; a CacheGuard made then does nothing.
RLLock* gCacheLock = nullptr;

// Never freed: the listings stay usable until the platform layer goes down, after
// every static destructor has run.
Listing* listings() {
  static Listing* table = new Listing[kListingCount];
  return table;
}

// Holds the cache lock for a scope and remembers whether it was obtained, so that the destructor
// unlocks nothing it does not hold.
class CacheGuard {
public:
  CacheGuard() : held_(gCacheLock && gCacheLock->lock() != 0) {}
  ~CacheGuard() {
    if (held_) gCacheLock->unlock();
  }

private:
  bool held_;
};

void reportToSink(const char* text) { RLMessage(kLevelWarning, text); }

// An empty slot passes through unharmed, so loops over the whole table need no check.
void closeSlot(CachedFile& f) {
  if (f.system >= 0) host::os::OSClose(f.system);
  f = CachedFile{};
}

int openSystem(const char* path, bool write) {
  return write ? host::os::OSOpenWrite(path) : host::os::OSOpenRead(path);
}

// The cached handle of the path that no one uses (0: none); `slot` becomes the slot a
// new file would take: an empty one, else the free handle opened least recently (0
// when every handle is in use).
int findFree(const char* path, int* slot) {
  int empty = 0;
  int oldest = 0;
  for (int h = 1; h <= kFileHandleCount; ++h) {
    const CachedFile& f = gCache[h];
    if (f.system < 0) {
      if (!empty) empty = h;
      continue;
    }
    if (f.inUse) continue;
    // A match returns without writing *slot, so the caller must set it beforehand.
    if (std::strcmp(f.path, path) == 0) return h;
    if (!oldest || f.stamp < gCache[oldest].stamp) oldest = h;
  }
  *slot = empty ? empty : oldest;
  return 0;
}

// A free handle of the path open for reading or writing, the cached one when there is
// one; 0 when the file cannot be opened. The caller holds the cache lock.
int freeHandle(const char* path, bool write) {
  int slot = 0;
  int h = findFree(path, &slot);
  // A handle kept for reading cannot serve a write. It is closed, and the path is reopened in the
  // same slot with the access asked for.
  if (h && gCache[h].write != write) {
    closeSlot(gCache[h]);
    slot = h;
    h = 0;
  }
  if (!h) {
    // Every handle is in use, and those are never evicted.
    if (!slot) return 0;
    // The old file goes before the new one is opened, so a failed open leaves the slot empty
    // rather than half filled.
    closeSlot(gCache[slot]);
    int system = openSystem(path, write);
    if (system < 0) return 0;
    h = slot;
    CachedFile& f = gCache[h];
    f.system = system;
    RLStrCpy(f.path, path);
    f.write = write;
  }
  // Reused handles are stamped too, positioned reads included, so a path read often stays away
  // from eviction.
  gCache[h].stamp = ++gOpenCounter;
  return h;
}

int openCached(const char* path, bool write) {
  CacheGuard guard;
  int h = freeHandle(path, write);
  if (!h) return 0;
  // A reused handle still stands where its last user stopped reading.
  host::os::OSSeek(gCache[h].system, 0);
  gCache[h].inUse = true;
  return h;
}

void closeFree(const char* path) {
  CacheGuard guard;
  for (int h = 1; h <= kFileHandleCount; ++h) {
    CachedFile& f = gCache[h];
    // Handles in use stay open; their holders still have to close them.
    if (f.system >= 0 && !f.inUse && std::strcmp(f.path, path) == 0) closeSlot(f);
  }
}

// Before a path's contents change, nothing may keep reading the old file. Every free
// handle of the path goes: one left behind would serve the new contents with the old
// recorded size.
void forgetPath(const char* path) {
  AsyncLoader::instance().cancelPath(path);
  closeFree(path);
}

// The system's number for a handle, or -1. A handle closed by its user fails here even though its
// file may still be open in the cache, which is what makes a stale handle refuse reads.
int systemOf(int handle) {
  if (handle < 1 || handle > kFileHandleCount || !gCache[handle].inUse) return -1;
  return gCache[handle].system;
}

// Closes the handles in use as well; their numbers answer as bad handles afterwards.
void closeAllCached() {
  CacheGuard guard;
  for (auto& f : gCache) closeSlot(f);
}

void clearListings() {
  for (int i = 0; i < kListingCount; ++i) listings()[i] = Listing{};
}

// A packed byte of a valid stream yields at most about 4,884 bytes (a 13-bit code that
// ends the longest chain); a header claiming more than this bound is damaged, and its
// size is not allocated.
constexpr int64_t kMaxExpansion = 5000;

// The last step of a whole-file read: FLZD data is unpacked into a new buffer. A block
// whose header is damaged counts as a failed unpack.
int unpackLoaded(void** buffer, int size, bool given) {
  // Takes over a loaded buffer and answers the final size. When it unpacks, the packed buffer is
  // always freed and *buffer becomes the new block, or null on failure, so the caller never holds
  // both.
  int unpacked = LZW_expand_size(*buffer, size);
  // No FLZD header: the bytes are handed on as they were loaded.
  if (unpacked == -1) return size;
  if (given) return kLoadPackedIntoGiven;
  // Computed in 64 bits, because size * 5000 passes the range of int from 429,497 bytes on.
  bool plausible = unpacked >= 0 && unpacked <= int64_t(size) * kMaxExpansion;
  // At least one byte is requested, since malloc(0) may answer null and an empty result would then
  // look like lack of memory.
  void* target = plausible ? std::malloc(size_t(unpacked > 0 ? unpacked : 1)) : nullptr;
  int answer = kLoadUnpackFailed;
  if (plausible && !target) {
    answer = kLoadNoMemory;
  } else if (target && LZW_unpack(*buffer, size, target, unpacked, kFlzdClassWidth) == unpacked) {
    answer = unpacked;
  }
  std::free(*buffer);
  *buffer = answer >= 0 ? target : nullptr;
  if (answer < 0) std::free(target);
  return answer;
}

int loadFromDisk(const char* path, void** buffer, int capacity) {
  int system = host::os::OSOpenRead(path);
  if (system < 0) return kLoadCannotOpen;
  int size = host::os::OSSize(system);
  bool given = *buffer != nullptr;
  // The file may have grown since the caller sized its buffer.
  if (given && size > capacity) {
    host::os::OSClose(system);
    return kLoadTooLarge;
  }
  // One byte for an empty file, so that null can only mean that memory ran out.
  void* data = given ? *buffer : std::malloc(size_t(size > 0 ? size : 1));
  if (!data) {
    host::os::OSClose(system);
    return kLoadNoMemory;
  }
  int got = host::os::OSRead(system, data, size);
  host::os::OSClose(system);
  if (got < 0) {
    if (!given) std::free(data);
    // Moves read errors clear of the kLoad codes: -1 becomes -11.
    return got - 10;
  }
  *buffer = data;
  return got;
}

}  // namespace

bool RLDiskPath(const char* path, char (&out)[kMaxPathLength + 1]) {
  if (!path || !*path || RLStrLen(path) > kMaxPathLength) return false;
  int i = 0;
  // The length was checked above, so at most 255 characters and the terminator are written, which
  // fills the 256 bytes exactly.
  for (; path[i]; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  out[i] = 0;
  return true;
}

bool RLIsWorkingFolderPath(const char* path) {
  if (!path || !*path || path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':')) return false;
  int length = 0;
  int componentStart = 0;
  for (;; ++length) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and count as control characters.
    const unsigned char c = static_cast<unsigned char>(path[length]);
    // The terminator closes a component just as a separator does, so a ".." at the very end, as in
    // "a/..", is caught too.
    if (c == 0 || c == '/' || c == '\\') {
      // Only a component of exactly two dots is refused; "..x" has three characters and passes.
      if (length - componentStart == 2 && path[componentStart] == '.' && path[componentStart + 1] == '.') return false;
      if (c == 0) break;
      componentStart = length + 1;
    } else if (c < 0x20 || c == 0x7F) {
      return false;
    }
  }
  return length <= kMaxPathLength;
}

void RLInitFileTables() {
  host::os::OSFileInit();
  host::os::setFileReportSink(&reportToSink);
  // Lets the function run again without leaking the earlier lock; the first time this deletes
  // null.
  delete gCacheLock;
  gCacheLock = new RLLock();
}

void RLInitArchives() {
  closeAllCached();
  clearListings();
  std::vector<std::string> found;
  const char* pattern = "/*.zip";
  RLFindFiles(".", &found, nullptr, &pattern, 1);
  overlayArchives().reset(std::move(found));
}

void RLCloseFiles() {
  closeAllCached();
  clearListings();
  overlayArchives().close();
}

void RLFreeFileLock() {
  delete gCacheLock;
  gCacheLock = nullptr;
}

int RLOpenRead(const char* path) {
  char disk[256];
  return RLDiskPath(path, disk) ? openCached(disk, false) : 0;
}

int RLOpenWrite(const char* path) {
  char disk[256];
  if (!RLDiskPath(path, disk)) return 0;
  forgetPath(disk);
  // Empties or creates the file first, because opening for writing keeps existing contents.
  if (host::os::OSSaveFile(disk, nullptr, 0) < 0) return 0;
  return openCached(disk, true);
}

int RLOpenUpdate(const char* path) {
  char disk[256];
  if (!RLDiskPath(path, disk)) return 0;
  forgetPath(disk);
  // Opening for writing creates a missing file empty and keeps an existing one.
  return openCached(disk, true);
}

int RLClose(int handle) {
  CacheGuard guard;
  if (systemOf(handle) < 0) return -1;
  CachedFile& f = gCache[handle];
  // A written file is closed for good, so a free slot never holds a write handle; a read handle
  // only becomes free.
  if (f.write) {
    closeSlot(f);
  } else {
    f.inUse = false;
  }
  return 0;
}

// Unlike RLClose this closes read files as well, which gives back both the slot and the system's
// file number.
int RLCloseNow(int handle) {
  CacheGuard guard;
  if (systemOf(handle) < 0) return -1;
  closeSlot(gCache[handle]);
  return 0;
}

int RLFileSize(int handle) {
  int system = systemOf(handle);
  return system < 0 ? -1 : host::os::OSSize(system);
}

int RLSeek(int handle, int mode, int offset) {
  int system = systemOf(handle);
  if (system < 0) return -1;
  int base;
  switch (mode) {
    case 0: base = 0; break;
    case 1: base = host::os::OSSize(system); break;
    case 2: base = host::os::OSTell(system); break;
    default: return -1;
  }
  // With a size of 10, mode 1 and offset -1 lead to position 9, the last byte.
  return base < 0 ? -1 : host::os::OSSeek(system, base + offset);
}

int RLRead(int handle, void* buffer, int count) {
  int system = systemOf(handle);
  // A bad handle answers -2 here, where the other handle calls answer -1.
  return system < 0 ? -2 : host::os::OSRead(system, buffer, count);
}

int RLReadAt(const char* path, int64_t offset, void* buffer, int count) {
  char disk[256];
  if (!RLDiskPath(path, disk)) return -1;
  // The lock is held through the read: the handle is not marked in use, so without the lock
  // another call could evict or close it in between.
  CacheGuard guard;
  int h = freeHandle(disk, false);
  return h ? host::os::OSReadAt(gCache[h].system, offset, buffer, count) : -1;
}

int RLCachedFileSize(const char* path) {
  char disk[256];
  if (!RLDiskPath(path, disk)) return -1;
  CacheGuard guard;
  int h = freeHandle(disk, false);
  return h ? host::os::OSSize(gCache[h].system) : -1;
}

void RLCloseCached(const char* path) {
  char disk[256];
  if (RLDiskPath(path, disk)) closeFree(disk);
}

int RLWrite(int handle, const void* data, int count) {
  int system = systemOf(handle);
  return system < 0 ? -1 : host::os::OSWrite(system, data, count);
}

int RLLoadFile(const char* path, void** buffer, int capacity) {
  if (!path || !*path) return 0;
  char disk[256];
  if (!buffer || !RLDiskPath(path, disk)) return kLoadCannotOpen;
  // Noted before loading, because a load into a null *buffer fills it in and the two cases could
  // no longer be told apart.
  bool given = *buffer != nullptr;
  int size = overlayArchives().load(OverlayArchives::archiveForm(disk), buffer, capacity);
  // Only a path absent from the archives goes on to the disk. An entry that is found but fails to
  // load keeps its error and is not replaced by the loose file.
  if (size == kNotInArchives) size = loadFromDisk(disk, buffer, capacity);
  return size < 0 ? size : unpackLoaded(buffer, size, given);
}

int RLSaveFile(const char* path, const void* data, int size) {
  char disk[256];
  if (!RLDiskPath(path, disk)) return -1;
  forgetPath(disk);
  return host::os::OSSaveFile(disk, data, size);
}

int RLCopyFile(const char* source, const char* target) {
  char from[256], to[256];
  if (!RLDiskPath(source, from) || !RLDiskPath(target, to)) return -1;
  // The source does not change, so its cached handles may stay; a move has to forget both paths.
  forgetPath(to);
  return host::os::OSCopyFile(from, to);
}

int RLMoveFile(const char* source, const char* target) {
  char from[256], to[256];
  if (!RLDiskPath(source, from) || !RLDiskPath(target, to)) return -1;
  forgetPath(from);
  forgetPath(to);
  return host::os::OSMoveFile(from, to);
}

int RLDeleteFile(const char* path) {
  char disk[256];
  if (!RLDiskPath(path, disk)) return -1;
  forgetPath(disk);
  return host::os::OSDeleteFile(disk);
}

int RLFileExists(const char* path) {
  char disk[256];
  if (!RLDiskPath(path, disk)) return 0;
  if (overlayArchives().contains(OverlayArchives::archiveForm(disk))) return 1;
  return host::os::OSFileExists(disk);
}

uint32_t RLGetFileTime(const char* path) {
  char disk[256];
  return RLDiskPath(path, disk) ? host::os::OSFileTime(disk) : 0;
}

int RLSetFileTime(const char* path, uint32_t time) {
  char disk[256];
  return RLDiskPath(path, disk) ? host::os::OSSetFileTime(disk, time) : -1;
}

int RLOpenDir(const char* pattern, char* name, int* directory) {
  char disk[256];
  if (!RLDiskPath(pattern, disk)) return -2;
  int listing = 0;
  while (listing < kListingCount && listings()[listing].used) ++listing;
  if (listing == kListingCount) return -1;
  char found[host::os::kMaxNameLength + 1];
  int flag = 0;
  int search = host::os::OSFindFirst(disk, found, &flag);
  // The slot is not marked used until a match exists, so a failed search leaves it free.
  if (search < 0) return -2;
  Listing& l = listings()[listing];
  l = Listing{};
  l.used = true;
  do {
    l.entries.push_back({found, flag});
  } while (host::os::OSFindNext(search, found, &flag) == 0);
  host::os::OSFindClose(search);
  std::sort(l.entries.begin(), l.entries.end(), [](const auto& a, const auto& b) {
    return RLStrCmp(a.name.c_str(), b.name.c_str(), true) < 0;
  });
  // Hands out the first entry and moves the cursor, so the caller's next call gets the second.
  RLNextDirEntry(listing, name, directory);
  return listing;
}

int RLNextDirEntry(int listing, char* name, int* directory) {
  if (listing < 0 || listing >= kListingCount || !listings()[listing].used) return -1;
  Listing& l = listings()[listing];
  if (l.cursor >= l.entries.size()) return -1;
  const auto& e = l.entries[l.cursor++];
  if (name) RLStrCopyN(name, e.name.c_str(), kMaxPathLength + 1);
  if (directory) *directory = e.directory;
  return 0;
}

int RLCloseDir(int listing) {
  if (listing < 0 || listing >= kListingCount || !listings()[listing].used) return -1;
  listings()[listing] = Listing{};
  return 0;
}

int RLFindFiles(const char* folder, std::vector<std::string>* paths, int* count,
                const char* const* patterns, int patternCount) {
  std::string base = folder ? folder : "";
  // The patterns bring their own "/", so "t/" and "t" must give the same paths.
  if (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  int bytes = 0;
  char name[host::os::kMaxNameLength + 1];
  int directory = 0;
  auto isDotEntry = [&] { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; };
  // Patterns are searched one after another, so a file matching two of them is listed and counted
  // twice.
  for (int i = 0; i < patternCount; ++i) {
    int search = host::os::OSFindFirst((base + patterns[i]).c_str(), name, &directory);
    if (search < 0) continue;
    do {
      // In a do-while, continue jumps to the condition, so the next entry is still fetched.
      if (directory || isDotEntry()) continue;
      std::string path = base + "/" + name;
      // The text and its terminator: "t/a.java" adds 9.
      bytes += int(path.size()) + 1;
      if (count) ++*count;
      if (paths) paths->push_back(std::move(path));
    } while (host::os::OSFindNext(search, name, &directory) == 0);
    host::os::OSFindClose(search);
  }
  // The search is closed before going down, so that deep trees do not use up the
  // search slots; paths longer than the engine allows (a link loop) end the descent.
  std::vector<std::string> subfolders;
  int search = host::os::OSFindFirst((base + "/*.*").c_str(), name, &directory);
  if (search >= 0) {
    do {
      if (directory && !isDotEntry()) subfolders.push_back(base + "/" + name);
    } while (host::os::OSFindNext(search, name, &directory) == 0);
    host::os::OSFindClose(search);
  }
  for (const std::string& sub : subfolders) {
    if (int(sub.size()) <= kMaxPathLength) {
      // The same count pointer goes down the tree and is only ever increased, so the caller must
      // start it at 0.
      bytes += RLFindFiles(sub.c_str(), paths, count, patterns, patternCount);
    }
  }
  return bytes;
}

int RLReadAsync(const char* path, void* buffer, int capacity, AsyncCallback callback, void* owner,
                int priority) {
  return AsyncLoader::instance().queueFile(path, buffer, capacity, callback, owner, priority);
}

int RLReadAsyncRange(const char* path, void* buffer, int offset, int size, AsyncCallback callback,
                     void* owner, int priority) {
  return AsyncLoader::instance().queueRange(path, buffer, offset, size, callback, owner, priority);
}

int WriteRawFile(const char* path, const void* data, int size) {
  if (!path || size < 0) return -1;
  std::string target = host::os::resolvePath(path);
  FILE* f = std::fopen(target.c_str(), "wb");
  if (!f) return -1;
  host::os::notePathChanged(target);
  // With size 0 nothing is passed to fwrite, so data may then be null.
  bool written = size == 0 || std::fwrite(data, 1, size_t(size), f) == size_t(size);
  // fclose comes first in the condition so that the file is closed even after a failed write; it
  // also reports errors from flushing the buffered bytes.
  return std::fclose(f) == 0 && written ? 0 : -1;
}
