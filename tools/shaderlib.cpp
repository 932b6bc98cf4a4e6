// shaderlib FOLDER OUT: packs the .vsh, .psh and .fx files of a folder (names sorted,
// extensions in any case) into the shader library OUT.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/flzd.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace fs = std::filesystem;

namespace {

bool isSource(const fs::path& path) {
  std::string e = path.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e == ".vsh" || e == ".psh" || e == ".fx";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: shaderlib FOLDER OUT\n");
    return 2;
  }
  InitLZW();
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(argv[1], error)) {
    if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
  }
  if (error) {
    std::fprintf(stderr, "shaderlib: cannot read %s\n", argv[1]);
    return 1;
  }
  std::sort(files.begin(), files.end());
  std::vector<shaderlib::Source> sources;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    sources.emplace_back(file.filename().string(), text.str());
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
