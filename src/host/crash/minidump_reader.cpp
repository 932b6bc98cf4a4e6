/*
 * Parses a minidump held in memory into a MinidumpInfo and prints that as text. readMinidump
 * checks the header, then the directory, then each stream's range before handing the stream to the
 * reader for its type; the first one that does not hold up ends the run with an error, and out
 * keeps what was read until then. The loads go through Bytes, which checks offsets against the
 * data. describeMinidump works on the parsed structure alone and needs no file bytes.
 */
#include "host/crash/minidump_reader.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/crash/exception.h"
#include "host/crash/minidump_format.h"

namespace host::crash {
namespace {

using namespace minidump;

// Little-endian loads at checked offsets.
class Bytes {
public:
  explicit Bytes(std::string_view data) : data_(data) {}
  // Compares with the space left and never adds offset and size, which could wrap. With 100 bytes,
  // offset 96 and size 8 fail because only 4 are left; size 0 at offset 100 passes.
  bool has(uint64_t offset, uint64_t size) const {
    return offset <= data_.size() && size <= data_.size() - offset;
  }
  // On failure out keeps its old value. Callers that ignore the result have checked the whole
  // range beforehand.
  template <typename T>
  bool load(uint64_t offset, T& out) const {
    if (!has(offset, sizeof(T))) return false;
    uint64_t v = 0;
    // Going through uint8_t first keeps a char of 0x80 or more from being sign-extended over the
    // higher bytes.
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(uint8_t(data_[offset + i])) << (8 * i);
    out = static_cast<T>(v);
    return true;
  }
  // substr throws when offset is past the end and shortens a size that is too long, so the range
  // has to be checked first. The view is valid only as long as the input bytes.
  std::string_view slice(uint64_t offset, uint64_t size) const { return data_.substr(offset, size); }

private:
  std::string_view data_;
};

bool readContext(const Bytes& b, uint32_t rva, MinidumpInfo::Context& out) {
  // This one check covers the loads below. The floating-point part is not read.
  if (!b.has(rva, kContextSize)) return false;
  b.load(rva + kContextFlagsOffset, out.flags);
  for (int i = 0; i < 16; ++i) b.load(rva + kContextGprOffset + 8 * uint64_t(i), out.gpr[i]);
  b.load(rva + kContextRipOffset, out.rip);
  return true;
}

bool readThreads(const Bytes& b, const MinidumpInfo::Stream& s, MinidumpInfo& out) {
  uint32_t count = 0;
  // The product is taken in 64 bits, since a large count times 48 would wrap in 32 and pass. For
  // one thread the stream needs 4 + 48 = 52 bytes.
  if (s.size < 4 || !b.load(s.rva, count) || uint64_t(count) * kThreadSize + 4 > s.size) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = s.rva + 4 + uint64_t(i) * kThreadSize;
    MinidumpInfo::Thread t;
    uint32_t contextSize = 0;
    b.load(at, t.id);
    b.load(at + 24, t.stackStart);
    b.load(at + 32, t.stackSize);
    b.load(at + 36, t.stackRva);
    b.load(at + 40, contextSize);
    b.load(at + 44, t.contextRva);
    // The stack and context lie outside the stream, so its own range check says nothing about
    // them. One bad thread rejects the whole stream.
    if (!b.has(t.stackRva, t.stackSize) || contextSize < kContextSize ||
        !readContext(b, t.contextRva, t.context)) {
      return false;
    }
    out.threads.push_back(t);
  }
  return true;
}

bool readException(const Bytes& b, const MinidumpInfo::Stream& s, MinidumpInfo& out) {
  // 168 bytes cover the fixed fields, the last of which is the 4-byte RVA at 164.
  if (s.size < kExceptionStreamSize) return false;
  MinidumpInfo::Exception e;
  uint32_t count = 0, contextSize = 0;
  b.load(s.rva, e.threadId);
  b.load(s.rva + 8, e.code);
  b.load(s.rva + 12, e.flags);
  b.load(s.rva + 24, e.address);
  b.load(s.rva + 32, count);
  // Fifteen parameters end at offset 160; a higher count would read the context fields as
  // parameters.
  if (count > kMaxExceptionParameters) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t p = 0;
    b.load(s.rva + 40 + 8 * uint64_t(i), p);
    e.parameters.push_back(p);
  }
  b.load(s.rva + 160, contextSize);
  b.load(s.rva + 164, e.contextRva);
  if (contextSize < kContextSize || !b.has(e.contextRva, kContextSize)) return false;
  out.exceptions.push_back(std::move(e));
  return true;
}

