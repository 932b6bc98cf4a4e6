#pragma once
#include "host/os/instance_lock.h"

// The platform layer's start and end around the whole program: RLStartup runs before
// every other static object and RLShutdown after all of them (the program's entry
// arranges it). They also clear and stop the sound table, which lives above the
// platform layer.
void RLStartup();
void RLShutdown();

// The single-instance lock "ZNTMutex". RLStartup takes it before diag.log is written,
// so that a refused second start leaves the running program's log alone (no start
// line, no exit lines); WinMain reads the outcome (taking the lock itself when
// RLStartup did not run) and releases it when the engine has returned.
host::os::InstanceLock& ProgramInstanceLock();
host::os::InstanceLock::Result ProgramInstance();
