#pragma once
#include <png.h>

#include <cstddef>
#include <span>

#include "host/gfxu/image.h"

namespace host::gfxu {

// A PNG read in two steps so that the pixels can go straight into their final storage:
// begin reads the header and checks the limits, finish writes rows of blue, green,
// red, alpha bytes (the order of A8R8G8B8) pitch bytes apart. Errors are reported.
class PngDecoder {
public:
  PngDecoder();
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  bool begin(std::span<const std::byte> data, const ImageLimits& limits);
  bool finish(std::byte* target, int32_t pitch);

  uint32_t width() const { return png_.width; }
  uint32_t height() const { return png_.height; }
  bool alpha() const { return alpha_; }

private:
  png_image png_;
  bool alpha_ = false;
};

}  // namespace host::gfxu
