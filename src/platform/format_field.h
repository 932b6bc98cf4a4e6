#pragma once

// The width and precision digits of a format conversion, shared by the formatters
// and the scanners. Formats can come from data and scripts: the value stops growing
// at kMaxFormatField, longer than any buffer or text, instead of overflowing an int.
constexpr int kMaxFormatField = 1 << 20;

// Reads the digits at f and leaves f after them; 0 when there are none.
template <typename Char>
int readFormatField(const Char*& f) {
  int n = 0;
  for (; *f >= Char('0') && *f <= Char('9'); ++f) {
    n = n * 10 + int(*f - Char('0'));
    if (n > kMaxFormatField) n = kMaxFormatField;
  }
  return n;
}
