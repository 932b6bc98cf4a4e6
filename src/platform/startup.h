#pragma once

// The first step of the platform layer's start: its tables (semaphores, threads, the
// file layer's), the diag.log start line. Runs before any other static object exists.
void FirstInitLock();
