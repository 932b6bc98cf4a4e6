#pragma once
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

}  // namespace host::gfxu
