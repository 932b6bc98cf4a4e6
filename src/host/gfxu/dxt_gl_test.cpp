#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#undef GL_GLEXT_PROTOTYPES

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "host/gfx/gl/egl_context.h"
#include "host/gfxu/dxt.h"

namespace host::gfxu {
namespace {

constexpr GLenum kS3tcFormats[] = {0x83F1 /* DXT1 RGBA */, 0x83F2 /* DXT3 */, 0x83F3 /* DXT5 */};
constexpr gfx::Format kFormats[] = {gfx::D3DFMT_DXT1, gfx::D3DFMT_DXT3, gfx::D3DFMT_DXT5};
constexpr int kBlocks = 256;

bool glRequired() {
  const char* required = std::getenv("CRVN_REQUIRE_GL");
  return required && std::strcmp(required, "1") == 0;
}

// Every random block decodes as the driver's S3TC decoder decodes it (DXT5 alpha
// within 1): the blocks side
// by side in one 1024 x 4 texture, read back as blue, green, red, alpha bytes.
TEST(DxtGlTest, RandomBlocksDecodeAsTheDriverDecodesThem) {
  std::string error;
  std::unique_ptr<gfx::gl::EglContext> context = gfx::gl::EglContext::create(error);
  if (!context) {
    if (glRequired()) FAIL() << "no GL context: " << error;
    GTEST_SKIP() << "no GL context: " << error;
  }
  std::mt19937 random(11);
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    uint32_t blockBytes = f == 0 ? 8 : 16;
    std::vector<std::byte> blocks(kBlocks * blockBytes);
    for (std::byte& b : blocks) b = static_cast<std::byte>(random());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, kS3tcFormats[f], kBlocks * 4, 4, 0,
                           static_cast<GLsizei>(blocks.size()), blocks.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no S3TC support";
    std::vector<uint32_t> driver(kBlocks * 16);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, driver.data());
    glDeleteTextures(1, &texture);
    std::vector<std::byte> ours(kBlocks * 16 * 4);
    decodeDxt(kFormats[f], blocks.data(), kBlocks * 4, 4, ours.data(), kBlocks * 16);
    int mismatches = 0;
    for (size_t i = 0; i < driver.size(); ++i) {
      uint32_t mine;
      std::memcpy(&mine, ours.data() + i * 4, 4);
      // DXT5's interpolated alpha may be 1 off: the driver's rounding of the
      // 1/7 steps is not one fixed-point rule.
      uint32_t colour = 0xFFFFFFu;
      bool alphaClose = f < 2 ? (mine >> 24) == (driver[i] >> 24)
                              : std::abs(int(mine >> 24) - int(driver[i] >> 24)) <= 1;
      if (((mine & colour) != (driver[i] & colour) || !alphaClose) && mismatches++ < 5) {
        ADD_FAILURE() << "block " << (i % (kBlocks * 4)) / 4 << " texel " << i << ": ours " << std::hex
                      << mine << ", driver " << driver[i];
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace host::gfxu
