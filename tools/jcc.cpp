// jcc FOLDER: brings every script source below FOLDER up to date, as the machine does
// when it loads classes: a class file that is missing or older than its source is
// compiled again (with its .map and .bc). Class names are resolved below the current
// folder, which is the working folder. Prints the number of sources; a compile error
// is shown on stderr and ends the tool with status 1.

#include <cstdio>

#include "platform/flzd.h"
#include "script/java_machine.h"
#include "tool_fatal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jcc FOLDER\n");
    return 2;
  }
  endToolOnFatal("jcc");
  InitLZW();
  script::JavaMachine vm;
  int count = vm.compileAll(argv[1]);
  std::printf("%d sources\n", count);
  return 0;
}
