// Particles, skidmarks and light sprites drawn on the gl backend, compared with goldens
// (llvmpipe counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/png.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/records.h"
#include "testsupport/gfx/golden.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;

constexpr int kWidth = 96, kHeight = 64;
constexpr int kBlendAlpha = 2;
constexpr int kDepthWritesOff = 1;

// The value is 1 at the centre (0.5, 0.5) and falls linearly to 0 at a distance of 0.5; (0.75,
// 0.5) gives 0.5. The clamp keeps the corners of the square at 0 instead of negative.
float disc(float u, float v) { return std::clamp(1 - 2 * std::hypot(u - 0.5f, v - 0.5f), 0.0f, 1.0f); }

// A white disc that fades out to its rim.
void discTexels(float* colour, const float* uv, const float*, void*) {
  colour[0] = colour[1] = colour[2] = 1;
  colour[3] = disc(uv[0], uv[1]);
}

// The lens-flare sheet of texture mode 2: the glow top left, four rays per column
// top right, a grid of eight flares in the bottom half.
void flareTexels(float* colour, const float* uv, const float*, void*) {
  float u = uv[0], v = uv[1];
  float a = 0;
  if (v < 0.5f && u < 0.5f) {
    // Doubling the coordinates stretches this quarter of the sheet over the disc's full 0..1
    // range.
    a = disc(u * 2, v * 2);
  } else if (v < 0.5f) {
    // v runs from 0 to 0.5 here, so v * 8 passes through four bands. Across a band the ray peaks
    // in the middle and reaches 0 a quarter of the way in from either side; along u it peaks at
    // 0.75 and fades to 0 at 0.5 and 1.
    float across = std::fmod(v * 8, 1.0f);
    a = std::clamp(1 - std::fabs(2 * across - 1) * 2, 0.0f, 1.0f) * (1 - std::fabs(4 * u - 3));
  } else {
    // Four columns by two rows make the eight cells, each a disc at most 0.8 opaque.
    a = disc(std::fmod(u * 4, 1.0f), std::fmod((v - 0.5f) * 4, 1.0f)) * 0.8f;
  }
  colour[0] = 1;
  colour[1] = 0.9f;
  colour[2] = 0.6f;
  colour[3] = a;
}

class ParticlePixelTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    createOnGl(kWidth, kHeight);
    // A skip or fatal failure inside createOnGl returns only from that function, so it has to be
    // checked here before low is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(1, 1, 0xFF102030);
    // With identity matrices the camera looks down -z from the origin. Particles at z = -10 are
    // drawn at -100, as positions are multiplied by 10.
    Mat44 identity = Mat44::identity();
    low->SetViewMatrix(&identity, nullptr);
    low->SetWorldMatrix(&identity);
    low->SetPerspective(low->defaultFov, 0);
    texture = low->CreateTexture(32, 32, 1, 3);
    ASSERT_NE(texture, nullptr);
    texture->Fill(discTexels, nullptr);
    low->BeginBlend(kBlendAlpha, kDepthWritesOff, 0);
  }
  void TearDown() override {
    // The pointer is still null if SetUp stopped early, and deleting null does nothing.
    delete texture;
    C3DLowTest::TearDown();
  }
  void expectGolden(const std::string& name) {
    // Closes the blend that SetUp opened, so a test must finish its drawing before it calls this,
    // and call it once.
    low->EndBlend();
    g::Surface* back = device().backBuffer();
    g::SurfaceDesc desc;
    back->GetDesc(&desc);
    // The back buffer is copied into system memory, where its pixels can be read through bits()
    // and pitch().
    g::Surface* copy = nullptr;
    ASSERT_EQ(device().CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                   g::D3DPOOL_SYSTEMMEM, &copy),
              g::D3D_OK);
    ASSERT_EQ(device().GetRenderTargetData(back, copy), g::D3D_OK);
    g::PngImage image;
    std::string error;
    // The result is held in a variable so that the copy is released before the assertion can leave
    // the function.
    bool converted = g::toRgba(copy->bits(), copy->pitch(), kWidth, kHeight, g::D3DFMT_X8R8G8B8,
                               nullptr, image, &error);
    copy->Release();
    ASSERT_TRUE(converted) << error;
    crvn::test::ImageCheck check = crvn::test::ImageCheck::Compared;
    EXPECT_TRUE(crvn::test::imageNear(CRVN_GOLDEN_DIR, name, image, crvn::test::kImageTolerance,
                                      glCounts(), &check));
    // On a renderer whose pixels are not counted, the test reports a skip instead of a pass.
    if (check == crvn::test::ImageCheck::NotCounted) GTEST_SKIP() << "pixels count on llvmpipe only";
  }

  Texture* texture = nullptr;
};

