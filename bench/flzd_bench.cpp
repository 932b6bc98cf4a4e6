// FLZD packing and unpacking in MB/s (10^6 bytes of unpacked data per second) beside
// `compress` at the same code width and `gzip -1`, same corpus, same run. The outside
// programs are timed as whole processes reading a file already in the page cache
// and writing to /dev/null, less their own start-up (the same command on an empty
// input, in the same run), so that both sides do the same work. Times are processor
// time (ours: the process's; theirs: the children's, shell included on both sides of
// the subtraction), since a loaded machine stretches wall time by whatever else
// runs. Every figure is the median of several runs.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/flzd.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kCorpusSize = 8 << 20;
constexpr int kRuns = 9;

// Words of a generated vocabulary drawn with a Zipf-like skew, in lines with
// punctuation and numbers: the shape of scripts, configuration and class files.
Bytes textCorpus() {
  std::mt19937 rng(11);
  std::vector<std::string> words(3000);
  for (auto& w : words) {
    size_t n = 2 + rng() % 9;
    for (size_t i = 0; i < n; ++i) w += char('a' + rng() % 26);
  }
  std::vector<double> weights(words.size());
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / double(i + 1);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  Bytes out;
  out.reserve(kCorpusSize + 64);
  while (out.size() < kCorpusSize) {
    int lineWords = 3 + int(rng() % 10);
    for (int i = 0; i < lineWords; ++i) {
      const std::string& w = words[pick(rng)];
      out.insert(out.end(), w.begin(), w.end());
      out.push_back(rng() % 9 == 0 ? ',' : ' ');
      if (rng() % 13 == 0) {
        std::string number = std::to_string(rng() % 5000) + " ";
        out.insert(out.end(), number.begin(), number.end());
      }
    }
    out.push_back('\n');
  }
  out.resize(kCorpusSize);
  return out;
}

// Records of slowly varying floats, rising indices, flag bytes and zero padding,
// with a block of noise now and then: the shape of meshes and packed game data.
Bytes binaryCorpus() {
  std::mt19937 rng(12);
  Bytes out;
  out.reserve(kCorpusSize + 64);
  float x = 0, y = 0, z = 0;
  uint32_t index = 0;
  auto put = [&](const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  while (out.size() < kCorpusSize) {
    if (rng() % 200 == 0) {
      for (int i = 0; i < 256; ++i) out.push_back(uint8_t(rng()));
      continue;
    }
    x += float(int(rng() % 64) - 32) / 16.0f;
    y = std::round(y + float(int(rng() % 8) - 4)) / 4.0f;
    z = float(rng() % 16);
    index += 1 + rng() % 3;
    put(&x, 4);
    put(&y, 4);
    put(&z, 4);
    put(&index, 4);
    uint8_t flags[8] = {uint8_t(rng() % 4), 0, 0, 0, uint8_t(index & 7), 0, 0, 0xFF};
    put(flags, sizeof flags);
  }
  out.resize(kCorpusSize);
  return out;
}

// Processor seconds of this process and of its finished children.
double cpuSeconds() {
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  rusage self, children;
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

template <typename F>
double medianSeconds(F&& body) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    double start = cpuSeconds();
    body();
    times.push_back(cpuSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Figures {
  double packMBs;
  double unpackMBs;
  double ratio;  // packed size / unpacked size
};

Figures flzd(const Bytes& data, int width) {
  Bytes packed(data.size() * 2 + 64);
  Bytes back(data.size());
  int n = 0;
  double pack = medianSeconds([&] {
    n = LZW_compress(data.data(), int(data.size()), packed.data(), int(packed.size()), width);
  });
  int m = 0;
  double unpack = medianSeconds([&] { m = LZW_expand(packed.data(), n, back.data(), int(back.size()), width); });
  if (n <= 0 || m != int(data.size()) || back != data) {
    std::fprintf(stderr, "FLZD width %d failed its round trip\n", width);
    std::exit(1);
  }
  return {data.size() / pack / 1e6, data.size() / unpack / 1e6, double(n) / double(data.size())};
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Reads the whole file so that the timed runs find it in the page cache.
void warm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
  }
}

// The median time of `command < input > /dev/null` less the same on an empty input.
// Status 2 is compress's "output not smaller", which it says of an empty input.
double workSeconds(const std::string& command, const fs::path& input, const fs::path& empty) {
  auto timed = [&](const fs::path& in) {
    warm(in);
    return medianSeconds([&] { run(command + " < '" + in.string() + "' > /dev/null || test $? -eq 2"); });
  };
  return std::max(timed(input) - timed(empty), 1e-6);
}

Figures outside(const fs::path& input, const std::string& pack, const std::string& unpack, size_t size) {
  const fs::path packed = input.string() + ".packed";
  const fs::path empty = input.string() + ".empty";
  run(pack + " < '" + input.string() + "' > '" + packed.string() + "'");
  run(pack + " < /dev/null > '" + empty.string() + "' || test $? -eq 2");
  double packTime = workSeconds(pack, input, "/dev/null");
  double unpackTime = workSeconds(unpack, packed, empty);
  double ratio = double(fs::file_size(packed)) / double(size);
  fs::remove(packed);
  fs::remove(empty);
  return {size / packTime / 1e6, size / unpackTime / 1e6, ratio};
}

void row(const char* corpus, const std::string& codec, const Figures& f, const Figures* ours) {
  std::printf("%-7s %-15s %10.1f %12.1f %7.3f", corpus, codec.c_str(), f.packMBs, f.unpackMBs, f.ratio);
  if (ours) std::printf(" %10.2f %10.2f", ours->packMBs / f.packMBs, ours->unpackMBs / f.unpackMBs);
  std::printf("\n");
}

}  // namespace

int main() {
  InitLZW();
  char folderName[] = "/tmp/crvn_flzd_bench_XXXXXX";
  if (!mkdtemp(folderName)) return 1;
  const fs::path folder = folderName;

  struct Corpus {
    const char* name;
    Bytes data;
  };
  const Corpus corpora[] = {{"text", textCorpus()}, {"binary", binaryCorpus()}};

  std::printf("%-7s %-15s %10s %12s %7s %10s %10s\n", "corpus", "codec", "pack MB/s", "unpack MB/s", "ratio",
              "pack x", "unpack x");
  for (const Corpus& c : corpora) {
    const fs::path input = folder / c.name;
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), c.data.size());
    Figures ours11{};
    for (int width : {11, 13}) {
      Figures ours = flzd(c.data, width);
      if (width == 11) ours11 = ours;
      const std::string bits = std::to_string(width);
      Figures theirs = outside(input, "compress -c -b" + bits, "compress -d -c", c.data.size());
      row(c.name, "FLZD w" + bits, ours, nullptr);
      row(c.name, "compress -b" + bits, theirs, &ours);
    }
    row(c.name, "gzip -1", outside(input, "gzip -1 -c", "gzip -d -c", c.data.size()), &ours11);
  }
  std::printf("(x = FLZD speed / outside speed at the same width, FLZD w11 for gzip; above 1 means FLZD is faster)\n");
  fs::remove_all(folder);
  return 0;
}
