// rpkdump PACK: prints a .rpk file as a manifest that rpkc compiles back.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/rpk/manifest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rpkdump PACK\n");
    return 2;
  }
  // Binary mode and stream buffer iterators keep each byte as it is, blanks and line ends
  // included.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "rpkdump: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  std::string error;
  if (!rpk::dumpPack(bytes, text, &error)) {
    std::fprintf(stderr, "rpkdump: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Only the manifest goes to stdout, with messages on stderr, so the output can be redirected
  // straight into a file for rpkc.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
