/*
 * Reads a pack through the cached file calls, turning their negative results into false or zero;
 * the path is kept as a pointer, so the caller's string must outlive the object.
 */
#include "resources/pack_file.h"

#include <climits>

#include "host/os/file.h"
#include "platform/file.h"

namespace res {

bool PackFile::exists(const char* path) {
  char disk[kMaxPathLength + 1];
  return RLDiskPath(path, disk) && host::os::OSFileExists(disk) != 0;
}

bool PackFile::open() {
  int size = RLCachedFileSize(path_);
  size_ = size < 0 ? 0 : static_cast<uint64_t>(size);
  return size >= 0;
}

void PackFile::close() {
  RLCloseCached(path_);
  size_ = 0;
}

uint32_t PackFile::readAt(uint64_t offset, void* buffer, uint32_t length) {
  // Larger values would not fit the signed parameters below.
  if (offset > INT64_MAX || length > INT_MAX) return 0;
  int got = RLReadAt(path_, static_cast<int64_t>(offset), buffer, static_cast<int>(length));
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

}  // namespace res
