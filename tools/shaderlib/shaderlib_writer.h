#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace shaderlib {

// A source as the library stores it: its name and its text.
using Source = std::pair<std::string, std::string>;

// "ISHD" and the records {name\0, u32 length, text}, in order.
std::vector<uint8_t> libraryData(const std::vector<Source>& sources);
// The shader library file: the data packed as one FLZD block. Empty when packing fails.
std::vector<uint8_t> packLibrary(const std::vector<Source>& sources);

}  // namespace shaderlib
