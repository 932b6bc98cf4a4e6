#include "resources/pack_file.h"

#include <climits>

#include "host/os/file.h"
#include "platform/file.h"

namespace res {

bool PackFile::exists(const char* path) {
  char disk[kMaxPathLength + 1];
  return RLDiskPath(path, disk) && host::os::OSFileExists(disk) != 0;
}

bool PackFile::open(const char* path) {
  close();
  handle_ = RLOpenRead(path);
  if (!handle_) return false;
  int size = RLFileSize(handle_);
  if (size < 0) {
    close();
    return false;
  }
  size_ = static_cast<uint64_t>(size);
  return true;
}

void PackFile::close() {
  if (handle_) RLClose(handle_);
  handle_ = 0;
  size_ = 0;
}

uint32_t PackFile::readAt(uint64_t offset, void* buffer, uint32_t length) {
  if (!handle_ || offset > INT_MAX || length > INT_MAX) return 0;
  if (RLSeek(handle_, 0, static_cast<int>(offset)) < 0) return 0;
  int got = RLRead(handle_, buffer, static_cast<int>(length));
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

}  // namespace res
