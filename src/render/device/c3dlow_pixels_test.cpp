// The layer's drawing checked in pixels, through the gl backend (llvmpipe counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/png.h"
#include "render/device/batch.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/font.h"
#include "testsupport/gfx/golden.h"

// When llvmpipe drops a shader variant, LLVM frees with free() memory it made with
// new: a mismatch inside the system's GL libraries, not ours.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

// Width and height of the test textures, of the colour target and of the default back buffer,
// equal so that one texel can fall on one pixel.
constexpr int kSize = 64;

// Creates the device on the gl backend and gives the tests readback and texture helpers. A derived
// fixture may change the size before SetUp runs.
class PixelTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    g::gl::installGlRaster();
    // The variable is set around create() alone, so the request for gl does not reach devices made
    // later in the process.
    setenv("CRVN_GFX_BACKEND", "gl", 1);
    create(width_, height_, 32, 1);
    unsetenv("CRVN_GFX_BACKEND");
    // A fatal failure inside create() returns from create() only, so SetUp has to stop by itself
    // before it uses the device.
    if (HasFatalFailure()) return;
    // The cast gives null when the device runs on another raster backend. That skips the test, or
    // fails it when CRVN_REQUIRE_GL is exactly "1", so a machine that must have GL cannot pass by
    // skipping.
    raster_ = dynamic_cast<g::gl::GlRaster*>(&device().raster());
    if (!raster_) {
      const char* required = std::getenv("CRVN_REQUIRE_GL");
      if (required && std::strcmp(required, "1") == 0) FAIL() << "no GL raster backend";
      GTEST_SKIP() << "no GL context";
    }
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skip as well, and raster_ is null then. The count is read
    // before the base teardown because raster_ points into the device.
    if (raster_) {
      EXPECT_EQ(raster_->errors(), 0u) << "GL errors after draws";
    }
    C3DLowTest::TearDown();
  }
  // With start position 0, rfind can match at the beginning only, so this is a prefix test on the
  // renderer's name.
  bool counted() const { return raster_->renderer().rfind("llvmpipe", 0) == 0; }
  // The surface's 32-bit pixels, row after row.
  std::vector<uint32_t> pixels(g::Surface* surface) {
    g::SurfaceDesc desc;
    surface->GetDesc(&desc);
    g::Surface* copy = nullptr;
    // GetRenderTargetData copies into a system memory surface of the same size and format, so the
    // copy takes both from the source's description.
    EXPECT_EQ(device().CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                   g::D3DPOOL_SYSTEMMEM, &copy),
              g::D3D_OK);
    std::vector<uint32_t> out;
    // Without a copy the result is empty. The expectation above has already failed, but it does
    // not end the test, so callers must cope with an empty vector.
    if (!copy) return out;
    EXPECT_EQ(device().GetRenderTargetData(surface, copy), g::D3D_OK);
    out.resize(size_t(desc.Width) * desc.Height);
    // Rows are copied one at a time because the copy's pitch may be larger than width x 4, while
    // the result is packed.
    for (uint32_t y = 0; y < desc.Height; ++y) {
      std::memcpy(&out[size_t(y) * desc.Width], copy->bits() + size_t(y) * copy->pitch(),
                  desc.Width * 4);
    }
    copy->Release();
    return out;
  }
  std::vector<uint32_t> backBuffer() { return pixels(device().backBuffer()); }
  // A 64 x 64 A8R8G8B8 texture of the layer holding these texels.
  Texture* texture(const std::vector<uint32_t>& texels) {
    Texture* t = low->CreateTexture(kSize, kSize, 1, 3);
    if (!t) return nullptr;
    t->BeginLoadRaw(0, texels.data(), texels.size() * 4, kSize, 1);
    // The load advances in steps: ContinueLoad is called until it returns false, and ready is
    // checked after that. The caller deletes the texture.
    while (t->ContinueLoad()) {
    }
    EXPECT_TRUE(t->ready);
    return t;
  }

  // Borrowed from the device, and null unless the gl backend is running.
  g::gl::GlRaster* raster_ = nullptr;
  // SetUp passes these to create(), so a derived class has to set them in its constructor.
  int width_ = kSize, height_ = kSize;
};

