// 1,000,000 quads of 4 vertices (VDF 0x681, 32 bytes each) written through
// C3DLow::ReserveVertices into a quad batch, with the null and the gl backend, in
// vertices per second; beside it a plain memcpy of the same bytes into a buffer of
// the batch buffer's size, the lower bound. Five rounds each: median (min - max) and
// the ratio of the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/profiles.h"
#include "render/device/batch.h"
#include "render/device/c3dlow.h"

namespace {

constexpr int kQuads = 1000000;
constexpr int kRounds = 5;
constexpr size_t kQuadBytes = 4 * 32;

// Degenerate quads: the bench measures the vertex path, not the raster.
float quad[4][8] = {};

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double batchRun(C3DLow& low) {
  low.BeginFrame();
  auto start = std::chrono::steady_clock::now();
  low.BeginBatch(nullptr, 0x681, 1);
  low.SetBatchPrimitive(batch_kind::kQuads, 4 * kQuads, 4 * kQuads);
  for (int i = 0; i < kQuads; ++i) {
    void* p = low.ReserveVertices(4);
    if (p) std::memcpy(p, quad, kQuadBytes);
  }
  low.EndBatch();
  low.EndScene();
  low.Present(1);
  return seconds(start);
}

double memcpyRun(std::vector<unsigned char>& target) {
  auto start = std::chrono::steady_clock::now();
  size_t at = 0;
  for (int i = 0; i < kQuads; ++i) {
    if (at + kQuadBytes > target.size()) at = 0;
    std::memcpy(target.data() + at, quad, kQuadBytes);
    at += kQuadBytes;
  }
  asm volatile("" : : "r"(target.data()) : "memory");
  return seconds(start);
}

using bench::Figures;
using bench::figures;

void print(const char* what, const Figures& f) {
  std::printf("%-12s %8.1f Mvertices/s (%.1f - %.1f)\n", what, 4.0 * kQuads / f.median / 1e6,
              4.0 * kQuads / f.max / 1e6, 4.0 * kQuads / f.min / 1e6);
}

}  // namespace

int main() {
  host::gfx::gl::installGlRaster();
  host::gfx::setProfileSetting("sm2");
  std::vector<unsigned char> target(BatchState::kVertices * 32);
  std::vector<double> copies;
  for (int r = 0; r < kRounds; ++r) copies.push_back(memcpyRun(target));
  Figures copy = figures(copies);
  print("memcpy", copy);
  for (const char* backend : {"null", "gl"}) {
    setenv("CRVN_GFX_BACKEND", backend, 1);
    C3DLow low;
    if (low.CreateDevice(640, 480, 32, 1, 0, 2) != C3DLow::kCreated) {
      std::fprintf(stderr, "no %s device\n", backend);
      return 1;
    }
    std::vector<double> runs;
    for (int r = 0; r < kRounds; ++r) runs.push_back(batchRun(low));
    Figures f = figures(runs);
    print(backend, f);
    std::printf("%-12s ratio to memcpy %.2f\n", backend, f.median / copy.median);
  }
  return 0;
}
