#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What every fuzz target shares, set up before the first input: a fatal message
// becomes a FatalEnd exception, as in the tests, so that a fatal end the engine names
// is an answer and not a finding; the semaphore, timer, file and FLZD tables are up;
// and the process works in a fresh folder of its own (removed when it exits), into
// which relative paths on the command line have been made absolute first.
namespace crvn::fuzz {

struct FatalEnd {
  int level;
  std::string text;
};

// What a target needs beyond that, such as files in the working folder; runs once
// in the working folder. Targets that need nothing keep the empty default.
void prepareTarget();

// Writes the bytes through the engine's file API, so that its handle cache forgets
// an older file of that path.
void writeFile(const char* path, const uint8_t* data, size_t size);
// Copies the class files below `from` (outside) to `to` in the working folder.
void copyClassFiles(const std::string& from, const std::string& to);

}  // namespace crvn::fuzz
