/*
 * Answers the program's command line as a single string, joined from the kernel's argument list on
 * first use unless setCommandLine has put a replacement in its place.
 */
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "host/win/window.h"

namespace host::win {
namespace {

// The arguments as the kernel keeps them: each one zero-terminated.
std::string programCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(start, end - start);
    if (!line.empty()) line += ' ';
    // Quotes keep an argument with a space or tab in one piece: the arguments a and b c become a
    // "b c".
    line += arg.find_first_of(" \t") == std::string::npos ? arg : '"' + arg + '"';
    start = end + 1;
  }
  return line;
}

std::optional<std::string>& replacement() {
  static std::optional<std::string> line;
  return line;
}

}  // namespace

const char* GetCommandLineA() {
  // A replacement wins even after the real line was built; its pointer holds until the next
  // setCommandLine.
  if (replacement()) return replacement()->c_str();
  static const std::string line = programCommandLine();
  return line.c_str();
}

void setCommandLine(const char* line) {
  if (line) {
    replacement() = line;
  } else {
    replacement().reset();
  }
}

}  // namespace host::win
