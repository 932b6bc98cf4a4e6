/*
 * Turns printf-style formats and their arguments into text inside a fixed buffer, by two separate
 * paths. On the 8-bit path RLOutput walks the format and hands each conversion to steps that take
 * the current end of text and answer the new one; nullptr means "did not fit", passes unchanged
 * through later steps and ends in a fatal message. On the 16-bit path RLWFormat parses each
 * conversion into a WideSpec and sends its output through one WideWriter, which cuts what does not
 * fit instead of failing. Both paths take arguments from the va_list in format order, so letters
 * and length marks must match what the caller passed.
 */
#include "platform/format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "platform/format_field.h"
#include "platform/messages.h"

namespace {

// Writes one run of characters; nullptr once the text no longer fits (one byte is
// always kept for the terminator).
char* put(char* out, char* end, char c, int count = 1) {
  // A nullptr from an earlier step passes through, so calls can be chained and checked once at the
  // end. A zero or negative count writes nothing, which lets callers pass a computed padding
  // without testing it.
  if (!out || count <= 0) return out;
  if (end - out <= count) return nullptr;
  memset(out, c, size_t(count));
  return out + count;
}

char* putText(char* out, char* end, const char* text, size_t n) {
  if (!out) return nullptr;
  // Equality fails too, because the terminator needs a byte: 8 free bytes take 7 characters, not
  // 8.
  if (size_t(end - out) <= n) return nullptr;
  memcpy(out, text, n);
  return out + n;
}

// Decimal digits of a magnitude, into the tail of `digits`; answers their count.
int decimalDigits(unsigned value, char (&digits)[16]) {
  // Digits come out lowest first and are stored backwards from digits[15]: 305 fills
  // digits[13..15] and answers 3, so the text starts at digits + 16 - n. The do loop gives zero
  // its one digit.
  int n = 0;
  do {
    digits[15 - n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  return n;
}

// The sign counts toward the width, and its place depends on the fill: -42 at width 5 gives
// "-0042" with '0' and "  -42" otherwise. Any fill but '0' pads with blanks. A number wider than
// the width gets a negative pad and is written in full.
char* printMagnitude(char* out, char* end, bool negative, unsigned magnitude, int width,
                     char fill) {
  char digits[16];
  int n = decimalDigits(magnitude, digits);
  int pad = width - n - (negative ? 1 : 0);
  if (fill == '0') {
    if (negative) out = put(out, end, '-');
    out = put(out, end, '0', pad);
  } else {
    out = put(out, end, ' ', pad);
    if (negative) out = put(out, end, '-');
  }
  return putText(out, end, digits + 16 - n, size_t(n));
}

// Closes the buffer in its last byte before reporting, so it holds a terminated string by then.
// Needs size >= 1, which RLOutput checks at its start. The unreachable mark relies on a fatal
// RLMessage not returning; the callers go on to use the pointer as if it were valid.
[[noreturn]] void overrun(char* buffer, int size) {
  buffer[size - 1] = 0;
  RLMessage(kLevelFatal, "Buffer overrun in RLOutput!");
  __builtin_unreachable();
}

}  // namespace

char* RLPrintInt(char* out, char* end, int value, int width, char fill) {
  bool negative = value < 0;
  // Negating in unsigned arithmetic keeps INT_MIN defined: it becomes 2147483648, which has no
  // positive int.
  unsigned magnitude = negative ? 0u - unsigned(value) : unsigned(value);
  return printMagnitude(out, end, negative, magnitude, width, fill);
}

char* RLPrintHex(char* out, char* end, unsigned value, int width, char fill, bool upper) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Eight digits hold any 32-bit value, again filled from the tail. Unlike the decimal step, the
  // fill character is used as given: 0x1F at width 4 with '0' gives "001f".
  char digits[8];
  int n = 0;
  do {
    digits[7 - n++] = alphabet[value & 15];
    value >>= 4;
  } while (value);
  out = put(out, end, fill, width - n);
  return putText(out, end, digits + 8 - n, size_t(n));
}

// Splits the value into a 32-bit integer part and a fraction held as eight decimal digits, then
// prints the two around a point. The sign is written first and stays outside the width: -1.5 at
// width 4 with blanks gives "-   1.5". Negative zero gets no sign, NaN prints as zero and infinity
// as the clamped maximum.
char* RLPrintFloat(char* out, char* end, double value, int width, char fill, int precision) {
  if (std::signbit(value) && value != 0.0) {
    out = put(out, end, '-');
    value = -value;
  }
  // The integer part is a 32-bit number: huge values clamp instead of overflowing.
  double whole = std::isnan(value) ? 0.0 : std::trunc(value);
  unsigned integer = whole >= double(INT_MAX) ? unsigned(INT_MAX) : unsigned(whole);
  double fraction = std::isfinite(value) ? value - whole : 0.0;
  // Rounding happens only here, at the eighth decimal; a smaller precision later just cuts digits,
  // so 1.999 at precision 2 gives "1.99". 1.999999999 rounds to 100000000 and must carry, giving
  // "2.0".
  unsigned eight = unsigned(std::floor(fraction * 100000000.0 + 0.5));
  if (eight >= 100000000u) {
    // The rounded fraction reached a whole unit: carry it into the integer part,
    // except at precision 0, which never rounds the integer part.
    eight = 0;
    if (precision != 0 && integer < unsigned(INT_MAX)) ++integer;
  }
  out = printMagnitude(out, end, false, integer, width, fill);
  if (precision == 0) return out;
  char digits[8];
  // Filling all eight places from the right keeps the zeros after the point: 0.05 is 5000000 here
  // and becomes "05000000".
  for (int i = 7; i >= 0; --i, eight /= 10) digits[i] = char('0' + eight % 10);
  int count = precision > 8 ? 8 : precision;
  // Without a precision the text ends at the last nonzero decimal: "25000000" keeps 2 digits, and
  // "00000000" still keeps one.
  if (precision < 0) {
    count = 1;
    for (int i = 1; i < 8; ++i) {
      if (digits[i] != '0') count = i + 1;
    }
  }
  out = put(out, end, '.');
  return putText(out, end, digits, size_t(count));
}

int RLOutput(char* buffer, const char* format, va_list args, int size) {
  if (!buffer || !format || size <= 0) return 0;
  char* out = buffer;
  char* end = buffer + size;
  const char* f = format;
  while (*f) {
    if (*f != '%') {
      out = put(out, end, *f++);
      if (!out) overrun(buffer, size);
      continue;
    }
    ++f;
    char fill = ' ';
    if (*f == '0') {
      fill = '0';
      ++f;
    }
    int width = readFormatField(f);
    int precision = -1;
    if (*f == '.') {
      ++f;
      precision = readFormatField(f);
    }
    if (*f == 'l' || *f == 'h' || *f == 'L') ++f;
    // Starts as the unchanged end of text, so a letter that writes nothing passes the check after
    // the switch.
    char* next = out;
    switch (*f) {
      case 'd':
      case 'i':
        next = RLPrintInt(out, end, va_arg(args, int), width, fill);
        break;
      case 'x':
      case 'X':
        next = RLPrintHex(out, end, va_arg(args, unsigned), width, fill, *f == 'X');
        break;
      case 'c':
        next = put(out, end, char(va_arg(args, int)));
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        // A precision bounds the read, so a text need not be terminated within it.
        size_t n = text ? strnlen(text, precision < 0 ? SIZE_MAX : size_t(precision)) : 0;
        next = putText(out, end, text ? text : "", n);
        // The text's own length is taken off the width, so "ab" at width 5 gets three blanks; a
        // longer text gets none and is not cut by the width.
        next = put(next, end, ' ', width - int(n));
        break;
      }
      case 'f':
        next = RLPrintFloat(out, end, va_arg(args, double), width, fill, precision);
        break;
      case '%':
        next = put(out, end, '%');
        break;
      case 0:
        // A lone "%" at the end: nothing more to read.
        *out = 0;
        return 0;
      default:
        // An unknown letter writes nothing; the format goes on after it.
        break;
    }
    if (!next) overrun(buffer, size);
    out = next;
    ++f;
  }
  *out = 0;
  return 0;
}

