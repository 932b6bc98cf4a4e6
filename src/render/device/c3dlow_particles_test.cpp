/*
 * Drives particle drawing and checks what reaches a recording test device: primitive counts,
 * vertex contents, render and stage states, and debug text. A drawing test opens a list with
 * BeginParticles, hands over particles with ParticleRender and closes it with EndParticles,
 * reading the draw records only afterwards because closing is what draws. Where one test runs
 * several cases, nextFrame comes first so that draws()[0] belongs to the current case. Expected
 * positions and sizes are ten times the inputs, the scale applied as vertices are written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/device/particles_fixture.h"
#include "testsupport/allocation_count.h"

namespace c3dlow::test {
namespace {

using Params = ParticleDrawParams;

class ParticleTest : public ParticleDeviceTest {
protected:
  void SetUp() override {
    ParticleDeviceTest::SetUp();
    // The base fixture supplies the texture, so its SetUp has to run first. Without a ready
    // texture BeginParticles would open nothing.
    params.texture = texture;
  }
  // Size and colour count only when a test sets the matching flags; with flags at 0 the sprite is
  // drawn white at size 10.
  static ParticleSprite sprite(Vec3 at = {0, 0, -10}) { return {at, 1, 0, 0, 0xFFFFFFFF, 0}; }
  static ParticleSpark spark(Vec3 velocity, float size, float stretch) {
    return {{0, 0, -10}, size, 0xFF808080, velocity, stretch};
  }
  static ParticleTriangle triangle(const float q[4]) {
    // The position (1, 2, 3) comes out as (10, 20, 30) in the vertices, so the three axes cannot
    // be confused.
    return {{1, 2, 3}, 1, {{0, 0}, {1, 0}, {0, 1}}, {q[0], q[1], q[2], q[3]}, 0xFFFFFFFF};
  }

  Params params;
};

TEST_F(ParticleTest, LongListsAreDrawnInRunsOfOneReservation) {
  struct Case {
    int mode;
    int32_t count;
    // The expected triangle count of each draw. A quad counts as two, so 256 quads give 512 and
    // the last 88 give 176; 700 triangles split into 341, 341 and 18.
    std::vector<uint32_t> triangles;
  } cases[] = {
      {0, 600, {512, 512, 176}},  // sprites: 256, 256, 88 quads
      {1, 600, {512, 512, 176}},  // sparks
      {3, 700, {341, 341, 18}},
  };
  std::vector<ParticleSprite> sprites(600, sprite());
  std::vector<ParticleSpark> sparks(600, spark({1, 0, 0}, 1, 1));
  const float q[4] = {0, 0, 0, 1};
  std::vector<ParticleTriangle> triangles(700, triangle(q));
  for (const Case& c : cases) {
    nextFrame();
    low->BeginParticles(&params, c.mode);
    if (c.mode == 0) low->ParticleRender(sprites.data(), c.count);
    if (c.mode == 1) low->ParticleRender(sparks.data(), c.count);
    if (c.mode == 3) low->ParticleRender(triangles.data(), c.count);
    low->EndParticles();
    EXPECT_EQ(primitiveCounts(), c.triangles) << "mode " << c.mode;
  }
}

TEST_F(ParticleTest, AParticleListOfTheWrongModeIsRefusedWithItsText) {
  crvn::test::MessageCapture capture;
  ParticleSprite s = sprite();
  ParticleSpark k = spark({1, 0, 0}, 1, 1);
  const float q[4] = {0, 0, 0, 1};
  ParticleTriangle t = triangle(q);
  low->BeginParticles(&params, 3);
  low->ParticleRender(&s, 1);
  low->ParticleRender(&k, 1);
  // Beginning again closes the first list by itself. Nothing was written to it, so no draw
  // results.
  low->BeginParticles(&params, 1);
  low->ParticleRender(&t, 1);
  low->EndParticles();
  EXPECT_TRUE(draws().empty());
  // One line is expected for each refusal, in the order of the calls.
  EXPECT_EQ(debugLines(capture),
            (std::vector<std::string>{
                "Error in : ParticleRender(ParticleSprite) : wrong material mode\n",
                "Error in : ParticleRender(ParticleSpark) : wrong material mode\n",
                "Error in : ParticleRender(ParticleTriangle) : wrong material mode\n"}));
}

TEST_F(ParticleTest, ATextureNotReadyOpensNothing) {
  Texture* empty = low->CreateTexture(4, 4, 1, 3);
  ASSERT_NE(empty, nullptr);
  // A texture that was created but never filled is not ready, which is the first case; a null
  // texture is the second.
  ASSERT_FALSE(empty->ready);
  params.texture = empty;
  uint32_t lighting = renderState(pg::D3DRS_LIGHTING);
  ParticleSprite s = sprite();
  low->BeginParticles(&params, 0);
  low->ParticleRender(&s, 1);
  low->EndParticles();
  params.texture = nullptr;
  low->BeginParticles(&params, 0);
  low->ParticleRender(&s, 1);
  low->EndParticles();
  EXPECT_TRUE(draws().empty());
  // Unchanged lighting shows that BeginParticles returned before it set any state, and that
  // EndParticles had nothing to restore.
  EXPECT_EQ(renderState(pg::D3DRS_LIGHTING), lighting);
  delete empty;
}

TEST_F(ParticleTest, TheFixedFunctionPathTintsByTheAmbientUnlessUnlitAndRestores) {
  LightEnvironment env;
  env.sunColor[0] = 0.25f;
  env.ambient.channel(0)[0] = 0.5f;
  env.ambient.channel(1)[0] = 0.2f;
  env.ambient.channel(2)[0] = 1.0f;
  low->SetLighting(env);
  float ambient[4];
  low->GetAmbientColor(ambient);
  // Repeats the truncating conversion of the drawing code but without its clamp, so the two agree
  // only while the ambient stays within 0..1.
  uint32_t tint = 0xFF000000u | uint32_t(ambient[0] * 255) << 16 | uint32_t(ambient[1] * 255) << 8 |
                  uint32_t(ambient[2] * 255);
  ParticleSprite s = sprite();
  for (int32_t flags : {0, Params::kUnlit}) {
    nextFrame();
    params.flags = flags;
    low->BeginParticles(&params, 0);
    low->ParticleRender(&s, 1);
    low->EndParticles();
    ASSERT_EQ(draws().size(), 1u);
    // The record holds the states as they were at the draw. The checks through renderState and
    // stageState further down read what EndParticles left behind, so the two groups test setting
    // and restoring separately.
    const pg::DrawRecord& r = draws()[0];
    EXPECT_EQ(r.renderState(pg::D3DRS_LIGHTING), 0u);
    EXPECT_EQ(r.renderState(pg::D3DRS_CULLMODE), uint32_t(pg::D3DCULL_NONE));
    EXPECT_EQ(r.stages[0].texture, texture->deviceTexture);
    // No vertex shader in the record confirms that the fixed-function path was the one tested.
    EXPECT_EQ(r.vertexShader, nullptr);
    if (flags == 0) {
      EXPECT_EQ(r.renderState(pg::D3DRS_TEXTUREFACTOR), tint);
      EXPECT_EQ(r.stageState(0, pg::D3DTSS_ALPHAARG2), pg::D3DTA_DIFFUSE);
      EXPECT_EQ(r.stageState(1, pg::D3DTSS_COLOROP), uint32_t(pg::D3DTOP_MODULATE));
      EXPECT_EQ(r.stageState(1, pg::D3DTSS_ALPHAARG1), pg::D3DTA_TFACTOR);
    } else {
      // An unlit list never switches stage 1 on, so the tint cannot reach it.
      EXPECT_EQ(r.stageState(1, pg::D3DTSS_COLOROP), uint32_t(pg::D3DTOP_DISABLE));
    }
    EXPECT_EQ(renderState(pg::D3DRS_CULLMODE), low->cullMode);
    EXPECT_EQ(renderState(pg::D3DRS_LIGHTING), 1u);
    EXPECT_EQ(stageState(0, pg::D3DTSS_ALPHAARG2), pg::D3DTA_TFACTOR);
    EXPECT_EQ(stageState(1, pg::D3DTSS_COLOROP), uint32_t(pg::D3DTOP_DISABLE));
    EXPECT_EQ(stageState(1, pg::D3DTSS_ALPHAARG1), pg::D3DTA_TEXTURE);
  }
}

TEST_F(ParticleTest, ASecondBeginDrawsWhatTheFirstGathered) {
  ParticleSprite s = sprite();
  ParticleSpark k = spark({1, 0, 0}, 1, 1);
  low->BeginParticles(&params, 0);
  low->ParticleRender(&s, 1);
  low->BeginParticles(&params, 1);
  low->ParticleRender(&k, 1);
  low->EndParticles();
  // Two draws of one quad each: the sprite is drawn by the second BeginParticles, the spark by
  // EndParticles.
  EXPECT_EQ(primitiveCounts(), (std::vector<uint32_t>{2, 2}));
}

TEST_F(ParticleTest, FixedFunctionSpritesFaceTheCameraAndIgnoreAngleAndAnchor) {
  params.uL = 0.25f;
  params.vT = 0.5f;
  params.uR = 0.75f;
  params.vB = 1;
  params.anchorShift = 3;
  ParticleSprite s = {{1, 2, -3}, 2, 0.125f, 0.25f, 0x80FF0000, 1.5f};
  std::vector<std::vector<LitVertex>> written;
  // The second set of flags switches on the angle of 1.5 and the anchor shift of 3. Both lists
  // must give the same corners, and the last loop compares them with a tolerance of 0.
  for (int32_t flags : {Params::kColourPerParticle | Params::kSizePerParticle,
                        Params::kColourPerParticle | Params::kSizePerParticle |
                            Params::kAnglePerParticle | Params::kAnchorShift}) {
    nextFrame();
    params.flags = flags;
    low->BeginParticles(&params, 0);
    low->ParticleRender(&s, 1);
    low->EndParticles();
    ASSERT_EQ(draws().size(), 1u);
    written.push_back(verticesOf<LitVertex>(0));
  }
  const std::vector<LitVertex>& v = written[0];
  ASSERT_EQ(v.size(), 4u);
  // Size 20 along the diagonals A = (-1, -1, 0) and B = (1, -1, 0) around (10, 20, -30).
  expectNear(v[0].position, {-10, 0, -30}, "corner 0");
  expectNear(v[1].position, {30, 0, -30}, "corner 1");
  expectNear(v[2].position, {30, 40, -30}, "corner 2");
  expectNear(v[3].position, {-10, 40, -30}, "corner 3");
  // u is 0.25 + 0.125 and v is 1 - (0.5 + 0.25). On the opposite corner v is 1 - (1 + 0.25) =
  // -0.25, which shows that coordinates are not wrapped.
  EXPECT_FLOAT_EQ(v[0].u, 0.375f);
  EXPECT_FLOAT_EQ(v[0].v, 0.25f);
  EXPECT_FLOAT_EQ(v[2].u, 0.875f);
  EXPECT_FLOAT_EQ(v[2].v, -0.25f);
  EXPECT_EQ(v[0].diffuse, 0x80FF0000u);
  for (size_t i = 0; i < 4; ++i) {
    expectNear(written[1][i].position, v[i].position, "angle and anchor ignored", 0);
  }
}

TEST_F(ParticleTest, SparkTailsStretchAlongTheScreenVelocityAndFadeTheTip) {
  params.flags = Params::kSizePerParticle | Params::kColourPerParticle;
  struct Case {
    const char* name;
    Vec3 velocity;
    float stretch;
    // The direction from the head towards the tail's end, opposite to the velocity unless the
    // spark is still.
    Vec3 along;
    float tail;
    // The alpha at the far end: 0xFF scaled by size over tail, at most 1. For a tail of 40 and
    // size 10 that is 255 x 0.25 = 63.75, cut to 0x3F; a tail of 5 would give a factor of 2 and is
    // held at 1.
    uint32_t tipAlpha;
  } cases[] = {
      // No velocity: along the camera's right vector, a tail of stretch x 0.01.
      {"still", {0, 0, 0}, 50, {1, 0, 0}, 0.5f, 0xFF},
      // Moving right: the tail trails to the left, stretch x speed x 10.
      {"shorter than the size", {1, 0, 0}, 0.5f, {-1, 0, 0}, 5, 0xFF},
      {"four sizes", {0, 2, 0}, 2, {0, -1, 0}, 40, 0x3F},
      // No tail at all keeps the tip's alpha.
      {"no stretch", {1, 0, 0}, 0, {-1, 0, 0}, 0, 0xFF},
  };
  for (const Case& c : cases) {
    nextFrame();
    ParticleSpark k = {{0, 0, -10}, 1, 0xFF808080, c.velocity, c.stretch};
    low->BeginParticles(&params, 1);
    low->ParticleRender(&k, 1);
    low->EndParticles();
    ASSERT_EQ(draws().size(), 1u) << c.name;
    std::vector<LitVertex> v = verticesOf<LitVertex>(0);
    ASSERT_EQ(v.size(), 4u);
    Vec3 p = {0, 0, -100};
    // Across = b R - c U with (c, b) the direction.
    Vec3 across = {c.along.y, -c.along.x, 0};
    expectNear(v[0].position, p + 10 * across, c.name);
    expectNear(v[1].position, p - 10 * c.along, c.name);
    expectNear(v[2].position, p - 10 * across, c.name);
    // The far corner lies a full size beyond the tail, so even a spark with no stretch ends 10
    // from its centre.
    expectNear(v[3].position, p + (c.tail + 10) * c.along, c.name);
    // The corners at the head keep the full colour; only the far corner is faded.
    EXPECT_EQ(v[0].diffuse, 0xFF808080u) << c.name;
    EXPECT_EQ(v[3].diffuse >> 24, c.tipAlpha) << c.name;
    // The still spark has a screen speed of 0, and dividing by it would put infinities or NaN into
    // the corners.
    for (const LitVertex& x : v) EXPECT_TRUE(finite(x.position)) << c.name;
  }
}

TEST_F(ParticleTest, StreakOffsetsAddToTheSparkVelocity) {
  params.flags = Params::kStreakOffset;
  params.streakOffset = {-1, 0, 0};
  ParticleSpark k = spark({1, 0, 0}, 1, 1);
  low->BeginParticles(&params, 1);
  low->ParticleRender(&k, 1);
  low->EndParticles();
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  // The velocities cancel: the still spark's right-pointing tail of 0.01.
  expectNear(v[3].position, {10.01f, 0, -100}, "tip");
}

TEST_F(ParticleTest, FixedFunctionTrianglesTurnTheirCornersByTheQuaternion) {
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* name;
    float q[4];
    // The expected images of the x and y axes under the quaternion; the corners are checked as
    // sums of these.
    Vec3 x, y;
  } cases[] = {
      {"identity", {0, 0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"quarter turn about z", {0, 0, h, h}, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    nextFrame();
    ParticleTriangle t = triangle(c.q);
    low->BeginParticles(&params, 3);
    low->ParticleRender(&t, 1);
    low->EndParticles();
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].draw.type, pg::D3DPT_TRIANGLELIST);
    std::vector<LitVertex> v = verticesOf<LitVertex>(0);
    ASSERT_EQ(v.size(), 3u);
    Vec3 p = {10, 20, 30};
    expectNear(v[0].position, p + 10 * c.y, c.name);
    // 8.66 and 5 are the corner offsets 0.866 and 0.5 times the default size of 10.
    expectNear(v[1].position, p + 8.66f * c.x - 5 * c.y, c.name);
    expectNear(v[2].position, p - 8.66f * c.x - 5 * c.y, c.name);
    EXPECT_FLOAT_EQ(v[1].u, 1);
    EXPECT_FLOAT_EQ(v[2].v, 1);
  }
}

// The calls that write vertices; Begin and End draw, and the test device's draw log
// allocates as it records the states of a draw.
TEST_F(ParticleTest, WritingVerticesAllocatesNothing) {
  // 200 particles fit in one run of 256, so each list needs a single reservation and gives a
  // single draw.
  std::vector<ParticleSprite> sprites(200, sprite());
  std::vector<ParticleSpark> sparks(200, spark({1, 0, 0}, 1, 1));
  std::vector<SkidPoint> ring(20, SkidPoint{{0, 0, 0}, {0, 0, 1}, 0, 0, 1, 1, 0xFFFFFFFF, 1});
  SkidDrawSet set;
  set.texture = texture;
  SkidStrip strip{0, 20, 1, ring.data(), ring.data() + ring.size()};
  LensFlareStyle style;
  style.texture = texture;
  style.rayCount = style.flareCount = 8;
  style.attenuationConstant = 0;
  style.attenuationLinear = 1;
  LensFlareLight light;
  light.position = {0, 0, -100};
  light.query = low->CreateOcclusionQuery(0);
  // The vectors, the ring and the query above have already allocated, so the count starts from 0
  // only here.
  crvn::test::gAllocations = 0;
  auto counted = [](auto call) {
    // Counting is on only while the call runs, which keeps Begin and End out of the total.
    crvn::test::gCounting = true;
    call();
    crvn::test::gCounting = false;
  };
  low->BeginParticles(&params, 0);
  counted([&] { low->ParticleRender(sprites.data(), 200); });
  // The sprites are drawn here, without an EndParticles call of their own.
  low->BeginParticles(&params, 1);
  counted([&] { low->ParticleRender(sparks.data(), 200); });
  low->EndParticles();
  low->BeginSkidmarks(&set);
  counted([&] { low->DrawSkidmark(strip); });
  low->EndSkidmarks();
  for (int kind : {1, 2}) {
    low->BeginLightSprites(&style, kind);
    counted([&] { low->DrawLightSprites(&light, 1); });
    low->EndLightSprites();
  }
  EXPECT_EQ(crvn::test::gAllocations.load(), 0);
  // Sprites, sparks, the skid strip and the two kinds of light sprite make five draws. This also
  // proves that the counted calls really wrote something, since calls that did nothing would
  // allocate nothing either.
  EXPECT_EQ(draws().size(), 5u);
  delete light.query;
}

TEST_F(ParticleTest, ReturnTrueStubAlwaysPasses) { EXPECT_EQ(ReturnTrueStub(0, -1, 2, 3, 4), 1); }

}  // namespace
}  // namespace c3dlow::test
