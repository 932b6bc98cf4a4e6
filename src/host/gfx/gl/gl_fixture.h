/*
 * Builds a device on the gl backend for a test, lets the test draw into surfaces made through
 * helpers, and reads the results back as bytes, 32-bit pixels or a golden image comparison. SetUp
 * makes a 64 x 64 device; a test may call makeDevice again for another size, since it tears the
 * old one down first. Helpers put what they create into held_, and TearDown unbinds, releases and
 * then checks the reference counts, so leaks and GL errors surface at the end of a test. The
 * drawing and reading helpers work on device_ and need makeDevice to have succeeded.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/profiles.h"
#include "host/gfx/png.h"
#include "host/gfx/system.h"
#include "testsupport/gfx/golden.h"

namespace host::gfx::gl::test {

// An exact "1" is needed: with the variable unset, empty or "true", a missing GL backend skips the
// test instead of failing it.
inline bool glRequired() {
  const char* required = std::getenv("CRVN_REQUIRE_GL");
  return required && std::strcmp(required, "1") == 0;
}

// A pre-transformed vertex with a colour and one texture coordinate.
struct ScreenVertex {
  // The order follows kScreenFvf: position with rhw, diffuse colour, then one coordinate pair.
  // That is 16 + 4 + 8 = 28 bytes, and quad passes the struct's size as the stride.
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
constexpr uint32_t kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A device drawing through the gl backend, with a 64 x 64 back buffer and a D24S8
// depth surface. Without a GL context the test is skipped, or fails where
// CRVN_REQUIRE_GL=1.
class GlDeviceTest : public ::testing::Test {
protected:
  void SetUp() override { makeDevice(64, 64); }
  // The assertions and the skip inside return from this function alone, so a test that calls it
  // directly must check for them before it goes on.
  void makeDevice(uint32_t width, uint32_t height);
  void TearDown() override;

  GlRaster& raster() { return *raster_; }
  // Made and held by the test; released at the end.
  Surface* renderTarget(uint32_t width, uint32_t height, Format format);
  Surface* depthSurface(uint32_t width, uint32_t height, Format format);
  Texture* texture(uint32_t width, uint32_t height, Format format, const void* texels);
  // A one-level depth texture in the default pool, with its level (released by the
  // caller).
  Texture* depthTexture(uint32_t width, uint32_t height, Format format, Surface** level);
  // A new render target of this size, drawn into from now on.
  Surface* useNewTarget(uint32_t width, uint32_t height);
  // The surface's pixels as its storage lays them out, read back through
  // GetRenderTargetData.
  std::vector<std::byte> bytes(Surface* target);
  std::vector<uint32_t> pixels(Surface* target);
  void useTarget(Surface* target, Surface* depth = nullptr);
  // Compares the target's pixels with testdata/golden/<name>.png of this library;
  // pixels count on llvmpipe only.
  void expectImageNear(Surface* target, const std::string& name,
                       double tolerance = crvn::test::kImageTolerance);
  // A rectangle of two triangles in screen coordinates, texture coordinates 0..1.
  void quad(float left, float top, float right, float bottom, float z, uint32_t colour);

  // system_ and device_ are references the test owns; raster_ is borrowed from the device and
  // stays null when the device runs on another backend.
  System* system_ = nullptr;
  Device* device_ = nullptr;
  GlRaster* raster_ = nullptr;
  std::vector<Unknown*> held_;
};

inline void GlDeviceTest::makeDevice(uint32_t width, uint32_t height) {
  // Drops the device of an earlier call. On the first call the pointers are null and held_ is
  // empty, so little more than the profile reset happens.
  TearDown();
  installGlRaster();
  setenv("CRVN_GFX_BACKEND", "gl", 1);
  setProfileSetting("sm2");
  system_ = create();
  ASSERT_NE(system_, nullptr);
  PresentParameters params;
  params.Windowed = 1;
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.EnableAutoDepthStencil = 1;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  Result r = system_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING,
                                   &params, &device_);
  // Removed before the result is asserted, so a failed creation does not leave the variable set
  // for later tests.
  unsetenv("CRVN_GFX_BACKEND");
  ASSERT_EQ(r, D3D_OK);
  // The cast yields null when the device came up with another raster, and that null decides
  // between failing and skipping below.
  raster_ = dynamic_cast<GlRaster*>(&device_->raster());
  if (raster_) return;
  if (glRequired()) FAIL() << "no GL raster backend";
  GTEST_SKIP() << "no GL context";
}

// The order matters: bindings go first, then held resources, then the device, then the system.
// Null checks and the resets at the end let it run twice, as happens when makeDevice calls it.
inline void GlDeviceTest::TearDown() {
  if (device_) {
    // Bindings hold references.
    device_->SetRenderTarget(0, device_->backBuffer());
    // Depth and texture bindings can be cleared with null, whereas Direct3D 9 refuses null for
    // render target 0, hence the back buffer there.
    device_->SetDepthStencilSurface(nullptr);
    for (uint32_t stage = 0; stage < kStageCount; ++stage) device_->SetTexture(stage, nullptr);
  }
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Release();
  held_.clear();
  if (device_) {
    if (raster_) {
      // Read while the device is still alive, because raster_ points to the device's own raster.
      EXPECT_EQ(raster_->errors(), 0u) << "GL errors after draws";
      std::printf("gl programs: %zu\n", raster_->programs().size());
    }
    // Release returns the references left, so one that a test did not give back shows up here as a
    // non-zero count.
    EXPECT_EQ(device_->Release(), 0u) << "resources left behind";
  }
  if (system_) {
    EXPECT_EQ(system_->Release(), 0u);
  }
  device_ = nullptr;
  system_ = nullptr;
  raster_ = nullptr;
  setProfileSetting("");
}

inline Surface* GlDeviceTest::renderTarget(uint32_t width, uint32_t height, Format format) {
  Surface* s = nullptr;
  EXPECT_EQ(device_->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, 0, &s),
            D3D_OK);
  // A failed creation is recorded without ending the test; the caller gets null and nothing is
  // added to held_.
  if (s) held_.push_back(s);
  return s;
}

inline Surface* GlDeviceTest::depthSurface(uint32_t width, uint32_t height, Format format) {
  Surface* s = nullptr;
  EXPECT_EQ(device_->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, 0,
                                               &s),
            D3D_OK);
  if (s) held_.push_back(s);
  return s;
}

inline Texture* GlDeviceTest::texture(uint32_t width, uint32_t height, Format format,
                                      const void* texels) {
  Texture* t = nullptr;
  EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
  if (!t) return nullptr;
  held_.push_back(t);
  LockedRect locked;
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const FormatInfo& info = *findFormat(format);
  // The level is copied in one piece with no regard to a pitch, so texels must supply levelBytes
  // bytes laid out as the locked rows are.
  std::memcpy(locked.pBits, texels, levelBytes(info, width, height));
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

inline Texture* GlDeviceTest::depthTexture(uint32_t width, uint32_t height, Format format,
                                           Surface** level) {
  Texture* t = nullptr;
  EXPECT_EQ(device_->CreateTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, format,
                                   D3DPOOL_DEFAULT, &t),
            D3D_OK);
  if (!t) return nullptr;
  held_.push_back(t);
  EXPECT_EQ(t->GetSurfaceLevel(0, level), D3D_OK);
  return t;
}

inline Surface* GlDeviceTest::useNewTarget(uint32_t width, uint32_t height) {
  Surface* target = renderTarget(width, height, D3DFMT_A8R8G8B8);
  if (target) useTarget(target);
  return target;
}

inline std::vector<std::byte> GlDeviceTest::bytes(Surface* target) {
  Surface* copy = nullptr;
  // GetRenderTargetData wants a system memory surface of the same size and format, so the copy
  // takes both from the target.
  EXPECT_EQ(device_->CreateOffscreenPlainSurface(target->width(), target->height(),
                                                 target->format(), D3DPOOL_SYSTEMMEM, &copy),
            D3D_OK);
  EXPECT_EQ(device_->GetRenderTargetData(target, copy), D3D_OK);
  // Copied out first, since the bits belong to the surface released on the next line.
  std::vector<std::byte> out(copy->bits(), copy->bits() + copy->bytes());
  copy->Release();
  return out;
}

// Regroups the bytes in fours in memory order, which suits 32-bit formats: 16384 bytes give 4096
// values. A remainder under four bytes is dropped.
inline std::vector<uint32_t> GlDeviceTest::pixels(Surface* target) {
  std::vector<std::byte> b = bytes(target);
  std::vector<uint32_t> out(b.size() / 4);
  std::memcpy(out.data(), b.data(), out.size() * 4);
  return out;
}

inline void GlDeviceTest::expectImageNear(Surface* target, const std::string& name,
                                          double tolerance) {
  std::vector<std::byte> b = bytes(target);
  PngImage image;
  std::string error;
  ASSERT_TRUE(toRgba(b.data(), uint32_t(target->pitch()), target->width(), target->height(),
                     target->format(), nullptr, image, &error))
      << error;
  // rfind with position 0 is a prefix test, so a version after the name does not matter.
  bool counted = raster().renderer().rfind("llvmpipe", 0) == 0;
  crvn::test::ImageCheck check = crvn::test::ImageCheck::Compared;
  EXPECT_TRUE(crvn::test::imageNear(CRVN_GOLDEN_DIR, name, image, tolerance, counted, &check));
  if (check == crvn::test::ImageCheck::NotCounted) {
    GTEST_SKIP() << "pixels count on llvmpipe only";
  }
}

inline void GlDeviceTest::useTarget(Surface* target, Surface* depth) {
  ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
  // Set after the target so that it spans the new surface with the full depth range, whatever the
  // viewport was before.
  Viewport v{0, 0, target->width(), target->height(), 0, 1};
  ASSERT_EQ(device_->SetViewport(&v), D3D_OK);
}

inline void GlDeviceTest::quad(float left, float top, float right, float bottom, float z,
                               uint32_t colour) {
  // Strip order: the triangles share the edge from top right to bottom left, and the first runs
  // clockwise on screen. An rhw of 1 at the four corners makes the texture coordinates vary
  // linearly.
  const ScreenVertex v[4] = {{left, top, z, 1, colour, 0, 0},
                             {right, top, z, 1, colour, 1, 0},
                             {left, bottom, z, 1, colour, 0, 1},
                             {right, bottom, z, 1, colour, 1, 1}};
  ASSERT_EQ(device_->SetFVF(kScreenFvf), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
}

// One byte channel of an ARGB colour, by its shift.
inline int channelOf(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// Two ARGB colours within `tolerance` in every channel.
inline bool argbNear(uint32_t a, uint32_t b, int tolerance) {
  // Visits blue, green, red and alpha in turn. 0xFF102030 and 0xFF122030 differ by 2 in red, so
  // they match at tolerance 2 and not at 1.
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(channelOf(a, shift) - channelOf(b, shift)) > tolerance) return false;
  }
  return true;
}

}  // namespace host::gfx::gl::test
