#pragma once
#include <cstdint>

// The minidump file format: little-endian records at offsets (RVAs) from the file's
// start. The writer and the reader share these numbers.
namespace host::crash::minidump {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint64_t kWithFullMemoryInfo = 0x800;

enum StreamType : uint32_t {
  kThreadListStream = 3,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kCommentStreamA = 10,
  kMemoryInfoListStream = 16,
};

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDirectoryEntrySize = 12;
constexpr uint32_t kThreadSize = 48;
constexpr uint32_t kMemoryDescriptorSize = 16;
constexpr uint32_t kExceptionStreamSize = 168;
constexpr uint32_t kSystemInfoSize = 56;
constexpr uint32_t kMemoryInfoHeaderSize = 16;
constexpr uint32_t kMemoryInfoSize = 48;

// The x86-64 thread context record and the offsets the reader needs.
constexpr uint32_t kContextSize = 1232;
constexpr uint32_t kContextFlagsOffset = 0x30;
constexpr uint32_t kContextGprOffset = 0x78;  // rax rcx rdx rbx rsp rbp rsi rdi r8..r15
constexpr uint32_t kContextRipOffset = 0xF8;
constexpr uint32_t kContextFloatOffset = 0x100;

constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;

// Memory info: state, protection and type words.
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemPrivate = 0x20000;
constexpr uint32_t kMemMapped = 0x40000;
constexpr uint32_t kMemImage = 0x1000000;
constexpr uint32_t kPageNoAccess = 0x01;
constexpr uint32_t kPageReadOnly = 0x02;
constexpr uint32_t kPageReadWrite = 0x04;
constexpr uint32_t kPageExecute = 0x10;
constexpr uint32_t kPageExecuteRead = 0x20;
constexpr uint32_t kPageExecuteReadWrite = 0x40;

}  // namespace host::crash::minidump
