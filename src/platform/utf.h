#pragma once
#include <memory>

// Conversions between the script machine's UTF-16 strings and the engine's UTF-8
// texts, both lenient:
// - a surrogate in UTF-16 without its partner is written as its own three bytes;
// - ill-formed UTF-8 (a byte that cannot start a sequence, a missing or wrong
//   continuation byte, an overlong form, a surrogate or a value above U+10FFFF)
//   ends the conversion.
// A conversion that stops early answers what it wrote so far and reports nothing.

// Converts the zero-terminated wide text with its terminator. With no target only
// counts: the bytes the whole text needs, terminator included. With a target it
// writes at most targetSize bytes, always terminated (a character whose bytes do not
// fit before the terminator ends the text), and answers the bytes written with the
// terminator; 0 only when targetSize is 0. A high surrogate just before the
// terminator is dropped.
int WideToUtf8(char* target, const char16_t* wide, int targetSize);

// Converts count bytes (a zero byte among them becomes a zero unit); the target
// holds at least count units. Answers the units written.
int Utf8ToWide(char16_t* target, const char* source, int count);

// Owns the UTF-8 form of one wide text at a time.
class Utf8Text {
public:
  Utf8Text() = default;
  explicit Utf8Text(const char16_t* wide) { WideToUtf8Alloc(wide); }

  // Converts into a buffer of exactly the size needed, freeing the earlier text;
  // no wide text leaves no text. Answers the text.
  const char* WideToUtf8Alloc(const char16_t* wide);
  const char* text() const { return text_.get(); }

private:
  std::unique_ptr<char[]> text_;
};