// Has no size parameter: the buffer must hold kRLFormatSize bytes, since the overrun check works
// against that number.
int RLFormat(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  RLOutput(buffer, format, args, kRLFormatSize);
  va_end(args);
  return 0;
}

int RLFormatN(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  RLOutput(buffer, format, args, size);
  va_end(args);
  return 0;
}

// ---- Wide formatting -------------------------------------------------------------

namespace {

// Stores units while room remains for the terminator, but counts all of them. With size 4, "hello"
// stores "hel", finish() puts the terminator at index 3, length() answers 3 and produced() 5.
// finish() must come last, as unit() does not terminate.
class WideWriter {
public:
  WideWriter(char16_t* buffer, size_t size) : out_(buffer), size_(size) {}
  void unit(char16_t c) {
    if (length_ + 1 < size_) out_[length_] = c;
    ++length_;
  }
  void repeat(char16_t c, int count) {
    for (int i = 0; i < count; ++i) unit(c);
  }
  void narrow(const char* text, size_t n) {
    // Going through unsigned char stops sign extension: byte 0xE9 becomes unit 0x00E9, not 0xFFE9
    // where char is signed.
    for (size_t i = 0; i < n; ++i) unit(char16_t(static_cast<unsigned char>(text[i])));
  }
  void finish() {
    if (size_ > 0) out_[length_ < size_ ? length_ : size_ - 1] = 0;
  }
  int length() const { return int(length_ < size_ ? length_ : (size_ ? size_ - 1 : 0)); }
  size_t produced() const { return length_; }

private:
  char16_t* out_;
  size_t size_;
  size_t length_ = 0;
};

struct WideSpec {
  std::string flags;
  int width = -1;
  int precision = -1;
  bool left = false;
  char length = 0;  // 'h', 'l', 'L', 'j', 'z', 't', or 'q' for "ll"/"hh"
};

size_t wideLength(const char16_t* text, int precision) {
  size_t n = 0;
  while (text[n] && (precision < 0 || n < size_t(precision))) ++n;
  return n;
}

// Pads with blanks only, whatever the flags say. The body must write exactly n units, because the
// padding is worked out from n beforehand.
void padded(WideWriter& w, const WideSpec& spec, size_t n, auto&& body) {
  int pad = spec.width > int(n) ? spec.width - int(n) : 0;
  if (!spec.left) w.repeat(u' ', pad);
  body();
  if (spec.left) w.repeat(u' ', pad);
}

// Numeric conversions follow the C library's printf exactly; their digits are ASCII.
// Widths and precisions past what any buffer shows are cut, so that a script's
// format cannot ask for a huge temporary text.
constexpr int kMaxFieldWidth = 4096;

template <typename T>
void number(WideWriter& w, WideSpec spec, char conversion, T value) {
  // The spec is a copy, so these cuts touch numbers only; texts keep widths up to kMaxFormatField.
  spec.width = std::min(spec.width, kMaxFieldWidth);
  spec.precision = std::min(spec.precision, kMaxFieldWidth);
  // Rebuilds the conversion as a narrow format for snprintf. The caller keeps each of the five
  // flags at most once and both numbers have at most four digits, so 64 bytes are ample.
  char f[64];
  int k = snprintf(f, sizeof f, "%%%s", spec.flags.c_str());
  if (spec.width >= 0) k += snprintf(f + k, sizeof f - size_t(k), "%d", spec.width);
  if (spec.precision >= 0) k += snprintf(f + k, sizeof f - size_t(k), ".%d", spec.precision);
  const char* length = "";
  if constexpr (std::is_same_v<T, long double>) length = "L";
  if constexpr (std::is_integral_v<T> && sizeof(T) == 8) length = "ll";
  snprintf(f + k, sizeof f - size_t(k), "%s%c", length, conversion);
  char small[512];
  int n = snprintf(small, sizeof small, f, value);
  if (n < 0) return;
  if (size_t(n) < sizeof small) {
    w.narrow(small, size_t(n));
    return;
  }
  // snprintf answered the full length it needed, so a second run into a buffer of that size plus
  // terminator gives the whole text. The value is already out of the va_list and can be printed
  // twice.
  std::string big(size_t(n) + 1, '\0');
  snprintf(big.data(), big.size(), f, value);
  w.narrow(big.data(), size_t(n));
}

}  // namespace

