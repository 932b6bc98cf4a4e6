#pragma once
#include <string>

// UTF-8 and UTF-16 between engine text and script strings. Malformed input gives
// U+FFFD per bad sequence, never a read past the text.

namespace script {

std::u16string utf8ToUtf16(const char* text);
std::string utf16ToUtf8(const char16_t* text, size_t length);

}  // namespace script