// Every texel different: red rises to the right, green downwards, blue on the diagonals.
std::vector<uint32_t> distinctTexels() {
  std::vector<uint32_t> t(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Texel 10,3 gets red 40, green 12 and blue 26, which is 0xFF280C1A. The largest value in
      // any channel is 252 (63 x 4, or 126 x 2), so none spills into its neighbour.
      t[size_t(y) * kSize + x] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 |
                                 uint32_t((x + y) * 2);
    }
  }
  return t;
}

// The first pixel that differs, as "x,y: got / expected", or empty.
std::string firstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& expected,
                            uint32_t mask = 0xFFFFFFFFu) {
  // Compares the common length first. Equal pixels in vectors of different length give "size", so
  // an empty readback does not pass as a match. The mask leaves bits out of the comparison, but
  // the message shows the full values.
  for (size_t i = 0; i < expected.size() && i < got.size(); ++i) {
    if ((got[i] & mask) != (expected[i] & mask)) {
      char line[96];
      std::snprintf(line, sizeof line, "%zu,%zu: %08x / %08x", i % kSize, i / kSize, got[i],
                    expected[i]);
      return line;
    }
  }
  return got.size() == expected.size() ? "" : "size";
}

// Blend presets.

enum Factor { kZero, kOne, kSrcColour, kInvSrcColour, kSrcAlpha, kInvSrcAlpha, kDestColour,
              kBlendFactor, kInvBlendFactor };
// kOff means that blending is disabled and the source is written as it is.
enum Op { kAdd, kSubtract, kMin, kMax, kOff };
// The alpha test compares the source alpha with the preset's reference: kGreater is strict,
// kLessEqual includes the reference.
enum Test { kNoTest, kGreater, kLessEqual };

// One row of the expected behaviour: number goes to BeginBlend, and the rest feeds blended(),
// which computes the result on the CPU. The reference is in alpha steps of 0..255.
struct Preset {
  int number;
  Factor source, destination;
  Op op;
  Test test;
  int reference;
  // When set, red, green and blue keep the destination's values and only alpha is written.
  bool alphaOnly;
};

// The presets as the table gives them, after EndBlend (nothing left over from another).
constexpr Preset kPresets[] = {
    {0, kSrcAlpha, kOne, kAdd, kGreater, 4, false},
    {1, kSrcAlpha, kOne, kSubtract, kGreater, 4, false},
    {2, kSrcAlpha, kInvSrcAlpha, kAdd, kGreater, 4, false},
    {3, kZero, kSrcColour, kAdd, kNoTest, 0, false},
    {4, kOne, kOne, kMax, kNoTest, 0, false},
    {5, kOne, kOne, kMin, kNoTest, 0, false},
    {6, kBlendFactor, kInvBlendFactor, kAdd, kNoTest, 0, false},
    {7, kZero, kOne, kAdd, kNoTest, 0, false},
    {8, kOne, kZero, kOff, kNoTest, 0, false},
    {9, kOne, kZero, kOff, kGreater, 200, false},
    {10, kSrcAlpha, kInvSrcAlpha, kAdd, kLessEqual, 200, false},
    {11, kZero, kInvSrcColour, kAdd, kGreater, 1, false},
    {12, kOne, kZero, kOff, kGreater, 128, false},
    {13, kDestColour, kSrcColour, kAdd, kNoTest, 0, false},
    {14, kOne, kZero, kOff, kNoTest, 0, true},
    {15, kZero, kSrcColour, kAdd, kNoTest, 0, true},
    {16, kDestColour, kOne, kAdd, kNoTest, 0, false},
    {17, kOne, kSrcColour, kAdd, kNoTest, 0, false},
};

