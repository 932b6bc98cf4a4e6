#include "render/device/video_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/gfx/gl/gl_raster.h"
#include "render/device/video_fixture.h"
#include "testsupport/video/ogg_writer.h"

namespace c3dlow::test {
namespace {

TEST(VideoConversion, FixedPointFormulaOnATableOfSamples) {
  struct Case {
    int y, u, v;
    uint8_t b, g, r;
  };
  // B = (Y << 16) + 116130 (U - 128), G = (Y << 16) - 22554 (U - 128) - 46802 (V - 128),
  // R = (Y << 16) + 91881 (V - 128), then bits 16..23 (0 below 0, 255 from 2^24).
  const Case cases[] = {{0, 128, 128, 0, 0, 0},       {255, 128, 128, 255, 255, 255},
                        {128, 128, 128, 128, 128, 128}, {76, 85, 255, 0, 0, 254},
                        {255, 255, 255, 255, 120, 255}, {0, 0, 0, 0, 135, 0},
                        {16, 128, 129, 16, 15, 17},     {235, 16, 240, 36, 193, 255}};
  for (const Case& c : cases) {
    uint8_t bgr[3];
    YuvToBgr(c.y, c.u, c.v, bgr);
    EXPECT_EQ(bgr[0], c.b) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(bgr[1], c.g) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(bgr[2], c.r) << c.y << " " << c.u << " " << c.v;
  }
}

// A 4 x 4 picture: luma 10 x row + column, chroma samples 100 + i and 200 - i.
struct Planes {
  uint8_t y[16], u[4], v[4];
  VideoFrame frame() {
    for (int i = 0; i < 16; ++i) y[i] = uint8_t(10 * (i / 4) + i % 4);
    for (int i = 0; i < 4; ++i) u[i] = uint8_t(100 + i), v[i] = uint8_t(200 - i);
    VideoFrame f;
    f.kind = 2;
    f.yWidth = f.yHeight = f.yStride = 4;
    f.uvWidth = f.uvHeight = f.uvStride = 2;
    f.y = y;
    f.u = u;
    f.v = v;
    return f;
  }
};

// The whole 4 x 4 frame converted pixel by pixel, the fourth bytes 0xEE.
std::vector<uint8_t> bgrxOf(const VideoFrame& f) {
  std::vector<uint8_t> out(64, 0xEE);
  for (int pixel = 0; pixel < 16; ++pixel) {
    int x = pixel % 4, row = pixel / 4, c = (row / 2) * 2 + x / 2;
    YuvToBgr(f.y[pixel], f.u[c], f.v[c], &out[size_t(pixel) * 4]);
  }
  return out;
}

TEST(VideoConversion, PairsShareChromaAcrossTwoRows) {
  Planes p;
  VideoFrame f = p.frame();
  std::vector<uint8_t> yuy2(4 * 2 * 4, 0xEE), uyvy(yuy2.size(), 0xEE);
  PackYuvPairs(f, true, yuy2.data(), 8, 4, 4);
  PackYuvPairs(f, false, uyvy.data(), 8, 4, 4);
  // Row 1 still takes chroma row 0; row 2 takes chroma row 1.
  EXPECT_EQ(std::vector<uint8_t>(yuy2.begin() + 8, yuy2.begin() + 16),
            (std::vector<uint8_t>{10, 100, 11, 200, 12, 101, 13, 199}));
  EXPECT_EQ(std::vector<uint8_t>(uyvy.begin() + 16, uyvy.begin() + 24),
            (std::vector<uint8_t>{102, 20, 198, 21, 103, 22, 197, 23}));
  std::vector<uint8_t> bgrx(4 * 4 * 4, 0xEE);
  ConvertToBgrx(f, bgrx.data(), 16, 4, 4);
  // Pixel by pixel, the fourth byte kept.
  EXPECT_EQ(bgrx, bgrxOf(f));
}

TEST(VideoConversion, CopiesTheCommonRowsAndEvenColumns) {
  Planes p;
  VideoFrame f = p.frame();
  // A target of 3 x 2: two columns (one pair) of two rows; the rest untouched.
  std::vector<uint8_t> small(4 * 4 * 4, 0xEE);
  ConvertToBgrx(f, small.data(), 16, 3, 2);
  for (int i = 0; i < 64; ++i) {
    bool written = i / 16 < 2 && (i % 16) / 4 < 2 && i % 4 != 3;
    EXPECT_EQ(small[size_t(i)] != 0xEE, written) << i;
  }
  // An odd number of rows: the last one alone.
  std::vector<uint8_t> odd(4 * 4 * 4, 0xEE);
  ConvertToBgrx(f, odd.data(), 16, 4, 3);
  const std::vector<uint8_t> whole = bgrxOf(f);
  EXPECT_EQ(std::vector<uint8_t>(odd.begin() + 32, odd.begin() + 48), std::vector<uint8_t>(whole.begin() + 32, whole.begin() + 48));
  EXPECT_EQ(std::vector<uint8_t>(odd.begin() + 48, odd.end()), std::vector<uint8_t>(16, 0xEE));
  // A larger target: only the frame's 4 x 4 are written.
  std::vector<uint8_t> large(8 * 6 * 2, 0xEE);
  PackYuvPairs(f, true, large.data(), 16, 8, 6);
  EXPECT_EQ(large[7], 199);
  EXPECT_EQ(large[8], 0xEE);
  EXPECT_EQ(large[16 * 4], 0xEE);
  // Packed pixels likewise.
  std::vector<uint8_t> pixels(5 * 3 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
  VideoFrame packed;
  packed.kind = 1;
  packed.pixels = pixels.data();
  std::vector<uint8_t> target(4 * 4 * 4, 0xEE);
  CopyPackedRows(packed, 5, 3, target.data(), 16, 4, 4);
  EXPECT_EQ(target[16], 20);  // row 1 starts at the frame's 5 x 4 bytes
  EXPECT_EQ(target[16 * 3], 0xEE);
}

using VideoSurfaceTest = VideoTest;

// The surface holds YUY2 pairs and StretchRect converts them as the CPU path does, on
// the null backend and (where a GL context exists) on gl.
TEST_F(VideoSurfaceTest, TheYuy2SurfaceShowsWhatTheCpuPathComputes) {
  gfx::gl::installGlRaster();
  const std::string bytes = ogg_writer::write({.noise = 24});
  for (const char* backend : {"null", "gl"}) {
    setenv("CRVN_GFX_BACKEND", backend, 1);
    create(640, 480, 32, 1);
    unsetenv("CRVN_GFX_BACKEND");
    bool gl = std::string(backend) == "gl";
    if (gl && !dynamic_cast<gfx::gl::GlRaster*>(&device().raster())) {
      const char* required = std::getenv("CRVN_REQUIRE_GL");
      EXPECT_FALSE(required && std::strcmp(required, "1") == 0) << "no GL raster backend";
      continue;
    }
    ::testing::internal::CaptureStdout();
    C3DLowVideo* v = low->OpenVideo(file("a.ogg", bytes).c_str());
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(v, nullptr);
    gfx::SurfaceDesc desc;
    v->targetSurface()->GetDesc(&desc);
    ASSERT_EQ(desc.Format, gfx::D3DFMT_YUY2);
    gfx::Surface *target = nullptr, *copy = nullptr;
    ASSERT_EQ(device().CreateRenderTarget(64, 48, gfx::D3DFMT_X8R8G8B8, gfx::D3DMULTISAMPLE_NONE, 0, 0, &target), gfx::D3D_OK);
    ASSERT_EQ(device().CreateOffscreenPlainSurface(64, 48, gfx::D3DFMT_X8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &copy), gfx::D3D_OK);
    device().SetRenderTarget(0, target);
    v->Display(0, 0, 64, 48);
    ASSERT_EQ(device().GetRenderTargetData(target, copy), gfx::D3D_OK);
    VideoFrame f;
    v->videoSource()->GetFrame(f);
    std::vector<uint8_t> expected(64 * 48 * 4);
    ConvertToBgrx(f, expected.data(), 64 * 4, 64, 48);
    gfx::LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, 0), gfx::D3D_OK);
    int worst = 0;
    for (int row = 0; row < 48; ++row) {
      for (int i = 0; i < 64 * 4; ++i) {
        if (i % 4 == 3) continue;
        int got = static_cast<uint8_t*>(locked.pBits)[row * locked.Pitch + i];
        worst = std::max(worst, std::abs(got - expected[size_t(row) * 256 + i]));
      }
    }
    copy->UnlockRect();
    EXPECT_LE(worst, 1) << backend;
    device().SetRenderTarget(0, device().backBuffer());
    target->Release();
    copy->Release();
    delete v;
  }
}

}  // namespace
}  // namespace c3dlow::test
