#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// A tagged list of values, in which events carry typed arguments. Each entry is a
// tag byte and its value, little-endian; the list ends with the tag 0.
//   letter  tag  value
//   i       1    32-bit integer
//   f       2    32-bit float
//   d       3    64-bit double
//   s       4    u32 L = (text length + 4) rounded down to a multiple of 4, then
//                L bytes: the text, its zero and zero filler
//   b       5    byte
//   w       6    16-bit integer
// Lists also arrive from the network: reading never passes the list's size.
class TypedArgs {
public:
  // One value for build: a number converts to the type of its letter; a text goes
  // with the letter s.
  struct Value {
    template <typename N>
      requires std::is_arithmetic_v<N>
    Value(N n) : floating(std::is_floating_point_v<N>), number(double(n)), integer(floating ? 0 : int64_t(n)) {}
    Value(const char* text) : text(text) {}

    bool floating = false;
    double number = 0;
    int64_t integer = 0;
    const char* text = nullptr;
  };

  // Where get puts one value: a pointer of the letter's type, a char array or span
  // for s (the text is cut to fit and terminated), or nullptr to skip the value.
  struct Target {
    Target(std::nullptr_t) {}
    Target(int32_t* p) : letter('i'), pointer(p) {}
    Target(float* p) : letter('f'), pointer(p) {}
    Target(double* p) : letter('d'), pointer(p) {}
    Target(uint8_t* p) : letter('b'), pointer(p) {}
    Target(int16_t* p) : letter('w'), pointer(p) {}
    Target(uint16_t* p) : letter('w'), pointer(p) {}
    Target(std::span<char> text) : letter('s'), pointer(text.data()), capacity(text.size()) {}
    template <size_t N>
    Target(char (&text)[N]) : letter('s'), pointer(text), capacity(N) {}

    char letter = 0;
    void* pointer = nullptr;
    size_t capacity = 0;
  };

  // Replaces the list with the values in the order of the letters i f d s b w;
  // other letters are skipped and take no value.
  template <typename... V>
  void build(const char* letters, const V&... values) {
    const Value list[] = {Value(values)..., Value(0)};
    buildList(letters, list, sizeof...(V));
  }

  // Reads values in the order of the letters into the targets; stops at the end
  // tag, at the end of the letters, at the first tag that does not match its letter
  // or at a value that does not lie whole inside the list (reported). Answers the
  // values read, skipped ones included.
  template <typename... T>
  static int get(const uint8_t* list, size_t size, const char* letters, T&&... targets) {
    const Target table[] = {Target(std::forward<T>(targets))..., Target(nullptr)};
    return getList(list, size, letters, table, sizeof...(T));
  }
  template <typename... T>
  int get(const char* letters, T&&... targets) const {
    return get(bytes_.data(), bytes_.size(), letters, std::forward<T>(targets)...);
  }

  void free() { std::vector<uint8_t>().swap(bytes_); }
  const uint8_t* buffer() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  // In bytes, the end tag included; 0 before build.
  size_t size() const { return bytes_.size(); }

private:
  void buildList(const char* letters, const Value* values, size_t count);
  static int getList(const uint8_t* list, size_t size, const char* letters, const Target* targets, size_t count);

  std::vector<uint8_t> bytes_;
};
