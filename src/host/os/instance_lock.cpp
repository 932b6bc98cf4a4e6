/*
 * Holds a lock by keeping a locked descriptor open on a file named after it.
 */
#include "host/os/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace host::os {
namespace {

std::string lockFolder() {
  for (const char* var : {"CRVN_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
    // A variable set to an empty text counts as unset.
    if (const char* v = std::getenv(var); v && *v) return v;
  }
  return "/tmp";
}

}  // namespace

InstanceLock::InstanceLock(const std::string& name) : path_(lockFolder() + "/" + name + ".lock") {}

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Result InstanceLock::acquire() {
  if (fd_ >= 0) return Result::Acquired;
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close can change errno.
    bool contended = errno == EWOULDBLOCK;
    ::close(fd);
    return contended ? Result::Contended : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

void InstanceLock::release() {
  if (fd_ < 0) return;
  // The file itself stays: deleting it could let two processes lock different files under one
  // name.
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace host::os
