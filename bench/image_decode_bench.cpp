// A 1024 x 1024 RGBA PNG decoded into an A8R8G8B8 managed texture beside libpng's own
// decode into a buffer (the ratio shows what the texture path adds), and the DXT1 and
// DXT5 encode and decode rates.
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/gfx/system.h"
#include "host/gfxu/dxt.h"
#include "host/gfxu/texture_calls.h"

namespace {

// The printf labels in main spell out 1024x1024, so changing this means changing them too.
constexpr uint32_t kEdge = 1024;
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

// Runs the body kRounds times and returns the fastest run in seconds. Other load on the machine
// can only lengthen a run, so the minimum is the steadiest figure. Whatever the body creates or
// frees is part of the time.
template <typename F>
double seconds(F&& body) {
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Builds smooth gradients with a little noise in the first channel. The seed is fixed, so each run
// of the program compresses and decodes the same picture.
std::vector<uint8_t> picture() {
  std::vector<uint8_t> texels(kEdge * kEdge * 4);
  uint32_t seed = 1;
  for (uint32_t i = 0; i < kEdge * kEdge; ++i) {
    seed = seed * 1664525u + 1013904223u;
    uint32_t x = i % kEdge, y = i / kEdge;
    // The top four bits of the seed add 0 to 15. The sum may pass 255 and wraps in the cast: x =
    // 1023 with noise 15 gives 270, stored as 14.
    texels[i * 4 + 0] = static_cast<uint8_t>(x / 4 + (seed >> 28));
    texels[i * 4 + 1] = static_cast<uint8_t>(y / 4);
    texels[i * 4 + 2] = static_cast<uint8_t>((x + y) / 8);
    texels[i * 4 + 3] = static_cast<uint8_t>(255 - y / 4);
  }
  return texels;
}

// Compresses the texels as a PNG in memory, reading each four bytes as blue, green, red, alpha.
// The zeroed struct and the version must be in place before the first libpng call.
std::vector<uint8_t> pngOf(const std::vector<uint8_t>& texels) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = kEdge;
  png.height = kEdge;
  png.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call then writes into a
  // buffer of that size. Row stride 0 means tightly packed rows.
  png_image_write_to_memory(&png, nullptr, &size, 0, texels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, texels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

}  // namespace

int main() {
  using namespace host;
  gfx::System* system = gfx::create();
  gfx::PresentParameters params;
  params.Windowed = 1;
  gfx::Device* device = nullptr;
  if (!system || gfx::failed(system->CreateDevice(0, gfx::D3DDEVTYPE_HAL, nullptr,
                                                  gfx::D3DCREATE_MIXED_VERTEXPROCESSING, &params,
                                                  &device))) {
    std::fprintf(stderr, "bench_image_decode: no device\n");
    return 1;
  }
  std::vector<uint8_t> texels = picture();
  std::vector<uint8_t> png = pngOf(texels);

  double texture = seconds([&] {
    gfx::Texture* t = nullptr;
    gfxu::CreateTextureFromFileInMemoryEx(device, png.data(), static_cast<uint32_t>(png.size()),
                                          gfxu::D3DX_DEFAULT_NONPOW2, gfxu::D3DX_DEFAULT_NONPOW2, 1, 0,
                                          gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                                          gfxu::D3DX_FILTER_POINT, gfxu::D3DX_DEFAULT, 0, nullptr,
                                          nullptr, &t);
    // Released inside the timed body, so rounds don't pile up textures and the figure covers
    // creation and release as well as decoding.
    if (t) t->Release();
  });
  std::vector<uint8_t> buffer(kEdge * kEdge * 4);
  double plain = seconds([&] {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // Set after the begin call, which fills in the file's own format; the finish call converts to
    // the one set here.
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
  });
  std::printf("png 1024x1024 into texture: %.2f ms\n", texture * 1e3);
  std::printf("png 1024x1024 plain libpng: %.2f ms\n", plain * 1e3);
  std::printf("ratio texture / plain: %.3f\n", texture / plain);

  const auto* source = reinterpret_cast<const std::byte*>(texels.data());
  // DXT5 takes 16 bytes per 4 x 4 block, one byte per texel, so this fits exactly; DXT1 fills half
  // of it.
  std::vector<std::byte> blocks(kEdge * kEdge);
  std::vector<std::byte> back(kEdge * kEdge * 4);
  double pixels = double(kEdge) * kEdge / 1e6;
  for (gfx::Format format : {gfx::D3DFMT_DXT1, gfx::D3DFMT_DXT5}) {
    const char* name = format == gfx::D3DFMT_DXT1 ? "DXT1" : "DXT5";
    double encode = seconds([&] { gfxu::encodeDxt(format, source, kEdge * 4, kEdge, kEdge, blocks.data()); });
    // Reads the blocks left by the encode above, so the two must stay in this order.
    double decode = seconds([&] { gfxu::decodeDxt(format, blocks.data(), kEdge, kEdge, back.data(), kEdge * 4); });
    std::printf("%s encode: %.1f Mpix/s, decode: %.1f Mpix/s\n", name, pixels / encode, pixels / decode);
  }
  device->Release();
  system->Release();
  return 0;
}
