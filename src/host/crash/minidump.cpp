/*
 * Writes a minidump front to back, leaving room at the start for the header and directory. Each
 * write method appends its records at 8-byte boundaries and registers them through addStream;
 * finish then fills the reserved room, so it has to come last. offset_ follows the file position
 * and supplies the RVAs that records use to point at each other, which is why data is written
 * before the record that refers to it. The first failure clears ok_, after which nothing more is
 * written and finish returns false.
 */
#include "host/crash/minidump.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "host/crash/minidump_format.h"
#include "host/crash/process.h"
#include "host/crash/safe_text.h"

namespace host::crash {
namespace {

using namespace minidump;

// 32 + 8 * 12 = 128, so the first record starts on an 8-byte boundary.
constexpr uint32_t kDataStart = kHeaderSize + MinidumpWriter::kMaxStreams * kDirectoryEntrySize;
// The 128 bytes below the stack pointer that leaf functions may use.
constexpr uintptr_t kRedZone = 128;
// Without known bounds, this much above the stack pointer is kept.
constexpr size_t kUnknownStack = 16 * 1024;
// How far below the stack's low end the stack pointer may lie and still be taken as belonging to
// that stack.
constexpr uintptr_t kOverflowSlack = 64 * 1024;

// A record built in place: fields go at their offsets, unset bytes stay zero.
template <size_t N>
struct Record {
  uint8_t bytes[N] = {};
  // Stores the lowest byte first. There is no bounds check: at + width must not exceed N.
  void put(size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
  void put16(size_t at, uint64_t v) { put(at, v, 2); }
  void put32(size_t at, uint64_t v) { put(at, v, 4); }
  void put64(size_t at, uint64_t v) { put(at, v, 8); }
  void copy(size_t at, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes[at + i] = from[i];
  }
};

void encodeContext(const ThreadContext& c, Record<kContextSize>& r) {
  r.put32(kContextFlagsOffset, c.flags);
  // mxcsr is stored twice, here and in the fxsave image below.
  r.put32(0x34, c.mxcsr);
  const uint16_t segments[6] = {c.cs, c.ds, c.es, c.fs, c.gs, c.ss};
  for (int i = 0; i < 6; ++i) r.put16(0x38 + 2 * size_t(i), segments[i]);
  r.put32(0x44, c.eflags);
  for (int i = 0; i < 16; ++i) r.put64(kContextGprOffset + 8 * size_t(i), c.gpr[i]);
  r.put64(kContextRipOffset, c.rip);
  // The fxsave image.
  const size_t f = kContextFloatOffset;
  r.put16(f + 0, c.fpuControl);
  r.put16(f + 2, c.fpuStatus);
  // The fxsave image keeps a one-byte tag, one bit per register; the byte after it stays zero.
  r.put(f + 4, c.fpuTag, 1);
  r.put16(f + 6, c.fpuOpcode);
  r.put64(f + 8, c.fpuIp);
  r.put64(f + 16, c.fpuDp);
  r.put32(f + 24, c.mxcsr);
  r.put32(f + 28, c.mxcsrMask);
  // Eight 16-byte slots from f + 32 end at f + 160, where the xmm registers begin.
  for (int i = 0; i < 8; ++i) r.copy(f + 32 + 16 * size_t(i), c.x87[i], 16);
  for (int i = 0; i < 16; ++i) r.copy(f + 160 + 16 * size_t(i), c.xmm[i], 16);
}

// The leading number of a text, and the text behind it.
uint32_t leadingNumber(const char*& p) {
  // Moves p past the digits; without a digit it returns 0 and leaves p where it was.
  uint32_t n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + uint32_t(*p++ - '0');
  return n;
}

// "r-xp" gives kPageExecuteRead. Write without read becomes read-write, as there is no write-only
// constant.
uint32_t protectionOf(const char perms[4]) {
  bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
  if (x) return w ? kPageExecuteReadWrite : r ? kPageExecuteRead : kPageExecute;
  if (w) return kPageReadWrite;
  return r ? kPageReadOnly : kPageNoAccess;
}

// One line of the maps: "start-end perms offset dev inode path". Only the head of
// the line is kept; the path matters only by its first character.
struct MapsLine {
  // Not terminated; size marks the end.
  char text[160];
  size_t size = 0;

