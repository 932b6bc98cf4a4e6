#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace shaderlib {

// A source as the library stores it: its name and its text.
using Source = std::pair<std::string, std::string>;

// The sources of a folder as the library stores them, sorted by name: each .vsh, .psh
// and .fx file (extensions in any case) under its file name, and the names that
// ".names" files give to shared texts. A names line is "NAME: FILE [MACRO[=VALUE]...]"
// ("#" starts a comment): FILE's text, after one #define per macro (value 1 unless
// given), stored as NAME. Empty with `error` set when the folder cannot be read or a
// line is malformed or names a missing file.
std::vector<Source> folderSources(const std::string& folder, std::string& error);

// "ISHD" and the records {name\0, u32 length, text}, in order.
std::vector<uint8_t> libraryData(const std::vector<Source>& sources);
// The shader library file: the data packed as one FLZD block. Empty when packing fails.
std::vector<uint8_t> packLibrary(const std::vector<Source>& sources);

}  // namespace shaderlib
