// Zip overlay archives: opened, each entry looked up and read into a new buffer and
// into caller buffers smaller than, as large as and larger than the entry.
#include <minizip/unzip.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/archives.h"

namespace {

constexpr const char* kArchive = "./z/fuzz.zip";
constexpr int kMaxEntries = 16;

// The names the archive's directory lists, read by the library itself: the overlay
// keeps no listing of its own.
std::vector<std::string> entryNames() {
  std::vector<std::string> names;
  unzFile zip = unzOpen64(kArchive);
  if (!zip) return names;
  char name[1024];
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK && int(names.size()) < kMaxEntries; r = unzGoToNextFile(zip)) {
    if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK) names.push_back(name);
  }
  unzClose(zip);
  return names;
}

void readEntry(OverlayArchives& archives, const std::string& path) {
  if (!archives.contains(path)) return;
  void* fresh = nullptr;
  int size = archives.load(path, &fresh, 0);
  if (size >= 0) std::free(fresh);
  int known = size >= 0 ? size : 64;
  for (int capacity : {known > 0 ? known - 1 : 0, known, known + 7}) {
    std::unique_ptr<uint8_t[]> given(new uint8_t[size_t(capacity > 0 ? capacity : 1)]);
    void* buffer = given.get();
    archives.load(path, &buffer, capacity);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OverlayArchives& archives = overlayArchives();
  archives.close();
  crvn::fuzz::writeFile(kArchive, data, size);
  archives.reset({kArchive});
  for (const std::string& name : entryNames()) readEntry(archives, "./z/" + name);
  readEntry(archives, "./z/missing");
  archives.close();
  return 0;
}
