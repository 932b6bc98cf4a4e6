#pragma once
// The tools end on a fatal message (a compile error) with status 1: the headless
// message box has already printed it once as "tool: text" on stderr, and a tool
// leaves no crash dump behind.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/messages.h"

inline void endToolOnFatal(const char* tool) {
  RLSetCaption(tool);
  RLSetFatalHandler([](int, const std::string&) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
  });
}