TEST_F(ParticlePixelTest, SpritesTintedByTheAmbient) {
  LightEnvironment env;
  env.ambient.channel(0)[0] = 0.6f;
  env.ambient.channel(1)[0] = 0.8f;
  env.ambient.channel(2)[0] = 1.0f;
  low->SetLighting(env);
  ParticleDrawParams params;
  params.texture = texture;
  // kUnlit is left out, so the ambient set above takes part in the colour. The third sprite is
  // also half transparent.
  params.flags = ParticleDrawParams::kColourPerParticle | ParticleDrawParams::kSizePerParticle;
  const ParticleSprite sprites[] = {
      {{-6, 0, -10}, 1.5f, 0, 0, 0xFFFF8040, 0},
      {{-2, 1, -10}, 1.0f, 0, 0, 0xFF40FF80, 0},
      {{2, -1, -10}, 2.0f, 0, 0, 0x80FFFFFF, 0},
      {{6, 0, -10}, 1.2f, 0, 0, 0xFF8080FF, 0},
  };
  low->BeginParticles(&params, 0);
  low->ParticleRender(sprites, 4);
  low->EndParticles();
  expectGolden("particle_sprites");
}

TEST_F(ParticlePixelTest, SparksStretchedAlongTheirVelocities) {
  ParticleDrawParams params;
  params.texture = texture;
  // kSizePerParticle is not set, so the sizes in the list are ignored and each spark is drawn at
  // size 10. The first one's tail is 0.8 x 3 x 10 = 24, the second's 1 x 2 x 10 = 20, and the
  // still one's 0.01.
  params.flags = ParticleDrawParams::kColourPerParticle | ParticleDrawParams::kUnlit;
  const ParticleSpark sparks[] = {
      {{-4, 2, -10}, 0.3f, 0xFFFFC040, {3, 0, 0}, 0.8f},
      {{4, 2, -10}, 0.3f, 0xFF40C0FF, {0, -2, 0}, 1.0f},
      {{-3, -2, -10}, 0.4f, 0xFFFF4040, {-2, 2, 0}, 0.5f},
      {{3, -2, -10}, 0.5f, 0xFFFFFFFF, {0, 0, 0}, 1.0f},
  };
  low->BeginParticles(&params, 1);
  low->ParticleRender(sparks, 4);
  low->EndParticles();
  expectGolden("particle_sparks");
}

