#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "host/gfxu/image.h"

namespace host::gfxu {

enum class FileFormat : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4 };

// Readers of outside data: each checks every count and size (in 64 bits) before use,
// refuses images above the limits before allocating, reports what is wrong through
// the message sink and answers nothing. DDS keeps its format, levels and faces; the
// others give one level of A8R8G8B8 (X8R8G8B8 where the file has no alpha).
std::optional<Image> decodeDds(std::span<const std::byte> data, const ImageLimits& limits);
std::optional<Image> decodeTga(std::span<const std::byte> data, const ImageLimits& limits);
std::optional<Image> decodeBmp(std::span<const std::byte> data, const ImageLimits& limits);
std::optional<Image> decodePng(std::span<const std::byte> data, const ImageLimits& limits);
std::optional<Image> decodeJpeg(std::span<const std::byte> data, const ImageLimits& limits);

// The format by the file's signature; TGA, which has none, when no other matches.
FileFormat sniffFormat(std::span<const std::byte> data);
// Chooses the decoder by the file's signature (TGA, which has none, last).
std::optional<Image> decodeImage(std::span<const std::byte> data, const ImageLimits& limits,
                                 FileFormat* format = nullptr);

// The DDS file of an image, bit for bit what decodeDds reads back.
std::vector<std::byte> encodeDds(const Image& image);
// The file of an image in the format: DDS as encodeDds; the others take the first
// level of an A8R8G8B8 or X8R8G8B8 image and write BMP 24-bit bottom-up, TGA 32-bit
// (24 without alpha) from the top, PNG 8-bit with alpha where the image has it, JPEG
// in colour. BMP and JPEG carry no alpha. Empty when the format cannot hold the image.
std::vector<std::byte> encodeImage(const Image& image, FileFormat format);

}  // namespace host::gfxu
