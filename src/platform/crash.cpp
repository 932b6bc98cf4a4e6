#include "platform/crash.h"

// The crash handler and dump writer are not in yet; the fatal path still ends the
// process after calling this.
void RaiseCrashDump() {}