TEST_F(ParticlePixelTest, TrianglesTurnedByTheirQuaternions) {
  ParticleDrawParams params;
  params.texture = texture;
  params.flags = ParticleDrawParams::kColourPerParticle | ParticleDrawParams::kSizePerParticle |
                 ParticleDrawParams::kUnlit;
  // The sine and cosine of 45 degrees: as z and w they make a quarter turn about z.
  const float h = std::sqrt(0.5f);
  const ParticleTriangle triangles[] = {
      {{-5, 0, -10}, 2, {{0.5f, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 1}, 0xFFFF6060},
      {{0, 0, -10}, 2, {{0.5f, 0}, {1, 1}, {0, 1}}, {0, 0, h, h}, 0xFF60FF60},
      // A sixth of a turn about x: tipped back, not edge-on.
      {{5, 0, -10}, 2, {{0.5f, 0}, {1, 1}, {0, 1}}, {0.5f, 0, 0, 0.8660254f}, 0xFF6060FF},
  };
  low->BeginParticles(&params, 3);
  low->ParticleRender(triangles, 3);
  low->EndParticles();
  expectGolden("particle_triangles");
}

TEST_F(ParticlePixelTest, ASkidStripFadingInFromItsOldestPoint) {
  low->SetLightingEnabled(0, 0);
  std::vector<SkidPoint> ring;
  for (int i = 0; i < 12; ++i) {
    float x = -7 + 14 * float(i) / 11;
    // The strip is a shallow parabola, lowest at y = -2 in the middle and about 0.45 at both ends.
    float y = -2 + 0.05f * x * x;
    ring.push_back({{x, y, -10}, {0, 0.6f, 0}, float(i) / 4, 0, float(i) / 4, 1, 0xFFE0C0A0,
                    i == 0 ? 0 : 1.3f});
  }
  SkidDrawSet set;
  set.texture = texture;
  set.fadeLength = 12;
  set.fadeAlpha = 1;
  // The strip keeps pointers into the vector. They stay valid through the rotation below, which
  // only reorders elements in place; a push_back after this point could move the storage.
  SkidStrip strip{6, 12, 1, ring.data(), ring.data() + ring.size()};
  // The ring starts in the middle of the array: the oldest point is ring[6].
  std::rotate(ring.begin(), ring.begin() + 6, ring.end());
  low->BeginSkidmarks(&set);
  low->DrawSkidmark(strip);
  low->EndSkidmarks();
  expectGolden("skid_strip_fade");
}

class LightPixelTest : public ParticlePixelTest {
protected:
  void draw(uint32_t pixels) {
    Texture* sheet = low->CreateTexture(64, 64, 1, 3);
    ASSERT_NE(sheet, nullptr);
    sheet->Fill(flareTexels, nullptr);
    LensFlareStyle style;
    style.texture = sheet;
    style.textureMode = 2;
    style.glowMinSize = 8;
    style.glowMaxSize = 16;
    style.rayCount = 8;
    style.rayMinWidth = 3;
    style.rayMaxWidth = 4;
    style.rayMinLength = 20;
    style.rayMaxLength = 40;
    style.rayFirstAngle = 10;
    style.flareCount = 4;
    style.flareMinSize = 3;
    style.flareMaxSize = 6;
    style.attenuationConstant = 0;
    style.attenuationLinear = 1;
    C3DLowOcclusionQuery* query = low->CreateOcclusionQuery(0);
    // The pixel count is written by hand, so the visibility in the picture does not depend on a
    // real occlusion query.
    query->pixels = pixels;
    LensFlareLight light;
    light.position = {-30, 15, -100};
    light.colour = 0xFFFFE0C0;
    light.query = query;
    // Each kind gets its own begin and end, so the two passes are blended over each other in one
    // picture.
    for (int kind : {1, 2}) {
      low->BeginLightSprites(&style, kind);
      low->DrawLightSprites(&light, 1);
      low->EndLightSprites();
    }
    // The light only points at the query and the style at the sheet, so both are freed after the
    // last pass has ended.
    delete query;
    delete sheet;
  }
};

TEST_F(LightPixelTest, GlowRaysAndFlaresFullyVisible) {
  draw(100);
  expectGolden("light_sprites_visible");
}

TEST_F(LightPixelTest, GlowRaysAndFlaresAtThirtyPercent) {
  // The scene is the same as in the test above except for the pixel count, so any difference
  // between the two goldens comes from visibility.
  draw(30);
  expectGolden("light_sprites_30");
}

}  // namespace
}  // namespace c3dlow::test