  // Sets the outputs as it goes, so they count only when it returns true. "7f10-7f20 r-xp 0 08:01
  // 5 /lib/x" gives 0x7f10, 0x7f20, kPageExecuteRead and kMemImage.
  bool parse(uint64_t& start, uint64_t& end, uint32_t& protect, uint32_t& type) const {
    const char* p = text;
    const char* stop = text + size;
    auto hexField = [&](uint64_t& out) {
      out = 0;
      int digits = 0;
      for (; p < stop; ++p, ++digits) {
        char ch = *p;
        int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
        if (v < 0) break;
        out = out << 4 | uint64_t(v);
      }
      return digits > 0;
    };
    if (!hexField(start) || p >= stop || *p++ != '-' || !hexField(end) || end <= start) return false;
    // Five characters are the space and the four permission letters read next.
    if (stop - p < 5 || *p++ != ' ') return false;
    char perms[4] = {p[0], p[1], p[2], p[3]};
    p += 4;
    protect = protectionOf(perms);
    // Skip offset, device and inode to the path.
    for (int field = 0; field < 3; ++field) {
      while (p < stop && *p == ' ') ++p;
      while (p < stop && *p != ' ') ++p;
    }
    while (p < stop && *p == ' ') ++p;
    // Anonymous memory has no path, and names such as [heap] or [stack] do not begin with a slash;
    // both count as private.
    bool file = p < stop && *p == '/';
    type = !file ? kMemPrivate : perms[3] == 's' ? kMemMapped : kMemImage;
    return true;
  }
};

char gMapsBuffer[4096];

}  // namespace

// On a descriptor that cannot seek, such as a pipe, ok_ starts out false and the later writes do
// nothing.
MinidumpWriter::MinidumpWriter(int fd) : fd_(fd), offset_(kDataStart) {
  ok_ = lseek(fd_, kDataStart, SEEK_SET) == off_t(kDataStart);
}

// offset_ moves only after a complete write, so it keeps matching the file position while ok_
// holds.
bool MinidumpWriter::put(const void* data, size_t size) {
  if (!ok_ || !writeAll(fd_, data, size)) return ok_ = false;
  offset_ += static_cast<uint32_t>(size);
  return true;
}

// Stack memory may hold unreadable pages (a thread of unknown bounds): those are
// written as zeros so that the layout stays as recorded.
bool MinidumpWriter::putMemory(uintptr_t address, size_t size) {
  static const uint8_t zeros[4096] = {};
  while (ok_ && size > 0) {
    // The raw call: stack bytes of dead frames are read on purpose, and no checking
    // layer in between may refuse them.
    ssize_t n = syscall(SYS_write, fd_, address, size);
    // A write can stop short at the first unreadable page; the next round then starts on that page
    // and gets EFAULT.
    if (n > 0) {
      offset_ += static_cast<uint32_t>(n);
      address += size_t(n);
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EFAULT) {
      // Zeros go only up to the next page boundary, since the page after may be readable again: an
      // address ending in 0xe80 gets 4096 - 3712 = 384 bytes.
      size_t gap = 4096 - (address & 4095);
      if (gap > size) gap = size;
      put(zeros, gap);
      address += gap;
      size -= gap;
      continue;
    }
    ok_ = false;
  }
  return ok_;
}

void MinidumpWriter::alignTo8() {
  static const uint8_t zeros[8] = {};
  // Offset 133 gets 3 zeros and becomes 136.
  if (offset_ % 8) put(zeros, 8 - offset_ % 8);
}

void MinidumpWriter::addStream(uint32_t type, uint32_t size, uint32_t rva) {
  // A stream beyond the eighth gets no directory entry; its bytes stay in the file, but nothing
  // points to them.
  if (streamCount_ == kMaxStreams) return;
  streams_[streamCount_][0] = type;
  streams_[streamCount_][1] = size;
  streams_[streamCount_][2] = rva;
  ++streamCount_;
}

// Context and stack bytes go first, then the thread list, memory list and exception stream that
// refer to them by RVA.
void MinidumpWriter::writeThread(uint32_t threadId, const ThreadContext& context,
                                 StackBounds stack, const ExceptionRecord* record) {
  alignTo8();
  uint32_t contextRva = offset_;
  {
    Record<kContextSize> r;
    encodeContext(context, r);
    put(r.bytes, sizeof r.bytes);
  }
  // After a stack overflow the stack pointer lies below the stack's low end.
  uintptr_t sp = context.gpr[kRsp];
  // Starts with a guess of 16 KB from the red zone up, which stays in force when the bounds are
  // empty or do not fit the stack pointer, as on a different stack.
  uintptr_t from = sp - kRedZone;
  uintptr_t to = from + kUnknownStack;
  if (stack.high > stack.low && sp <= stack.high && sp + kOverflowSlack >= stack.low) {
    // After an overflow this skips the area below the stack and starts at its low end.
    if (from < stack.low) from = stack.low;
    to = stack.high;
  }
  // The cut drops the far end and keeps the frames nearest the stack pointer.
  if (to - from > kMaxStack) to = from + kMaxStack;
  uint32_t stackRva = offset_;
  putMemory(from, to - from);

  alignTo8();
  uint32_t listRva = offset_;
  {
    Record<4 + kThreadSize> r;
    r.put32(0, 1);
    r.put32(4, threadId);
    r.put64(4 + 24, from);
    r.put32(4 + 32, to - from);
    r.put32(4 + 36, stackRva);
    r.put32(4 + 40, kContextSize);
    r.put32(4 + 44, contextRva);
    put(r.bytes, sizeof r.bytes);
  }
  addStream(kThreadListStream, 4 + kThreadSize, listRva);

  alignTo8();
  uint32_t memoryRva = offset_;
  {
    // Describes the same stack bytes as the thread entry, so they are in the file once.
    Record<4 + kMemoryDescriptorSize> r;
    r.put32(0, 1);
    r.put64(4, from);
    r.put32(12, to - from);
    r.put32(16, stackRva);
    put(r.bytes, sizeof r.bytes);
  }
  addStream(kMemoryListStream, 4 + kMemoryDescriptorSize, memoryRva);

  if (!record) return;
  alignTo8();
  uint32_t exceptionRva = offset_;
  {
    Record<kExceptionStreamSize> r;
    r.put32(0, threadId);
    r.put32(8, record->code);
    r.put32(12, record->flags);
    r.put64(24, record->address);
    uint32_t count = record->parameterCount;
    // The 15 slots end at 40 + 8 * 15 = 160, where the context size goes; one more parameter would
    // overwrite it.
    if (count > kMaxExceptionParameters) count = kMaxExceptionParameters;
    r.put32(32, count);
    for (uint32_t i = 0; i < count; ++i) r.put64(40 + 8 * i, record->parameters[i]);
    r.put32(160, kContextSize);
    r.put32(164, contextRva);
    put(r.bytes, sizeof r.bytes);
  }
  addStream(kExceptionStream, kExceptionStreamSize, exceptionRva);
}

void MinidumpWriter::writeSystemInfo() {
  const SystemFacts& facts = systemFacts();
  uint32_t cpu = facts.cpuVersion;
  uint32_t family = (cpu >> 8) & 0xF;
  uint32_t model = (cpu >> 4) & 0xF;
  // The extended family counts only when the base family is 0xF, the extended model from family 6
  // up. 0x906EA gives family 6, model 0x9E and stepping 0xA; the last two are stored below as
  // 0x9E0A.
  if (family == 0xF) family += (cpu >> 20) & 0xFF;
  if (family >= 6) model |= ((cpu >> 16) & 0xF) << 4;

  const char* release = facts.system.release;
  uint32_t version[3] = {};
  // "6.8.0-45" gives 6, 8, 0. In "6.8-rc1" the dash stops the scan and the third number is 0.
  for (int i = 0; i < 3; ++i) {
    version[i] = leadingNumber(release);
    if (*release == '.') ++release;
  }

  alignTo8();
  uint32_t infoRva = offset_;
  // Holds only while the text is written directly after the info record, with no padding or other
  // data between them.
  uint32_t csdRva = infoRva + kSystemInfoSize;
  Record<kSystemInfoSize> r;
  r.put16(0, kArchitectureAmd64);
  r.put16(2, family);
  r.put16(4, model << 8 | (cpu & 0xF));
  r.put(6, facts.processors > 255 ? 255 : facts.processors, 1);
  r.put(7, 1, 1);  // a workstation
  r.put32(8, version[0]);
  r.put32(12, version[1]);
  r.put32(16, version[2]);
  r.put32(20, kPlatformLinux);
  r.put32(24, csdRva);
  for (int i = 0; i < 3; ++i) r.put32(32 + 4 * size_t(i), facts.cpuVendor[i]);
  r.put32(44, facts.cpuVersion);
  r.put32(48, facts.cpuFeatures);
  r.put32(52, facts.cpuExtendedFeatures);
  put(r.bytes, sizeof r.bytes);
  addStream(kSystemInfoStream, kSystemInfoSize, infoRva);

  // The service-pack text: the system's name, release and version, as UTF-16.
  SafeLine<256> csd;
  csd.put(facts.system.sysname).put(' ').put(facts.system.release).put(' ').put(facts.system.version);
  Record<4 + 2 * 256> s;
  s.put32(0, 2 * csd.size());
  // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended to 0xFFxx.
  for (size_t i = 0; i < csd.size(); ++i) s.put16(4 + 2 * i, uint8_t(csd.text()[i]));
  // The length field counts bytes without the terminator; the extra 2 write the terminating zero
  // unit.
  put(s.bytes, 4 + 2 * csd.size() + 2);
}

void MinidumpWriter::writeMemoryInfo() {
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  // Without the maps the dump merely lacks this stream; it does not count as a failed write.
  if (maps < 0) return;
  alignTo8();
  uint32_t listRva = offset_;
  // The entry count at offset 8 stays zero for now, because it is known only after the whole map
  // is read.
  Record<kMemoryInfoHeaderSize> header;
  header.put32(0, kMemoryInfoHeaderSize);
  header.put32(4, kMemoryInfoSize);
  put(header.bytes, sizeof header.bytes);

  uint64_t count = 0;
  MapsLine line;
  auto finishLine = [&] {
    uint64_t start, end;
    uint32_t protect, type;
    if (line.parse(start, end, protect, type)) {
      Record<kMemoryInfoSize> r;
      r.put64(0, start);
      r.put64(8, start);
      r.put32(16, protect);
      r.put64(24, end - start);
      r.put32(32, kMemCommit);
      r.put32(36, protect);
      r.put32(40, type);
      put(r.bytes, sizeof r.bytes);
      ++count;
    }
    line.size = 0;
  };
  for (;;) {
    // A line may be split between two reads; line carries its beginning over to the next buffer.
    ssize_t n = ::read(maps, gMapsBuffer, sizeof gMapsBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = gMapsBuffer[i];
      if (c == '\n') {
        finishLine();
      } else if (line.size < sizeof line.text) {
        // Characters past the first 160 are dropped, which only shortens a long path.
        line.text[line.size++] = c;
      }
    }
  }
  // Handles a last line that has no newline.
  if (line.size) finishLine();
  close(maps);

  Record<8> total;
  total.put64(0, count);
  // pwrite leaves the file position alone, so the next record still lands at offset_.
  if (ok_ && pwrite(fd_, total.bytes, 8, off_t(listRva) + 8) != 8) ok_ = false;
  addStream(kMemoryInfoListStream, kMemoryInfoHeaderSize + uint32_t(count) * kMemoryInfoSize, listRva);
}

void MinidumpWriter::writeComment(const char* text, size_t size) {
  alignTo8();
  uint32_t rva = offset_;
  put(text, size);
  addStream(kCommentStreamA, static_cast<uint32_t>(size), rva);
}

bool MinidumpWriter::finish(uint32_t timeStamp) {
  // Covers the whole reserved room; directory entries that are not used are written as zeros.
  Record<kHeaderSize + kMaxStreams * kDirectoryEntrySize> r;
  r.put32(0, kSignature);
  r.put32(4, kVersion);
  r.put32(8, uint32_t(streamCount_));
  r.put32(12, kHeaderSize);
  r.put32(20, timeStamp);
  r.put64(24, kWithFullMemoryInfo);
  for (int i = 0; i < streamCount_; ++i) {
    // Entry 2 starts at 32 + 12 * 2 = 56 and holds type, size and RVA, 4 bytes each.
    for (int k = 0; k < 3; ++k) r.put32(kHeaderSize + 12 * size_t(i) + 4 * size_t(k), streams_[i][k]);
  }
  if (ok_ && pwrite(fd_, r.bytes, sizeof r.bytes, 0) != ssize_t(sizeof r.bytes)) ok_ = false;
  return ok_;
}

}  // namespace host::crash
