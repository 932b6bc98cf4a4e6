// Crash dumps as dumpinfo reads them: decoded, then described.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "host/crash/minidump_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::crash::MinidumpInfo info;
  std::string error;
  if (host::crash::readMinidump(std::string_view(reinterpret_cast<const char*>(data), size), info, error)) {
    host::crash::describeMinidump(info);
  }
  return 0;
}
