/*
 * Converts text between UTF-16 and UTF-8, one code point at a time. Towards UTF-8, one or two
 * units give a code point, which is measured first and encoded only when it still fits. Towards
 * UTF-16, the lead byte fixes the length and the allowed second byte before bits are gathered. The
 * owning class runs the first conversion twice, to count and then to write, so both runs must
 * agree on the size.
 */
#include "platform/utf.h"

#include <cstdint>

namespace {

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int utf8Length(uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Fills from the last byte backwards, six bits each, so what is left fits the lead byte. U+20AC
// gives 0xAC, 0x82, then 0xE0 | 0x2 = 0xE2.
void encodeUtf8(char* target, uint32_t codePoint, int length) {
  static constexpr uint8_t kLead[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  for (int i = length - 1; i > 0; --i) {
    target[i] = char(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  target[0] = char(kLead[length] | codePoint);
}

// The well-formed sequences by lead byte: their length and the range of the
// second byte (which excludes overlong forms, surrogates and values above
// U+10FFFF); 0 for a byte that cannot start one.
struct Lead {
  int length;
  uint8_t low;
  uint8_t high;
};

Lead leadOf(uint8_t byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

int WideToUtf8(char* target, const char16_t* wide, int targetSize) {
  if (target && targetSize <= 0) return 0;
  int written = 0;
  for (const char16_t* p = wide; p && *p;) {
    uint32_t codePoint = *p;
    int units = 1;
    if (isHighSurrogate(codePoint)) {
      if (p[1] == 0) break;
      if (isLowSurrogate(p[1])) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (p[1] - 0xDC00u);
        units = 2;
      }
    }
    const int length = utf8Length(codePoint);
    if (target) {
      if (written + length >= targetSize) break;  // the terminator must fit too
      encodeUtf8(target + written, codePoint, length);
    }
    written += length;
    p += units;
  }
  if (target) target[written] = 0;
  return written + 1;
}

int Utf8ToWide(char16_t* target, const char* source, int count) {
  auto* bytes = reinterpret_cast<const uint8_t*>(source);
  int units = 0;
  for (int i = 0; i < count;) {
    const Lead lead = leadOf(bytes[i]);
    // Checked before the continuation bytes are read, so a cut sequence never reads past count.
    if (lead.length == 0 || lead.length > count - i) break;
    // Strips the length marker: shifts of 1, 3, 4 and 5 leave masks 0x7F, 0x1F, 0x0F and 0x07.
    uint32_t codePoint = bytes[i] & (0xFF >> (lead.length + (lead.length > 1)));
    for (int k = 1; k < lead.length; ++k) {
      const uint8_t byte = bytes[i + k];
      const uint8_t low = k == 1 ? lead.low : 0x80;
      const uint8_t high = k == 1 ? lead.high : 0xBF;
      if (byte < low || byte > high) return units;
      codePoint = codePoint << 6 | (byte & 0x3F);
    }
    if (codePoint >= 0x10000) {
      // 0xD7C0 is 0xD800 less 0x10000 >> 10, so 0x1F600 gives 0x7D + 0xD7C0 = 0xD83D.
      target[units++] = char16_t((codePoint >> 10) + 0xD7C0);
      target[units++] = char16_t((codePoint & 0x3FF) | 0xDC00);
    } else {
      target[units++] = char16_t(codePoint);
    }
    i += lead.length;
  }
  return units;
}

const char* Utf8Text::WideToUtf8Alloc(const char16_t* wide) {
  text_.reset();
  if (!wide) return nullptr;
  const int size = WideToUtf8(nullptr, wide, 0);
  text_.reset(new char[size_t(size)]);
  WideToUtf8(text_.get(), wide, size);
  return text_.get();
}
