// PNG files through the image layer's decoder, capped as the device caps them.
#include "fuzz/fuzz_support.h"
#include "host/gfxu/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::gfxu::decodePng({reinterpret_cast<const std::byte*>(data), size}, {2048, 2048});
  return 0;
}
