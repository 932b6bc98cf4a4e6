/*
 * Walks a format and a text side by side, matching whitespace and literals and handing numbers to
 * readers that answer the position after what they read, or nullptr when the text does not fit.
 * RLScanV holds the loop; RLScan wraps its arguments in a va_list, and the two shortcuts go
 * through RLScan. The scan ends at the first mismatch or when either string runs out, and the
 * pointers of later conversions are then left untouched. Nothing is kept between calls.
 */
#include "platform/scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format_field.h"

namespace {

constexpr int kDefaultWidth = 1024;

bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

const char* skipSpace(const char* t) {
  while (isSpace(static_cast<unsigned char>(*t))) ++t;
  return t;
}

// Wants a hex digit after the x: "0x" alone is no prefix, so %d reads it as 0 and stops at the x.
bool hexPrefix(const char* t) { return t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && hexValue(t[2]) >= 0; }

const char* readHex(const char* t, uint32_t& value) {
  value = 0;
  for (t += 2; hexValue(*t) >= 0; ++t) value = value * 16 + uint32_t(hexValue(*t));
  return t;
}

// %d and %u: "0x" hexadecimal, else an optional minus and decimal digits. Answers
// nullptr when the pattern is missing. Arithmetic wraps as 32-bit words do.
const char* readInteger(const char* t, bool applyMinus, uint32_t& value) {
  t = skipSpace(t);
  if (hexPrefix(t)) return readHex(t, value);
  bool minus = *t == '-';
  if (minus) ++t;
  if (!isDigit(*t)) return nullptr;
  value = 0;
  for (; isDigit(*t); ++t) value = value * 10 + uint32_t(*t - '0');
  // %u passes applyMinus as false: the sign is consumed, but "-7" gives 7.
  if (minus && applyMinus) value = 0u - value;
  return t;
}

const char* readFloat(const char* t, int precision, float& value) {
  t = skipSpace(t);
  char digits[kDefaultWidth + 64];
  size_t n = 0;
  auto keep = [&](char c) {
    if (n < sizeof digits - 1) digits[n++] = c;
  };
  if (*t == '-') keep(*t++);
  if (!isDigit(*t)) return nullptr;
  while (isDigit(*t)) keep(*t++);
  if (*t == '.') {
    keep(*t++);
    for (int taken = 0; isDigit(*t); ++t, ++taken) {
      // Decimals past the precision are stepped over, not left for the next conversion: with %.1f,
      // "1.999" gives 1.9 and the scan goes on behind the last 9.
      if (taken < precision) keep(*t);
    }
  }
  float parsed = 0.0f;
  auto [end, error] = std::from_chars(digits, digits + n, parsed);
  if (error == std::errc::result_out_of_range) parsed = digits[0] == '-' ? -HUGE_VALF : HUGE_VALF;
  (void)end;
  value = parsed;
  return t;
}

// Looks ahead through the format, since the text may end before the scan reaches the "%#". A "%%"
// is stepped over as a pair, so "%%#" does not count.
bool formatHasCount(const char* f) {
  for (; *f; ++f) {
    if (*f != '%') continue;
    if (f[1] == '#') return true;
    if (f[1] == '%') ++f;
  }
  return false;
}

}  // namespace

int RLScanV(const char* text, const char* format, va_list args) {
  if (!text || !format || !*format) return 0;
  const bool answerConsumed = formatHasCount(format);
  const char* t = text;
  const char* f = format;
  int conversions = 0;
  while (*t && *f) {
    if (isSpace(static_cast<unsigned char>(*f))) {
      // A run of whitespace in the format matches any run in the text, even an empty one.
      f = skipSpace(f);
      t = skipSpace(t);
      continue;
    }
    if (*f != '%') {
      if (*f != *t) break;
      ++f;
      ++t;
      continue;
    }
    ++f;
    if (*f == '#') {
      ++f;
      continue;
    }
    bool store = true;
    if (*f == '*') {
      store = false;
      ++f;
    }
    int width = readFormatField(f);
    // A width of 0 means the default of 1024; only %s looks at the width.
    if (width == 0) width = kDefaultWidth;
    int precision = kDefaultWidth;
    if (*f == '.') {
      ++f;
      precision = readFormatField(f);
      if (precision == 0) precision = kDefaultWidth;
    }
    if (*f == 'h' || *f == 'l' || *f == 'L') ++f;
    const char letter = char(lower(static_cast<unsigned char>(*f)));
    if (*f) ++f;
    const char* next = nullptr;
    switch (letter) {
      case 'c':
        // %c takes the current character as it is, whitespace included.
        if (store) *va_arg(args, char*) = *t;
        next = t + 1;
        break;
      case 'd':
      case 'u': {
        uint32_t value;
        next = readInteger(t, letter == 'd', value);
        if (next && store) *va_arg(args, int*) = int(value);
        break;
      }
      case 'x': {
        uint32_t value;
        const char* s = skipSpace(t);
        if (hexPrefix(s)) next = readHex(s, value);
        if (next && store) *va_arg(args, unsigned*) = value;
        break;
      }
      case 'f': {
        float value;
        next = readFloat(t, precision, value);
        if (next && store) *va_arg(args, float*) = value;
        break;
      }
      case 's': {
        const char* s = skipSpace(t);
        // The character behind the conversion ends the text: in "%7s,%7s" the comma stops the
        // first %s and is then matched as a literal.
        const char stop = *f;
        const char* e = s;
        while (*e && !isSpace(static_cast<unsigned char>(*e)) && e - s < width && (stop == 0 || *e != stop)) ++e;
        // An empty text is a failure: next stays nullptr, which ends the scan.
        if (e == s) break;
        if (store) {
          char* target = va_arg(args, char*);
          memcpy(target, s, size_t(e - s));
          target[e - s] = 0;
        }
        next = e;
        break;
      }
      default:
        // Not a conversion of ours: nothing converted, nothing counted.
        continue;
    }
    if (!next) break;
    t = next;
    ++conversions;
  }
  return answerConsumed ? int(t - text) : conversions;
}

int RLScan(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = RLScanV(text, format, args);
  va_end(args);
  return n;
}

int RLScanInt(const char* text) {
  int value = 0;
  return RLScan(text, "%d", &value) == 1 ? value : 0;
}

float RLScanFloat(const char* text) {
  float value = 0.0f;
  return RLScan(text, "%f", &value) == 1 ? value : 0.0f;
}
