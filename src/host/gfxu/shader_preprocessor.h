#pragma once
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "host/gfxu/shader_calls.h"

namespace host::gfxu {

struct SourceLine {
  int number;  // in its own file
  std::string text;
};

// The statements of a source: the lines the conditionals keep, comments removed,
// macros replaced, empty lines dropped. Errors are added as "line: text" lines;
// false when there was one.
bool preprocessShader(std::string_view source, const Macro* macros, Include* include,
                      std::vector<SourceLine>& lines, std::string& errors);

// The text helpers of the shader readers: white space trimmed, ASCII case changed,
// the characters of names.
std::string_view trim(std::string_view s);
std::string lower(std::string_view s);
std::string upper(std::string_view s);
inline bool identifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool identifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace host::gfxu