// The weight for channel c, with channels in the order red, green, blue, alpha, and values in
// 0..1. The alpha factors read index 3 whatever the channel.
float factorOf(Factor f, const float s[4], const float d[4], int c) {
  switch (f) {
    case kZero: return 0;
    case kOne: return 1;
    case kSrcColour: return s[c];
    case kInvSrcColour: return 1 - s[c];
    case kSrcAlpha: return s[3];
    case kInvSrcAlpha: return 1 - s[3];
    case kDestColour: return d[c];
    // With a factor of 0 here and 1 for its inverse, preset 6 is expected to leave the destination
    // unchanged.
    case kBlendFactor: return 0;  // the stored blend factor
    case kInvBlendFactor: return 1;
  }
  return 0;
}

// One ARGB pixel of the preset over the destination, computed from the table.
uint32_t blended(const Preset& p, uint32_t source, uint32_t destination) {
  // The alpha test works on the whole 0..255 value, before any conversion to float, so the
  // comparison at the reference is exact.
  int alpha = int(source >> 24);
  bool passes = p.test == kNoTest || (p.test == kGreater && alpha > p.reference) ||
                (p.test == kLessEqual && alpha <= p.reference);
  // A pixel that fails the alpha test writes nothing, so even the destination's alpha stays.
  if (!passes) return destination;
  float s[4], d[4];
  // Bit positions of red, green, blue and alpha. Alpha has to be index 3, where factorOf looks for
  // it.
  const int shifts[4] = {16, 8, 0, 24};
  for (int c = 0; c < 4; ++c) {
    s[c] = float((source >> shifts[c]) & 0xFF) / 255;
    d[c] = float((destination >> shifts[c]) & 0xFF) / 255;
  }
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    // Preset 2 in row 32 has source alpha 128. Red is 204 x 128/255 + 51 x 127/255 = 127.8, which
    // becomes 128.
    float fs = factorOf(p.source, s, d, c) * s[c], fd = factorOf(p.destination, s, d, c) * d[c];
    // Minimum and maximum take the plain channel values, since Direct3D ignores the factors for
    // these two operations. Subtract is source minus destination.
    float v = p.op == kAdd        ? fs + fd
              : p.op == kSubtract ? fs - fd
              : p.op == kMin      ? std::min(s[c], d[c])
              : p.op == kMax      ? std::max(s[c], d[c])
                                  : s[c];
    if (p.alphaOnly && c < 3) v = d[c];
    // Sums can pass 1 and differences can fall below 0. Preset 1 in row 32 gives blue 25.6 - 204,
    // which the clamp turns into 0; unclamped, a negative value would spill over the other
    // channels.
    out |= uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)) << shifts[c];
  }
  return out;
}

