#pragma once

// The frame loop's pump of the calling thread's message queue: removes, translates
// and dispatches every waiting message; answers 1 as soon as it removes the quit
// message (the rest stays queued), 0 when the queue is empty. The first thread to
// pump also gets the quit message for SIGINT and SIGTERM, unless one called
// RLCatchQuitSignals before.
int RLPumpMessages();

// Binds SIGINT and SIGTERM to the calling thread's quit message, once per process.
void RLCatchQuitSignals();
