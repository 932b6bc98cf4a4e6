// racingline [--quiet] DESCRIPTION FOLDER: writes each line of a track description as
// racing-line text, FOLDER/NAME.txt; the engine's warnings go to stderr (--quiet: none).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/racingline/track.h"
#include "tools/tool_messages.h"

int main(int argc, char** argv) {
  const bool quiet = tools::takeQuietOption(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: racingline [--quiet] DESCRIPTION FOLDER\n");
    return 2;
  }
  tools::printEngineWarnings("racingline", quiet);
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream description;
  description << in.rdbuf();
  // Checked after the read, which also covers a file that did not open. An empty file passes and
  // is refused by buildTrack instead.
  if (!in) {
    std::fprintf(stderr, "racingline: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<racingline::TrackLine> lines;
  std::string error;
  // The whole description is built before the folder is touched, so an error in it writes no
  // files.
  if (!racingline::buildTrack(description.str(), lines, error)) {
    std::fprintf(stderr, "racingline: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::filesystem::path folder = argv[2];
  std::error_code ec;
  // The error code is not looked at here: if the folder cannot be made, opening the first file
  // fails and is reported below.
  std::filesystem::create_directories(folder, ec);
  for (const racingline::TrackLine& line : lines) {
    const std::filesystem::path path = folder / (line.name + ".txt");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << racingline::lineText(line.records);
    // Flushing pushes the buffered text out, so a failed open or write shows here. Files written
    // for earlier lines stay.
    if (!out.flush()) {
      std::fprintf(stderr, "racingline: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %d segments, %.2f m\n", path.c_str(), line.spline.segmentCount(), double(line.spline.totalLength));
  }
  return 0;
}
