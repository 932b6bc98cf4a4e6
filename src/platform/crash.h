#pragma once
#include <cstddef>

#include "host/crash/exception.h"

// The crash handler. Any crash signal on a guarded thread (the main thread after
// RLCrashInstall, every RLThread worker) reaches CrashFilter, which writes the dump
// "DebugInfo_<year>_<month>_<day>_<hour>_<minute>_<second>.dmp" in the working folder;
// the process then ends by the signal. Everything after a fault runs with
// async-signal-safe calls in memory reserved at start-up (the emergency reserve), and
// only one thread ever writes a dump.

// Logs larger than this are left out of a dump.
constexpr size_t kDumpLogLimit = 1048576;

// Puts the crash filter in place for the whole process and guards the calling
// (main) thread; called once before the engine runs.
void RLCrashInstall();

// Traces the report of the exception (to stderr: the one sink safe after a fault),
// writes the dump and answers that the search for a handler goes on.
int CrashFilter(const host::crash::ExceptionPointers* pointers);

// Writes the dump of the calling thread: its exception and context when given, else
// its current context and no exception stream; diag.log and error.log as comment
// streams. A file that cannot be created gives no dump and no message.
void WriteCrashDump(const host::crash::ExceptionPointers* pointers);

// The fatal path's dump: a software exception (code 0, no parameters) of the calling
// thread, written directly, so that no outer handler dumps it a second time.
void RaiseCrashDump();

// Reads one log into the buffer framed for a dump stream: "\n>>>>> " + name +
// " <<<<<\n" + the log + a zero byte. Answers the framed size counting the zero byte,
// 0 when the log is missing, empty, larger than kDumpLogLimit or does not fit.
// Async-signal-safe.
size_t ReadLogForDump(const char* name, char* buffer, size_t capacity);

// Inside a catch block: traces the exception being handled as the guards around
// the engine and its workers do before they let it pass on: "\nThrow exception: %s"
// for a text, "\nThrow exception: %d" for an integer, nothing for any other kind.
void RLTraceThrown();
