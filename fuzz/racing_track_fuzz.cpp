// Track descriptions as the racingline tool reads them, built into racing lines and
// the grounds under them.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/racingline/ground_mesh.h"
#include "tools/racingline/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<racingline::TrackLine> lines;
  std::string error;
  if (!racingline::buildTrack(std::string(reinterpret_cast<const char*>(data), size), lines, error)) return 0;
  for (const racingline::TrackLine& line : lines) racingline::groundMesh(line.spline);
  return 0;
}
