/*
 * Implements file access by path, by numbered slot and by folder search on top of POSIX calls.
 * Calls that need an existing file for reading try the path as written first and the case-resolved
 * one after that, while calls that write, move or delete resolve it up front and tell the resolver
 * what changed. Open descriptors and search results live in two fixed tables, each with its own
 * mutex; reads, writes and seeks take no lock. Failures that are worth a text go through one
 * replaceable sink, and the caller gets a negative number.
 */
#include "host/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "host/os/path_resolver.h"

namespace host::os {

namespace {

// Whole-file writes and copies go out in pieces of this size.
constexpr int kPiece = 32768;

// Atomic because the sink may be exchanged while another thread is reporting.
std::atomic<FileReportSink> gSink{nullptr};

struct SystemFile {
  int fd = -1;
  int size = 0;  // recorded when the file was opened
};

// A folder listing taken whole by OSFindFirst; next is the index of the entry to hand out, so
// later changes in the folder do not show up in a running search.
struct Search {
  bool used = false;
  std::vector<std::pair<std::string, int>> entries;
  size_t next = 0;
};

std::mutex gFilesMutex;
SystemFile gFiles[kSystemFileCount];
std::mutex gSearchMutex;

// Never freed: the tables stay usable until the platform layer goes down, after every
// static destructor has run.
Search* searches() {
  static Search* table = new Search[kSearchCount];
  return table;
}

void report(const std::string& text) {
  // Loaded once, so that the null test and the call see the same pointer even if the sink is
  // exchanged in between.
  if (FileReportSink sink = gSink.load()) sink(text.c_str());
}

std::string quoted(const char* operation, const char* path, int code) {
  return std::string(operation) + " (" + path + "): " + RLSystemErrorText(code);
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// ENOTDIR counts too: it arises when a folder part of the path names a plain file.
bool missing(int code) { return code == ENOENT || code == ENOTDIR; }

// Opens the path as written, else as resolved ignoring case.
int openExisting(const char* path, int flags) {
  std::string p = toSystemPath(path);
  int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd >= 0 || !missing(errno)) return fd;
  std::string resolved = resolvePath(p);
  // No other spelling was found, so a second open would only repeat the first.
  if (resolved == p) return -1;
  return ::open(resolved.c_str(), flags | O_CLOEXEC);
}

// A regular file opened for reading, with its size; directories and files too large
// for the engine's 32-bit sizes do not open.
int openReadable(const char* path, int* size) {
  int fd = openExisting(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || st.st_size > INT_MAX) {
    ::close(fd);
    // Set after close, which may itself change errno; callers such as OSCopyFile report this code.
    errno = EISDIR;
    return -1;
  }
  *size = int(st.st_size);
  return fd;
}

// Opens for writing (creating the file), creating the missing folders and trying again.
int openCreating(const std::string& path, int flags) {
  // Taken before the open, because creating the file alters the folder and notePathCreated needs
  // the earlier state.
  FolderStamp before = folderStampOf(path);
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // With O_CREAT, ENOENT points at a missing folder rather than a missing file, so making the
  // folders can help; other errors are final.
  if (fd < 0 && errno == ENOENT && RLMakePath(path.c_str()) == 0) {
    fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd >= 0) notePathCreated(path, before);
  return fd;
}

// Goes on after short writes and interrupted calls until all is written; 100000 bytes take at
// least four calls, three of 32768 and one of 1696. On false, errno holds the cause.
bool writeAll(int fd, const char* data, int size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size_t(std::min(size, kPiece)));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A write of nothing sets no errno, so one is supplied for the report and the loop ends
      // instead of spinning.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= int(n);
  }
  return true;
}

// An early answer only: the lock is gone on return and another thread may take the slot, so
// takeSlot decides. Asking first keeps OSOpenWrite from creating a file it cannot hand out.
bool hasFreeSlot() {
  std::lock_guard lock(gFilesMutex);
  return std::any_of(std::begin(gFiles), std::end(gFiles), [](auto& f) { return f.fd < 0; });
}

