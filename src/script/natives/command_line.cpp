/*
 * Splits a command line into tokens in one left-to-right pass, and keeps the program's own command
 * line in a single global string.
 */
#include "script/natives/command_line.h"

namespace {

std::string gCommandLine;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> commandLineTokens(std::string_view text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !isBlank(text[i]) && text[i] != '"') ++i;
    if (i == text.size() || text[i] != '"') {
      tokens.emplace_back(text.substr(start, i - start));
      continue;
    }
    size_t close = text.find('"', i + 1);
    // Scanning ends here for good: the tokens already found are returned, and whatever follows the
    // open quote is lost with it.
    if (close == std::string_view::npos) break;
    tokens.emplace_back(text.substr(i + 1, close - i - 1));
    i = close + 1;
  }
  return tokens;
}

void setScriptCommandLine(std::string_view text) { gCommandLine = text; }
const std::string& scriptCommandLine() { return gCommandLine; }