// Compares byte by byte, so a difference in one channel cannot borrow from the next. A difference
// equal to the tolerance still passes.
bool channelsNear(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

// A quad of one colour whose alpha rises down the rows (4 x row) over a cleared
// A8R8G8B8 target, through each preset with depth mode 0: every pixel as the table's
// formula gives it, within 1/255.
TEST_F(PixelTest, EachBlendPresetBlendsARampAsItsFormulaSays) {
  // The source's alpha byte is zero so that each row can OR its own alpha into it.
  constexpr uint32_t kSource = 0x00CC6633u, kDestination = 0x803399CCu;
  std::vector<uint32_t> ramp(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    // Alphas run from 0 to 252 in steps of 4 and land exactly on the references 4, 128 and 200. In
    // row 50 alpha is 200: preset 9 rejects it and preset 10 accepts it.
    std::fill_n(&ramp[size_t(y) * kSize], kSize, kSource | uint32_t(4 * y) << 24);
  }
  Texture* source = texture(ramp);
  ASSERT_NE(source, nullptr);
  g::Surface* target = nullptr;
  // This target stores alpha, so the presets that write alpha alone can be checked too.
  ASSERT_EQ(device().CreateRenderTarget(kSize, kSize, g::D3DFMT_A8R8G8B8, g::D3DMULTISAMPLE_NONE,
                                        0, 0, &target),
            g::D3D_OK);
  ASSERT_EQ(low->BeginFrame(), 1);
  g::Device& d = device();
  d.SetRenderTarget(0, target);
  d.SetTexture(0, source->device());
  // Point sampling gives each pixel the alpha of one texel. Filtering could mix neighbouring rows
  // and blur the edge of the alpha test.
  d.SetSamplerState(0, g::D3DSAMP_MINFILTER, g::D3DTEXF_POINT);
  d.SetSamplerState(0, g::D3DSAMP_MAGFILTER, g::D3DTEXF_POINT);
  // Stage 0 passes the texture's colour and alpha through unchanged and stage 1 ends the chain, so
  // the blend unit receives exactly the ramp.
  d.SetTextureStageState(0, g::D3DTSS_COLOROP, g::D3DTOP_SELECTARG1);
  d.SetTextureStageState(0, g::D3DTSS_COLORARG1, g::D3DTA_TEXTURE);
  d.SetTextureStageState(0, g::D3DTSS_ALPHAOP, g::D3DTOP_SELECTARG1);
  d.SetTextureStageState(0, g::D3DTSS_ALPHAARG1, g::D3DTA_TEXTURE);
  d.SetTextureStageState(1, g::D3DTSS_COLOROP, g::D3DTOP_DISABLE);
  d.SetRenderState(g::D3DRS_FOGENABLE, 0);
  d.SetRenderState(g::D3DRS_CULLMODE, g::D3DCULL_NONE);
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  // Direct3D 9 puts pixel centres on whole coordinates. From -0.5 to 63.5 the quad covers pixels
  // 0..63, and pixel x samples u = (x + 0.5) / 64, the centre of texel x.
  const float e = kSize - 0.5f;
  const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {e, -0.5f, 0.5f, 1, 1, 0},
                          {-0.5f, e, 0.5f, 1, 0, 1}, {e, e, 0.5f, 1, 1, 1}};
  for (const Preset& p : kPresets) {
    SCOPED_TRACE(p.number);
    const g::Rect all{0, 0, kSize, kSize};
    // Most presets read the destination, so it is reset before each one. Otherwise a result would
    // depend on the preset before it.
    d.Clear(1, &all, g::D3DCLEAR_TARGET, kDestination, 1, 0);
    low->BeginBlend(p.number, 0, 128);
    // Positions already in screen space with a reciprocal w, then one coordinate pair: this must
    // match the member order of Vertex.
    d.SetFVF(g::D3DFVF_XYZRHW | g::D3DFVF_TEX1);
    d.DrawPrimitiveUP(g::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    low->EndBlend();
    std::vector<uint32_t> got = pixels(target);
    ASSERT_EQ(got.size(), ramp.size());
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      uint32_t expected = blended(p, ramp[i], kDestination);
      // The increment sits in the condition so that every wrong pixel is counted but only the
      // first of a preset is printed.
      if (!channelsNear(got[i], expected, 1) && wrong++ == 0) {
        ADD_FAILURE() << "row " << i / kSize << ": " << std::hex << got[i] << " not " << expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_EQ(device().log().lines(), std::vector<std::string>{});
  // The texture and the target are unbound before they are destroyed, so the device is not left
  // using them.
  d.SetTexture(0, nullptr);
  d.SetRenderTarget(0, d.backBuffer());
  target->Release();
  delete source;
}

// The splash and the full-screen quad map each texel of a 64 x 64 image onto exactly
// one pixel of the 64 x 64 back buffer.
TEST_F(PixelTest, TheSplashAndTheFullScreenQuadMapTexelsOntoPixels) {
  std::vector<uint32_t> texels = distinctTexels();
  // The process id keeps test runs that share the temporary folder from overwriting each other's
  // file.
  std::string file = ::testing::TempDir() + "splash_" + std::to_string(::getpid()) + ".png";
  g::PngImage image{kSize, kSize, {}};
  for (uint32_t t : texels) {
    // The PNG image wants bytes in the order red, green, blue, alpha, while a texel is one ARGB
    // word. Texel 0xFF280C1A becomes 28 0C 1A FF.
    image.rgba.insert(image.rgba.end(), {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), 0xFF});
  }
  std::string error;
  ASSERT_TRUE(g::writePng(file, image, &error)) << error;
  low->ShowSplashScreen(file.c_str());
  std::remove(file.c_str());
  // The mask drops the top byte, so only colour is compared.
  EXPECT_EQ(firstDifference(backBuffer(), texels, 0xFFFFFF), "");

  Texture* t = texture(texels);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(low->BeginFrame(), 1);
  // The splash left the same image in the back buffer. Without this clear, the next check would
  // pass even if the quad drew nothing.
  low->Clear(1, 0, 0xFF000000);
  low->DrawFullscreenQuad(0xFFFFFFFF, t);
  EXPECT_EQ(firstDifference(backBuffer(), texels, 0xFFFFFF), "");
  // The capture holds the same rows, as far apart as its pitch.
  int32_t w = 0, h = 0, pitch = 0;
  const auto* captured = static_cast<const uint8_t*>(low->CaptureScreen(w, h, pitch));
  ASSERT_NE(captured, nullptr);
  // The size is asserted before the copy below, which reads kSize rows of kSize pixels from the
  // captured memory.
  ASSERT_EQ(w, kSize);
  ASSERT_EQ(h, kSize);
  std::vector<uint32_t> rows(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    // The rows are copied out before ReleaseCapture, after which the captured pointer is no longer
    // used.
    std::memcpy(&rows[size_t(y) * kSize], captured + size_t(y) * pitch, kSize * 4);
  }
  low->ReleaseCapture();
  EXPECT_EQ(firstDifference(rows, texels, 0xFFFFFF), "");
  low->EndScene();
  delete t;
}

// Screen lines in 0..1 with y upwards: the first pixel lit is the start's, the last
// the one before the end's (lines leave out their last pixel).
TEST_F(PixelTest, ScreenLinesStartAndEndOnTheirPixels) {
  ASSERT_EQ(low->BeginFrame(), 1);
  low->Clear(1, 0, 0xFF000000);
  // Pixel 8 becomes 8 / 64 = 0.125. As y points upwards, row 20 is passed as 1 - 20 / 64 = 0.6875.
  auto at = [](float pixel) { return pixel / kSize; };
  low->DrawDebugLine2D(at(8), 1 - at(20), at(40), 1 - at(20), 0xFFFF0000);   // across row 20
  low->DrawDebugLine2D(at(50), 1 - at(10), at(50), 1 - at(30), 0xFF00FF00);  // down column 50
  std::vector<uint32_t> p = backBuffer();
  low->EndScene();
  auto pixel = [&](int x, int y) { return p[size_t(y) * kSize + x] & 0xFFFFFF; };
  // The pixels on both sides of each line's ends, and the neighbours beside it, so a shift by one
  // pixel shows up.
  struct Row {
    int x, y;
    uint32_t colour;
  } rows[] = {{7, 20, 0}, {8, 20, 0xFF0000}, {39, 20, 0xFF0000}, {40, 20, 0},
              {8, 19, 0}, {8, 21, 0},        {50, 9, 0},         {50, 10, 0x00FF00},
              {50, 29, 0x00FF00}, {50, 30, 0}, {49, 20, 0},      {51, 20, 0}};
  for (const Row& r : rows) EXPECT_EQ(pixel(r.x, r.y), r.colour) << r.x << "," << r.y;
  int lit = int(std::count_if(p.begin(), p.end(), [](uint32_t v) { return (v & 0xFFFFFF) != 0; }));
  // The lines cover 40 - 8 = 32 and 30 - 10 = 20 pixels and do not cross. The total catches stray
  // pixels that the table does not name.
  EXPECT_EQ(lit, 32 + 20);
}

// A batch of 100 quads (VDF 0x681, a colour per corner) in a 10 x 10 grid.
TEST_F(PixelTest, AHundredColouredQuadsEqualTheirGolden) {
  ASSERT_EQ(low->BeginFrame(), 1);
  low->Clear(1, 0, 0xFF202020);
  g::Device& d = device();
  g::Matrix identity{};
  // With identity transforms, the vertex positions below are clip coordinates from -1 to 1.
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  for (g::TransformStateType t : {g::D3DTS_PROJECTION, g::D3DTS_VIEW, g::D3DTS_WORLD}) {
    d.SetTransform(t, &identity);
  }
  d.SetRenderState(g::D3DRS_CULLMODE, g::D3DCULL_NONE);
  d.SetRenderState(g::D3DRS_LIGHTING, 0);
  d.SetRenderState(g::D3DRS_ZENABLE, 0);
  d.SetTexture(0, nullptr);
  // Both operations select argument 2, the vertex colour, so the result does not depend on a
  // texture.
  d.SetTextureStageState(0, g::D3DTSS_COLOROP, g::D3DTOP_SELECTARG2);
  d.SetTextureStageState(0, g::D3DTSS_ALPHAOP, g::D3DTOP_SELECTARG2);
  d.SetTextureStageState(0, g::D3DTSS_COLORARG2, g::D3DTA_DIFFUSE);
  d.SetTextureStageState(0, g::D3DTSS_ALPHAARG2, g::D3DTA_DIFFUSE);
  // The reserved vertex memory is written through this struct, so its order and its 32 bytes must
  // agree with the format given to BeginBatch.
  struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u0, v0, u1, v1;
  };
  low->BeginBatch(nullptr, 0x681, 1);
  // 100 quads of 4 corners make the 400.
  low->SetBatchPrimitive(batch_kind::kQuads, 400, 400);
  for (int q = 0; q < 100; ++q) {
    auto* v = static_cast<Vertex*>(low->ReserveVertices(4));
    ASSERT_NE(v, nullptr);
    // A cell is 0.2 wide, or 6.4 pixels, and a quad 0.16. Quad 37 is in column 7 of row 3, so its
    // top left corner is 0.42, 0.38.
    float x0 = -1 + 0.2f * float(q % 10) + 0.02f, y0 = 1 - 0.2f * float(q / 10) - 0.02f;
    float x1 = x0 + 0.16f, y1 = y0 - 0.16f;
    uint32_t base = uint32_t(q * 25);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int c = 0; c < 4; ++c) {
      // Quad 37 has base 925, whose low byte is 157: red is 157 and blue 98. Green is 0, 80, 160
      // or 240 by corner, so it still fits in a byte.
      uint32_t colour = 0xFF000000u | (base & 0xFF) << 16 | uint32_t(c * 80) << 8 | (255 - base % 256);
      v[c] = {corners[c][0], corners[c][1], 0.5f, colour, 0, 0, 0, 0};
    }
  }
  low->EndBatchPrimitive();
  low->EndBatch();
  g::Surface* back = d.backBuffer();
  std::vector<uint32_t> p = pixels(back);
  low->EndScene();
  g::PngImage image;
  std::string error;
  ASSERT_TRUE(g::toRgba(p.data(), kSize * 4, kSize, kSize, g::D3DFMT_X8R8G8B8, nullptr, image,
                        &error))
      << error;
  crvn::test::ImageCheck check = crvn::test::ImageCheck::Compared;
  EXPECT_TRUE(crvn::test::imageNear(CRVN_GOLDEN_DIR, "hundred_quads", image,
                                    crvn::test::kImageTolerance, counted(), &check));
  // When the image was not held against the golden, the test reports a skip instead of a pass.
  if (check == crvn::test::ImageCheck::NotCounted) GTEST_SKIP() << "pixels count on llvmpipe only";
}

