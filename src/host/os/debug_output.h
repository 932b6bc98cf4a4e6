#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace host::os {

// The debug-output viewer protocol: a 4096-byte shared section "DBWIN_BUFFER"
// and two events, "DBWIN_BUFFER_READY" (the viewer took the last record) and
// "DBWIN_DATA_READY" (a new record is there). Record layout: u32 process id at 0,
// the channel name (zero-terminated, at most 255 characters) at 4, the text
// (zero-terminated, at most 1023 characters) at 260.
namespace dbwin {
constexpr size_t kSectionSize = 4096;
constexpr size_t kNameOffset = 4;
constexpr size_t kNameMax = 255;
constexpr size_t kTextOffset = 260;
constexpr size_t kTextMax = 1023;
// How long a sender waits for a viewer to take the previous record.
constexpr int64_t kSendWaitMs = 100;
}  // namespace dbwin

// Hands one record to an attached viewer: 0 when handed over, -1 when no viewer
// runs, the viewer did not free the buffer in time, or the buffer still holds an
// unread record.
int debugOutputSend(const char* channel, const char* text);

using DebugOutputObserver = std::function<void(const std::string& channel, const std::string& text)>;
// Sees every text sent, viewer or not (tests capture channel output through it).
DebugOutputObserver setDebugOutputObserver(DebugOutputObserver observer);

// The viewer side, for the viewer tool and tests.
class DebugViewer {
public:
  struct Record {
    uint32_t processId;
    std::string channel;
    std::string text;
  };
  DebugViewer();
  ~DebugViewer();
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;

  bool ok() const { return ok_; }
  // Waits up to ms for a record; false on timeout.
  bool receive(Record& out, int64_t ms);

private:
  bool ok_ = false;
  void* view_ = nullptr;
  void* bufferReady_ = nullptr;
  void* dataReady_ = nullptr;
};

}  // namespace host::os
