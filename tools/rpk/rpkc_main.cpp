// rpkc MANIFEST PACK: compiles a pack manifest into a .rpk file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/rpk/manifest.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rpkc MANIFEST PACK\n");
    return 2;
  }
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
