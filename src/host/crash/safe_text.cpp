/*
 * Formats text into a caller's buffer and sends it out with write(2) alone. Text and numbers all
 * pass through put(char), the one place that checks for room and moves the closing zero, so the
 * other methods need no length checks.
 */
#include "host/crash/safe_text.h"

#include <unistd.h>

#include <cerrno>

namespace host::crash {

SafeText::SafeText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
  if (capacity_ > 0) buffer_[0] = 0;
}

SafeText& SafeText::put(char c) {
  // Keeps one byte for the zero: a capacity of 16 takes 15 characters. Written as a sum because
  // capacity_ - 1 would wrap at capacity 0.
  if (size_ + 1 < capacity_) {
    buffer_[size_++] = c;
    buffer_[size_] = 0;
  }
  return *this;
}

SafeText& SafeText::put(const char* text) {
  while (text && *text) put(*text++);
  return *this;
}

SafeText& SafeText::dec(int64_t value, int width, char fill) {
  char digits[24];
  int n = 0;
  bool negative = value < 0;
  // Negated as unsigned because the lowest int64_t has no positive counterpart.
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  int length = n + (negative ? 1 : 0);
  // The sign goes before zeros but after spaces: -7 in width 4 is "-007" or "  -7".
  if (fill == '0' && negative) put('-');
  for (int i = length; i < width; ++i) put(fill);
  if (fill != '0' && negative) put('-');
  while (n) put(digits[--n]);
  return *this;
}

SafeText& SafeText::hex(uint64_t value, int minDigits) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  for (int i = n; i < minDigits; ++i) put('0');
  while (n) put(digits[--n]);
  return *this;
}

bool writeAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure, or the loop could spin for ever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void writeText(int fd, const SafeText& text) { writeAll(fd, text.text(), text.size()); }

}  // namespace host::crash
