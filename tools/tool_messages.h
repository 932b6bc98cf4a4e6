#pragma once
// The engine's warnings (a damaged .cfg's skipped lines, an unknown keyword, a racing
// line's skipped lines, ...) are silent in the game; the tools print them on stderr,
// each with the file and line its reader was at, unless --quiet is given.
#include <climits>
#include <functional>
#include <string>

#include "platform/messages.h"

namespace tools {

// Takes every "--quiet" out of the first `scan` arguments after the program's name,
// answering whether there was one.
bool takeQuietOption(int& argc, char** argv, int scan = INT_MAX);

// A tool's own handling of a warning, before it is printed: true when the tool took it.
using WarningClaim = std::function<bool(const std::string& text)>;

// From now on each warning of the engine goes to stderr as one printedWarning; quiet
// prints none. The claim sees each warning first, quiet or not.
void printEngineWarnings(const char* tool, bool quiet, WarningClaim claim = {});

// "TOOL: FILE: line N: warning: TEXT" with what the position holds, the text's
// trailing line ends dropped, ending in one line end.
std::string printedWarning(const char* tool, const MessagePosition& at, const std::string& text);

}  // namespace tools