// Gives the lowest free slot. On -1 the descriptor still belongs to the caller, who must close it.
int takeSlot(int fd, int size) {
  std::lock_guard lock(gFilesMutex);
  for (int slot = 0; slot < kSystemFileCount; ++slot) {
    if (gFiles[slot].fd < 0) {
      gFiles[slot] = {fd, size};
      return slot;
    }
  }
  return -1;
}

// Takes no lock itself, since OSClose calls it while holding gFilesMutex, which is not recursive.
// Out-of-range and free slots both give -1.
int slotFd(int slot) { return slot >= 0 && slot < kSystemFileCount ? gFiles[slot].fd : -1; }

bool wildcardMatch(const char* mask, const char* name) {
  // Handled apart so that names without a dot match as well.
  if (std::strcmp(mask, "*.*") == 0) return true;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask && lowerAscii(*mask) == lowerAscii(*name))) {
      ++mask;
      ++name;
    } else if (star) {
      // Falls back to the last star and lets it swallow one more character. With "*.zip" and
      // "a.b.zip" the first dot matches, "z" fails against "b", and the star grows until the
      // second dot fits. Earlier stars need no second try.
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == 0;
}

// Names that differ only in case are ordered by their bytes, "A.txt" before "a.txt", so the order
// does not depend on how the folder was read. Unsigned keys put bytes above 127 after ASCII.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
  auto key = [](unsigned char c) { return unsigned(lowerAscii(char(c))); };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (key(a[i]) != key(b[i])) return key(a[i]) < key(b[i]);
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool isDirectory(const std::string& folder, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  // Some file systems give no type, and a link says nothing of its target; both go on to stat,
  // which follows links, so a link to a folder counts as a folder.
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st;
  return stat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Needs gSearchMutex held and next below the number of entries. Both outputs are optional; a
// longer name is cut to kMaxNameLength bytes and still terminated.
void handOut(Search& s, char* name, int* directory) {
  const auto& [entry, flag] = s.entries[s.next++];
  if (name) {
    size_t n = std::min(entry.size(), size_t(kMaxNameLength));
    std::memcpy(name, entry.data(), n);
    name[n] = 0;
  }
  if (directory) *directory = flag;
}

// Unlike openReadable this accepts folders, so OSFileTime answers for them as well.
bool statExisting(const char* path, struct stat& st) {
  std::string p = toSystemPath(path);
  if (stat(p.c_str(), &st) == 0) return true;
  return stat(resolvePath(p).c_str(), &st) == 0;
}

}  // namespace

FileReportSink setFileReportSink(FileReportSink sink) { return gSink.exchange(sink); }

void OSFileInit() {
  {
    std::lock_guard lock(gFilesMutex);
    for (auto& f : gFiles) {
      if (f.fd >= 0) ::close(f.fd);
      // The member defaults make this fd -1, the mark of a free slot, not 0, which is a valid
      // descriptor.
      f = {};
    }
  }
  std::lock_guard lock(gSearchMutex);
  for (int slot = 0; slot < kSearchCount; ++slot) searches()[slot] = {};
}

int OSFileExists(const char* path) {
  if (!path) return 0;
  int size;
  // Really opens the file, so a folder or a file without read permission counts as not there.
  int fd = openReadable(path, &size);
  if (fd < 0) return 0;
  ::close(fd);
  return 1;
}

int OSFileSize(const char* path) {
  if (!path) return -1;
  int size;
  int fd = openReadable(path, &size);
  if (fd < 0) return -1;
  ::close(fd);
  return size;
}

uint32_t OSPackFileTime(int64_t secondsSince1970) {
  time_t t = time_t(secondsSince1970);
  tm c;
  // tm_year counts from 1900, so 80 to 207 is 1980 to 2107, the range the seven year bits can
  // hold.
  if (!gmtime_r(&t, &c) || c.tm_year < 80 || c.tm_year > 207) return 0;
  uint32_t date = uint32_t((c.tm_year - 80) << 9 | (c.tm_mon + 1) << 5 | c.tm_mday);
  uint32_t clock = uint32_t(c.tm_hour << 11 | c.tm_min << 5 | c.tm_sec / 2);
  // For 2023-11-14 22:13:20 the date is 43<<9 | 11<<5 | 14 = 22382 and the clock 22<<11 | 13<<5 |
  // 10 = 45482, giving 22382<<15 | 22741. With the date on top, a later time never packs to a
  // smaller number.
  return date << 15 | clock >> 1;
}

