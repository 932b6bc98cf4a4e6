#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The narrow file seam of the script machine: whole-file reads (unpacking FLZD),
// writes, times and deletion of class files, maps, listings and sources. Paths
// use "/" and are relative to the working folder.

namespace script {

// The whole file; an FLZD container is unpacked. False when it cannot be read
// (or unpacked).
bool loadFile(const std::string& path, std::vector<uint8_t>& data);
bool saveFile(const std::string& path, const void* data, size_t size);
bool fileExists(const std::string& path);
bool deleteFile(const std::string& path);
// Last-write time in an opaque 64-bit form; false when the file is missing.
bool fileTime(const std::string& path, int64_t& time);
bool setFileTime(const std::string& path, int64_t time);

// Packs a class image with 11-bit codes; false when packing fails, and the image is
// then stored as it is.
bool packImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& packed);

}  // namespace script
