// Track descriptions as the racingline tool reads them, built into racing lines.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/racingline/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<racingline::TrackLine> lines;
  std::string error;
  racingline::buildTrack(std::string(reinterpret_cast<const char*>(data), size), lines, error);
  return 0;
}
