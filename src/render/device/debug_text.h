#pragma once
#include "host/os/debug_output.h"

// The device layer's messages go to the unnamed debug-output channel.
inline void debugText(const char* text) { host::os::debugOutputSend("", text); }
