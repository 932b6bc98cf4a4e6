#pragma once

// The platform layer's start and end around the whole program: RLStartup runs before
// every other static object and RLShutdown after all of them (the program's entry
// arranges it). They also clear and stop the sound table, which lives above the
// platform layer.
void RLStartup();
void RLShutdown();
