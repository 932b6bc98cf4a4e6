#pragma once
#include <cstdint>

namespace res {

// The pack reader's narrow view of a file: existence, size and reads at offsets.
// Engine paths may use '\' or '/'.
class PackFile {
public:
  PackFile() = default;
  ~PackFile() { close(); }
  PackFile(const PackFile&) = delete;
  PackFile& operator=(const PackFile&) = delete;

  static bool exists(const char* path);
  bool open(const char* path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }
  // Answers the bytes read: fewer than asked at the end of the file or on an error.
  uint32_t readAt(uint64_t offset, void* buffer, uint32_t length);

private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace res
