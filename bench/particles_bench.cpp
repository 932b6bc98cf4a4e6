// 100,000 sprites, sparks and triangles per frame through the fixed-function path at
// 1280 x 720, with the null and the gl backend (llvmpipe): the vertices written per
// second (the particle calls with the batch's draws) and the whole frame's time
// (with the raster and the present); beside it a plain memcpy of the same vertex
// bytes into a buffer of the batch buffer's size, the batch benchmark's lower bound.
// Five frames each: median (min - max).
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
#include "render/device/records.h"

namespace {

constexpr int kParticles = 100000;
constexpr int kRounds = 5;
// Four vertices per sprite and spark, three per triangle, 24 bytes each.
constexpr size_t kVertices = size_t(kParticles) * (4 + 4 + 3);
constexpr size_t kVertexBytes = 24;

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Small particles spread over the view, 100 units in front of the camera.
struct Scene {
  std::vector<ParticleSprite> sprites;
  std::vector<ParticleSpark> sparks;
  std::vector<ParticleTriangle> triangles;

  Scene() {
    for (int i = 0; i < kParticles; ++i) {
      float x = float(i % 400) / 400 * 12 - 6, y = float(i / 400) / 250 * 8 - 4;
      Vec3 at = {x, y, -10};
      uint32_t colour = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
      sprites.push_back({at, 0.02f, 0, 0, colour, 0});
      sparks.push_back({at, 0.01f, colour, {float(i % 7) - 3, float(i % 5) - 2, 0}, 0.1f});
      triangles.push_back({at, 0.02f, {{0.5f, 0}, {1, 1}, {0, 1}}, {0, 0, 0.6f, 0.8f}, colour});
    }
  }
};

struct Round {
  double write, frame;
};

Round frame(C3DLow& low, const Scene& scene, const ParticleDrawParams& params) {
  auto start = Clock::now();
  low.BeginFrame();
  low.Clear(1, 1, 0xFF000000);
  low.BeginBlend(2, 1, 0);
  auto writing = Clock::now();
  low.BeginParticles(&params, 0);
  low.ParticleRender(scene.sprites.data(), kParticles);
  low.BeginParticles(&params, 1);
  low.ParticleRender(scene.sparks.data(), kParticles);
  low.BeginParticles(&params, 3);
  low.ParticleRender(scene.triangles.data(), kParticles);
  low.EndParticles();
  double write = seconds(writing);
  low.EndBlend();
  low.EndScene();
  low.Present(1);
  return {write, seconds(start)};
}

double memcpyRun(std::vector<unsigned char>& target, const std::vector<unsigned char>& source) {
  auto start = Clock::now();
  size_t at = 0;
  constexpr size_t kRun = 1020 * kVertexBytes;
  for (size_t done = 0; done < kVertices * kVertexBytes; done += kRun) {
    if (at + kRun > target.size()) at = 0;
    std::memcpy(target.data() + at, source.data() + done % (source.size() - kRun), kRun);
    at += kRun;
  }
  asm volatile("" : : "r"(target.data()) : "memory");
  return seconds(start);
}

void print(const char* what, const bench::Figures& f) {
  std::printf("%-12s %8.1f Mvertices/s (%.1f - %.1f)\n", what, kVertices / f.median / 1e6,
              kVertices / f.max / 1e6, kVertices / f.min / 1e6);
}

// One backend's figures; false when its device could not be made.
bool measure(const char* backend, const Scene& scene, const bench::Figures& copy) {
  C3DLow low;
  if (low.CreateDevice(1280, 720, 32, 1, 0, 0) != C3DLow::kCreated) {
    std::fprintf(stderr, "no %s device\n", backend);
    return false;
  }
  Mat44 identity = Mat44::identity();
  low.SetViewMatrix(&identity, nullptr);
  low.SetWorldMatrix(&identity);
  Texture* texture = low.CreateTexture(16, 16, 1, 3);
  const float white[4] = {1, 1, 1, 1};
  if (!texture) return false;
  texture->FillConstant(white);
  ParticleDrawParams params;
  params.texture = texture;
  params.flags = ParticleDrawParams::kColourPerParticle | ParticleDrawParams::kSizePerParticle;
  frame(low, scene, params);  // warm-up: shaders and buffers made
  std::vector<double> writes, frames;
  for (int r = 0; r < kRounds; ++r) {
    Round t = frame(low, scene, params);
    writes.push_back(t.write);
    frames.push_back(t.frame);
  }
  bench::Figures w = bench::figures(writes), f = bench::figures(frames);
  print(backend, w);
  std::printf("%-12s ratio to memcpy %.2f\n", backend, w.median / copy.median);
  std::printf("%-12s %8.1f ms per frame (%.1f - %.1f), 1280 x 720\n", backend, f.median * 1e3,
              f.min * 1e3, f.max * 1e3);
  delete texture;
  return true;
}

}  // namespace

int main() {
  host::gfx::gl::installGlRaster();
  host::gfx::setProfileSetting("ff");
  std::vector<unsigned char> target(BatchState::kVertices * kVertexBytes);
  std::vector<unsigned char> source(kVertices * kVertexBytes / 8, 1);
  std::vector<double> copies;
  for (int r = 0; r < kRounds; ++r) copies.push_back(memcpyRun(target, source));
  bench::Figures copy = bench::figures(copies);
  print("memcpy", copy);

  Scene scene;
  for (const char* backend : {"null", "gl"}) {
    setenv("CRVN_GFX_BACKEND", backend, 1);
    if (!measure(backend, scene, copy)) return 1;
  }
  return 0;
}
