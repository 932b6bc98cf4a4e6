// rpkc [--quiet] MANIFEST PACK: compiles a pack manifest into a .rpk file; the engine's
// warnings go to stderr (--quiet: none).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/rpk/manifest.h"
#include "tools/tool_messages.h"

int main(int argc, char** argv) {
  const bool quiet = tools::takeQuietOption(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: rpkc [--quiet] MANIFEST PACK\n");
    return 2;
  }
  tools::printEngineWarnings("rpkc", quiet);
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "rpkc: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rpk::PackWriter writer;
  std::string error;
  std::string folder = std::filesystem::path(argv[1]).parent_path().string();
  if (!rpk::compileManifest(text, folder.empty() ? "." : folder, writer, &error) || !writer.writeFile(argv[2], &error)) {
    std::fprintf(stderr, "rpkc: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
