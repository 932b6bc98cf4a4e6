/*
 * Checks skidmark drawing by reading back the vertices and states of the recorded draws. A ring of
 * evenly spaced points gives strips whose fade and order can be worked out by hand; drawSet sends
 * them through begin, draw and end, and pairs turns the resulting vertices into one alpha and one
 * x per point. The later cases cover refused, clamped and overlong strips, joined strips and the
 * states before and after the end of a set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/device/particles_fixture.h"

namespace c3dlow::test {
namespace {

// Points 1 apart along x, each of segment length 1, half width 0.5 along z.
std::vector<SkidPoint> ringOf(int n) {
  std::vector<SkidPoint> ring;
  for (int i = 0; i < n; ++i) {
    // Texture v and the x position both equal the index, and the colour is opaque, so the alpha
    // read back is the fade alone.
    ring.push_back({{float(i), 0, 0}, {0, 0, 0.5f}, 0, float(i), 1, float(i), 0xFF202020, 1});
  }
  return ring;
}

class SkidmarkTest : public ParticleDeviceTest {
protected:
  // The base set-up comes first because the set takes its texture from the fixture.
  void SetUp() override {
    ParticleDeviceTest::SetUp();
    set.texture = texture;
    set.fadeLength = 10;
    set.fadeAlpha = 0.5f;
  }
  SkidStrip strip(const std::vector<SkidPoint>& ring, int32_t first, int32_t count) {
    // The strip only points into the vector, which must outlive the draw and must not grow before
    // it. The fade scale is 1, so the set's fade length applies unchanged.
    return {first, count, 1, ring.data(), ring.data() + ring.size()};
  }
  // The strips drawn as one set.
  void drawSet(const std::vector<SkidStrip>& strips) {
    low->BeginSkidmarks(&set);
    for (const SkidStrip& s : strips) low->DrawSkidmark(s);
    low->EndSkidmarks();
  }
  // The alpha of each pair of the one strip drawn, and its points' x.
  void pairs(std::vector<uint32_t>& alphas, std::vector<float>& xs) {
    // ASSERT_EQ needs a function returning void, hence the results through references. A failure
    // leaves only this helper, with both vectors still empty.
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].draw.type, pg::D3DPT_TRIANGLESTRIP);
    std::vector<LitVertex> v = verticesOf<LitVertex>(0);
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      EXPECT_EQ(v[i].diffuse, v[i + 1].diffuse);
      alphas.push_back(v[i].diffuse >> 24);
      // Undoes the factor 10 of the vertex pair. The left vertex is enough, since the half widths
      // here lie along z and leave x alone.
      xs.push_back(v[i].position.x / 10);
    }
  }

  SkidDrawSet set;
};

TEST_F(SkidmarkTest, APairIsBothEdgesOfThePointWithItsAlphaScaled) {
  SkidPoint p = {{1, 2, 3}, {0.5f, 0, -0.25f}, 0.1f, 0.2f, 0.3f, 0.4f, 0x80102030, 7};
  LitVertex v[2];
  C3DLow::MakeStripVertexPair(v, p, 0.5f);
  expectNear(v[0].position, {15, 20, 27.5f}, "left");
  expectNear(v[1].position, {5, 20, 32.5f}, "right");
  EXPECT_EQ(v[0].diffuse, 0x40102030u);
  EXPECT_EQ(v[1].diffuse, 0x40102030u);
  EXPECT_FLOAT_EQ(v[0].u, 0.1f);
  EXPECT_FLOAT_EQ(v[0].v, 0.2f);
  EXPECT_FLOAT_EQ(v[1].u, 0.3f);
  EXPECT_FLOAT_EQ(v[1].v, 0.4f);
}

TEST_F(SkidmarkTest, AStripOfOnePointDrawsNothing) {
  std::vector<SkidPoint> ring = ringOf(4);
  // Counts 1 and 0 are both below the minimum of two points.
  drawSet({strip(ring, 0, 1), strip(ring, 2, 0)});
  EXPECT_TRUE(draws().empty());
}

TEST_F(SkidmarkTest, TwoPointsWithoutALiveEndAreTransparentPairsAroundTwoFadedOnes) {
  std::vector<SkidPoint> ring = ringOf(4);
  set.fadeLength = 4;
  set.fadeAlpha = 1;
  drawSet({strip(ring, 1, 2)});
  std::vector<uint32_t> alphas;
  std::vector<float> xs;
  pairs(alphas, xs);
  // Distances 1 and 2 of a fade length of 4.
  EXPECT_EQ(alphas, (std::vector<uint32_t>{0, 63, 127, 0}));
  EXPECT_EQ(xs, (std::vector<float>{1, 1, 2, 2}));
  // Four pairs are 8 vertices, and a triangle strip of 8 vertices has 6 triangles.
  EXPECT_EQ(draws()[0].draw.primitiveCount, 6u);
}

TEST_F(SkidmarkTest, AStripShorterThanTheFadeLengthNeverReachesTheFadeAlpha) {
  std::vector<SkidPoint> ring = ringOf(8);
  ring[0].segmentLength = 0;  // the oldest point starts the distance
  drawSet({strip(ring, 0, 8)});
  std::vector<uint32_t> alphas;
  std::vector<float> xs;
  pairs(alphas, xs);
  ASSERT_EQ(alphas.size(), 10u);
  // Fade alpha 0.5 of 255 at 10; the strip is 7 long.
  EXPECT_EQ(alphas[1], 0u);
  for (size_t i = 2; i < 9; ++i) EXPECT_GT(alphas[i], alphas[i - 1]) << i;
  EXPECT_LT(alphas[8], 127u);
  // 255 * 0.5 * 7 / 10 is 89.25, stored as 89.
  EXPECT_EQ(alphas[8], uint32_t(255 * 0.5f * 7 / 10));
  EXPECT_EQ(alphas[9], 0u);
}

TEST_F(SkidmarkTest, TheLiveEndContinuesTheStripAndTheWalkWrapsTheRing) {
  std::vector<SkidPoint> ring = ringOf(4);
  set.liveEnd = 1;
  set.fadeLength = 1;  // every distance of 1 and more gives the fade alpha
  set.liveEndA = {{10, 0, 0}, {0, 0, 1}, 0, 0, 1, 0, 0xFFFFFFFF, 1};
  set.liveEndB = {{11, 0, 0}, {0, 0, 1}, 0, 0, 1, 0, 0xFFFFFFFF, 1};
  drawSet({strip(ring, 3, 3)});
  std::vector<uint32_t> alphas;
  std::vector<float> xs;
  pairs(alphas, xs);
  // 2 (n + 1) + 4 vertices: first, n - 1 walked (3, then 0 after the wrap), A, B, B.
  EXPECT_EQ(xs, (std::vector<float>{3, 3, 0, 10, 11, 11}));
  EXPECT_EQ(alphas, (std::vector<uint32_t>{0, 127, 127, 127, 127, 0}));
}

TEST_F(SkidmarkTest, StripsOutsideTheRingAreRefusedAndLongCountsClamped) {
  crvn::test::MessageCapture capture;
  std::vector<SkidPoint> ring = ringOf(4);
  // The first index equals the ring length, the second is negative, and a null ring has length 0,
  // so even index 0 lies outside it.
  drawSet({strip(ring, 4, 2), strip(ring, -1, 2), {0, 2, 1, nullptr, nullptr}});
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(debugLines(capture).size(), 3u);
  EXPECT_EQ(debugLines(capture)[0], "Error in C3DLow::DrawSkidmark : first point outside the ring\n");

  // Count 9 is clamped to the ring's 4 points, so the walk from 2 passes each point once and stops
  // at 1.
  drawSet({strip(ring, 2, 9)});
  std::vector<uint32_t> alphas;
  std::vector<float> xs;
  pairs(alphas, xs);
  EXPECT_EQ(xs, (std::vector<float>{2, 2, 3, 0, 1, 1}));
}

TEST_F(SkidmarkTest, ATooLongStripIsCutToWhatFitsOneReservation) {
  crvn::test::MessageCapture capture;
  std::vector<SkidPoint> ring = ringOf(600);
  for (uint8_t live : {0, 1}) {
    nextFrame();
    set.liveEnd = live;
    drawSet({strip(ring, 0, 600)});
    ASSERT_EQ(draws().size(), 1u);
    // Without a live end 510 points remain and with one 509; both give 2 * 510 + 4 = 1024
    // vertices.
    EXPECT_EQ(draws()[0].draw.vertexCount, 1024u) << int(live);
  }
  EXPECT_EQ(debugLines(capture),
            (std::vector<std::string>{"Skidmark is too long\n", "Skidmark is too long\n"}));
}

TEST_F(SkidmarkTest, TheStripsOfASetJoinIntoOneTriangleStrip) {
  std::vector<SkidPoint> ring = ringOf(8);
  drawSet({strip(ring, 0, 2), strip(ring, 4, 3)});
  ASSERT_EQ(draws().size(), 1u);
  // 2 * 2 + 4 and 2 * 3 + 4 vertices, in a single draw.
  EXPECT_EQ(draws()[0].draw.vertexCount, 8u + 10u);
}

TEST_F(SkidmarkTest, TheTintIsTheAmbientWhenLitAndTheStatesAreRestored) {
  std::vector<SkidPoint> ring = ringOf(2);
  LightEnvironment env;
  env.ambient.channel(0)[0] = 0.5f;
  low->SetLighting(env);
  for (int lit : {1, 0}) {
    nextFrame();
    low->SetLightingEnabled(lit, 0);
    drawSet({strip(ring, 0, 2)});
    ASSERT_EQ(draws().size(), 1u);
    // The record holds the states at the time of the draw, while the fixture's renderState and
    // stageState below read what EndSkidmarks left behind.
    const pg::DrawRecord& r = draws()[0];
    uint32_t tint = lit ? ambientTint(*low) : 0xFFFFFFFFu;
    EXPECT_EQ(r.renderState(pg::D3DRS_TEXTUREFACTOR), tint) << lit;
    EXPECT_EQ(r.renderState(pg::D3DRS_LIGHTING), 0u);
    EXPECT_EQ(r.renderState(pg::D3DRS_DIFFUSEMATERIALSOURCE), uint32_t(pg::D3DMCS_COLOR1));
    EXPECT_EQ(r.stageState(0, pg::D3DTSS_ALPHAARG2), pg::D3DTA_CURRENT);
    EXPECT_EQ(r.stageState(1, pg::D3DTSS_COLORARG1), pg::D3DTA_TFACTOR);
    EXPECT_EQ(renderState(pg::D3DRS_LIGHTING), 1u);
    EXPECT_EQ(renderState(pg::D3DRS_DIFFUSEMATERIALSOURCE), uint32_t(pg::D3DMCS_MATERIAL));
    EXPECT_EQ(stageState(0, pg::D3DTSS_ALPHAARG2), pg::D3DTA_TFACTOR);
    EXPECT_EQ(stageState(1, pg::D3DTSS_ALPHAOP), uint32_t(pg::D3DTOP_DISABLE));
  }
  // Red sits in bits 16 to 23, and 0.5 * 255 is cut to 127.
  EXPECT_EQ(ambientTint(*low) >> 16 & 0xFF, 127u);
}

}  // namespace
}  // namespace c3dlow::test
