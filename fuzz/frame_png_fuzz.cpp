// PNG files through the device layer's reader (frame dumps and their comparisons).
#include "fuzz/fuzz_support.h"
#include "host/gfx/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::gfx::PngImage image;
  std::string error;
  host::gfx::readPng(data, size, image, &error);
  return 0;
}
