#pragma once
#include <cstdint>

namespace res {

// The pack reader's narrow view of its file through the engine's file API: existence,
// size and reads at offsets. Packs are read through the file handle cache, which sees
// the disk only, so a pack that lies only inside an overlay archive does not exist.
// The handle stays open in the cache between reads (each is one positioned read) until
// the pack closes it or the file is written.
class PackFile {
public:
  explicit PackFile(const char* path) : path_(path) {}
  PackFile(const PackFile&) = delete;
  PackFile& operator=(const PackFile&) = delete;

  static bool exists(const char* path);
  // Reads the size of the file as its handle was opened; false when it cannot be opened.
  bool open();
  // Closes the cached handle: the pack goes away.
  void close();
  uint64_t size() const { return size_; }
  // Answers the bytes read: fewer than asked at the end of the file or on an error.
  uint32_t readAt(uint64_t offset, void* buffer, uint32_t length);

private:
  const char* path_;
  uint64_t size_ = 0;
};

}  // namespace res
