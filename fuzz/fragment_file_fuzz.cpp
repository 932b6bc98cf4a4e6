// Fragment files as the shader library holds them: gathered, read back as the linker
// adds them, and every vertex and every pixel fragment linked in file order.
#include "fuzz/fuzz_support.h"
#include "host/gfxu/fragment_linker.h"

namespace gfxu = host::gfxu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  gfxu::Buffer* gathered = nullptr;
  gfxu::Buffer* errors = nullptr;
  gfxu::GatherFragments(reinterpret_cast<const char*>(data), uint32_t(size), nullptr, nullptr, 0, &gathered, &errors);
  if (errors) errors->Release();
  if (!gathered) return 0;
  std::vector<gfxu::SourceLine> lines;
  std::vector<gfxu::Fragment> fragments;
  std::string text;
  if (gfxu::unpackFragmentLines(gathered->words(), lines)) gfxu::readFragments(lines, fragments, text);
  gathered->Release();
  for (bool pixel : {false, true}) {
    std::vector<const gfxu::Fragment*> chosen;
    for (const gfxu::Fragment& f : fragments) {
      if (f.pixel == pixel) chosen.push_back(&f);
    }
    gfxu::Buffer* code = nullptr;
    gfxu::linkFragments(pixel, chosen, 0, &code, &errors);
    if (code) code->Release();
    if (errors) errors->Release();
  }
  return 0;
}