int64_t OSUnpackFileTime(uint32_t time) {
  uint32_t date = time >> 15;
  // The dropped bit comes back as zero, so the seconds are a multiple of four, rounded down.
  uint32_t clock = (time & 0x7FFF) << 1;
  tm c{};
  c.tm_year = int(date >> 9) + 80;
  c.tm_mon = int(date >> 5 & 15) - 1;
  c.tm_mday = int(date & 31);
  c.tm_hour = int(clock >> 11);
  c.tm_min = int(clock >> 5 & 63);
  c.tm_sec = int(clock & 31) * 2;
  // timegm reads the fields as UTC and normalises them: a time of 0 has month -1 and day 0 and
  // becomes 30 November 1979.
  return int64_t(timegm(&c));
}

uint32_t OSFileTime(const char* path) {
  struct stat st;
  if (!path || !statExisting(path, st)) return 0;
  return OSPackFileTime(st.st_mtim.tv_sec);
}

int OSSetFileTime(const char* path, uint32_t time) {
  if (!path) return -1;
  // UTIME_OMIT leaves the access time alone; only the second entry, the modification time, is set.
  timespec times[2] = {{0, UTIME_OMIT}, {time_t(OSUnpackFileTime(time)), 0}};
  return utimensat(AT_FDCWD, resolvePath(path).c_str(), times, 0) == 0 ? 0 : -1;
}

int OSSaveFile(const char* path, const void* data, int size) {
  if (!path) return -1;
  // A null pointer is fine for size 0, which makes an empty file.
  if (size < 0 || (size > 0 && !data)) {
    report(quoted("Save", path, EINVAL));
    return -1;
  }
  int fd = openCreating(resolvePath(path), O_TRUNC);
  bool written = fd >= 0 && writeAll(fd, static_cast<const char*>(data), size);
  // Kept before close, which may overwrite errno.
  int code = errno;
  if (fd >= 0) ::close(fd);
  if (!written) {
    report(quoted("Save", path, code));
    return -1;
  }
  return size;
}

