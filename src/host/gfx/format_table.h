#pragma once
#include <cstdint>

#include "host/gfx/constants.h"

namespace host::gfx {

// How a format's bits are read.
enum class Layout : uint8_t {
  Unorm,  // unsigned normalised channels packed into one little-endian texel
  Snorm,  // signed normalised channels (V8U8: U in "r", V in "g")
  Float,  // 16- or 32-bit float channels
  Depth,
  Block,  // 4 x 4 texel blocks
  Yuv,      // two texels share their colour bytes
  Index,    // index buffers
  Palette,  // texels index a palette of 256 colours (A8P8: with an alpha byte above)
};

// A channel's bit offset in the texel and its width; 0 bits = absent.
struct Channel {
  uint8_t shift = 0;
  uint8_t bits = 0;
};

// How the gl backend uploads a format: GL internal format, format and type with the
// swizzle of the four channels ('1' = one); `converted` for block formats, which are
// decoded to `format`/`type` texels where the driver cannot take them compressed.
// An internal format of 0: the backend cannot hold the format.
struct GlUpload {
  uint32_t internalFormat = 0;
  uint32_t format = 0;
  uint32_t type = 0;
  char swizzle[5] = "rgba";
  bool converted = false;
};

struct FormatInfo {
  Format format;
  const char* name;
  uint8_t bytes;      // per texel, or per block for Layout::Block
  uint8_t blockEdge;  // 1, or 4 for block formats
  Layout layout;
  Channel r, g, b, a;
  bool lockable;
  bool depth;
  bool isFloat;
  GlUpload gl;
};

// The entry of a format, or nullptr for a format the engine never uses.
const FormatInfo* findFormat(Format format);
// "A8R8G8B8", or "unknown".
const char* formatName(Format format);

// Bytes from one row (of blocks, for block formats) to the next.
uint64_t rowPitch(const FormatInfo& info, uint32_t width);
// Rows of a level: texel rows, or block rows.
uint32_t rowCount(const FormatInfo& info, uint32_t height);
uint64_t levelBytes(const FormatInfo& info, uint32_t width, uint32_t height);

}  // namespace host::gfx
