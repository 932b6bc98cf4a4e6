#include "tools/tool_messages.h"

#include <cstdio>
#include <cstring>

namespace tools {

bool takeQuietOption(int& argc, char** argv, int scan) {
  bool quiet = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (i <= scan && !std::strcmp(argv[i], "--quiet")) quiet = true;
    else argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  argc = kept;
  return quiet;
}

std::string printedWarning(const char* tool, const MessagePosition& at, const std::string& text) {
  std::string line = std::string(tool) + ": ";
  if (at.file) line += std::string(at.file) + ": ";
  if (at.line > 0) line += "line " + std::to_string(at.line) + ": ";
  line += "warning: ";
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  return line + text.substr(0, end) + "\n";
}

void printEngineWarnings(const char* tool, bool quiet, WarningClaim claim) {
  RLSetMessageObserver([tool = std::string(tool), quiet, claim = std::move(claim)](int level, const std::string& text) {
    // Errors and fatal messages print themselves (the headless message box).
    if (level < kLevelWarning) return;
    if (claim && claim(text)) return;
    if (quiet) return;
    // One write, so that warnings of several threads do not mix within a line.
    const std::string line = printedWarning(tool.c_str(), RLMessagePosition(), text);
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
}

}  // namespace tools