// Copies the contents only; a new target gets the mode openCreating gives it, not that of the
// source.
int OSCopyFile(const char* source, const char* target) {
  if (!source || !target) return -1;
  auto fail = [&](int code) {
    report(std::string("Copy (") + source + " to " + target + "): " + RLSystemErrorText(code));
    return -1;
  };
  int size;
  int in = openReadable(source, &size);
  if (in < 0) return fail(errno);
  struct stat from, to;
  std::string t = resolvePath(target);
  fstat(in, &from);
  // Device and inode identify the file itself, so another spelling or a link to the source is
  // caught too. This must come before openCreating, whose O_TRUNC empties the target.
  if (stat(t.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    ::close(in);
    return fail(EINVAL);  // copying a file onto itself would empty it
  }
  int out = openCreating(t, O_TRUNC);
  if (out < 0) {
    int code = errno;
    ::close(in);
    return fail(code);
  }
  char buffer[kPiece];
  ssize_t n;
  bool ok = true;
  while (ok && (n = ::read(in, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      // An interrupted read leaves ok true and is tried again; any other error ends the loop with
      // errno intact.
      ok = errno == EINTR;
      continue;
    }
    ok = writeAll(out, buffer, int(n));
  }
  int code = errno;
  ::close(in);
  ::close(out);
  return ok ? 0 : fail(code);
}

int OSMoveFile(const char* source, const char* target) {
  if (!source || !target) return -1;
  std::string s = resolvePath(source);
  std::string t = resolvePath(target);
  // Moving "data/one.txt" to "data/ONE.txt" resolves both to "Data/one.txt"; without this the
  // rename would do nothing. The folder part keeps its disk spelling, giving "Data/ONE.txt".
  if (t == s) {
    // A change of case only: the last component keeps the spelling asked for.
    std::string asked = toSystemPath(target);
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is taken.
    size_t a = asked.rfind('/') + 1;
    t = t.substr(0, t.rfind('/') + 1) + asked.substr(a);
  }
  int result = std::rename(s.c_str(), t.c_str());
  struct stat st;
  // ENOENT can mean a missing source or a missing target folder. The lstat tells them apart, so a
  // move of nothing leaves no new folders behind.
  if (result != 0 && errno == ENOENT && lstat(s.c_str(), &st) == 0 &&
      RLMakePath(t.c_str()) == 0) {
    result = std::rename(s.c_str(), t.c_str());
  }
  if (result != 0) {
    report(std::string("Move (") + source + " to " + target + "): " + RLSystemErrorText(errno));
    return -1;
  }
  notePathChanged(s);
  notePathChanged(t);
  return 0;
}

int OSDeleteFile(const char* path) {
  if (!path) return -1;
  std::string p = resolvePath(path);
  int result = ::unlink(p.c_str());
  // unlink refuses folders with EISDIR on Linux and EPERM by POSIX; rmdir then removes the folder
  // only if it is empty.
  if (result != 0 && (errno == EISDIR || errno == EPERM)) result = ::rmdir(p.c_str());
  if (result != 0) {
    if (!missing(errno)) report(quoted("Delete", path, errno));
    return -1;
  }
  notePathChanged(p);
  return 0;
}

int OSOpenRead(const char* path) {
  if (!path) return -1;
  // Asked before the path is looked at, so a full table gives -2 even for a missing file; -1 means
  // that the file did not open.
  if (!hasFreeSlot()) return -2;
  int size;
  int fd = openReadable(path, &size);
  if (fd < 0) return -1;
  int slot = takeSlot(fd, size);
  if (slot < 0) ::close(fd);
  return slot < 0 ? -2 : slot;
}

// Opens without O_TRUNC and at position 0, so writes replace the old contents byte by byte and
// leave the rest. A full table gives -1 here, not the -2 of OSOpenRead.
int OSOpenWrite(const char* path) {
  if (!path) return -1;
  // The error log is opened by the reporting path itself; its failures must stay quiet.
  bool quiet = equalsIgnoringCase(path, "error.log");
  if (!hasFreeSlot()) {
    if (!quiet) report(std::string("OpenWrite (") + path + "): too many files open");
    return -1;
  }
  int fd = openCreating(resolvePath(path), 0);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_size > INT_MAX)) {
    ::close(fd);
    fd = -1;
    errno = EFBIG;
  }
  if (fd < 0) {
    if (!quiet) report(quoted("OpenWrite", path, errno));
    return -1;
  }
  int slot = takeSlot(fd, int(st.st_size));
  if (slot < 0) {
    ::close(fd);
    if (!quiet) report(std::string("OpenWrite (") + path + "): too many files open");
  }
  return slot;
}

int OSClose(int slot) {
  std::lock_guard lock(gFilesMutex);
  if (slotFd(slot) < 0) return -1;
  ::close(gFiles[slot].fd);
  // Cleared under the same lock as the close, so no other thread can find the slot half released.
  gFiles[slot] = {};
  return 0;
}

// The size at opening; OSWrite does not update it.
int OSSize(int slot) { return slotFd(slot) < 0 ? -1 : gFiles[slot].size; }

int OSTell(int slot) {
  int fd = slotFd(slot);
  return fd < 0 ? -1 : int(lseek(fd, 0, SEEK_CUR));
}

// Positions count from the start of the file; the result is the position before the move, not the
// new one.
int OSSeek(int slot, int position) {
  int fd = slotFd(slot);
  if (fd < 0) return -1;
  off_t previous = lseek(fd, 0, SEEK_CUR);
  if (previous < 0 || lseek(fd, position, SEEK_SET) < 0) return -1;
  return int(previous);
}

namespace {

// At the file position when offset is negative.
int readFrom(int slot, int64_t offset, void* buffer, int count) {
  int fd = slotFd(slot);
  // A closed or invalid slot is -2 and goes unreported; -1 is a failed read, even if earlier
  // rounds brought some bytes.
  if (fd < 0) return -2;
  char* out = static_cast<char*>(buffer);
  int done = 0;
  while (done < count) {
    // pread needs the position advanced by hand after a short read, while read moves the file
    // position itself.
    ssize_t n = offset < 0 ? ::read(fd, out + done, size_t(count - done))
                           : ::pread(fd, out + done, size_t(count - done), off_t(offset + done));
    // End of file: the count comes out short, or 0, and is no error.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      report("Read: " + RLSystemErrorText(errno));
      return -1;
    }
    done += int(n);
  }
  return done;
}

}  // namespace