// Text, drawn into the back buffer in pixel coordinates (texel centres on pixel
// centres) over black.
class TextPixelTest : public PixelTest {
protected:
  static constexpr int kWidth = 224, kHeight = 32;
  // Set in the constructor because PixelTest::SetUp creates the device with this size.
  TextPixelTest() {
    width_ = kWidth;
    height_ = kHeight;
  }
  void SetUp() override {
    PixelTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked again here.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(low->BeginFrame(), 1);
    target_ = device().backBuffer();
    g::Device& d = device();
    d.SetRenderState(g::D3DRS_SCISSORTESTENABLE, 0);
    g::Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    d.SetTransform(g::D3DTS_WORLD, &m);
    d.SetTransform(g::D3DTS_VIEW, &m);
    // Maps pixel coordinates to clip space with y downwards. A vertex at x = 4 gets 7/224 - 1,
    // which is screen position 3.5, the left edge of pixel 4 in Direct3D 9. Rows are shifted by
    // half a pixel in the same way.
    m.m[0][0] = 2.0f / kWidth;
    m.m[1][1] = -2.0f / kHeight;
    m.m[3][0] = -1 - 1.0f / kWidth;
    m.m[3][1] = 1 + 1.0f / kHeight;
    d.SetTransform(g::D3DTS_PROJECTION, &m);
    d.SetRenderState(g::D3DRS_FOGENABLE, 0);
    d.SetRenderState(g::D3DRS_ZENABLE, 0);
  }
  void TearDown() override {
    // target_ is set only after BeginFrame has succeeded, so it also tells whether there is a
    // scene to end.
    if (target_) low->EndScene();
    PixelTest::TearDown();
  }
  // The target after one GUI text pass over black.
  template <typename Draw>
  std::vector<uint32_t> text(FontHandle* font, Draw draw) {
    const g::Rect all{0, 0, kWidth, kHeight};
    // A test draws several passes, so each starts from black and the returned image holds that
    // pass alone.
    device().Clear(1, &all, g::D3DCLEAR_TARGET, 0, 1, 0);
    // Preset 2 weighs the text by its alpha and the target by the rest, so partly covered edge
    // pixels fall between black and the text's colour.
    low->BeginBlend(2, 2, 0);
    low->SetFont(font);
    low->BeginText();
    draw();
    low->EndText();
    low->EndBlend();
    return pixels(target_);
  }
  // A fatal failure in here ends this helper only. The calling test goes on and still releases its
  // font.
  void expectGolden(const std::vector<uint32_t>& p, const std::string& name) {
    g::PngImage image;
    std::string error;
    ASSERT_TRUE(g::toRgba(p.data(), kWidth * 4, kWidth, kHeight, g::D3DFMT_X8R8G8B8, nullptr,
                          image, &error))
        << error;
    crvn::test::ImageCheck check = crvn::test::ImageCheck::Compared;
    EXPECT_TRUE(crvn::test::imageNear(CRVN_GOLDEN_DIR, name, image, crvn::test::kImageTolerance,
                                      counted(), &check));
  }

