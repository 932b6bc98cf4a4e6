/*
 * Finds the on-disk spelling of paths written in another case, using a cache of folder listings
 * shared by all threads under one mutex. resolvePath walks the components and asks findInFolder
 * for each, which compares the cached stamp with a fresh stat and reads the folder again when they
 * differ. The file layer keeps the cache in step: it takes folderStampOf before writing a file and
 * passes it to notePathCreated afterwards, or calls notePathChanged to drop entries.
 */
#include "host/os/path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace host::os {

namespace {

// Beyond this many folders the cache starts again; data folders are few.
constexpr size_t kCachedFolderLimit = 64;

// One cached listing together with the device, inode and modification time that the folder had
// when it was read; the listing counts as current while all three match.
struct Folder {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  // Lower-case name -> the names on disk with that spelling, sorted by byte.
  std::unordered_map<std::string, std::vector<std::string>> names;
};

std::mutex gMutex;
// Never freed: lookups stay valid after the static destructors have run.
std::unordered_map<std::string, Folder>& folders() {
  static auto* cache = new std::unordered_map<std::string, Folder>;
  return *cache;
}

std::string lowerAsciiText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; the bytes of UTF-8 sequences pass through, so accented letters
    // must match exactly.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool sameStamp(const Folder& f, const struct stat& st) {
  return f.device == st.st_dev && f.inode == st.st_ino &&
         f.changed.tv_sec == st.st_mtim.tv_sec && f.changed.tv_nsec == st.st_mtim.tv_nsec;
}

bool readFolder(const std::string& path, const struct stat& st, Folder& folder) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  // The stamp comes from the caller's stat, made before the listing. If the folder's time moves
  // while it is being read, the stored stamp is already out of date and the next lookup reads
  // again.
  folder = Folder{st.st_dev, st.st_ino, st.st_mtim, {}};
  while (dirent* e = readdir(dir)) {
    folder.names[lowerAsciiText(e->d_name)].push_back(e->d_name);
  }
  closedir(dir);
  // Sorting makes the front spelling the lowest by byte and lets notePathCreated insert with
  // lower_bound.
  for (auto& [key, spellings] : folder.names) std::sort(spellings.begin(), spellings.end());
  return true;
}

// One spelling per folder: "./data/" and "data" are the same cache entry.
std::string folderKey(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "./" is stripped to nothing and becomes "."; "/" survives because the loop above leaves a
  // single character alone.
  return path.empty() ? std::string(".") : path;
}

// The name on disk in `folder` matching `name` ignoring case; exact spelling first.
bool findInFolder(const std::string& folderPath, std::string_view name, std::string& actual) {
  struct stat st;
  if (stat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string key = folderKey(folderPath);
  std::lock_guard lock(gMutex);
  auto it = folders().find(key);
  if (it == folders().end() || !sameStamp(it->second, st)) {
    // Clearing invalidates the iterator, which is not used again before the insertion below
    // assigns it anew.
    if (folders().size() >= kCachedFolderLimit) folders().clear();
    Folder fresh;
    if (!readFolder(folderPath, st, fresh)) return false;
    it = folders().insert_or_assign(key, std::move(fresh)).first;
  }
  auto match = it->second.names.find(lowerAsciiText(name));
  if (match == it->second.names.end()) return false;
  const auto& spellings = match->second;
  auto exact = std::find(spellings.begin(), spellings.end(), name);
  actual = exact != spellings.end() ? *exact : spellings.front();
  return true;
}

}  // namespace

std::string toSystemPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string resolvePath(std::string_view path) {
  std::string p = toSystemPath(path);
  struct stat st;
  // The common case ends here after one stat, without taking the mutex or touching the cache.
  if (p.empty() || stat(p.c_str(), &st) == 0) return p;
  std::string out;
  // Turns false at the first component found in no case; below it nothing can be matched, so the
  // rest is copied as written.
  bool matching = true;
  size_t i = 0;
  if (p[0] == '/') {
    out.push_back('/');
    i = 1;
  }
  // Allows i to equal the size, so a path ending in "/" gets one last empty part, which adds
  // nothing.
  while (i <= p.size()) {
    size_t j = std::min(p.find('/', i), p.size());
    std::string_view part(p.data() + i, j - i);
    std::string actual;
    if (matching && !part.empty() && part != "." && part != "..") {
      // out already holds the on-disk spelling of the components before this one, so the lookup
      // opens the real folder. For "Data/A.TXT" with "data/a.txt" on disk, it looks for "Data" in
      // ".", then for "A.TXT" in "data/".
      matching = findInFolder(out.empty() ? std::string(".") : out, part, actual);
    }
    out += actual.empty() ? std::string(part) : actual;
    if (j < p.size()) out += '/';
    i = j + 1;
  }
  return out;
}

void notePathChanged(std::string_view systemPath) {
  std::string path = folderKey(std::string(systemPath));
  size_t slash = path.rfind('/');
  // The slash is kept in the cut so that the parent of "/x" comes out as "/" and not as an empty
  // string.
  std::string parent = slash == std::string::npos ? "." : folderKey(path.substr(0, slash + 1));
  std::lock_guard lock(gMutex);
  folders().erase(parent);
  // With the slash, dropping "data" also drops "data/maps" but leaves "database" cached.
  std::string below = path + "/";
  std::erase_if(folders(), [&](const auto& entry) {
    return entry.first == path || entry.first.starts_with(below);
  });
}

namespace {

// The folder part of a path and its cache key ("." for a bare name).
std::string parentOf(const std::string& path, std::string* name) {
  size_t slash = path.rfind('/');
  if (name) *name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Keeps the trailing slash, so "/x" gives "/", which stat accepts; callers that need a cache key
  // pass the result through folderKey.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

FolderStamp stampOf(const struct stat& st) {
  return FolderStamp{true, (unsigned long)st.st_dev, (unsigned long)st.st_ino, long(st.st_mtim.tv_sec),
                     long(st.st_mtim.tv_nsec)};
}

}  // namespace

FolderStamp folderStampOf(std::string_view systemPath) {
  struct stat st;
  std::string folder = parentOf(std::string(systemPath), nullptr);
  return stat(folder.c_str(), &st) == 0 ? stampOf(st) : FolderStamp{};
}

void notePathCreated(std::string_view systemPath, const FolderStamp& before) {
  std::string name;
  std::string folder = parentOf(std::string(systemPath), &name);
  struct stat st;
  bool now = stat(folder.c_str(), &st) == 0;
  std::lock_guard lock(gMutex);
  auto it = folders().find(folderKey(folder));
  if (it == folders().end()) return;
  Folder& f = it->second;
  // Compares the listing with the stamp from before the write. A mismatch means that the folder
  // had changed since it was read, and adding one name would hide the other changes.
  bool current = before.valid && f.device == before.device && f.inode == before.inode &&
                 f.changed.tv_sec == before.seconds && f.changed.tv_nsec == before.nanoseconds;
  if (!now || !current || name.empty()) {
    folders().erase(it);
    return;
  }
  std::vector<std::string>& spellings = f.names[lowerAsciiText(name)];
  auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
  // A rewritten file is already listed, and a second copy of its name must not go in.
  if (at == spellings.end() || *at != name) spellings.insert(at, name);
  // Takes the folder's stamp from after the write; with the old one the next lookup would read the
  // whole folder again.
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.changed = st.st_mtim;
}

void clearPathCache() {
  std::lock_guard lock(gMutex);
  folders().clear();
}

int cachedFolderCount() {
  std::lock_guard lock(gMutex);
  return int(folders().size());
}

}  // namespace host::os