int RLWFormat(char16_t* buffer, size_t size, const char16_t* format, va_list args) {
  if (!buffer || size == 0) return 0;
  WideWriter w(buffer, size);
  if (!format) {
    w.finish();
    return 0;
  }
  for (const char16_t* f = format; *f; ++f) {
    if (*f != u'%') {
      w.unit(*f);
      continue;
    }
    ++f;
    WideSpec spec;
    // Takes a leading '0' as a flag, so "%08d" reaches the width digits at '8'.
    while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') {
      if (*f == u'-') spec.left = true;
      if (spec.flags.find(char(*f)) == std::string::npos) spec.flags += char(*f);
      ++f;
    }
    if (*f == u'*') {
      int width = va_arg(args, int);
      if (width < 0) {
        spec.left = true;
        if (spec.flags.find('-') == std::string::npos) spec.flags += '-';
      }
      // A negative "*" width means left-aligned with its absolute value. The lower bound is tested
      // before std::abs because INT_MIN has no positive int.
      spec.width = width < -kMaxFormatField ? kMaxFormatField : std::min(std::abs(width), kMaxFormatField);
      ++f;
    } else if (*f >= u'0' && *f <= u'9') {
      spec.width = readFormatField(f);
    }
    if (*f == u'.') {
      ++f;
      if (*f == u'*') {
        // A negative "*" precision stays negative, which counts as no precision further on.
        spec.precision = std::min(va_arg(args, int), kMaxFormatField);
        ++f;
      } else {
        spec.precision = readFormatField(f);
      }
    }
    bool longLong = false;
    while (*f == u'h' || *f == u'l' || *f == u'L' || *f == u'j' || *f == u'z' || *f == u't') {
      // spec.length holds only the last letter, so a second 'l' right after the first is
      // remembered in longLong.
      if (spec.length == char(*f) && (*f == u'l')) longLong = true;
      spec.length = char(*f++);
    }
    switch (*f) {
      case u'd':
      case u'i':
        // Each argument is read with the type its length letter selects; the long ones are then
        // widened to long long, so number() needs only "ll" for them.
        if (longLong || spec.length == 'j') number(w, spec, 'd', va_arg(args, long long));
        else if (spec.length == 'z' || spec.length == 't' || spec.length == 'l') number(w, spec, 'd', (long long)va_arg(args, long));
        else number(w, spec, 'd', va_arg(args, int));
        break;
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        if (longLong || spec.length == 'j') number(w, spec, char(*f), va_arg(args, unsigned long long));
        else if (spec.length == 'z' || spec.length == 't' || spec.length == 'l') number(w, spec, char(*f), (unsigned long long)va_arg(args, unsigned long));
        else number(w, spec, char(*f), va_arg(args, unsigned));
        break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (spec.length == 'L') number(w, spec, char(*f), va_arg(args, long double));
        else number(w, spec, char(*f), va_arg(args, double));
        break;
      case u'p':
        number(w, spec, 'p', va_arg(args, void*));
        break;
      case u'c': {
        char16_t c = char16_t(va_arg(args, int));
        padded(w, spec, 1, [&] { w.unit(c); });
        break;
      }
      case u's':
        if (spec.length == 'h') {
          const char* text = va_arg(args, const char*);
          if (!text) text = "(null)";
          size_t n = strnlen(text, spec.precision < 0 ? SIZE_MAX : size_t(spec.precision));
          padded(w, spec, n, [&] { w.narrow(text, n); });
        } else {
          const char16_t* text = va_arg(args, const char16_t*);
          if (!text) text = u"(null)";
          size_t n = wideLength(text, spec.precision);
          padded(w, spec, n, [&] {
            for (size_t i = 0; i < n; ++i) w.unit(text[i]);
          });
        }
        break;
      case u'n':
        *va_arg(args, int*) = int(w.produced());
        break;
      case u'%':
        w.unit(u'%');
        break;
      case 0:
        // Steps back so that the loop's own ++f lands on the terminator and ends there instead of
        // passing it; an unfinished conversion writes nothing.
        --f;
        break;
      default:
        // Not a conversion: written as it stands, as the C library's printf does.
        w.unit(u'%');
        w.unit(*f);
        break;
    }
  }
  w.finish();
  return w.length();
}

int RLWFormatF(char16_t* buffer, size_t size, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = RLWFormat(buffer, size, format, args);
  va_end(args);
  return n;
}
