#pragma once

// Writes a crash dump of the calling thread's current state (the fatal path of the
// message sink).
void RaiseCrashDump();
