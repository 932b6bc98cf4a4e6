#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace host::gfxu {

// Bounded little-endian reads over a file in memory. A failed read consumes nothing
// and leaves the reader failed, so a run of header fields is checked once at its end.
class ByteReader {
public:
  explicit ByteReader(std::span<const std::byte> data) : data_(data) {}

  uint8_t u8() { return static_cast<uint8_t>(load(1)); }
  uint16_t u16() { return static_cast<uint16_t>(load(2)); }
  uint32_t u32() { return static_cast<uint32_t>(load(4)); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  // The next n bytes, consumed; empty (and failed) when fewer are left.
  std::span<const std::byte> bytes(uint64_t n) {
    if (!need(n)) return {};
    std::span<const std::byte> view = data_.subspan(pos_, n);
    pos_ += n;
    return view;
  }
  void skip(uint64_t n) { bytes(n); }
  // Moves to an absolute offset inside the data.
  void seek(uint64_t offset) {
    if (offset > data_.size()) {
      failed_ = true;
    } else if (!failed_) {
      pos_ = offset;
    }
  }

  uint64_t remaining() const { return failed_ ? 0 : data_.size() - pos_; }
  bool failed() const { return failed_; }

private:
  bool need(uint64_t n) {
    if (failed_ || n > data_.size() - pos_) failed_ = true;
    return !failed_;
  }
  uint32_t load(int n) {
    if (!need(n)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value |= std::to_integer<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return value;
  }

  std::span<const std::byte> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace host::gfxu
