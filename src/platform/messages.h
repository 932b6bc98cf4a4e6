#pragma once
#include <functional>
#include <string>

// The one message sink. Levels:
//   below 9999      fatal: message box, crash dump, the process ends (non-zero status)
//   9999            message box; the caller goes on (RLError)
//   10000 and above silent; the caller goes on (RLWarning, the file layer's reports)
// A message without text shows "Fatal Error" whatever its level.

constexpr int kLevelFatal = 0;
constexpr int kLevelError = 9999;
constexpr int kLevelWarning = 10000;
constexpr int kMessageBufferSize = 4096;

void RLMessage(int level, const char* text);
void RLMessageF(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void RLFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RLError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RLWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Development output; the trace sink discards it unless an observer is installed.
void RLTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The exit status of a fatal message: 1 for level 0, else the level's low 8 bits,
// and never 0 (a fatal end must not look like success).
int RLFatalExitStatus(int level);

// The build caption: the title of every message box (empty until written).
void RLSetCaption(const char* caption);
const char* RLCaption();

// diag.log: the start line of a run, and the exit lines of a clean end.
void DiagLogStart();
void DiagLogExit();

// Where the reader giving a message is in its input: the file it reads (null for text
// without a name) and the line (0 when it counts none). A reader sets it while it reads,
// one per thread; the sink leaves the texts alone, and an observer (a tool printing the
// warnings) asks for it while it sees a message.
struct MessagePosition {
  const char* file = nullptr;
  int line = 0;
};
MessagePosition RLMessagePosition();

// This thread's position while the scope lives, the one before it afterwards; it starts
// at line 0 of the file, which it keeps a copy of.
class ScopedMessagePosition {
public:
  explicit ScopedMessagePosition(const char* file);
  ~ScopedMessagePosition();
  ScopedMessagePosition(const ScopedMessagePosition&) = delete;
  ScopedMessagePosition& operator=(const ScopedMessagePosition&) = delete;
  void setLine(int line);

private:
  std::string file_;
  bool named_;
  MessagePosition outer_;
};

// Seams for tests. The observer sees every message before it takes effect; the
// fatal handler replaces the crash dump and the end of the process (a test handler
// throws) and must not return; the trace observer sees every trace text.
using MessageObserver = std::function<void(int level, const std::string& text)>;
using FatalHandler = std::function<void(int level, const std::string& text)>;
using TraceObserver = std::function<void(const std::string& text)>;
MessageObserver RLSetMessageObserver(MessageObserver observer);
FatalHandler RLSetFatalHandler(FatalHandler handler);
TraceObserver RLSetTraceObserver(TraceObserver observer);
