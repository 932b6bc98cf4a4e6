/*
 * Sends messages to an optional observer, a message box and, at fatal levels, the end of the
 * process. The printf-style message entries format into a stack buffer through messageV and meet
 * in RLMessage, which calls the observer, shows the box, then hands levels below kLevelError to
 * endFatally. RLTrace stays off that path and reaches only its own observer. The hooks are shared
 * by all threads under one mutex, while the message position belongs to each thread.
 */
#include "platform/messages.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "host/os/message_box.h"
#include "platform/crash.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "platform/timer.h"

namespace {

char gCaption[256];

// Messages can come during static construction and after static destruction, so the
// hooks are made on first use and never destroyed.
struct Hooks {
  std::mutex mutex;
  MessageObserver message;
  FatalHandler fatal;
  TraceObserver trace;
};

Hooks& hooks() {
  static Hooks* h = new Hooks;
  return *h;
}

// Hands back the hook it replaces, so a caller can restore it later.
template <typename F>
F exchangeHook(F& slot, F next) {
  std::lock_guard lock(hooks().mutex);
  F previous = std::move(slot);
  slot = std::move(next);
  return previous;
}

// The copy is made under the lock and called after its release. Calling a hook with the mutex held
// would deadlock as soon as that hook sent a message or installed another hook.
template <typename F>
F copyHook(const F& slot) {
  std::lock_guard lock(hooks().mutex);
  return slot;
}

[[noreturn]] void endFatally(int level, const char* text) {
  if (FatalHandler handler = copyHook(hooks().fatal)) {
    handler(level, text ? text : "");
  }
  RaiseCrashDump();
  // Static destructors must not run after a fatal error: diag.log keeps no exit line.
  _exit(RLFatalExitStatus(level));
}

void writeDiagLog(const char* mode, const char* prefix, const char* suffix) {
  int year, month, day, hour, minute, second;
  RLLocalTime(&year, &month, &day, &hour, &minute, &second);
  char line[256];
  // Numbers are not padded: a month of 3 and a minute of 7 print as 3 and 7.
  RLFormat(line, "%sTime= %d.%d.%d %d:%d:%d%s", prefix, year, month, day, hour, minute, second,
           suffix);
  // When the file cannot be opened the line is dropped, and the caller is not told.
  if (FILE* f = std::fopen("diag.log", mode)) {
    std::fputs(line, f);
    std::fclose(f);
  }
}

thread_local MessagePosition tMessagePosition;

}  // namespace

MessagePosition RLMessagePosition() { return tMessagePosition; }

ScopedMessagePosition::ScopedMessagePosition(const char* file)
    : file_(file ? file : ""), named_(file != nullptr), outer_(tMessagePosition) {
  // The pointer leads into file_, so a position read inside the scope must not be used after it
  // ends. named_ keeps a null name apart from an empty one.
  tMessagePosition = {named_ ? file_.c_str() : nullptr, 0};
}

// Scopes must end in reverse order on the thread that made them, or an outdated position comes
// back.
ScopedMessagePosition::~ScopedMessagePosition() { tMessagePosition = outer_; }

void ScopedMessagePosition::setLine(int line) { tMessagePosition.line = line; }

static void messageV(int level, const char* format, va_list args) {
  if (!format) {
    RLMessage(level, nullptr);
    return;
  }
  char buffer[kMessageBufferSize];
  RLOutput(buffer, format, args, sizeof buffer);
  RLMessage(level, buffer);
}

int RLFatalExitStatus(int level) {
  // 256 has a low byte of 0 and so becomes 1, while -1 gives 255.
  int status = level & 0xFF;
  return status == 0 ? 1 : status;
}

void RLSetCaption(const char* caption) { RLStrCopyN(gCaption, caption ? caption : "", sizeof gCaption); }

const char* RLCaption() { return gCaption; }

void RLMessage(int level, const char* text) {
  if (MessageObserver observer = copyHook(hooks().message)) {
    // The observer takes a std::string, which cannot be built from null.
    observer(level, text ? text : "");
  }
  if (!text) {
    host::os::showMessageBox(gCaption, "Fatal Error");
  } else if (level < kLevelWarning) {
    host::os::showMessageBox(gCaption, text);
  }
  if (level < kLevelError) endFatally(level, text);
}

void RLMessageF(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  messageV(level, format, args);
  va_end(args);
}

void RLFatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  messageV(kLevelFatal, format, args);
  va_end(args);
  // Reached only when a test's fatal handler returned instead of throwing.
  _exit(RLFatalExitStatus(kLevelFatal));
}

void RLError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  messageV(kLevelError, format, args);
  va_end(args);
}

void RLWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  messageV(kLevelWarning, format, args);
  va_end(args);
}

void RLTrace(const char* format, ...) {
  if (!format) return;
  // Formatted even when nobody observes: an overrun is fatal here as in every
  // printf-style entry.
  char buffer[kMessageBufferSize];
  va_list args;
  va_start(args, format);
  RLOutput(buffer, format, args, sizeof buffer);
  va_end(args);
  if (TraceObserver observer = copyHook(hooks().trace)) observer(buffer);
}

// Mode "wb" empties the file, so it holds one run; the exit lines are appended to it.
void DiagLogStart() { writeDiagLog("wb", "", "\r\n\r\n"); }

void DiagLogExit() { writeDiagLog("ab", "\r\nExited.\r\n", "\r\n"); }

MessageObserver RLSetMessageObserver(MessageObserver o) { return exchangeHook(hooks().message, std::move(o)); }
FatalHandler RLSetFatalHandler(FatalHandler h) { return exchangeHook(hooks().fatal, std::move(h)); }
TraceObserver RLSetTraceObserver(TraceObserver o) { return exchangeHook(hooks().trace, std::move(o)); }