bool readSystem(const Bytes& b, const MinidumpInfo::Stream& s, MinidumpInfo& out) {
  if (s.size < kSystemInfoSize) return false;
  MinidumpInfo::SystemInfo info;
  uint32_t csdRva = 0, length = 0;
  b.load(s.rva, info.architecture);
  b.load(s.rva + 6, info.processors);
  b.load(s.rva + 8, info.majorVersion);
  b.load(s.rva + 12, info.minorVersion);
  b.load(s.rva + 16, info.buildNumber);
  b.load(s.rva + 20, info.platformId);
  b.load(s.rva + 24, csdRva);
  for (int i = 0; i < 3; ++i) {
    uint32_t word = 0;
    b.load(s.rva + 32 + 4 * uint64_t(i), word);
    // The lowest byte comes first: 0x44434241 adds "ABCD".
    for (int k = 0; k < 4; ++k) info.cpuVendor += char(word >> (8 * k));
  }
  // The text lies outside the stream and needs its own checks: the length must be readable, even
  // because units are 2 bytes, and within the file. The sum is 64-bit so that an RVA near the
  // 32-bit limit cannot wrap.
  if (!b.load(csdRva, length) || length % 2 || !b.has(uint64_t(csdRva) + 4, length)) return false;
  for (uint32_t i = 0; i < length; i += 2) {
    uint16_t unit = 0;
    b.load(uint64_t(csdRva) + 4 + i, unit);
    // Units outside ASCII become a question mark, so csdVersion stays plain ASCII.
    info.csdVersion += unit < 0x80 ? char(unit) : '?';
  }
  out.systems.push_back(std::move(info));
  return true;
}

bool readRegions(const Bytes& b, const MinidumpInfo::Stream& s, MinidumpInfo& out) {
  uint32_t headerSize = 0, entrySize = 0;
  uint64_t count = 0;
  if (s.size < kMemoryInfoHeaderSize) return false;
  b.load(s.rva, headerSize);
  b.load(s.rva + 4, entrySize);
  b.load(s.rva + 8, count);
  // The order matters: entrySize is known to be nonzero before the division. When headerSize
  // exceeds s.size the subtraction wraps, but the last test still rejects the stream. A 160-byte
  // stream with a 16-byte header and 48-byte entries allows 3 entries.
  if (headerSize < kMemoryInfoHeaderSize || entrySize < kMemoryInfoSize ||
      count > (s.size - headerSize) / entrySize || headerSize > s.size) {
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    // Steps by the entry size given in the file, so longer entries are read by their known first
    // fields.
    uint64_t at = s.rva + headerSize + i * entrySize;
    MinidumpInfo::Region r;
    b.load(at, r.base);
    b.load(at + 24, r.size);
    b.load(at + 32, r.state);
    b.load(at + 36, r.protect);
    b.load(at + 40, r.type);
    out.regions.push_back(r);
  }
  return true;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Keeps at most 511 characters; the rest of a longer line is dropped.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// A comment's text for one line: control characters shown escaped, cut at 60.
std::string preview(const std::string& text) {
  std::string out;
  // The cut counts characters before escaping, so 60 newlines give 120 characters of output.
  for (char c : text.substr(0, 60)) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == 0) out += "\\0";
    else if (uint8_t(c) < 0x20) out += '?';
    else out += c;
  }
  return text.size() > 60 ? out + "..." : out;
}

}  // namespace

// Returns an empty string for an unknown type, never nullptr, so the result can go straight to %s.
const char* streamTypeName(uint32_t type) {
  switch (type) {
    case kThreadListStream: return "ThreadListStream";
    case kMemoryListStream: return "MemoryListStream";
    case kExceptionStream: return "ExceptionStream";
    case kSystemInfoStream: return "SystemInfoStream";
    case kCommentStreamA: return "CommentStreamA";
    case kMemoryInfoListStream: return "MemoryInfoListStream";
    default: return "";
  }
}

