#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/gfx/constants.h"
#include "host/gfx/types.h"

namespace host::gfx {

class Surface;

struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // rows of R, G, B, A bytes, no padding
};

// Turns rows of a colour format into RGBA bytes (see texelToRgba), with the gamma
// ramp applied when one is given. False for formats without colour channels.
bool toRgba(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height, Format format,
            const GammaRamp* gamma, PngImage& out, std::string* error);
// Writes the image as an 8-bit RGBA PNG; false with the reason in *error.
bool writePng(const std::string& path, const PngImage& image, std::string* error);
bool writePng(const std::string& path, const void* pixels, uint32_t pitch, uint32_t width,
              uint32_t height, Format format, std::string* error);
bool writePng(const std::string& path, const Surface& surface, std::string* error);
// Reads any PNG as 8-bit RGBA; false with the reason in *error for a file that is
// missing, truncated or not a PNG.
bool readPng(const std::string& path, PngImage& out, std::string* error);
bool readPng(const void* data, size_t size, PngImage& out, std::string* error);

}  // namespace host::gfx
