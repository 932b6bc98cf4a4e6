/*
 * Walks a format and a UTF-16 text side by side and stores each converted field through the
 * caller's pointers. White space in the format skips a run of it in the text, plain characters
 * must match, and a directive moves the text position by what it consumed. The argument copy is
 * shared with the store helpers, so its order must follow the storing directives exactly. A
 * mismatch ends the scan with the count so far; text that is used up before a first conversion
 * gives -1.
 */
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/format_field.h"
#include "platform/scan.h"

// Standard scanf semantics over UTF-16 text. Numbers are read by the C library from
// an ASCII copy of the candidate characters, so their rules are exactly the standard's.

namespace {

bool isWideSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

const char16_t* skipWideSpace(const char16_t* t) {
  while (isWideSpace(*t)) ++t;
  return t;
}

// The ASCII characters at t (up to width) that may form a number.
std::string numberCandidate(const char16_t* t, int width) {
  std::string s;
  // One char is copied per unit, so an offset into the copy is the same offset into the text.
  // Callers rely on this when they advance t by end - s.c_str().
  for (int i = 0; t[i] && i < width && t[i] < 128 && !isWideSpace(t[i]); ++i) s += char(t[i]);
  return s;
}

enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size };

// A copy of the caller's argument list that helpers can advance by reference.
struct Args {
  // Inside a struct the list can be passed by reference even where va_list is an array type, so a
  // va_arg in a helper moves the scan's own position. The destructor ends the copy on each of the
  // scan's return paths.
  explicit Args(va_list incoming) { va_copy(list, incoming); }
  ~Args() { va_end(list); }
  va_list list;
};

// The length must name the type the caller's pointer really has, as it decides how many bytes are
// written. Narrowing keeps the low bits: 300 stored as Char becomes 44.
void storeInteger(Args& a, Length length, unsigned long long v) {
  switch (length) {
    case Length::Char: *va_arg(a.list, signed char*) = static_cast<signed char>(v); break;
    case Length::Short: *va_arg(a.list, short*) = static_cast<short>(v); break;
    case Length::Long: *va_arg(a.list, long*) = static_cast<long>(v); break;
    case Length::LongLong: *va_arg(a.list, long long*) = static_cast<long long>(v); break;
    case Length::Size: *va_arg(a.list, size_t*) = static_cast<size_t>(v); break;
    default: *va_arg(a.list, int*) = static_cast<int>(v); break;
  }
}

// Pointers are not promoted as float values are, so "%f" must write a float and "%lf" a double.
void storeFloat(Args& a, Length length, long double v) {
  if (length == Length::Long) *va_arg(a.list, double*) = double(v);
  else if (length == Length::LongDouble) *va_arg(a.list, long double*) = v;
  else *va_arg(a.list, float*) = float(v);
}

// A "[...]" set; f points after "[". Answers the position after "]".
const char16_t* parseSet(const char16_t* f, std::u16string& set, bool& negate) {
  negate = *f == u'^';
  if (negate) ++f;
  // A "]" in first place is a member, not the end: "[]a]" accepts "]" and "a".
  if (*f == u']') set += *f++;
  while (*f && *f != u']') set += *f++;
  // An unclosed set stops on the format's terminator, so the main loop ends there.
  return *f ? f + 1 : f;
}

bool inSet(const std::u16string& set, char16_t c) {
  for (size_t i = 0; i < set.size(); ++i) {
    // A "-" makes a range only with a character on both sides; in "a-" it is an ordinary member.
    // The skip of 2 and the loop's own step pass the whole range.
    if (i + 2 < set.size() && set[i + 1] == u'-') {
      if (c >= set[i] && c <= set[i + 2]) return true;
      i += 2;
    } else if (set[i] == c) {
      return true;
    }
  }
  return false;
}

}  // namespace

