/*
 * Converts rows of raw texels into packed RGBA bytes and writes them through libpng's simplified
 * API. The writePng overloads funnel into one another: a surface is passed on as bits, pitch, size
 * and format, these go through toRgba without a gamma ramp, and the image that results is what
 * libpng receives. A failure at either stage returns through failPng with its reason.
 */
#include "host/gfx/png.h"

#include <png.h>

#include "host/gfx/format_table.h"
#include "host/gfx/pixels.h"
#include "host/gfx/png_error.h"
#include "host/gfx/surface.h"

namespace host::gfx {

bool toRgba(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height, Format format,
            const GammaRamp* gamma, PngImage& out, std::string* error) {
  const FormatInfo* info = findFormat(format);
  if (!info || (info->layout != Layout::Unorm && info->layout != Layout::Float)) {
    return failPng(error, std::string("no colour channels in ") + formatName(format));
  }
  out.width = width;
  out.height = height;
  // Widening the first factor makes the whole product size_t, so a large image does not wrap in 32
  // bits.
  out.rgba.resize(size_t{width} * height * 4);
  const auto* base = static_cast<const std::byte*>(pixels);
  uint8_t* dst = out.rgba.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x, dst += 4) {
      texelToRgba(*info, base + size_t{y} * pitch + size_t{x} * info->bytes, dst);
      if (!gamma) continue;
      // The high byte of each ramp entry is kept, so 0x8000 becomes 0x80. Alpha (dst[3]) bypasses
      // the ramp.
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
  // A row stride of 0 tells libpng that the rows are packed without padding, which is how toRgba
  // lays them out.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    return failPng(error, path + ": " + png.message);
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

}  // namespace host::gfx
