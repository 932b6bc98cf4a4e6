/*
 * Gives tests control over the engine's global hooks: fatal messages become exceptions, output is
 * recorded, the clock can be replaced and files go to a throwaway folder. The scope classes set a
 * process-wide hook in the constructor and reset it to a fixed default in the destructor, not to
 * what was there before. Scopes of the same kind should therefore not be nested.
 */
#include "testsupport/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/os/debug_output.h"
#include "host/os/message_box.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/timer.h"

namespace crvn::test {

// Needs the throwing handler in place. Other exceptions from f pass through to the caller.
std::string fatalText(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.text;
  }
  return "(no fatal error)";
}

void installFatalHook() {
  // The throw unwinds through the code that raised the fatal message, so the lines after that call
  // don't run.
  RLSetFatalHandler([](int level, const std::string& text) { throw FatalError(level, text); });
}

RealFatalScope::RealFatalScope() { RLSetFatalHandler(nullptr); }
RealFatalScope::~RealFatalScope() { installFatalHook(); }

void TempFolderTest::SetUp() {
  previous_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "crvn-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  std::filesystem::current_path(folder_);
}

void TempFolderTest::TearDown() {
  // Leaves the folder before deleting it. The error_code overload keeps a failed removal from
  // throwing out of the teardown.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void LockFolderTest::SetUp() {
  // The base makes the folder that the variable points to, so it runs first; TearDown goes the
  // other way round.
  TempFolderTest::SetUp();
  setenv("CRVN_LOCK_DIR", folder().c_str(), 1);
}

void LockFolderTest::TearDown() {
  unsetenv("CRVN_LOCK_DIR");
  TempFolderTest::TearDown();
}

void TempFolderTest::writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p = folder_ / path;
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the file can be read back on
  // return.
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string TempFolderTest::readFile(const std::string& path) const {
  // A file that can't be opened reads as an empty string, the same as an empty file.
  std::ifstream in(folder_ / path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
// Guards the captured lists while the observers append, as messages may come from several threads.
// Tests that read the public lists directly don't hold it, so they should do so once the senders
// are finished.
std::mutex gCaptureMutex;
}

MessageCapture::MessageCapture() {
  // The observers hold `this`, so the capture must stay at its address until the destructor has
  // removed them.
  RLSetMessageObserver([this](int level, const std::string& text) {
    std::lock_guard lock(gCaptureMutex);
    messages.push_back({level, text});
  });
  host::os::setMessageBoxObserver([this](const std::string& caption, const std::string& text) {
    std::lock_guard lock(gCaptureMutex);
    boxes.push_back({caption, text});
  });
  host::os::setDebugOutputObserver([this](const std::string& channel, const std::string& text) {
    std::lock_guard lock(gCaptureMutex);
    channelTexts.push_back({channel, text});
  });
  RLSetTraceObserver([this](const std::string& text) {
    std::lock_guard lock(gCaptureMutex);
    traces.push_back(text);
  });
}

MessageCapture::~MessageCapture() {
  RLSetMessageObserver(nullptr);
  host::os::setMessageBoxObserver(nullptr);
  host::os::setDebugOutputObserver(nullptr);
  RLSetTraceObserver(nullptr);
}

bool MessageCapture::has(const std::string& text) const {
  std::lock_guard lock(gCaptureMutex);
  for (const Message& m : messages) {
    // The whole text must match; a part of it doesn't count.
    if (m.text == text) return true;
  }
  return false;
}

ScopedTestClock::ScopedTestClock() {
  host::os::setClock(&clock_);
  // The timer is initialised again after each change of clock, so that it starts from the one now
  // in use.
  RLTimerInit();
}

ScopedTestClock::~ScopedTestClock() {
  host::os::setClock(nullptr);
  RLTimerInit();
}

}  // namespace crvn::test
