#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The script machine's file access, over the engine's file API: whole-file reads
// (overlay archives first, FLZD unpacked), writes, times and deletion of class files,
// maps, listings and sources. Paths take "/" or "\" and are relative to the working
// folder; a path missing as written is found ignoring case.

namespace script {

bool loadFile(const std::string& path, std::vector<uint8_t>& data);
bool saveFile(const std::string& path, const void* data, size_t size);
bool fileExists(const std::string& path);
bool deleteFile(const std::string& path);
// Last-write time in nanoseconds; false when the file is missing.
bool fileTime(const std::string& path, int64_t& time);
bool setFileTime(const std::string& path, int64_t time);

// Packs a class image in FLZD with 11-bit codes; false when packing fails, and the
// image is then stored as it is.
bool packImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& packed);

}  // namespace script
