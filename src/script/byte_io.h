#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace script {

// Bounded little-endian reads over bytes in memory. Every read checks the bytes
// left first; a failed read consumes nothing and leaves the reader failed, so a
// run of reads can be checked once at its end.
class ByteReader {
public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool u8(uint8_t& value) {
    if (!need(1)) return false;
    value = data_[pos_++];
    return true;
  }
  bool u32(uint32_t& value) {
    if (!need(4)) return false;
    value = load32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  // A view of the next n bytes, which are consumed.
  bool bytes(size_t n, const uint8_t*& view) {
    if (!need(n)) return false;
    view = data_ + pos_;
    pos_ += n;
    return true;
  }
  // A text ended by a zero byte; the terminator is consumed, not stored.
  bool cstring(std::string& text) {
    if (failed_ || pos_ == size_) return fail();
    const void* end = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (!end) return fail();
    size_t n = static_cast<const uint8_t*>(end) - (data_ + pos_);
    text.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n + 1;
    return true;
  }

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool failed() const { return failed_; }

  static uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

private:
  bool need(size_t n) { return !failed_ && n <= size_ - pos_ ? true : fail(); }
  bool fail() {
    failed_ = true;
    return false;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Little-endian writes appended to a byte vector.
class ByteWriter {
public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t value) { out_.push_back(value); }
  void u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(value >> (8 * i)));
  }
  void bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
  }
  void cstring(const std::string& text) {
    bytes(text.data(), text.size());
    u8(0);
  }
  size_t size() const { return out_.size(); }
  // Overwrites a word already written (chunk sizes known only afterwards).
  void patch32(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out_[at + i] = uint8_t(value >> (8 * i));
  }

private:
  std::vector<uint8_t>& out_;
};

}  // namespace script
