// shader.dat files as the device layer loads them: the FLZD block, the "ISHD" tag and
// the records, then lookups by name.
#include "fuzz/fuzz_support.h"
#include "render/device/shader_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  ShaderLibrary library;
  library.loadFile({reinterpret_cast<const std::byte*>(data), size});
  int length = 0;
  library.find("blur.psh", &length);
  library.find("", &length);
  return 0;
}
