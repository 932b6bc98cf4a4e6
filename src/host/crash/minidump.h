#pragma once
#include <cstddef>
#include <cstdint>

#include "host/crash/exception.h"
#include "host/crash/signals.h"

namespace host::crash {

// Writes a minidump into an open file with async-signal-safe calls only: records
// are encoded on the stack and written as they are made; the header and the stream
// directory go in last. One writer at a time (its read buffer is static).
class MinidumpWriter {
public:
  explicit MinidumpWriter(int fd);
  MinidumpWriter(const MinidumpWriter&) = delete;
  MinidumpWriter& operator=(const MinidumpWriter&) = delete;

  // The failing thread with its context and its stack from the stack pointer up, and
  // the exception stream naming it when there is an exception record.
  void writeThread(uint32_t threadId, const ThreadContext& context, StackBounds stack,
                   const ExceptionRecord* record);
  void writeSystemInfo();
  // The memory map, from the process's maps.
  void writeMemoryInfo();
  // A comment stream of exactly these bytes.
  void writeComment(const char* text, size_t size);
  // Writes the header and the directory; false when any write failed.
  bool finish(uint32_t timeStamp);

  // How much stack a dump keeps above the stack pointer.
  static constexpr size_t kMaxStack = 256 * 1024;
  static constexpr int kMaxStreams = 8;

private:
  bool put(const void* data, size_t size);
  bool putMemory(uintptr_t address, size_t size);
  void alignTo8();
  void addStream(uint32_t type, uint32_t size, uint32_t rva);

  int fd_;
  uint32_t offset_;
  bool ok_ = true;
  int streamCount_ = 0;
  uint32_t streams_[kMaxStreams][3] = {};
};

}  // namespace host::crash
