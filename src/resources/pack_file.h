#pragma once
#include <cstdint>

namespace res {

// The pack reader's narrow view of a file through the engine's file API: existence,
// size and reads at offsets. Packs are read through file handles, which see the disk
// only, so a pack that lies only inside an overlay archive does not exist. Open only
// for the duration of one read.
class PackFile {
public:
  PackFile() = default;
  ~PackFile() { close(); }
  PackFile(const PackFile&) = delete;
  PackFile& operator=(const PackFile&) = delete;

  static bool exists(const char* path);
  bool open(const char* path);
  void close();
  bool isOpen() const { return handle_ != 0; }
  uint64_t size() const { return size_; }
  // Answers the bytes read: fewer than asked at the end of the file or on an error.
  uint32_t readAt(uint64_t offset, void* buffer, uint32_t length);

private:
  int handle_ = 0;
  uint64_t size_ = 0;
};

}  // namespace res
