// Pack manifests as rpkc reads them: compiled (file= lines read below the manifest's
// folder, which holds a file and a subfolder), built into a pack and dumped again.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/rpk/manifest.h"

void crvn::fuzz::prepareTarget() {
  std::filesystem::create_directories("m/sub");
  std::ofstream("m/data.bin", std::ios::binary) << "node data\n";
  std::ofstream("m/sub/more.bin", std::ios::binary) << "more";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  rpk::PackWriter writer;
  std::string error;
  if (!rpk::compileManifest(text, "m", writer, &error)) return 0;
  std::vector<uint8_t> pack;
  if (!writer.build(pack, &error)) return 0;
  std::string dump;
  rpk::dumpPack(pack, dump, &error);
  return 0;
}
