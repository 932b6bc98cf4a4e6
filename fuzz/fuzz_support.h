#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What every fuzz target shares. A fatal message becomes a FatalEnd exception, as in
// the tests, so that a fatal end the engine names is an answer and not a finding. The
// process works in a fresh folder of its own, removed when it exits.
namespace crvn::fuzz {

struct FatalEnd {
  int level;
  std::string text;
};

// Once per process: the fatal hook, the semaphore, timer, file and FLZD tables, and
// the working folder (made current). Answers true so that a target can keep the
// call in a static.
bool setUp();
// Writes the bytes through the engine's file API, so that its handle cache forgets
// an older file of that path.
void writeFile(const char* path, const uint8_t* data, size_t size);
// Copies the class files below `from` (outside) to `to` in the working folder.
void copyClassFiles(const std::string& from, const std::string& to);

}  // namespace crvn::fuzz
