#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/os/clock.h"

namespace crvn::test {

// A fatal message, thrown by the test fatal handler instead of ending the process.
struct FatalError : std::runtime_error {
  FatalError(int level, const std::string& text)
      : std::runtime_error(text), level(level), text(text) {}
  int level;
  std::string text;
};

// The text of the fatal message that f ends with, or "(no fatal error)".
std::string fatalText(const std::function<void()>& f);

// Installs the handler that turns fatal messages into FatalError (the test main
// does this for every test binary).
void installFatalHook();
// Within its scope, fatal messages take their real course (box, dump, exit): for
// death tests.
class RealFatalScope {
public:
  RealFatalScope();
  ~RealFatalScope();
};

// Every test gets its own temporary working folder, removed afterwards.
class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& folder() const { return folder_; }
  // Writes a file below the folder, creating its folders.
  void writeFile(const std::string& path, const std::string& bytes);
  std::string readFile(const std::string& path) const;

private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// A TempFolderTest whose single-instance locks are made in its own folder.
class LockFolderTest : public TempFolderTest {
protected:
  void SetUp() override;
  void TearDown() override;
};

// Captures, while it lives, every message, message box, debug-channel text and trace.
class MessageCapture {
public:
  struct Message {
    int level;
    std::string text;
  };
  struct Box {
    std::string caption;
    std::string text;
  };
  struct ChannelText {
    std::string channel;
    std::string text;
  };
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<Message> messages;
  std::vector<Box> boxes;
  std::vector<ChannelText> channelTexts;
  std::vector<std::string> traces;

  // True when some message's text equals `text`.
  bool has(const std::string& text) const;
};

// Puts a test clock behind RLTimeMs while it lives.
class ScopedTestClock {
public:
  ScopedTestClock();
  ~ScopedTestClock();
  host::os::TestClock& clock() { return clock_; }
  void advanceMs(double ms) { clock_.advanceMs(ms); }

private:
  host::os::TestClock clock_;
};

}  // namespace crvn::test
