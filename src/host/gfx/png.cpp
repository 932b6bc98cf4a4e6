#include "host/gfx/png.h"

#include <png.h>

#include <fstream>
#include <iterator>

#include "host/gfx/format_table.h"
#include "host/gfx/pixels.h"
#include "host/gfx/surface.h"

namespace host::gfx {
namespace {

// Larger images than a frame dump can be are refused before any allocation.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// The simplified API reports its errors in the image; it never jumps through our frames.
bool finishRead(png_image& image, PngImage& out, std::string* error) {
  image.format = PNG_FORMAT_RGBA;
  if (uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return fail(error, "image too large");
  }
  out.width = image.width;
  out.height = image.height;
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string reason = image.message;
    png_image_free(&image);
    out = {};
    return fail(error, reason);
  }
  return true;
}

}  // namespace

bool toRgba(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height, Format format,
            const GammaRamp* gamma, PngImage& out, std::string* error) {
  const FormatInfo* info = findFormat(format);
  if (!info || (info->layout != Layout::Unorm && info->layout != Layout::Float)) {
    return fail(error, std::string("no colour channels in ") + formatName(format));
  }
  out.width = width;
  out.height = height;
  out.rgba.resize(size_t{width} * height * 4);
  const auto* base = static_cast<const std::byte*>(pixels);
  uint8_t* dst = out.rgba.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x, dst += 4) {
      texelToRgba(*info, base + size_t{y} * pitch + size_t{x} * info->bytes, dst);
      if (!gamma) continue;
      dst[0] = static_cast<uint8_t>(gamma->red[dst[0]] >> 8);
      dst[1] = static_cast<uint8_t>(gamma->green[dst[1]] >> 8);
      dst[2] = static_cast<uint8_t>(gamma->blue[dst[2]] >> 8);
    }
  }
  return true;
}

bool writePng(const std::string& path, const PngImage& image, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    return fail(error, path + ": " + png.message);
  }
  return true;
}

bool writePng(const std::string& path, const void* pixels, uint32_t pitch, uint32_t width,
              uint32_t height, Format format, std::string* error) {
  PngImage image;
  return toRgba(pixels, pitch, width, height, format, nullptr, image, error) &&
         writePng(path, image, error);
}

bool writePng(const std::string& path, const Surface& surface, std::string* error) {
  return writePng(path, surface.bits(), static_cast<uint32_t>(surface.pitch()), surface.width(),
                  surface.height(), surface.format(), error);
}

bool readPng(const void* data, size_t size, PngImage& out, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    return fail(error, image.message);
  }
  return finishRead(image, out, error);
}

bool readPng(const std::string& path, PngImage& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, path + ": cannot be opened");
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!readPng(bytes.data(), bytes.size(), out, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace host::gfx
