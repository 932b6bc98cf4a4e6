// The full-screen effects of a 1280 x 720 frame on the gl backend: the glow, the speed
// blur with its tunnel and the combine pass with glow, noise and the luminance
// adaptation, in wall-clock ms per frame until the GPU is done (medians of rounds with
// their spread). For the record: no outside program does this work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench_support.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/profiles.h"
#include "platform/flzd.h"
#include "render/device/c3dlow.h"
#include "render/device/shader_library.h"
#include "render/device/texture.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kFrames = 30, kRounds = 5;

bool loadShaders() {
  InitLZW();
  std::vector<shaderlib::Source> sources;
  for (const auto& entry : std::filesystem::directory_iterator(CRVN_SHADER_SOURCES)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    sources.emplace_back(entry.path().filename().string(), text.str());
  }
  std::vector<uint8_t> data = shaderlib::libraryData(sources);
  return shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                               reinterpret_cast<const std::byte*>(data.data() + data.size())});
}

// A gradient scene with bright bands, so that the glow has something to spread.
void sceneTexel(float* colour, const float* uv, const float*, void*) {
  bool band = int(uv[0] * 16) % 5 == 0;
  colour[0] = band ? 1 : uv[0];
  colour[1] = band ? 1 : uv[1];
  colour[2] = band ? 0.9f : 0.5f;
  colour[3] = 1;
}

void noiseTexel(float* colour, const float* uv, const float*, void*) {
  float n = float((int(uv[0] * 977) * 7919 + int(uv[1] * 953) * 104729) % 256) / 255.0f;
  colour[0] = colour[1] = colour[2] = n;
  colour[3] = 1;
}

}  // namespace

int main() {
  host::gfx::gl::installGlRaster();
  host::gfx::setProfileSetting("sm2");
  setenv("CRVN_GFX_BACKEND", "gl", 1);
  if (!loadShaders()) {
    std::fprintf(stderr, "no shader sources in %s\n", CRVN_SHADER_SOURCES);
    return 1;
  }
  C3DLow low;
  if (low.CreateDevice(kWidth, kHeight, 32, 1, 0, 2) != C3DLow::kCreated) {
    std::fprintf(stderr, "no gl device\n");
    return 1;
  }
  Texture* scene = low.CreateTexture(kWidth, kHeight, 1, 3);
  Texture* noise = low.CreateTexture(256, 256, 1, 3);
  Texture* glow = low.CreateTexture(kWidth / 4, kHeight / 4, 1, 9);
  Texture* accumulation = low.CreateTexture(kWidth, kHeight, 1, 9);
  if (!scene || !noise || !glow || !accumulation) {
    std::fprintf(stderr, "no effect textures\n");
    return 1;
  }
  scene->Fill(sceneTexel, nullptr);
  noise->Fill(noiseTexel, nullptr);
  low.postEffects.frameBlend = 0.3f;
  low.postEffects.blurDepth = 2;
  low.postEffects.blurCentreX = 0.1f;
  auto frame = [&] {
    if (!low.BeginFrame()) return;
    low.RenderGlow(scene, glow);
    low.RenderSpeedBlur(scene, accumulation, 0);
    low.ApplyPostEffects(accumulation, noise, glow, 2);
    low.EndScene();
    low.Present(1);
    low.WaitForGpu();
  };
  for (int i = 0; i < 5; ++i) frame();
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    rounds.push_back(spent.count() / kFrames);
  }
  bench::Figures f = bench::figures(rounds);
  std::printf("effects at %d x %d (glow, speed blur, combine with adaptation): %.2f ms per frame "
              "(%.2f-%.2f)\n",
              kWidth, kHeight, f.median, f.min, f.max);
  delete scene;
  delete noise;
  delete glow;
  delete accumulation;
  low.Shutdown();
  FreeShaderLib();
  return 0;
}
