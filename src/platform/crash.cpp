/*
 * Reports a fault as text on stderr and as a minidump file in the working folder. RLCrashInstall
 * registers CrashFilter, which traces the exception and the registers and then calls
 * WriteCrashDump; RaiseCrashDump reaches the same writer with a record it builds itself.
 * WriteCrashDump borrows one preallocated block for the log texts and returns it on both of its
 * exits.
 */
#include "platform/crash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "host/crash/minidump.h"
#include "host/crash/process.h"
#include "host/crash/safe_text.h"
#include "host/crash/signals.h"
#include "host/os/thread.h"
#include "platform/messages.h"

namespace {

using host::crash::ExceptionPointers;
using host::crash::SafeLine;
using host::crash::SafeText;

const char kFrameHead[] = "\n>>>>> ";
const char kFrameTail[] = " <<<<<\n";
// Room for the largest log that is attached, with its frame and zero byte.
constexpr size_t kReserveSize = kDumpLogLimit + 4096;

// The emergency reserve: taken by a static initializer, resident and untouched until
// a dump reads the logs into it, so that a dump needs no memory when memory has run
// out. The dump writer takes it for the time of one dump.
class EmergencyReserve {
public:
  EmergencyReserve() {
    host::crash::prepareProcess();
    // MAP_POPULATE faults the pages in now rather than during a crash. If the mapping fails, the
    // pointer stays null and dumps are written without logs.
    void* block = mmap(nullptr, kReserveSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    memory_.store(block == MAP_FAILED ? nullptr : static_cast<char*>(block));
  }
  // The exchange hands the block to one caller; another asking meanwhile gets null.
  char* take() { return memory_.exchange(nullptr); }
  void giveBack(char* block) {
    // A caller that got null must not store it, or it would wipe out a block returned in the
    // meantime.
    if (block) memory_.store(block);
  }

private:
  std::atomic<char*> memory_{nullptr};
};

EmergencyReserve gReserve;

void traceLine(const SafeText& line) {
  host::crash::writeText(STDERR_FILENO, line);
  host::crash::writeAll(STDERR_FILENO, "\n", 1);
}

struct Register {
  const char* name;
  uint64_t value;
  int digits;
};

template <size_t N>
void traceRegisters(const char* group, const Register (&registers)[N]) {
  SafeLine<512> line;
  line.put(group).put(':');
  for (const Register& r : registers) line.put(' ').put(r.name).put('=').hex(r.value, r.digits);
  traceLine(line);
}

void traceContext(const host::crash::ThreadContext& c) {
  using namespace host::crash;
  if ((c.flags & kContextControl) == kContextControl) {
    const Register control[] = {{"Rip", c.rip, 16},  {"Rsp", c.gpr[kRsp], 16}, {"Rbp", c.gpr[kRbp], 16},
                                {"EFlags", c.eflags, 8}, {"SegCs", c.cs, 4},     {"SegSs", c.ss, 4}};
    traceRegisters("Control", control);
  }
  if ((c.flags & kContextInteger) == kContextInteger) {
    // The array follows the processor's register encoding, so Rsi and Rdi are 6 and 7; the gap at
    // 4 and 5 is Rsp and Rbp, printed with the control group.
    const Register integer[] = {{"Rax", c.gpr[0], 16},   {"Rcx", c.gpr[1], 16},   {"Rdx", c.gpr[2], 16},
                                {"Rbx", c.gpr[3], 16},   {"Rsi", c.gpr[6], 16},   {"Rdi", c.gpr[7], 16},
                                {"R8", c.gpr[8], 16},    {"R9", c.gpr[9], 16},    {"R10", c.gpr[10], 16},
                                {"R11", c.gpr[11], 16},  {"R12", c.gpr[12], 16},  {"R13", c.gpr[13], 16},
                                {"R14", c.gpr[14], 16},  {"R15", c.gpr[15], 16}};
    traceRegisters("Integer", integer);
  }
  if ((c.flags & kContextSegments) == kContextSegments) {
    const Register segments[] = {{"SegDs", c.ds, 4}, {"SegEs", c.es, 4}, {"SegFs", c.fs, 4}, {"SegGs", c.gs, 4}};
    traceRegisters("Segments", segments);
  }
  if ((c.flags & kContextFloatingPoint) == kContextFloatingPoint) {
    const Register fpu[] = {{"MxCsr", c.mxcsr, 8},
                            {"ControlWord", c.fpuControl, 4},
                            {"StatusWord", c.fpuStatus, 4},
                            {"TagWord", c.fpuTag, 4}};
    traceRegisters("FloatingPoint", fpu);
  }
}

void traceSystem() {
  const host::crash::SystemFacts& facts = host::crash::systemFacts();
  SafeLine<512> os;
  os.put("OS: ").put(facts.system.sysname).put(' ').put(facts.system.release).put(' ');
  os.put(facts.system.version).put(' ').put(facts.system.machine);
  traceLine(os);
  SafeLine<128> system;
  system.put("System: ").dec(facts.processors).put(" processors, page size ").dec(facts.pageSize);
  traceLine(system);
  struct sysinfo memory;
  if (sysinfo(&memory) == 0) {
    // sysinfo counts in units of mem_unit bytes. The product is formed before the shift, so 524288
    // units of 4096 bytes come out as 2048 MB.
    uint64_t unit = memory.mem_unit ? memory.mem_unit : 1;
    SafeLine<128> line;
    line.put("Memory: ").dec(int64_t(memory.freeram * unit >> 20)).put(" MB free of ");
    line.dec(int64_t(memory.totalram * unit >> 20)).put(" MB");
    traceLine(line);
  }
}

void dumpFileName(SafeText& name) {
  int t[6];
  host::crash::localTimeNow(t);
  name.put("DebugInfo_").dec(t[0]);
  // The fields after the year are padded to two digits: 2026, 12, 16, 17, 2, 3 gives
  // DebugInfo_2026_12_16_17_02_03.dmp.
  for (int i = 1; i < 6; ++i) name.put('_').dec(t[i], 2, '0');
  name.put(".dmp");
}

// Writes no zero byte and returns the count, so that calls can be chained by advancing the target.
size_t copyText(char* to, const char* from) {
  size_t n = 0;
  while (from[n]) {
    to[n] = from[n];
    ++n;
  }
  return n;
}

size_t textLength(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The main thread's guard is never destroyed, so that a fault in a static destructor
// is still reported.
host::crash::ThreadGuard* gMainThreadGuard = nullptr;

}  // namespace

void RLCrashInstall() {
  // A repeated call keeps the first guard instead of leaking another.
  if (!gMainThreadGuard) gMainThreadGuard = new host::crash::ThreadGuard;
  host::crash::installCrashHandlers(CrashFilter);
}

int CrashFilter(const ExceptionPointers* pointers) {
  const host::crash::ExceptionRecord& r = *pointers->record;
  SafeLine<256> line;
  line.put("Exception: ").hex(r.code);
  if (const char* name = host::crash::exceptionName(r.code)) line.put(" (#").put(name).put(')');
  line.put("\n  Address: ").hex(r.address, 8);
  traceLine(line);
  // The second bound keeps a damaged count from reading past the parameter array.
  for (uint32_t i = 0; i < r.parameterCount && i < uint32_t(host::crash::kMaxExceptionParameters); ++i) {
    SafeLine<64> parameter;
    parameter.dec(i, 8).put(": ").hex(r.parameters[i], 8);
    traceLine(parameter);
  }
  traceContext(*pointers->context);
  // The text goes out first, so it is there even if the dump cannot be created.
  WriteCrashDump(pointers);
  return host::crash::kContinueSearch;
}

void WriteCrashDump(const ExceptionPointers* pointers) {
  traceSystem();
  char* reserve = gReserve.take();
  SafeLine<64> name;
  dumpFileName(name);
  int fd = open(name.text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    gReserve.giveBack(reserve);
    return;
  }
  // Declared outside the branch because context may point to it until the thread is written.
  host::crash::ThreadContext here;
  const host::crash::ThreadContext* context = pointers ? pointers->context : nullptr;
  if (!context) {
    ucontext_t uc;
    getcontext(&uc);
    host::crash::contextFromUcontext(uc, here);
    context = &here;
  }
  host::crash::MinidumpWriter writer(fd);
  writer.writeThread(host::os::currentThreadId(), *context, host::crash::currentStackBounds(),
                     pointers ? pointers->record : nullptr);
  writer.writeSystemInfo();
  writer.writeMemoryInfo();
  if (reserve) {
    for (const char* log : {"diag.log", "error.log"}) {
      // Both logs pass through the same block, so one must be written before the next is read;
      // size 0 skips the log.
      if (size_t size = ReadLogForDump(log, reserve, kReserveSize)) writer.writeComment(reserve, size);
    }
  }
  writer.finish(static_cast<uint32_t>(time(nullptr)));
  close(fd);
  gReserve.giveBack(reserve);
}

void RaiseCrashDump() {
  if (!host::crash::enterCrashPath()) return;
  ucontext_t uc;
  getcontext(&uc);
  host::crash::ThreadContext context;
  host::crash::contextFromUcontext(uc, context);
  host::crash::ExceptionRecord record;
  record.code = host::crash::kSoftware;
  record.address = context.rip;
  ExceptionPointers pointers{&record, &context};
  // CrashFilter is not involved, so no exception or register lines are traced on this path, just
  // the system lines.
  WriteCrashDump(&pointers);
}

size_t ReadLogForDump(const char* name, char* buffer, size_t capacity) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info;
  size_t frame = sizeof kFrameHead - 1 + textLength(name) + sizeof kFrameTail - 1;
  // A size below 1 is refused first, so the casts that follow see a positive number. For error.log
  // with one character the need is 7 + 9 + 7 + 1 + 1 = 25 bytes.
  if (fstat(fd, &info) != 0 || info.st_size < 1 || uint64_t(info.st_size) > kDumpLogLimit ||
      frame + size_t(info.st_size) + 1 > capacity) {
    close(fd);
    return 0;
  }
  size_t at = copyText(buffer, kFrameHead);
  at += copyText(buffer + at, name);
  at += copyText(buffer + at, kFrameTail);
  // A log that shrinks while it is read is taken as far as it goes.
  size_t want = size_t(info.st_size);
  while (want > 0) {
    // At most the size measured above is read, so a log that grows meanwhile cannot overrun the
    // buffer.
    ssize_t n = ::read(fd, buffer + at, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += size_t(n);
    want -= size_t(n);
  }
  close(fd);
  buffer[at++] = 0;
  return at;
}

void RLTraceThrown() {
  try {
    // Rethrowing lets the handlers sort the exception by type; outside a catch block this would
    // end in std::terminate. The caller's exception stays current after the return.
    throw;
  } catch (const char* text) {
    RLTrace("\nThrow exception: %s", text);
  } catch (int value) {
    RLTrace("\nThrow exception: %d", value);
  } catch (...) {
  }
}
