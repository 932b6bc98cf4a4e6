// Texture upload through the gl backend: lock, fill and unlock of a 1024 x 1024
// texture (A8R8G8B8, X1R5G5B5, DXT1 compressed, DXT1 decoded at upload) and a YUY2
// surface, beside memcpy of the same bytes and a plain glTexSubImage2D of them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/gl/gl.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/system.h"

namespace {

using namespace host::gfx;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kSide = 1024;
constexpr int kRounds = 8;

// Takes the quickest of kRounds runs, so a round slowed by other work on the machine doesn't raise
// the figure. The result is in seconds, and 1e9 only has to exceed a real round.
template <typename F>
double seconds(F&& body) {
  double fastest = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    auto start = Clock::now();
    body();
    // GL calls may return before their work is done; waiting inside the timed span charges the
    // upload to the round that issued it.
    glFinish();
    fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return fastest;
}

struct Case {
  const char* name;
  Format format;
  bool decoded;
};

}  // namespace

int main() {
  host::gfx::gl::installGlRaster();
  setenv("CRVN_GFX_BACKEND", "gl", 1);
  System* system = create();
  PresentParameters params;
  params.Windowed = 1;
  Device* device = nullptr;
  if (system) {
    system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &params,
                         &device);
  }
  // A null system, a failed CreateDevice and a device on another backend all end as a null raster,
  // so one check covers the three.
  auto* raster = device ? dynamic_cast<host::gfx::gl::GlRaster*>(&device->raster()) : nullptr;
  if (!raster) {
    std::fprintf(stderr, "bench_gfx_upload: no gl backend\n");
    return 1;
  }
  std::printf("renderer: %s; %u x %u, best of %d rounds\n", raster->renderer().c_str(), kSide,
              kSide, kRounds);
  std::printf("%-18s %10s %10s %10s %8s %8s\n", "format", "unlock", "memcpy", "glTexSub",
              "/memcpy", "/glTex");
  const Case cases[] = {{"A8R8G8B8", D3DFMT_A8R8G8B8, false},
                        {"X1R5G5B5", D3DFMT_X1R5G5B5, false},
                        {"DXT1", D3DFMT_DXT1, false},
                        {"DXT1 decoded", D3DFMT_DXT1, true},
                        {"YUY2 surface", D3DFMT_YUY2, false}};
  for (const Case& c : cases) {
    // Set on each turn, before the texture exists, so the forced decoding of one case doesn't
    // carry into the YUY2 case after it.
    raster->mirrors().forceDecodedBlocks(c.decoded);
    const FormatInfo& info = *findFormat(c.format);
    // For example, DXT1 stores 8 bytes per 4 x 4 block: 256 x 256 x 8 = 524,288 bytes, against
    // 4,194,304 for A8R8G8B8.
    uint64_t bytes = levelBytes(info, kSide, kSide);
    std::vector<std::byte> source(bytes, std::byte{0x5A});
    Texture* texture = nullptr;
    Surface* surface = nullptr;
    if (c.format == D3DFMT_YUY2) {
      device->CreateOffscreenPlainSurface(kSide, kSide, c.format, D3DPOOL_DEFAULT, &surface);
    } else {
      device->CreateTexture(kSide, kSide, 1, 0, c.format, D3DPOOL_MANAGED, &texture);
      texture->GetSurfaceLevel(0, &surface);
    }
    auto fill = [&] {
      LockedRect locked;
      surface->LockRect(&locked, nullptr, 0);
      // One copy fills the whole level, which relies on rows lying packed; locked.Pitch is not
      // consulted.
      std::memcpy(locked.pBits, source.data(), bytes);
      surface->UnlockRect();
    };
    raster->mirrors().place(*surface);  // the GL side, made on first use
    // An untimed first upload, keeping first-use costs out of the rounds.
    fill();
    double unlock = seconds(fill);
    std::vector<std::byte> copy(bytes);
    double memcpyTime = seconds([&] { std::memcpy(copy.data(), source.data(), bytes); });
    // The plain upload of the bytes as GL takes them: the compressed blocks, else the
    // texels (DXT1 decoded as BGRA bytes, YUY2 as RGBA bytes of half the width).
    bool compressed = info.layout == Layout::Block && !c.decoded;
    // Four YUY2 bytes hold two pixels, so 512 RGBA texels a row give the same 2,097,152 bytes.
    uint32_t width = c.format == D3DFMT_YUY2 ? kSide / 2 : kSide;
    GLenum internal = c.decoded ? GL_RGBA8 : info.gl.internalFormat;
    std::vector<std::byte> texels(c.decoded ? uint64_t{kSide} * kSide * 4 : bytes, std::byte{1});
    GLuint plain = 0;
    glGenTextures(1, &plain);
    glActiveTexture(GL_TEXTURE14);
    glBindTexture(GL_TEXTURE_2D, plain);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Storage is allocated once here, so the timed calls below only replace its contents.
    if (compressed) {
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, internal, kSide, kSide, 0, GLsizei(bytes),
                             texels.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), GLsizei(width), kSide, 0, info.gl.format,
                   info.gl.type, texels.data());
    }
    double direct = seconds([&] {
      if (compressed) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, internal, GLsizei(bytes),
                                  texels.data());
      } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), kSide, info.gl.format,
                        info.gl.type, texels.data());
      }
    });
    glDeleteTextures(1, &plain);
    // Every rate divides by the locked format's bytes. In the decoded DXT1 case glTexSubImage2D
    // sends 4,194,304 bytes but is credited with 524,288. The last two columns are ratios of
    // times, so above 1 means the lock, fill and unlock took longer.
    double mb = double(bytes) / 1e6;
    std::printf("%-18s %7.0f MB/s %7.0f MB/s %7.0f MB/s %8.2f %8.2f\n", c.name, mb / unlock,
                mb / memcpyTime, mb / direct, unlock / memcpyTime, unlock / direct);
    // The YUY2 surface has no parent texture; elsewhere GetSurfaceLevel gave the surface its own
    // reference, so both are released.
    if (texture) texture->Release();
    surface->Release();
  }
  device->Release();
  system->Release();
  return 0;
}