  // The back buffer, not owned here, and null until the frame has begun.
  g::Surface* target_ = nullptr;
};

// Widens each char to one UTF-16 unit, which is right for ASCII text.
std::u16string wideText(const char* text) { return std::u16string(text, text + std::strlen(text)); }
// The pointer leads into s, so the string must stay alive and unchanged while it is used.
const uint16_t* codesOf(const std::u16string& s) {
  return reinterpret_cast<const uint16_t*>(s.c_str());
}

// The string in both faces equals its golden, and the 8-bit call draws what the wide
// one draws.
TEST_F(TextPixelTest, AStringInSansAndMonoEqualsItsGolden) {
  const char* kText = "Hamburgefonstiv 0123";
  std::u16string wide = wideText(kText);
  struct Face {
    const char* file;
    const char* golden;
  } faces[] = {{CRVN_DEJAVU_SANS, "text_sans_16"}, {CRVN_DEJAVU_SANS_MONO, "text_mono_16"}};
  for (const Face& f : faces) {
    SCOPED_TRACE(f.golden);
    FontHandle* font = low->GetFont(f.file, 16);
    ASSERT_NE(font, nullptr);
    std::vector<uint32_t> wideDrawn =
        text(font, [&] { low->DrawTextW(codesOf(wide), -1, 4, 22, 0xFFFFFFFF, nullptr); });
    std::vector<uint32_t> narrow = text(font, [&] { low->DrawText(kText, -1, 4, 22, 0xFFFFFFFF, nullptr); });
    // No mask is given, so the two calls must agree in the top byte as well.
    EXPECT_EQ(firstDifference(narrow, wideDrawn), "");
    expectGolden(wideDrawn, f.golden);
    font->Release();
  }
}

