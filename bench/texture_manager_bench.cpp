// Creates and destroys 10,000 textures of 8 sizes in a random order through the
// texture manager, with a frame's cache trim every 16 operations, and prints the
// operations per second with the share of creations the cache served; beside it the
// same sequence made and released straight on the device.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/profiles.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

namespace {

// Replays one prepared list of creations and destructions twice, first through the texture manager
// and then directly on the device. plan fixes the list beforehand, so random number generation
// stays out of the timing and both runs do the same steps. Each replay keeps its live textures in
// a vector that must shrink and grow exactly as plan's count did, because victims are stored as
// indices into it. Textures still alive at the end are freed after the clock is read.
constexpr int kCreations = 10000;
constexpr int kLive = 48;
constexpr int kSizes[8][2] = {{32, 32},   {64, 64},  {128, 128}, {256, 256},
                              {512, 512}, {128, 64}, {256, 128}, {64, 256}};

struct Step {
  bool create;
  int size;    // creations: the size's index
  int victim;  // destructions: the live texture's index
};

// The same random order for both runs.
std::vector<Step> plan() {
  std::mt19937 random(76);
  std::vector<Step> steps;
  int live = 0, made = 0;
  while (made < kCreations) {
    // With nothing live a creation is forced, and at 48 live a destruction; in between a coin
    // decides. The loop stops at the 10,000th creation, which leaves 1 to 48 textures alive and
    // makes the list 19,952 to 19,999 steps long.
    bool create = live == 0 || (live < kLive && random() % 2 == 0);
    if (create) {
      steps.push_back({true, static_cast<int>(random() % 8), 0});
      ++live;
      ++made;
    } else {
      // The index is drawn below the current live count, so it is valid when the step is replayed.
      steps.push_back({false, 0, static_cast<int>(random() % static_cast<unsigned>(live))});
      --live;
    }
  }
  return steps;
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  host::gfx::setProfileSetting("sm2");
  C3DLow low;
  if (low.CreateDevice(640, 480, 32, 1, 0, 2) != C3DLow::kCreated) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  const std::vector<Step> steps = plan();
  TextureManager& manager = *low.textureManager();

  int hits = 0;
  std::vector<Texture*> live;
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.create) {
      int64_t cached = manager.cachedBytes();
      live.push_back(low.CreateTexture(kSizes[s.size][0], kSizes[s.size][1], 0, 2));
      // A drop in the cached bytes across the call is counted as a creation served from the cache.
      hits += manager.cachedBytes() < cached;
    } else {
      delete live[static_cast<size_t>(s.victim)];
      // Fills the gap with the last element, so removal takes constant time: with 3 live and
      // victim 1, element 2 moves to slot 1. The device run removes in the same way, which keeps
      // the indices pointing at matching textures.
      live[static_cast<size_t>(s.victim)] = live.back();
      live.pop_back();
    }
    // Runs after operations 16, 32 and so on, inside the timed span, so the trimming counts
    // towards the manager's time.
    if (i % 16 == 15) manager.ReleaseCached(0);
  }
  double managed = seconds(start);
  for (Texture* t : live) delete t;
  live.clear();

  host::gfx::Device& device = *low.local().device;
  std::vector<host::gfx::Texture*> plain;
  start = std::chrono::steady_clock::now();
  for (const Step& s : steps) {
    if (s.create) {
      host::gfx::Texture* t = nullptr;
      device.CreateTexture(kSizes[s.size][0], kSizes[s.size][1], 0, 0, host::gfx::D3DFMT_X8R8G8B8,
                           host::gfx::D3DPOOL_MANAGED, &t);
      plain.push_back(t);
    } else {
      plain[static_cast<size_t>(s.victim)]->Release();
      plain[static_cast<size_t>(s.victim)] = plain.back();
      plain.pop_back();
    }
  }
  double direct = seconds(start);
  for (host::gfx::Texture* t : plain) t->Release();

  double ops = static_cast<double>(steps.size());
  std::printf("texture_manager: %zu operations (%d creations of 8 sizes, at most %d live)\n",
              steps.size(), kCreations, kLive);
  std::printf("  manager: %.0f ops/s, cache hits %.1f%% of creations\n", ops / managed,
              100.0 * hits / kCreations);
  std::printf("  device:  %.0f ops/s (create and release, no cache)\n", ops / direct);
  // Divides the times, not the rates: 1.0 s direct against 0.5 s managed prints 2.00, the manager
  // being twice as fast.
  std::printf("  manager over device: %.2f times the speed\n", direct / managed);
  return 0;
}
