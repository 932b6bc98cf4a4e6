#include "host/gfx/png.h"

#include <png.h>

#include <fstream>
#include <iterator>

#include "host/gfx/png_error.h"

// The PNG reader alone, so that it builds without the device (the fuzz build).
namespace host::gfx {
namespace {

// Larger images than a frame dump can be are refused before any allocation.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

// The simplified API reports its errors in the image; it never jumps through our frames.
bool finishRead(png_image& image, PngImage& out, std::string* error) {
  image.format = PNG_FORMAT_RGBA;
  if (uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return failPng(error, "image too large");
  }
  out.width = image.width;
  out.height = image.height;
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string reason = image.message;
    png_image_free(&image);
    out = {};
    return failPng(error, reason);
  }
  return true;
}

}  // namespace

bool readPng(const void* data, size_t size, PngImage& out, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    return failPng(error, image.message);
  }
  return finishRead(image, out, error);
}

bool readPng(const std::string& path, PngImage& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failPng(error, path + ": cannot be opened");
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!readPng(bytes.data(), bytes.size(), out, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace host::gfx
