// Token streams of any shape given to the pixel-shader optimiser with their size: it
// rewrites them in place and never reads or writes past the size.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "render/device/pixel_shader_optimizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  // A buffer of exactly the words given, so that a read past them is caught.
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  static PixelShaderOptimizer optimizer;
  optimizer.optimize(words);
  return 0;
}
