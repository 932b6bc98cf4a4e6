/*
 * Tests the instance lock between processes: the parent holds a name while forked children ask for
 * the same name or another one and hand back their result as exit status.
 */
#include "host/os/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/test_support.h"

namespace {

using Result = host::os::InstanceLock::Result;

class InstanceLockTest : public crvn::test::LockFolderTest {};

// Another process asks for the lock while this one holds it.
Result acquireInChild(const char* name) {
  pid_t pid = fork();
  if (pid == 0) {
    host::os::InstanceLock lock(name);
    // _exit skips the destructors and exit handlers the child copied from the test runner, so the
    // lock is still held when the process ends.
    _exit(int(lock.acquire()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return Result(WEXITSTATUS(status));
}

TEST_F(InstanceLockTest, SecondHolderIsContendedUntilRelease) {
  host::os::InstanceLock lock("ZNTMutex");
  EXPECT_EQ(lock.acquire(), Result::Acquired);
  EXPECT_EQ(acquireInChild("ZNTMutex"), Result::Contended);
  EXPECT_EQ(acquireInChild("OtherMutex"), Result::Acquired);
  lock.release();
  EXPECT_EQ(acquireInChild("ZNTMutex"), Result::Acquired);
}

TEST_F(InstanceLockTest, UnwritableFolderIsAFailureNotContention) {
  // The missing parent folder makes opening a lock file impossible for whoever runs the test.
  setenv("CRVN_LOCK_DIR", (folder() / "missing" / "deeper").c_str(), 1);
  host::os::InstanceLock lock("ZNTMutex");
  EXPECT_EQ(lock.acquire(), Result::Failed);
}

}  // namespace
