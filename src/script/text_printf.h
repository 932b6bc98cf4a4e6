#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace script {

// java.lang.String.printf: formats script texts by a script text. Only %s (also
// %ls) converts: it inserts the next argument, "(null)" for a null one, with the
// flags "-+ #0" ("-" pads on the right, the others change nothing), a width and a
// precision given as digits. %% writes a percent sign. Every other conversion, a %s
// with no argument left or with "*" or another length letter, is copied as written
// and takes no argument, so a script's format never reads past the texts it gave.
// The result holds at most `limit` units; the rest is cut.
std::u16string formatTexts(std::u16string_view format, std::span<const std::u16string_view* const> args, size_t limit);

}  // namespace script
