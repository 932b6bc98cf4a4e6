#pragma once

// The first step of the platform layer's start: its tables (semaphores, threads, the
// file layer's) and, for a process that owns diag.log, its start line. Runs before
// any other static object exists.
void FirstInitLock(bool ownsDiagLog);
