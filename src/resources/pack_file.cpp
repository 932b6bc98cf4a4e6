#include "resources/pack_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/strings.h"

namespace res {

namespace {

// The entry of a folder whose name equals `name` ignoring ASCII case; empty if none.
std::string findIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (RLStrCmp(entry->d_name, name.c_str(), true) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// '\' becomes '/'. Data made on a case-insensitive system must still open: when the
// exact path is missing, each component is matched ignoring ASCII case.
std::string hostPath(const char* path) {
  std::string host(path ? path : "");
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  struct stat info;
  if (host.empty() || stat(host.c_str(), &info) == 0) return host;
  std::string resolved = host[0] == '/' ? "/" : "";
  size_t at = resolved.size();
  while (at <= host.size()) {
    size_t end = host.find('/', at);
    if (end == std::string::npos) end = host.size();
    std::string part = host.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    std::string candidate = resolved + part;
    if (lstat(candidate.c_str(), &info) != 0) {
      std::string match = findIgnoringCase(resolved, part);
      if (match.empty()) return host;
      candidate = resolved + match;
    }
    resolved = candidate + (end < host.size() ? "/" : "");
  }
  return resolved;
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
