#pragma once
#include <string>

namespace host::os {

// A system-wide named lock held by one process at a time: flock on a lock file that
// the kernel releases when the process dies. The folder is CRVN_LOCK_DIR when set
// (parallel tests), else the runtime folder, else /tmp.
class InstanceLock {
public:
  enum class Result { Acquired, Contended, Failed };

  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result acquire();
  void release();
  const std::string& path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace host::os
