#pragma once
#include <string>
#include <string_view>
#include <vector>

// The tokens of a command line. Space and tab end a token outside quotes; a double
// quote drops what its token held so far and takes everything up to the next double
// quote as one token (an empty pair is the empty token); a quote never closed drops
// its token.
std::vector<std::string> commandLineTokens(std::string_view text);

// The command line the program was started with, without the program path; start-up
// keeps it here for the scripts.
void setScriptCommandLine(std::string_view text);
const std::string& scriptCommandLine();
