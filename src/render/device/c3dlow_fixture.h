#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/test_hooks.h"
#include "host/os/message_queue.h"
#include "host/win/desktop.h"
#include "host/win/window.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

namespace c3dlow::test {

// A fresh desktop and a device layer over one adapter profile; the layer is
// destroyed before the desktop is reset.
class C3DLowTest : public ::testing::Test {
protected:
  void SetUp() override {
    host::win::Desktop::current().reset();
    drain();
    C3DLow::setWindowClassName("HALVORN");
    C3DLow::setWindowTitle("CRVN test");
  }
  void TearDown() override {
    if (glRaster) {
      EXPECT_EQ(glRaster->errors(), 0u) << "GL errors after draws";
    }
    glRaster = nullptr;
    low.reset();
    host::win::Desktop::current().reset();
    drain();
    gfx::setProfileSetting("");
    gfx::testHooks() = {};
    host::win::setCommandLine(nullptr);
  }
  void make(const char* profile = "sm2") {
    low.reset();
    gfx::setProfileSetting(profile);
    low = std::make_unique<C3DLow>();
  }
  // A layer with a device of this mode (windowed 1 or 0).
  void create(int width, int height, int bits, int windowed, const char* profile = "sm2",
              int multisample = 0, int shaderLevel = 2) {
    make(profile);
    ASSERT_EQ(low->CreateDevice(width, height, bits, windowed, multisample, shaderLevel),
              C3DLow::kCreated);
  }
  // A layer on the gl backend, its raster in glRaster; without a GL context the test
  // is skipped (failed when CRVN_REQUIRE_GL is 1).
  void createOnGl(int width, int height) {
    withGlBackend([&] { create(width, height, 32, 1); });
  }
  // The device that createDevice makes is on the gl backend, as createOnGl's.
  void withGlBackend(const std::function<void()>& createDevice) {
    gfx::gl::installGlRaster();
    setenv("CRVN_GFX_BACKEND", "gl", 1);
    createDevice();
    unsetenv("CRVN_GFX_BACKEND");
    if (::testing::Test::HasFatalFailure()) return;
    glRaster = dynamic_cast<gfx::gl::GlRaster*>(&device().raster());
    if (glRaster) return;
    const char* required = std::getenv("CRVN_REQUIRE_GL");
    if (required && std::strcmp(required, "1") == 0) FAIL() << "no GL raster backend";
    GTEST_SKIP() << "no GL context";
  }
  bool glCounts() const { return glRaster && glRaster->renderer().rfind("llvmpipe", 0) == 0; }
  gfx::Device& device() { return *low->local().device; }
  gfx::PresentParameters& presentParams() { return low->local().presentParams; }
  host::win::RECT client() {
    host::win::RECT r;
    EXPECT_TRUE(host::win::GetClientRect(low->mainWindow(), &r));
    return r;
  }
  // True when the quit message was waiting; the queue is empty afterwards.
  static bool drain() {
    bool quit = false;
    host::os::Message m;
    while (host::os::takeMessage(m)) quit = quit || m.id == host::win::WM_QUIT;
    return quit;
  }
  // One frame: 1 when it was drawn.
  int frame() {
    int drawn = low->BeginFrame();
    if (drawn) {
      low->EndScene();
      low->Present(1);
    }
    return drawn;
  }
  std::vector<std::string> traced() const { return {trace.begin(), trace.end()}; }

  std::unique_ptr<C3DLow> low;
  std::vector<const char*> trace;
  gfx::gl::GlRaster* glRaster = nullptr;
};

}  // namespace c3dlow::test
