// Lock and unlock pairs per second on a dynamic 1 MiB vertex buffer, with DISCARD
// and with NOOVERWRITE, beside a plain memcpy of the same 1 MiB. A lock hands out a
// pointer into the buffer's storage, so it should cost next to nothing beside the copy
// a caller makes to fill it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/gfx/system.h"

namespace {

constexpr uint32_t kBytes = 1 << 20;
constexpr double kSeconds = 0.5;

template <typename F>
double perSecond(F&& body) {
  using Clock = std::chrono::steady_clock;
  uint64_t rounds = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 64; ++i) body();
    rounds += 64;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < kSeconds);
  return static_cast<double>(rounds) / elapsed;
}

}  // namespace

int main() {
  using namespace host::gfx;
  System* system = create();
  PresentParameters params;
  params.Windowed = 1;
  Device* device = nullptr;
  VertexBuffer* buffer = nullptr;
  if (!system ||
      failed(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING,
                                  &params, &device)) ||
      failed(device->CreateVertexBuffer(kBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                        D3DPOOL_DEFAULT, &buffer))) {
    std::fprintf(stderr, "bench_gfx_lock: no device\n");
    return 1;
  }
  volatile uintptr_t sink = 0;
  auto lockPair = [&](uint32_t flags) {
    void* p = nullptr;
    buffer->Lock(0, 0, &p, flags);
    sink = sink + reinterpret_cast<uintptr_t>(p);
    buffer->Unlock();
  };
  double discard = perSecond([&] { lockPair(D3DLOCK_DISCARD); });
  double noOverwrite = perSecond([&] { lockPair(D3DLOCK_NOOVERWRITE); });
  std::vector<char> from(kBytes, 1);
  std::vector<char> to(kBytes);
  double copies = perSecond([&] {
    std::memcpy(to.data(), from.data(), kBytes);
    sink = sink + static_cast<uintptr_t>(to[kBytes / 2]);
  });
  std::printf("1 MiB dynamic vertex buffer, lock + unlock pairs per second:\n");
  std::printf("  DISCARD      %12.0f  (%.0f x memcpy)\n", discard, discard / copies);
  std::printf("  NOOVERWRITE  %12.0f  (%.0f x memcpy)\n", noOverwrite, noOverwrite / copies);
  std::printf("memcpy of 1 MiB per second: %12.0f\n", copies);
  buffer->Release();
  device->Release();
  system->Release();
  return 0;
}