// The largest difference in any single channel, over the length that both images share.
int maxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      most = std::max(most, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    }
  }
  return most;
}

// The colour's alpha is not used: 0x80FF0000 covers opaque red (the selection colour's
// 0x80 bytes weigh each empty layer by -1/255, so full cover is 253/255). A glyph
// drawn from layer 1 or 2, over texels whose other layers hold earlier glyphs, equals
// the same glyph alone in layer 0 of a font of its own (the name in another case):
// each other layer moves it by at most 2/255 between empty and full, and filtering
// rows of atlases of different heights by 2/255 more. Reading another layer would
// differ by whole glyphs.
TEST_F(TextPixelTest, GlyphsDrawInTheirColourFromTheirOwnLayerOnly) {
  FontHandle* font = low->GetFont(CRVN_DEJAVU_SANS, 16);
  ASSERT_NE(font, nullptr);
  std::vector<uint32_t> red = text(font, [&] { low->DrawText("M", -1, 4, 22, 0x80FF0000, nullptr); });
  uint32_t brightest = 0;
  // Red is the highest byte left by the mask, so the largest value belongs to the pixel with the
  // most red.
  for (uint32_t p : red) brightest = std::max(brightest, p & 0xFFFFFF);
  EXPECT_GE(brightest >> 16, 0xFDu);
  EXPECT_EQ(brightest & 0xFFFF, 0u);
  font->Release();

  std::string cased = std::string(CRVN_DEJAVU_SANS);
  // Replaces the last three characters, so the path has to end in a three-letter extension.
  cased.replace(cased.size() - 3, 3, "TTF");
  for (int layer : {1, 2}) {
    SCOPED_TRACE(layer);
    // Sizes 17 and 18, so neither round uses the size 16 font from above.
    int size = 16 + layer;
    FontHandle* crowded = low->GetFont(CRVN_DEJAVU_SANS, size);
    ASSERT_NE(crowded, nullptr);
    // Measuring a character adds its glyph to the atlas, so this fills layers until the wanted one
    // is reached. M is left out because it must land in that layer when it is drawn. The upper
    // bound keeps the 16-bit code from wrapping round for ever.
    for (uint16_t code = 0x21; code < 0xFFFF && crowded->font->layout().layer() < layer; ++code) {
      const uint16_t one[2] = {code, 0};
      if (code != 'M') crowded->GetTextWidth(one, -1);
    }
    // Tells a loop that reached the layer from one that ran out of codes.
    ASSERT_EQ(crowded->font->layout().layer(), layer);
    std::vector<uint32_t> drawn = text(crowded, [&] { low->DrawText("M", -1, 4, 22, 0xFFFFFFFF, nullptr); });
    FontHandle* alone = low->GetFont(cased.c_str(), size);
    ASSERT_NE(alone, nullptr);
    std::vector<uint32_t> reference = text(alone, [&] { low->DrawText("M", -1, 4, 22, 0xFFFFFFFF, nullptr); });
    EXPECT_EQ(alone->font->layout().layer(), 0);
    // Two other layers at 2 each and 2 for filtering make the 6.
    EXPECT_LE(maxDifference(drawn, reference), 6);
    // Two blank images would also agree, so the reference must contain more than one colour.
    EXPECT_NE(reference, std::vector<uint32_t>(reference.size(), reference[0])) << "nothing drawn";
    alone->Release();
    crowded->Release();
  }
}

}  // namespace
}  // namespace c3dlow::test
