/*
 * Checks on a real driver that a context can be made without a window, can render, can be replaced
 * and can be made on a second thread. The fixture makes a context before each test, so the bodies
 * run only when one exists.
 */
#define GL_GLEXT_PROTOTYPES
#include "host/gfx/gl/egl_context.h"

#include <GL/glcorearb.h>
#undef GL_GLEXT_PROTOTYPES

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace host::gfx::gl {
namespace {

bool glRequired() {
  const char* required = std::getenv("CRVN_REQUIRE_GL");
  // Only the exact value "1" counts; unset, empty or "true" leaves GL optional.
  return required && std::strcmp(required, "1") == 0;
}

// Each test starts with a current context; without one it is skipped with the reason,
// or fails where CRVN_REQUIRE_GL=1.
class GlSmoke : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    context_ = EglContext::create(error);
    if (context_) return;
    // Both macros return from SetUp, and GoogleTest then leaves out the test body, so the tests
    // may use context_ without a null check.
    if (glRequired()) FAIL() << "no GL context: " << error;
    GTEST_SKIP() << "no GL context: " << error;
  }
  std::unique_ptr<EglContext> context_;
};

TEST_F(GlSmoke, ClearsAFramebufferAndReadsItBack) {
  std::cout << "renderer: " << context_->renderer() << ", version: " << context_->version()
            << "\n";
  if (glRequired()) {
    // rfind from position 0 tests for a prefix: where GL is required, the renderer must be Mesa's
    // software rasteriser.
    EXPECT_EQ(context_->renderer().rfind("llvmpipe", 0), 0u);
  }

  // The context has no surface, so the clear needs a framebuffer object with storage of its own.
  GLuint renderbuffer = 0;
  GLuint framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, 4, 4);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixels[4 * 4 * 4] = {};
  glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The clear colour times 255 is 63.75, 127.5, 191.25 and 255; the tolerance of 1 allows 127.5 to
  // round either way.
  const int expected[4] = {64, 128, 191, 255};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixels[i * 4 + c], expected[c], 1) << i << " " << c;
  }
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

TEST_F(GlSmoke, ContextsComeAndGo) {
  // Dropping the fixture's context first shows that the shared display outlives it and serves
  // another.
  context_.reset();
  std::string error;
  std::unique_ptr<EglContext> second = EglContext::create(error);
  ASSERT_TRUE(second) << error;
  EXPECT_TRUE(second->makeCurrent());
  EXPECT_FALSE(second->renderer().empty());
}

TEST_F(GlSmoke, AnotherThreadMakesAContextOfItsOwn) {
  std::string error;
  bool made = false;
  // The new context is a temporary, destroyed on the thread that made it. The join comes before
  // made and error are read, so the two threads do not race.
  std::thread([&] { made = EglContext::create(error) != nullptr; }).join();
  EXPECT_TRUE(made) << error;
}

}  // namespace
}  // namespace host::gfx::gl