bool readMinidump(std::string_view bytes, MinidumpInfo& out, std::string& error) {
  // Clears results of an earlier call, since the readers only append to the lists.
  out = MinidumpInfo{};
  Bytes b(bytes);
  uint32_t signature = 0, count = 0, directory = 0;
  // The size test comes first: it also covers the header loads below, which end at byte 32.
  if (bytes.size() < kHeaderSize || !b.load(0, signature) || signature != kSignature) {
    error = "not a minidump (no MDMP header)";
    return false;
  }
  b.load(4, out.version);
  b.load(8, count);
  b.load(12, directory);
  b.load(20, out.timeStamp);
  b.load(24, out.flags);
  // Only the low 16 bits identify the format; the upper half may hold anything.
  if ((out.version & 0xFFFF) != kVersion) {
    error = "unknown minidump version";
    return false;
  }
  if (!b.has(directory, uint64_t(count) * kDirectoryEntrySize)) {
    error = "stream directory lies outside the file";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    MinidumpInfo::Stream s;
    uint64_t at = directory + uint64_t(i) * kDirectoryEntrySize;
    b.load(at, s.type);
    b.load(at + 4, s.size);
    b.load(at + 8, s.rva);
    // The stream readers rely on this: they compare offsets with s.size and do not check most
    // loads again.
    if (!b.has(s.rva, s.size)) {
      error = printed("stream %u lies outside the file", i);
      return false;
    }
    // Added before its content is parsed, so a damaged stream still shows in the list.
    out.streams.push_back(s);
    bool sound = true;
    switch (s.type) {
      case kThreadListStream: sound = readThreads(b, s, out); break;
      case kExceptionStream: sound = readException(b, s, out); break;
      case kSystemInfoStream: sound = readSystem(b, s, out); break;
      case kMemoryInfoListStream: sound = readRegions(b, s, out); break;
      case kCommentStreamA: out.comments.emplace_back(b.slice(s.rva, s.size)); break;
      // The memory list and unknown types are listed without a look at their content.
      default: break;
    }
    if (!sound) {
      error = printed("stream %u (%s) is damaged", i, streamTypeName(s.type));
      return false;
    }
  }
  return true;
}

std::string describeMinidump(const MinidumpInfo& info) {
  std::string out = printed("minidump version 0x%x, flags 0x%" PRIx64 ", time stamp %u, %zu streams\n",
                            info.version & 0xFFFF, info.flags, info.timeStamp, info.streams.size());
  for (size_t i = 0; i < info.streams.size(); ++i) {
    const MinidumpInfo::Stream& s = info.streams[i];
    const char* name = streamTypeName(s.type);
    // An empty name, not a null one, marks an unknown type.
    out += printed("stream %zu: %s (%u), %u bytes at 0x%x\n", i, *name ? name : "unknown", s.type,
                   s.size, s.rva);
  }
  for (const MinidumpInfo::Thread& t : info.threads) {
    // gpr[4] is rsp in the context's register order.
    out += printed("thread %u: stack 0x%" PRIx64 " (%u bytes), rip 0x%" PRIx64 ", rsp 0x%" PRIx64 "\n",
                   t.id, t.stackStart, t.stackSize, t.context.rip, t.context.gpr[4]);
  }
  for (const MinidumpInfo::Exception& e : info.exceptions) {
    // For a code without a name the parentheses and the name are printed as empty strings, because
    // nullptr must not reach %s.
    const char* name = exceptionName(e.code);
    out += printed("exception 0x%x%s%s%s in thread %u at 0x%" PRIx64, e.code, name ? " (" : "",
                   name ? name : "", name ? ")" : "", e.threadId, e.address);
    for (uint64_t p : e.parameters) out += printed(" 0x%" PRIx64, p);
    out += "\n";
  }
  for (const MinidumpInfo::SystemInfo& s : info.systems) {
    out += printed("system: architecture %u, %u processors, version %u.%u.%u, platform 0x%x, %s, \"%s\"\n",
                   s.architecture, s.processors, s.majorVersion, s.minorVersion, s.buildNumber,
                   s.platformId, s.cpuVendor.c_str(), s.csdVersion.c_str());
  }
  if (!info.regions.empty()) out += printed("memory map: %zu regions\n", info.regions.size());
  for (const std::string& c : info.comments) {
    out += printed("comment: %zu bytes \"%s\"\n", c.size(), preview(c).c_str());
  }
  return out;
}

}  // namespace host::crash
