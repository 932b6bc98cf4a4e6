/*
 * Decodes PNG and JPEG data into images of four-byte texels and picks a decoder from the first
 * bytes of the data. decodeImage sniffs the format and passes data and limits on to that format's
 * decoder. Both decoders here read the header, check the size against the limits and only then
 * allocate pixels. PngDecoder carries libpng's state from begin to finish, so finish needs a begin
 * that succeeded.
 */
#include <png.h>

#include <cstring>

#include "host/gfxu/byte_reader.h"
#include "host/gfxu/decoders.h"
#include "host/gfxu/png_decoder.h"
#include "platform/jpeg.h"
#include "platform/messages.h"

namespace host::gfxu {

PngDecoder::PngDecoder() {
  // libpng's simplified API wants the structure zeroed and the version set before its first call;
  // the zeroed state also lets the destructor run when begin never did.
  std::memset(&png_, 0, sizeof png_);
  png_.version = PNG_IMAGE_VERSION;
}

PngDecoder::~PngDecoder() { png_image_free(&png_); }

// data must stay in memory until finish, because libpng keeps a pointer to it and reads the rows
// from there.
bool PngDecoder::begin(std::span<const std::byte> data, const ImageLimits& limits) {
  if (!png_image_begin_read_from_memory(&png_, data.data(), data.size())) {
    RLWarning("PNG: %s", png_.message);
    return false;
  }
  if (!withinLimits("PNG", png_.width, png_.height, limits)) return false;
  // The format still describes the file here, so alpha has to be read before the next line
  // replaces it with the wanted output format.
  alpha_ = png_.format & PNG_FORMAT_FLAG_ALPHA;
  png_.format = PNG_FORMAT_BGRA;
  return true;
}

bool PngDecoder::finish(std::byte* target, int32_t pitch) {
  if (png_image_finish_read(&png_, nullptr, target, pitch, nullptr)) return true;
  RLWarning("PNG: %s", png_.message);
  return false;
}

std::optional<Image> decodePng(std::span<const std::byte> data, const ImageLimits& limits) {
  PngDecoder png;
  if (!png.begin(data, limits)) return std::nullopt;
  Image image;
  image.info = gfx::findFormat(png.alpha() ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8);
  image.width = png.width();
  image.height = png.height();
  image.allocate();
  // A pitch of 0 makes libpng write packed rows.
  if (!png.finish(image.bits.data(), 0)) return std::nullopt;
  return image;
}

std::optional<Image> decodeJpeg(std::span<const std::byte> data, const ImageLimits& limits) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::byte header[kRawImageHeaderSize];
  // The first pass fetches the header alone, so an oversized picture is refused before its pixels
  // are decoded.
  if (JpegCodec::decode(bytes, data.size(), kRawImageHeaderOnly,
                        reinterpret_cast<uint8_t*>(header), sizeof header) != 0) {
    return std::nullopt;
  }
  ByteReader fields({header, sizeof header});
  fields.skip(4);
  uint32_t total = fields.u32();
  uint32_t width = fields.u32();
  uint32_t height = fields.u32();
  if (!withinLimits("JPEG", width, height, limits)) return std::nullopt;
  std::vector<uint8_t> raw(total);
  if (JpegCodec::decode(bytes, data.size(), 0, raw.data(), raw.size()) != 0) return std::nullopt;
  Image image;
  image.info = gfx::findFormat(gfx::D3DFMT_X8R8G8B8);
  image.width = width;
  image.height = height;
  image.allocate();
  // Keeps the copy below from reading past the end of raw.
  if (kRawImageHeaderSize + image.bits.size() > raw.size()) {
    RLWarning("JPEG: decoded image shorter than its header says");
    return std::nullopt;
  }
  std::memcpy(image.bits.data(), raw.data() + kRawImageHeaderSize, image.bits.size());
  return image;
}

FileFormat sniffFormat(std::span<const std::byte> data) {
  auto starts = [&](const char* magic) {
    size_t n = std::strlen(magic);
    return data.size() >= n && std::memcmp(data.data(), magic, n) == 0;
  };
  // TGA has no leading signature, so it is the answer when nothing matches, empty data included.
  return starts("DDS ")       ? FileFormat::Dds
         : starts("\x89PNG")  ? FileFormat::Png
         : starts("\xFF\xD8") ? FileFormat::Jpg
         : starts("BM")       ? FileFormat::Bmp
                              : FileFormat::Tga;
}

std::optional<Image> decodeImage(std::span<const std::byte> data, const ImageLimits& limits,
                                 FileFormat* format) {
  FileFormat found = sniffFormat(data);
  // Set before decoding, so the caller learns the format even when decoding fails.
  if (format) *format = found;
  switch (found) {
    case FileFormat::Dds: return decodeDds(data, limits);
    case FileFormat::Png: return decodePng(data, limits);
    case FileFormat::Jpg: return decodeJpeg(data, limits);
    case FileFormat::Bmp: return decodeBmp(data, limits);
    case FileFormat::Tga: break;
  }
  return decodeTga(data, limits);
}

}  // namespace host::gfxu
