/*
 * Builds the text of script runtime errors and of stack dumps. An error's message is formatted
 * first, then the thread's frames are added from the top down, each with a source line or code
 * offset, and the cut result goes out as a warning or a fatal error. A dump walks the same frames
 * but sends one warning per frame and reads no line maps.
 */
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/messages.h"
#include "script/class_output.h"
#include "script/class_source.h"
#include "script/java_machine.h"
#include "script/line_map.h"

namespace script {

namespace {

// The text of one frame: "class:name (line:N)" with the class's line map, the code
// offset instead when the map cannot be read, no position without a method.
std::string frameLine(JavaMachine& machine, const StackFrame& f) {
  std::string line = f.ownerClass->name() + ":" + (f.methodName ? f.methodName : "");
  const Method* m = f.method;
  if (!m || !m->code) return line;
  // savedPc points into runCode when the method has one, so the offset must be taken from the same
  // buffer.
  const uint8_t* code = m->runCode.empty() ? m->code->code.data() : m->runCode.data();
  // A savedPc below the code's start, such as null, counts as offset 0 instead of wrapping to a
  // huge number.
  uint32_t offset = f.savedPc >= code ? uint32_t(f.savedPc - code) : 0;
  std::string folder;
  std::vector<uint8_t> map;
  const std::string& name = f.ownerClass->name();
  char text[64];
  if (machine.classFolder(name.c_str(), folder) && loadFile(folder + "/" + simpleName(name) + ".map", map)) {
    uint32_t blocks = uint32_t(f.ownerClass->descriptor().codeBlocks.size());
    uint32_t source = findSourceLine(map.data(), map.size(), blocks, m->codeBlockIndex, offset);
    RLFormatN(text, sizeof text, " (line:%d)", int(source));
  } else {
    RLFormatN(text, sizeof text, " (offset:0x%04x)", offset);
  }
  return line + text;
}

// The frames of a thread from the top down, while they belong to a class and the
// visitor answers true.
template <typename Visit>
void eachClassFrame(const Thread& t, Visit visit) {
  for (const StackFrame* f = t.frame; f && f->ownerClass; f = f->caller)
    if (!visit(*f)) break;
}

}  // namespace

void JavaMachine::formatStackTrace(Thread* thread, const char* format, va_list values) {
  // Room beyond the report's 4096 bytes, so a long value is cut instead of overrunning.
  static char message[4 * kMessageBufferSize];
  RLOutput(message, format, values, sizeof message);
  std::string text = "Runtime error";
  if (thread) text += std::string(" in thread '") + (thread->name ? thread->name : "") + "'";
  text += "\n";
  text += message;
  if (thread) {
    // frameLine reads savedPc from the frame, so a running thread stores its current position
    // there first.
    if (thread->frame && (thread->flags & kThreadRunning)) thread->savePc();
    text += "\n";
    eachClassFrame(*thread, [&](const StackFrame& f) {
      text += "\n";
      text += frameLine(*this, f);
      // Once the text is full the walk stops, so deep recursion loads no more map files for frames
      // that would be cut.
      return text.size() < size_t(kMessageBufferSize);
    });
  }
  if (text.size() >= size_t(kMessageBufferSize)) text.resize(kMessageBufferSize - 1);
  // Passed as an argument, not as the format, so a percent sign in the message is printed as it
  // is.
  if (nonFatalErrors) RLWarning("%s", text.c_str());
  else RLFatal("%s", text.c_str());
}

void JavaMachine::threadError(Thread* thread, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatStackTrace(thread, format, args);
  va_end(args);
}

void JavaMachine::dumpStack(const char* title) {
  // A current thread that is not running is treated like the others and is listed under its own
  // list's heading.
  Thread* running = currentThread && (currentThread->flags & kThreadRunning) ? currentThread : nullptr;
  if (running) running->savePc();
  auto lines = [&](const Thread& t) {
    eachClassFrame(t, [&](const StackFrame& f) {
      RLWarning("%s:%s (line:%d)", f.ownerClass->name().c_str(), f.methodName ? f.methodName : "", 0);
      return true;
    });
  };
  RLWarning("---BEGIN STACK DUMP %s", title ? title : "");
  RLWarning("Current Thread:");
  if (running) lines(*running);
  // The running thread may also be on one of these lists; it is skipped there because its frames
  // were printed above.
  for (auto [list, heading] : {std::pair{&readyThreads, "Ready Threads:"}, std::pair{&waitingThreads, "Waiting Threads:"}}) {
    if (list->empty()) continue;
    RLWarning("%s", heading);
    for (IntrusiveListNode* n = list->first(); n; n = list->next(n))
      if (n != running) lines(*static_cast<Thread*>(n));
  }
  RLWarning("---END STACK DUMP");
}

}  // namespace script
