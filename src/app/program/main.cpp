// The process entry: the platform layer comes up before every other static object of
// the program and goes down after all of them.
#include <string>

#include "app/engine_main.h"
#include "app/startup.h"
#include "platform/pump.h"
#include "resources/resource_engine.h"

namespace {

struct ProgramEntry {
  // A quit signal during start-up (the first run compiles scripts) ends the program
  // cleanly at its first frame instead of killing it.
  ProgramEntry() {
    RLCatchQuitSignals();
    RLStartup();
  }
  ~ProgramEntry() { RLShutdown(); }
};

__attribute__((init_priority(101))) ProgramEntry gProgramEntry;

// The subsystems' singletons that are static objects of the program: made after the
// platform layer came up, destroyed before it goes down.
res::ResourceEngine gResourceEngine;

// The arguments after the program name as one text, as the scripts expect a command
// line; an argument holding blanks is quoted.
std::string commandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!line.empty()) line += ' ';
    line += arg.find_first_of(" \t") == std::string::npos ? arg : '"' + arg + '"';
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) { return WinMain(commandLine(argc, argv).c_str()); }
