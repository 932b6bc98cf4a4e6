#include "script/class_source.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <limits>

#include "host/os/path_resolver.h"
#include "platform/file.h"
#include "platform/flzd.h"

namespace script {

bool loadFile(const std::string& path, std::vector<uint8_t>& data) {
  void* buffer = nullptr;
  int size = RLLoadFile(path.c_str(), &buffer);
  if (size < 0 || (size > 0 && !buffer)) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  data.assign(bytes, bytes + size);
  std::free(buffer);
  return true;
}

bool saveFile(const std::string& path, const void* data, size_t size) {
  if (size > size_t(std::numeric_limits<int>::max())) return false;
  return RLSaveFile(path.c_str(), data, int(size)) == int(size);
}

bool fileExists(const std::string& path) { return RLFileExists(path.c_str()) != 0; }

bool deleteFile(const std::string& path) { return RLDeleteFile(path.c_str()) == 0; }

// Times are kept to the nanosecond on both sides: the file layer's packed time has a
// resolution of four seconds, and an edit made within that time of the last compile
// would not rebuild.
bool fileTime(const std::string& path, int64_t& time) {
  char disk[kMaxPathLength + 1];
  struct stat st;
  if (!RLDiskPath(path.c_str(), disk) || stat(host::os::resolvePath(disk).c_str(), &st) != 0) return false;
  time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool setFileTime(const std::string& path, int64_t time) {
  char disk[kMaxPathLength + 1];
  if (!RLDiskPath(path.c_str(), disk)) return false;
  timespec times[2] = {{0, UTIME_OMIT}, {time_t(time / 1000000000), long(time % 1000000000)}};
  return utimensat(AT_FDCWD, host::os::resolvePath(disk).c_str(), times, 0) == 0;
}

bool packImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& packed) {
  if (image.empty() || image.size() > size_t(std::numeric_limits<int>::max() / 2 - kFlzdHeaderSize)) return false;
  // 11-bit codes never take more than 11/8 of the input, plus the reset and end codes.
  packed.resize(image.size() * 2 + kFlzdHeaderSize + 16);
  int n = LZW_pack(image.data(), int(image.size()), packed.data(), int(packed.size()), kFlzdClassWidth);
  if (n < 0) return false;
  packed.resize(size_t(n));
  return true;
}

}  // namespace script
