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
  size_t room() const { return limit_ - text_.size(); }
  size_t limit_;
  std::u16string text_;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits at p as a number no larger than the limit (a larger one pads no further).
size_t readNumber(std::u16string_view f, size_t& p, size_t limit) {
  size_t n = 0;
  for (; p < f.size() && isDigit(f[p]); ++p) n = std::min(n * 10 + size_t(f[p] - u'0'), limit);
  return n;
}

}  // namespace

std::u16string formatTexts(std::u16string_view f, std::span<const std::u16string* const> args, size_t limit) {
  LimitedText out(limit);
  size_t next = 0;
  size_t p = 0;
  while (p < f.size()) {
    size_t percent = f.find(u'%', p);
    out.put(f.substr(p, percent == f.npos ? f.npos : percent - p));
    if (percent == f.npos) break;
    p = percent + 1;
    bool left = false;
    for (; p < f.size() && std::u16string_view(u"-+ #0").find(f[p]) != f.npos; ++p) left |= f[p] == u'-';
    bool star = false;
    auto count = [&] {
      if (p < f.size() && f[p] == u'*') {
        star = true;
        ++p;
        return size_t(0);
      }
      return readNumber(f, p, limit);
    };
    size_t width = count();
    size_t precision = f.npos;
    if (p < f.size() && f[p] == u'.') {
      ++p;
      precision = count();
    }
    size_t lengthAt = p;
    for (; p < f.size() && std::u16string_view(u"hlLqjzt").find(f[p]) != f.npos; ++p) {}
    bool plainLength = p == lengthAt || (p == lengthAt + 1 && f[lengthAt] == u'l');
    if (p >= f.size()) {
      out.put(f.substr(percent));
      break;
    }
    char16_t conversion = f[p++];
    if (conversion == u'%') {
      out.put(u"%");
    } else if (conversion == u's' && !star && plainLength && next < args.size()) {
      const std::u16string* arg = args[next++];
      std::u16string_view text = arg ? std::u16string_view(*arg) : std::u16string_view(u"(null)");
      text = text.substr(0, precision);
      size_t pad = width > text.size() ? width - text.size() : 0;
      if (!left) out.repeat(u' ', pad);
      out.put(text);
      if (left) out.repeat(u' ', pad);
    } else {
      out.put(f.substr(percent, p - percent));
    }
  }
  return out.take();
}

}  // namespace script
