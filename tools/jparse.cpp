// jparse FILE: parses one script source and prints its syntax tree as an S-expression.
// A compile error is shown on stderr (as the message box of the headless host) and
// ends the tool with status 1 instead of a crash dump.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "script/compiler/parser.h"
#include "script/compiler/tree_printer.h"
#include "tool_fatal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jparse FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "jparse: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  endToolOnFatal("jparse");
  script::ConstantPool names;
  script::ScriptParser parser(source, argv[1], names);
  if (parser.parse() != 0) return 1;
  std::fputs(script::printTree(*parser.takeResult(), names).c_str(), stdout);
  return 0;
}
