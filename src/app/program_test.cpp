// The program as a user starts it: in a working folder, as one instance, ended by a
// signal, or stopped by a fatal error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/os/instance_lock.h"
#include "platform/zip_test_writer.h"
#include "testsupport/test_support.h"
#include "tools/rpk/manifest.h"

namespace {

struct Outcome {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string output;
};

// Runs the built program as a child process. start and finish are separate so that a test can act
// while the program runs; runToEnd joins them. The child inherits the working folder and
// environment, so files named relatively and variables set with setenv reach it.
class ProgramTest : public crvn::test::LockFolderTest {
protected:
  // Starts CRVN in the working folder with its output going to `log`.
  pid_t start(const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
      FILE* out = freopen(log.c_str(), "w", stderr);
      // Only _exit is used in the child: exit would run the test process's own exit handlers and
      // flush its copied buffers a second time.
      if (!out) _exit(127);
      // Both streams share one open file and so one offset; their lines follow each other instead
      // of overwriting.
      dup2(fileno(stderr), STDOUT_FILENO);
      // The alarm survives execl, and a run it kills comes back from finish as status -1.
      alarm(30);  // a run that never ends must not hang the suite
      execl(CRVN_PROGRAM, CRVN_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  Outcome finish(pid_t pid, const std::string& log) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(log)};
  }

  Outcome runToEnd() { return finish(start("run.log"), "run.log"); }

  // A fresh copy of the sample working folder.
  void copySample() {
    std::filesystem::copy(CRVN_SAMPLE_WORKING, folder(), std::filesystem::copy_options::recursive |
                                                            std::filesystem::copy_options::overwrite_existing);
  }

