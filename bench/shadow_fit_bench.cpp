// The shadow renderer's per-frame geometry: BeginFrame, 2,000 caster tests (spheres
// and boxes, half of them added) and the fit of each mode (in mode 2 with its four
// cascade tiles), in ms per frame, medians of rounds with their spread. The target is
// under 0.5 ms a frame; no outside program does this work.
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "host/gfxu/matrix.h"
#include "render/device/shadow.h"

namespace {

constexpr int kCasters = 2000;
constexpr int kFrames = 200;
constexpr int kRounds = 5;

struct Caster {
  float x, y, z, size;
};

std::vector<Caster> scatter() {
  std::vector<Caster> casters(kCasters);
  uint64_t s = 0x5eed;
  auto next = [&] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return float(s >> 40) / float(1 << 24);
  };
  // A 200 x 200 script-unit field around the track, objects up to 4 units.
  for (Caster& c : casters)
    c = {next() * 200 - 100, next() * 5, next() * 200 - 100, 0.5f + next() * 3.5f};
  return casters;
}

int frame(ShadowRenderer& r, const std::vector<Caster>& casters, int mode, int i) {
  float t = float(i) * 0.01f;
  Vec3 eye{std::sin(t) * 300, 20, std::cos(t) * 300}, at{0, 0, 0};
  r.BeginFrame(mode, host::gfxu::MatrixLookAtRH(eye, at, {0, 1, 0}), 1.0f, 1.6f, 1, 5000,
               host::gfxu::detail::normalised({0.3f, -1, 0.4f}));
  int kept = 0;
  for (int k = 0; k < kCasters; ++k) {
    const Caster& c = casters[size_t(k)];
    kept += (k & 1) ? !r.SphereCastsShadow(c.x, c.y, c.z, c.size, 1)
                    : !r.BoxCastsShadow(c.x - c.size, c.y, c.z - c.size, c.x + c.size, c.y + c.size,
                                        c.z + c.size, 1);
  }
  if (mode == 1) {
    r.PerspectiveFit();
  } else {
    r.UniformFit(mode == 0 ? 250 : 1250 * r.cascadeScale, mode == 2);
  }
  for (int k = 0; mode == 2 && k < ShadowRenderer::kTiles; ++k) {
    Mat44 projection;
    kept += r.CascadeTile(k, projection);
  }
  return kept;
}

}  // namespace

int main() {
  std::vector<Caster> casters = scatter();
  std::printf("shadow fit: BeginFrame + %d caster tests + the fit, ms per frame (target < 0.5)\n",
              kCasters);
  long checksum = 0;
  for (int mode = 0; mode < 3; ++mode) {
    ShadowRenderer r;
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
      double start = bench::cpuNs();
      for (int i = 0; i < kFrames; ++i) checksum += frame(r, casters, mode, i);
      rounds.push_back((bench::cpuNs() - start) / kFrames / 1e6);
    }
    bench::Figures f = bench::figures(rounds);
    std::printf("mode %d: %.4f ms (%.4f-%.4f)\n", mode, f.median, f.min, f.max);
  }
  std::printf("(checksum %ld)\n", checksum);
  return 0;
}