int RLWScanV(const char16_t* text, const char16_t* format, va_list incoming) {
  if (!text || !format) return -1;
  Args args(incoming);
  const char16_t* t = text;
  int stored = 0;
  // Kept apart from stored because a suppressed field converts without counting: "5" read with
  // "%*d%d" answers 0, not -1.
  bool converted = false;
  for (const char16_t* f = format; *f;) {
    if (isWideSpace(*f)) {
      f = skipWideSpace(f);
      t = skipWideSpace(t);
      continue;
    }
    if (*f != u'%' || f[1] == u'%') {
      // For "%%" f moves to the second "%", which is then compared like a plain character.
      if (*f == u'%') {
        ++f;
        t = skipWideSpace(t);
      }
      if (*t != *f) return (!*t && !converted) ? -1 : stored;
      ++t;
      ++f;
      continue;
    }
    ++f;
    bool store = *f != u'*';
    if (!store) ++f;
    int width = readFormatField(f);
    Length length = Length::None;
    for (;; ++f) {
      if (*f == u'h') length = length == Length::Short ? Length::Char : Length::Short;
      else if (*f == u'l') length = length == Length::Long ? Length::LongLong : Length::Long;
      else if (*f == u'L') length = Length::LongDouble;
      else if (*f == u'j') length = Length::LongLong;
      else if (*f == u'z' || *f == u't') length = Length::Size;
      else break;
    }
    // A format that ends inside a directive gives 0 here and leaves f on the terminator; the
    // switch then stops at its default.
    const char16_t conversion = *f ? *f++ : 0;
    // Takes no text and is not counted, so it comes before the end-of-text test and still works
    // when all text is consumed.
    if (conversion == u'n') {
      if (store) storeInteger(args, length, static_cast<unsigned long long>(t - text));
      continue;
    }
    // These two may match white space themselves, so it must not be skipped for them.
    if (conversion != u'c' && conversion != u'[') t = skipWideSpace(t);
    if (!*t) return converted ? stored : -1;
    switch (conversion) {
      case u'd': case u'i': case u'u': case u'o': case u'x': case u'X': {
        // Base 0 lets the prefix decide: "0x1F" reads as 31 and "017" as 15.
        int base = conversion == u'd' || conversion == u'u' ? 10 : conversion == u'o' ? 8 : conversion == u'i' ? 0 : 16;
        std::string s = numberCandidate(t, width ? width : 4096);
        char* end = nullptr;
        unsigned long long v = (conversion == u'd' || conversion == u'i')
                                   ? static_cast<unsigned long long>(strtoll(s.c_str(), &end, base))
                                   : strtoull(s.c_str(), &end, base);
        if (end == s.c_str()) return stored;
        t += end - s.c_str();
        if (store) storeInteger(args, length, v);
        break;
      }
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': {
        std::string s = numberCandidate(t, width ? width : 4096);
        char* end = nullptr;
        long double v = strtold(s.c_str(), &end);
        if (end == s.c_str()) return stored;
        t += end - s.c_str();
        if (store) storeFloat(args, length, v);
        break;
      }
      case u'c': {
        int n = width ? width : 1;
        // Text goes to char16_t by default and to char with "h". The pointer is taken only when
        // storing, to keep the argument order. No terminator is added for this conversion.
        char16_t* wide = store && length != Length::Short ? va_arg(args.list, char16_t*) : nullptr;
        char* narrow = store && length == Length::Short ? va_arg(args.list, char*) : nullptr;
        for (int i = 0; i < n; ++i) {
          if (!t[i]) return stored;
          if (wide) wide[i] = t[i];
          if (narrow) narrow[i] = char(t[i]);
        }
        t += n;
        break;
      }
      case u's':
      case u'[': {
        std::u16string set;
        bool negate = false;
        if (conversion == u'[') f = parseSet(f, set, negate);
        auto accepts = [&](char16_t c) {
          return conversion == u's' ? !isWideSpace(c) : inSet(set, c) != negate;
        };
        char16_t* wide = store && length != Length::Short ? va_arg(args.list, char16_t*) : nullptr;
        char* narrow = store && length == Length::Short ? va_arg(args.list, char*) : nullptr;
        int n = 0;
        // The terminator is tested first, since a negated set would accept it and run past the
        // text.
        while (t[n] && accepts(t[n]) && (!width || n < width)) {
          if (wide) wide[n] = t[n];
          if (narrow) narrow[n] = char(t[n]);
          ++n;
        }
        // An empty match fails before the terminator is written, so the target stays untouched.
        if (n == 0) return stored;
        if (wide) wide[n] = 0;
        if (narrow) narrow[n] = 0;
        t += n;
        break;
      }
      case u'p': {
        std::string s = numberCandidate(t, width ? width : 4096);
        char* end = nullptr;
        unsigned long long v = strtoull(s.c_str(), &end, 16);
        if (end == s.c_str()) return stored;
        t += end - s.c_str();
        if (store) *va_arg(args.list, void**) = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
        break;
      }
      default:
        return stored;
    }
    // Set for suppressed fields too, unlike the count below.
    converted = true;
    if (store) ++stored;
  }
  return stored;
}

int RLWScan(const char16_t* text, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = RLWScanV(text, format, args);
  va_end(args);
  return n;
}
