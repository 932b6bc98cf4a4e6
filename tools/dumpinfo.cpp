// Lists the streams of crash dumps and what they say: dumpinfo FILE...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/crash/minidump_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  int status = 0;
  // A file that fails is reported and skipped, so the rest are still described. Status stays 1
  // from then on, even if later files succeed.
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot open\n", argv[i]);
      status = 1;
      continue;
    }
    // The reader takes the whole dump as one string, so the file is read into memory first.
    std::stringstream bytes;
    bytes << in.rdbuf();
    host::crash::MinidumpInfo info;
    std::string error;
    if (!host::crash::readMinidump(bytes.str(), info, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      status = 1;
      continue;
    }
    std::printf("%s: %s", argv[i], host::crash::describeMinidump(info).c_str());
  }
  return status;
}