int OSRead(int slot, void* buffer, int count) { return readFrom(slot, -1, buffer, count); }

int OSReadAt(int slot, int64_t offset, void* buffer, int count) {
  // Stopped here, because readFrom takes a negative offset to mean the current file position.
  return offset < 0 ? -2 : readFrom(slot, offset, buffer, count);
}

int OSWrite(int slot, const void* data, int count) {
  int fd = slotFd(slot);
  if (fd < 0 || count < 0 || !writeAll(fd, static_cast<const char*>(data), count)) {
    report("Write: " + RLSystemErrorText(fd < 0 ? EBADF : errno));
    return -1;
  }
  return count;
}

int OSFindFirst(const char* pattern, char* name, int* directory) {
  std::string p = toSystemPath(pattern ? pattern : "");
  size_t slash = p.rfind('/');
  // A pattern without a slash searches the current folder, and one whose only slash is the first
  // searches the root; "S\*.zip" splits into "S" and "*.zip".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  {
    std::lock_guard lock(gSearchMutex);
    Search* table = searches();
    // Spares reading the folder when the table is full. The lock is not held during the reading,
    // so the slot is looked for again below.
    if (std::all_of(table, table + kSearchCount, [](auto& s) { return s.used; }))
      return -1;
  }
  folder = resolvePath(folder);
  Search found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      // readdir also delivers "." and "..", which pass a mask such as "*.*".
      if (!wildcardMatch(mask.c_str(), e->d_name)) continue;
      found.entries.emplace_back(e->d_name, isDirectory(folder, e) ? kDirectoryFlag : 0);
    }
    closedir(dir);
  }
  // A folder that cannot be opened looks the same as one without matches; no slot is taken, so
  // there is nothing to close.
  if (found.entries.empty()) return -2;
  std::sort(found.entries.begin(), found.entries.end(),
            [](auto& a, auto& b) { return lessIgnoringCase(a.first, b.first); });
  found.used = true;
  std::lock_guard lock(gSearchMutex);
  for (int slot = 0; slot < kSearchCount; ++slot) {
    if (searches()[slot].used) continue;
    searches()[slot] = std::move(found);
    handOut(searches()[slot], name, directory);
    return slot;
  }
  return -1;
}

int OSFindNext(int slot, char* name, int* directory) {
  if (slot < 0 || slot >= kSearchCount) return -1;
  std::lock_guard lock(gSearchMutex);
  Search& s = searches()[slot];
  if (!s.used) return -2;
  // The slot stays taken after the last entry until OSFindClose.
  if (s.next >= s.entries.size()) return -3;
  handOut(s, name, directory);
  return 0;
}

int OSFindClose(int slot) {
  if (slot < 0 || slot >= kSearchCount) return -1;
  std::lock_guard lock(gSearchMutex);
  if (!searches()[slot].used) return -2;
  searches()[slot] = {};
  return 0;
}

int RLMakePath(const char* path) {
  std::string p = resolvePath(path ? path : "");
  // Makes each folder that ends at a slash, not the last component: "a/b/c.dat" makes "a" and
  // "a/b". Starting at 1 skips the slash of an absolute path. The result is 0 or a positive errno
  // value.
  for (size_t i = p.find('/', 1); i != std::string::npos; i = p.find('/', i + 1)) {
    std::string folder = p.substr(0, i);
    if (::mkdir(folder.c_str(), 0755) == 0) {
      notePathChanged(folder);
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  return 0;
}

std::string RLSystemErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in buffer, so the returned pointer is
  // what counts.
  return strerror_r(code, buffer, sizeof buffer);
}

int OSOpenFileCount() {
  std::lock_guard lock(gFilesMutex);
  return int(std::count_if(std::begin(gFiles), std::end(gFiles), [](auto& f) { return f.fd >= 0; }));
}

}  // namespace host::os
