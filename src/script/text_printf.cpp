/*
 * Walks the format once, copying the text between percent signs and parsing each conversion into a
 * small record that also tells where to go on. The record decides whether the next argument is
 * inserted with its padding or the conversion's own characters are copied. All output passes
 * through one buffer that cuts it at the limit, so the formatting loop never checks lengths
 * itself.
 */
#include "script/text_printf.h"

#include <algorithm>

namespace script {

namespace {

class LimitedText {
public:
  explicit LimitedText(size_t limit) : limit_(limit) {}
  void put(std::u16string_view units) { text_.append(units.substr(0, room())); }
  void repeat(char16_t unit, size_t count) { text_.append(std::min(count, room()), unit); }
  std::u16string take() { return std::move(text_); }

private:
  // Cannot wrap below zero, because text_ grows only through put and repeat, and both clamp to
  // this value.
  size_t room() const { return limit_ - text_.size(); }
  size_t limit_;
  std::u16string text_;
};

// One conversion as %s reads it; `end` is the position after its letter.
struct Conversion {
  bool left = false;
  bool star = false;
  bool plainLength = true;
  size_t width = 0;
  size_t precision = std::u16string_view::npos;
  char16_t letter = 0;  // 0 when the format ends inside the conversion
  size_t end = 0;
};

// Digits at p as a number no larger than the limit (a larger one pads no further).
size_t readNumber(std::u16string_view f, size_t& p, size_t limit) {
  size_t n = 0;
  // Capping after every digit keeps a long number from overflowing: with a limit of 100, "2500"
  // goes 2, 25, 100, 100.
  for (; p < f.size() && f[p] >= u'0' && f[p] <= u'9'; ++p) n = std::min(n * 10 + size_t(f[p] - u'0'), limit);
  return n;
}

// p is the position after the "%".
Conversion readConversion(std::u16string_view f, size_t p, size_t limit) {
  Conversion c;
  // A leading zero is taken here as a flag, so "%05s" has width 5.
  for (; p < f.size() && std::u16string_view(u"-+ #0").find(f[p]) != f.npos; ++p) c.left |= f[p] == u'-';
  auto count = [&] {
    if (p < f.size() && f[p] == u'*') {
      c.star = true;
      ++p;
      return size_t(0);
    }
    return readNumber(f, p, limit);
  };
  c.width = count();
  if (p < f.size() && f[p] == u'.') {
    ++p;
    c.precision = count();
  }
  size_t lengthAt = p;
  p = std::min(f.find_first_not_of(u"hlLqjzt", p), f.size());
  c.plainLength = p == lengthAt || (p == lengthAt + 1 && f[lengthAt] == u'l');
  if (p < f.size()) c.letter = f[p++];
  c.end = p;
  return c;
}

}  // namespace

std::u16string formatTexts(std::u16string_view f, std::span<const std::u16string_view* const> args, size_t limit) {
  LimitedText out(limit);
  size_t next = 0;
  for (size_t p = 0; p < f.size();) {
    size_t percent = std::min(f.find(u'%', p), f.size());
    out.put(f.substr(p, percent - p));
    if (percent == f.size()) break;
    Conversion c = readConversion(f, percent + 1, limit);
    p = c.end;
    if (c.letter == u'%') {
      out.put(u"%");
    } else if (c.letter == u's' && !c.star && c.plainLength && next < args.size()) {
      const std::u16string_view* arg = args[next++];
      std::u16string_view text = arg ? *arg : std::u16string_view(u"(null)");
      // Precision cuts before the padding is measured: "%5.2s" with "abc" gives three spaces and
      // "ab".
      text = text.substr(0, c.precision);
      size_t pad = c.width > text.size() ? c.width - text.size() : 0;
      if (!c.left) out.repeat(u' ', pad);
      out.put(text);
      if (c.left) out.repeat(u' ', pad);
    } else {
      out.put(f.substr(percent, c.end - percent));
    }
  }
  return out.take();
}

}  // namespace script
