#pragma once
#include <cstddef>
#include <cstdint>

namespace host::crash {

// Text building for the crash path: async-signal-safe, no heap, no locale. The
// text is cut at the buffer's end and always stays zero-terminated.
class SafeText {
public:
  SafeText(char* buffer, size_t capacity);
  SafeText& put(const char* text);
  SafeText& put(char c);
  // Decimal, right-aligned in width with the fill character ('0' or ' ').
  SafeText& dec(int64_t value, int width = 0, char fill = ' ');
  // Lower-case hexadecimal with at least minDigits digits (zero-filled).
  SafeText& hex(uint64_t value, int minDigits = 0);
  const char* text() const { return buffer_; }
  size_t size() const { return size_; }

private:
  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

template <size_t N>
class SafeLine : public SafeText {
public:
  SafeLine() : SafeText(storage_, N) {}

private:
  char storage_[N];
};

// write(2) until everything is out; false on failure.
bool writeAll(int fd, const void* data, size_t size);
void writeText(int fd, const SafeText& text);

}  // namespace host::crash
