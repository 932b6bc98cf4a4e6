// shaderlib FOLDER OUT: packs the shader sources of a folder (its .vsh, .psh and .fx
// files and the names its .names files give) into the shader library OUT.
#include <cstdio>
#include <fstream>

#include "platform/flzd.h"
#include "tools/shaderlib/shaderlib_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: shaderlib FOLDER OUT\n");
    return 2;
  }
  InitLZW();
  std::string error;
  std::vector<shaderlib::Source> sources = shaderlib::folderSources(argv[1], error);
  if (!error.empty()) {
    std::fprintf(stderr, "shaderlib: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<uint8_t> packed = shaderlib::packLibrary(sources);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
  if (packed.empty() || !out) {
    std::fprintf(stderr, "shaderlib: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("shaderlib: %zu sources, %zu bytes\n", sources.size(), packed.size());
  return 0;
}
