// Compile speed: generated sources of 10,000, 50,000 and 100,000 lines in the part of
// the language that javac also reads, compiled cold (a fresh process, no class file
// up to date) by tools/jcc and by javac in the same run. Prints lines per second and
// the ratio; best of three rounds, the two compilers taking turns.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "script/test_program_writer.h"

namespace {

namespace fs = std::filesystem;
using script::test::ProgramWriter;

constexpr int kRounds = 3;
constexpr size_t kSizes[] = {10000, 50000, 100000};

struct Sources {
  size_t lines = 0;
  size_t files = 0;
};

// Programs of consecutive seeds in ./g until the size is reached.
Sources writeSources(size_t lines) {
  fs::remove_all("g");
  fs::create_directories("g");
  Sources s;
  for (uint32_t seed = 1; s.lines < lines; ++seed) {
    ProgramWriter w(seed);
    std::string text = w.source();
    s.lines += size_t(std::count(text.begin(), text.end(), '\n'));
    ++s.files;
    std::ofstream("g/" + w.className() + ".java") << text;
  }
  return s;
}

// Seconds of one run of the command; negative when it failed.
double timed(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void removeOutputs() {
  for (const auto& e : fs::directory_iterator("g"))
    if (e.path().extension() != ".java") fs::remove(e.path());
  fs::remove_all("jout");
}

}  // namespace

int main() {
  const std::string jcc = fs::absolute(CRVN_JCC).string();
  fs::path dir = fs::temp_directory_path() / ("crvn_compile_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "java/lang");
  fs::path home = fs::current_path();
  fs::current_path(dir);
  fs::copy(fs::path(CRVN_SAMPLE_DIR) / "java/lang", "java/lang");
  const bool haveJavac = std::system("javac -version >/dev/null 2>&1") == 0;

  std::printf("%8s %6s %9s %9s %12s %12s %11s\n", "lines", "files", "jcc s", "javac s", "jcc lines/s",
              "javac lines/s", "javac/jcc");
  for (size_t size : kSizes) {
    Sources s = writeSources(size);
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      removeOutputs();
      double t = timed("'" + jcc + "' g >/dev/null");
      if (t < 0) {
        std::fprintf(stderr, "bench_compile: jcc failed\n");
        return 1;
      }
      ours = std::min(ours, t);
      if (haveJavac) {
        t = timed("javac -nowarn -d jout g/*.java >/dev/null 2>&1");
        if (t >= 0) theirs = std::min(theirs, t);
      }
    }
    bool javac = theirs < 1e9;
    std::printf("%8zu %6zu %9.3f %9.3f %12.0f %12.0f %11.2f\n", s.lines, s.files, ours, javac ? theirs : 0,
                double(s.lines) / ours, javac ? double(s.lines) / theirs : 0, javac ? theirs / ours : 0);
  }
  fs::current_path(home);
  fs::remove_all(dir);
  return 0;
}
