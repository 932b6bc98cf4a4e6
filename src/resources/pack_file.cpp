#include "resources/pack_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace res {

namespace {

std::string hostPath(const char* path) {
  std::string host(path ? path : "");
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

}  // namespace

bool PackFile::exists(const char* path) {
  struct stat info;
  return stat(hostPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PackFile::open(const char* path) {
  close();
  int fd = ::open(hostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

void PackFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

uint32_t PackFile::readAt(uint64_t offset, void* buffer, uint32_t length) {
  if (fd_ < 0) return 0;
  uint32_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < length) {
    ssize_t n = pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

}  // namespace res