  int classFileCount() const {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder())) {
      if (e.path().extension() == ".class") ++n;
    }
    return n;
  }

  void writeSystemPack(bool broken) {
    std::ifstream in(CRVN_SYSTEM_MANIFEST);
    std::stringstream text;
    text << in.rdbuf();
    rpk::PackWriter writer;
    std::string error;
    // A failed ASSERT leaves this helper only; the calling test goes on without the pack.
    ASSERT_TRUE(rpk::compileManifest(text.str(), ".", writer, &error)) << error;
    if (broken) {
      // A node whose parent does not exist cannot be registered.
      writer.allowBroken(true);
      rpk::Node orphan;
      orphan.id = 20;
      orphan.parent = 19;
      orphan.type = 8;
      writer.addNode(orphan);
    }
    ASSERT_TRUE(writer.writeFile("system.rpk", &error)) << error;
  }

  int dumpCount() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      if (e.path().extension() == ".dmp") ++n;
    }
    return n;
  }

  // Waits until the program holds its single-instance lock.
  void waitForStart() {
    // The name must be the one the program locks, or the wait runs its full ten seconds and the
    // test goes on regardless.
    host::os::InstanceLock probe("ZNTMutex");
    for (int i = 0; i < 1000 && probe.acquire() != host::os::InstanceLock::Result::Contended; ++i) {
      // Kept through the sleep, the probe's own lock would make the starting program end as a
      // second instance.
      probe.release();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

bool hasExitLines(const std::string& diag) { return diag.find("\r\nExited.\r\nTime= ") != std::string::npos; }

TEST_F(ProgramTest, EmptyFolderReportsMissingDataAndEndsNormally) {
  Outcome run = runToEnd();
  // Missing data is reported and EngineMain returns, so the run ends with 0 and no dump.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Data is missing. (distr. v0.5.2 is needed)"), std::string::npos) << run.output;
  std::string diag = readFile("diag.log");
  // rfind from 0 can match only at the start, so this asks whether the log begins with the text.
  EXPECT_EQ(diag.rfind("Time= ", 0), 0u);
  EXPECT_TRUE(hasExitLines(diag)) << diag;
  EXPECT_EQ(dumpCount(), 0);
}

// The pack reader opens packs from disk, so one inside an overlay archive is no data.
TEST_F(ProgramTest, SystemPackOnlyInAnArchiveIsMissingData) {
  rpk::PackWriter writer;
  std::string error;
  std::vector<uint8_t> pack;
  // The pack itself builds without error, so its place inside the archive is the one reason for
  // refusing it.
  ASSERT_TRUE(rpk::compileManifest("node 1 type=RESTYPE_GAME name=gametypes\n", ".", writer, &error)) << error;
  ASSERT_TRUE(writer.build(pack, &error)) << error;
  ASSERT_TRUE(crvn::test::writeZip("data.zip", {{"system.rpk", std::string(pack.begin(), pack.end())}}));
  Outcome run = runToEnd();
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Data is missing. (distr. v0.5.2 is needed)"), std::string::npos) << run.output;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(ProgramTest, RunsUntilTerminatedAndKeepsToOneInstance) {
  copySample();
  pid_t first = start("first.log");
  waitForStart();
  std::string running;
  // Holding the lock does not prove that the log has text yet, so that is awaited separately; the
  // text is the base for the two comparisons below.
  for (int i = 0; i < 1000 && running.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    running = readFile("diag.log");
  }
  Outcome second = runToEnd();
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.output.find("Error: Already running."), std::string::npos) << second.output;
  // The refused start wrote nothing into the running program's log.
  EXPECT_EQ(readFile("diag.log"), running);

  ASSERT_EQ(kill(first, SIGTERM), 0);
  Outcome run = finish(first, "first.log");
  // 0 here shows that SIGTERM led to a normal exit; a program killed by it would give -1.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("Data is missing"), std::string::npos) << run.output;
  std::string diag = readFile("diag.log");
  EXPECT_EQ(diag.rfind(running, 0), 0u) << diag;
  EXPECT_TRUE(hasExitLines(diag));
  EXPECT_EQ(count(diag, "Exited."), 1u) << diag;
  EXPECT_EQ(dumpCount(), 0);
}

TEST_F(ProgramTest, FatalErrorDuringStartUpWritesOneDump) {
  writeSystemPack(true);
  Outcome run = runToEnd();
  EXPECT_NE(run.status, 0);
  // The status must be a failure code the program chose itself: -1 would be a crash or the alarm.
  EXPECT_NE(run.status, -1) << "ended by a signal";
  EXPECT_NE(run.output.find("Unregistrable node"), std::string::npos) << run.output;
  EXPECT_EQ(dumpCount(), 1);
  EXPECT_FALSE(hasExitLines(readFile("diag.log")));
}

// The trace lines of a run: the build line (which names the build's date) left out.
std::string traceLines(const std::string& output) {
  std::istringstream in(output);
  std::string line, lines;
  while (std::getline(in, line)) {
    if (line.rfind("Corvane build ", 0) != 0) lines += line + "\n";
  }
  return lines;
}

TEST_F(ProgramTest, SampleRunsItsStartUpScriptToItsOwnEnd) {
  copySample();
  // Set before the fork that starts the program, as the child gets a copy; the trace goes to
  // standard error and so into the log.
  setenv("CRVN_STEP_CLOCK_MS", "20", 1);
  setenv("CRVN_TRACE", "1", 1);
  Outcome first = runToEnd();
  EXPECT_EQ(first.status, 0) << first.output;
  int compiled = classFileCount();
  EXPECT_GE(compiled, 2) << "java.util.Config and the start-up script are compiled";
  EXPECT_TRUE(hasExitLines(readFile("diag.log")));
  EXPECT_EQ(dumpCount(), 0);
  EXPECT_EQ(traceLines(first.output), readFile(CRVN_APP_TESTDATA "/sample_run.golden")) << first.output;

  // Taken between the runs: a second compilation would write the class file anew and change the
  // time.
  auto stamp = std::filesystem::last_write_time(folder() / "java/util/Config.class");
  Outcome second = runToEnd();
  // Later tests start children too and would pass these on.
  unsetenv("CRVN_STEP_CLOCK_MS");
  unsetenv("CRVN_TRACE");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(classFileCount(), compiled);
  EXPECT_EQ(std::filesystem::last_write_time(folder() / "java/util/Config.class"), stamp) << "nothing compiled again";
  EXPECT_EQ(traceLines(second.output), traceLines(first.output));
}

}  // namespace
