#include "platform/archives.h"

#include <minizip/unzip.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "host/os/path_resolver.h"
#include "platform/messages.h"

struct OverlayArchives::Archive {
  std::string path;
  std::string folder;  // the text before the last "/" of the path
  unzFile zip = nullptr;
  uint64_t size = 0;  // of the archive file, when opened
  std::unordered_map<std::string, unz64_file_pos> entries;

  ~Archive() {
    if (zip) unzClose(zip);
  }

  bool open() {
    if (zip) return true;
    std::error_code failed;
    size = std::filesystem::file_size(path, failed);
    zip = failed ? nullptr : unzOpen64(path.c_str());
    if (!zip) return false;
    char name[1024];
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
      unz_file_info64 info;
      unz64_file_pos pos;
      if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
              UNZ_OK ||
          info.size_filename >= sizeof name || unzGetFilePos64(zip, &pos) != UNZ_OK) {
        continue;
      }
      entries.emplace(name, pos);  // the first of two equal names wins
    }
    return true;
  }
};

namespace {

// Deflate turns no stream into more than 1032 bytes per byte of it.
constexpr uint64_t kMaxDeflateRatio = 1032;

// A damaged directory can claim any size: before anything is allocated, the entry's
// compressed bytes must fit the archive, and the claim an int and what those bytes
// can give with the entry's method.
bool plausibleSize(const unz_file_info64& info, uint64_t archiveSize) {
  if (info.compressed_size > archiveSize || info.uncompressed_size >= uint64_t(INT_MAX)) return false;
  switch (info.compression_method) {
    case 0:
      return info.uncompressed_size <= info.compressed_size;
    case Z_DEFLATED:
      return info.uncompressed_size <= info.compressed_size * kMaxDeflateRatio;
    default:
      return false;  // a method the library cannot unpack
  }
}

}  // namespace

OverlayArchives::~OverlayArchives() = default;

// Never destroyed: the platform layer closes the archives after the static destructors.
OverlayArchives& overlayArchives() {
  static auto* archives = new OverlayArchives;
  return *archives;
}

void OverlayArchives::reset(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  archives_.clear();
  paths_ = std::move(paths);
  for (const std::string& p : paths_) {
    auto a = std::make_unique<Archive>();
    a->path = p;
    size_t slash = p.rfind('/');
    a->folder = slash == std::string::npos ? std::string() : p.substr(0, slash);
    archives_.push_back(std::move(a));
  }
}

void OverlayArchives::close() { reset({}); }

std::string OverlayArchives::archiveForm(std::string_view path) {
  std::string out = host::os::toSystemPath(path);
  if (!out.starts_with("./")) out.insert(0, "./");
  return out;
}

// An archive covers its folder as a whole component: "./data" holds "./data/x" but
// not "./database/x".
OverlayArchives::Archive* OverlayArchives::find(const std::string& path, std::string& name) {
  for (auto& a : archives_) {
    const std::string& folder = a->folder;
    if (path.size() <= folder.size() + 1 || !path.starts_with(folder) ||
        path[folder.size()] != '/') {
      continue;
    }
    if (!a->open()) continue;
    name = path.substr(folder.size() + 1);
    auto it = a->entries.find(name);
    if (it != a->entries.end() && unzGoToFilePos64(a->zip, &it->second) == UNZ_OK) return a.get();
  }
  return nullptr;
}

bool OverlayArchives::contains(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string name;
  return find(path, name) != nullptr;
}

int OverlayArchives::load(const std::string& path, void** buffer, int capacity) {
  std::lock_guard lock(mutex_);
  std::string name;
  Archive* a = find(path, name);
  if (!a) return kNotInArchives;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(a->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    info.uncompressed_size = ULLONG_MAX;
  }
  bool given = *buffer != nullptr;
  if (!plausibleSize(info, a->size)) {
    RLWarning("Read (%s in %s): damaged archive entry", name.c_str(), a->path.c_str());
    return -11;
  }
  int size = int(info.uncompressed_size);
  if (given && size > capacity) return -5;
  void* data = given ? *buffer : std::malloc(size_t(size > 0 ? size : 1));
  if (!data) return -2;
  int got = -1;
  if (unzOpenCurrentFile(a->zip) == UNZ_OK) {
    got = size > 0 ? unzReadCurrentFile(a->zip, data, unsigned(size)) : 0;
    // Closing checks the CRC once the whole entry has been read.
    if (unzCloseCurrentFile(a->zip) != UNZ_OK) got = -1;
  }
  if (got != size) {
    if (!given) std::free(data);
    RLWarning("Read (%s in %s): damaged archive entry", name.c_str(), a->path.c_str());
    return -11;
  }
  *buffer = data;
  return size;
}
