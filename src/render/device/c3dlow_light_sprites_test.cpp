/*
 * Checks the vertices, texture coordinates, colours and device states that C3DLow produces for
 * light sprites: glows under kind 1, rays and flares under kind 2, and the point drawn to measure
 * how much of a light is visible. The fixture prepares one style, one light and one occlusion
 * query with round numbers, so a test changes a few fields and compares exact coordinates. Drawing
 * goes through Begin, Draw and End, and the recorded draws are read back afterwards. nextFrame
 * separates the cases of a test, so that the records read belong to the current case.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <vector>

#include "render/device/particles_fixture.h"

namespace c3dlow::test {
namespace {

using Style = LensFlareStyle;

// The light sits 100 units straight ahead, so expected corners read as offsets from (0, 0, -100).
// Rays and flares have equal minimum and maximum sizes, which keeps growth out of their
// coordinates; the glow keeps a range of 10 to 20.
class LightSpriteTest : public ParticleDeviceTest {
protected:
  void SetUp() override {
    // The base class goes first because it supplies the texture and low used below.
    ParticleDeviceTest::SetUp();
    style.texture = texture;
    style.glowMinSize = 10;
    style.glowMaxSize = 20;
    // Attenuation d makes the growth 1 wherever the light is on the screen.
    style.attenuationConstant = 0;
    style.attenuationLinear = 1;
    style.rayMinWidth = style.rayMaxWidth = 2;
    style.rayMinLength = style.rayMaxLength = 30;
    style.flareMinSize = style.flareMaxSize = 4;
    light.position = {0, 0, -100};
    query = low->CreateOcclusionQuery(0);
    // A count of 100 stands for a fully visible light: the ray test expects alpha 0xFF for it and
    // 76 for 30.
    query->pixels = 100;
    light.query = query;
  }
  void TearDown() override {
    // The fixture owns the query through this member and not through light.query, so a test may
    // null light.query without losing the object.
    delete query;
    ParticleDeviceTest::TearDown();
  }
  void drawKind(int kind, const Style& s, const LensFlareLight& l) {
    low->BeginLightSprites(&s, kind);
    low->DrawLightSprites(&l, 1);
    low->EndLightSprites();
  }
  // Joins the draws in order. The result is empty when nothing was drawn and a loop over it then
  // checks nothing, so the tests also check the draws themselves.
  std::vector<LitVertex> allVertices() {
    std::vector<LitVertex> out;
    for (size_t i = 0; i < draws().size(); ++i) {
      std::vector<LitVertex> v = verticesOf<LitVertex>(i);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  }

  Style style;
  LensFlareLight light;
  C3DLowOcclusionQuery* query = nullptr;
};

// K0 is (-1, -1, 0) and K1 is (1, -1, 0). With growth 1, V is the maximum size 20, so the first
// corner is (0 - 20, 0 - 20, -100) and the quad is 40 wide.
TEST_F(LightSpriteTest, AGlowAtTheScreenCentreHasItsFullSizeOnTheDiagonals) {
  drawKind(1, style, light);
  ASSERT_EQ(primitiveCounts(), std::vector<uint32_t>{2});
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  expectNear(v[0].position, {-20, -20, -100}, "centre + V K0");
  expectNear(v[1].position, {20, -20, -100}, "centre + V K1");
  expectNear(v[2].position, {20, 20, -100}, "centre - V K0");
  expectNear(v[3].position, {-20, 20, -100}, "centre - V K1");
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].u, uv[i][0]) << i;
    EXPECT_EQ(v[i].v, uv[i][1]) << i;
    EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
  }
}

TEST_F(LightSpriteTest, AGlowFadingByNdotVShrinksAndFades) {
  style.flags = Style::kFadeByNdotV;
  style.minNdotV = 0.5f;
  light.ndotV = 0.75f;
  LensFlareLight faded = light;
  // An N.V of 0.25 is below the minimum of 0.5, so this light adds no quad and two lights give
  // only two triangles.
  faded.ndotV = 0.25f;
  const LensFlareLight lights[2] = {light, faded};
  low->BeginLightSprites(&style, 1);
  low->DrawLightSprites(lights, 2);
  low->EndLightSprites();
  ASSERT_EQ(primitiveCounts(), std::vector<uint32_t>{2});
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  // l = (0.75 - 0.5) / (1 - 0.5) = 0.5 scales both the size and the alpha: 0.5 x 255 = 127.5, cut
  // to 0x7F.
  expectNear(v[1].position, {15, -15, -100}, "l 0.5: V = 0.5 x 10 + 10");
  EXPECT_EQ(v[0].diffuse, 0x7FFFFFFFu);
}

TEST_F(LightSpriteTest, ADirectionalGlowSitsTwiceTheFarPlaneAwayAndGrowsWithIt) {
  low->SetFarPlane(1000);
  style.flags = Style::kDirectional;
  // A directional light's position is a direction. Two far planes of 1000 along it put the glow at
  // z = -2000.
  light.position = {0, 0, -1};
  drawKind(1, style, light);
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].renderState(pg::D3DRS_ZENABLE), 0u);
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  // g = 2 far x 0.1 = 200: V = 20 x 200.
  expectNear(v[0].position, {-4000, -4000, -2000}, "corner", 0.5f);
}

TEST_F(LightSpriteTest, ALightBehindTheCameraDrawsNothingInEitherKind) {
  // The camera looks down negative z, so +100 is behind it. The counts are set so that kind 2 has
  // sprites to leave out.
  light.position = {0, 0, 100};
  style.rayCount = 4;
  style.flareCount = 2;
  for (int kind : {1, 2}) drawKind(kind, style, light);
  EXPECT_TRUE(draws().empty());
}

TEST_F(LightSpriteTest, RaysCarryTheMeasuredShareOfTheLightsAlpha) {
  style.textureMode = 1;
  style.rayCount = 4;
  style.flareCount = 2;
  // Four rays and two flares of two triangles each make 12. For 30 pixels the alpha is 0.3 x 255 =
  // 76.5, cut to 76; at 0 pixels the draw is dropped, not issued with alpha 0.
  struct Case {
    uint32_t pixels;
    std::vector<uint32_t> triangles;
    uint32_t alpha;
  } cases[] = {{100, {12}, 0xFF}, {30, {12}, 76}, {0, {}, 0}};
  for (const Case& c : cases) {
    nextFrame();
    query->pixels = c.pixels;
    drawKind(2, style, light);
    EXPECT_EQ(primitiveCounts(), c.triangles) << c.pixels;
    for (const LitVertex& v : allVertices()) EXPECT_EQ(v.diffuse, 0xFFFFFFu | c.alpha << 24) << c.pixels;
  }
  // The last case left no draws, so the check needs no new frame. Without a query there is no
  // measured share and nothing is drawn.
  light.query = nullptr;
  drawKind(2, style, light);
  EXPECT_TRUE(draws().empty());
}

TEST_F(LightSpriteTest, RaysWalkTheDiagonalsWithTheirRowsOfTheRayColumn) {
  style.textureMode = 1;
  style.rayCount = 4;
  style.rayFirstAngle = -45;  // clamped to 0: the phase is 0.5
  drawKind(2, style, light);
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  ASSERT_EQ(v.size(), 16u);
  // Ray 0 at t = 0.5: direction (K0 - K1) / 2 = (-1, 0, 0), side (K1 + K0) / 2 = (0, -1, 0).
  expectNear(v[0].position, {-30, -2, -100}, "ray 0");
  // A ray runs through the light to both sides, 30 each way, so its far end mirrors its near end.
  expectNear(v[2].position, {30, 2, -100}, "ray 0 far end");
  // Ray 1 at t = 1: direction -K1 = (-1, 1, 0), side K0.
  expectNear(v[4].position, Vec3{-30, 30, -100} + 2 * Vec3{-1, -1, 0}, "ray 1");
  // Rays take the right half of the texture, u from 0.5 to 1, in four rows of 0.25. Ray 1 starts
  // at 0.25, and vertex 13, which belongs to ray 3, ends at 1.
  EXPECT_FLOAT_EQ(v[0].u, 0.5f);
  EXPECT_FLOAT_EQ(v[2].u, 1);
  EXPECT_FLOAT_EQ(v[4].v, 0.25f);
  EXPECT_FLOAT_EQ(v[13].v, 1);
}

TEST_F(LightSpriteTest, FlaresLieOnTheLineThroughTheScreenCentre) {
  style.textureMode = 2;
  style.flareCount = 2;
  // A flare lies at light + a x (centre - light): a = 1 gives x = 30 - 30 = 0 and a = 2 gives 30 -
  // 60 = -30, whose corner is at -34.
  light.position = {30, 0, -100};
  drawKind(2, style, light);
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  ASSERT_EQ(v.size(), 8u);
  // a = 1 at the centre, 2 at the mirrored point; size 4.
  expectNear(v[0].position, {-4, -4, -100}, "flare 0");
  expectNear(v[4].position, {-34, -4, -100}, "flare 1");
  EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);  // no rays: the light's own colour
  EXPECT_FLOAT_EQ(v[0].v, 0.5f);
  // Flare cells are 0.25 wide, so the right edge of the second one is at u = 0.5.
  EXPECT_FLOAT_EQ(v[5].u, 0.5f);
}

TEST_F(LightSpriteTest, ModeOneFlaresUseTheGridOfTheLastModeTwoStyle) {
  style.flareCount = 1;
  style.textureMode = 1;
  Style two = style;
  two.textureMode = 2;
  auto flareUv = [&](const Style& s) {
    nextFrame();
    drawKind(2, s, light);
    std::vector<LitVertex> v = verticesOf<LitVertex>(0);
    return std::vector<float>{v[0].u, v[0].v, v[2].u, v[2].v};
  };
  // The order of these three calls matters: the grid outlives the frame, so the same mode 1 style
  // gives zeros before the mode 2 draw and that draw's cell after it.
  EXPECT_EQ(flareUv(style), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(flareUv(two), (std::vector<float>{0, 0.5f, 0.25f, 0.75f}));
  EXPECT_EQ(flareUv(style), (std::vector<float>{0, 0.5f, 0.25f, 0.75f}));
}

TEST_F(LightSpriteTest, RayAndFlareCountsAreClampedToOneReservation) {
  style.textureMode = 2;
  // A count of 300 is cut to 256 quads, which is 512 triangles; unclamped it would be 600.
  for (bool rays : {true, false}) {
    nextFrame();
    style.rayCount = rays ? 300 : 0;
    style.flareCount = rays ? 0 : 300;
    drawKind(2, style, light);
    EXPECT_EQ(primitiveCounts(), std::vector<uint32_t>{512}) << rays;
  }
}

TEST_F(LightSpriteTest, DegenerateLightsGiveFiniteVerticesOrNone) {
  struct Case {
    const char* name;
    std::function<void(Style&, LensFlareLight&)> change;
    bool drawn;
  } cases[] = {
      {"at the camera (zv 0)", [](Style&, LensFlareLight& l) { l.position = {0, 0, 0}; }, false},
      {"no attenuation (S 0)",
       [](Style& s, LensFlareLight&) { s.attenuationLinear = 0; }, false},
      {"attenuation below the edge (S < 0)",
       [](Style& s, LensFlareLight& l) {
         s.attenuationLinear = 0.01f;
         l.position = {50, 0, -100};
       },
       false},
      {"flare distances of 0",
       [](Style& s, LensFlareLight&) {
         s.flags = Style::kFlareDistanceTable;
         s.flareCount = 3;
       },
       true},
      {"minimum N.V of 1",
       [](Style& s, LensFlareLight&) {
         // The fade ramp runs from the minimum to 1, so here its width, the divisor, is 0.
         s.flags = Style::kFadeByNdotV;
         s.minNdotV = 1;
       },
       true},
  };
  for (const Case& c : cases) {
    Style s = style;
    s.textureMode = 2;
    s.rayCount = 4;
    LensFlareLight l = light;
    c.change(s, l);
    nextFrame();
    // Both kinds go into one frame, so a false `drawn` means neither of them drew and a true one
    // means at least one did.
    drawKind(1, s, l);
    drawKind(2, s, l);
    EXPECT_EQ(!draws().empty(), c.drawn) << c.name;
    for (const LitVertex& v : allVertices()) {
      EXPECT_TRUE(finite(v.position)) << c.name;
      EXPECT_TRUE(std::isfinite(v.u) && std::isfinite(v.v)) << c.name;
    }
  }
}

TEST_F(LightSpriteTest, FlaresWithoutDistancesFallBackToEvenSpacing) {
  style.textureMode = 2;
  style.flags = Style::kFlareDistanceTable;
  style.flareCount = 2;
  light.position = {30, 0, -100};
  drawKind(2, style, light);
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  expectNear(v[4].position, {-34, -4, -100}, "flare 1 mirrored");
}

TEST_F(LightSpriteTest, TheStatesAreSetForTheSpritesAndRestoredAfter) {
  FogParams fog;
  fog.enable = 1;
  fog.colour = 0xFF123456;
  low->SetFog(fog);
  Mat44 world = Mat44::identity();
  // The fog colour and this translation are recognisable values, so a state merely reset to a
  // default would not pass as restored.
  world.m[3][0] = 5;
  low->SetWorldMatrix(&world);
  style.rayCount = 1;
  drawKind(2, style, light);
  ASSERT_EQ(draws().size(), 1u);
  // The record keeps the states as they were at the draw; the unqualified renderState and
  // stageState calls further down read the device after End.
  const pg::DrawRecord& r = draws()[0];
  EXPECT_EQ(r.renderState(pg::D3DRS_ZENABLE), 0u);
  EXPECT_EQ(r.renderState(pg::D3DRS_LIGHTING), 0u);
  EXPECT_EQ(r.renderState(pg::D3DRS_CULLMODE), uint32_t(pg::D3DCULL_NONE));
  // The mask bits are red 1, green 2, blue 4 and alpha 8, so 7 leaves the target's alpha alone and
  // 15 writes all four.
  EXPECT_EQ(r.renderState(pg::D3DRS_COLORWRITEENABLE), 7u);
  EXPECT_EQ(r.renderState(pg::D3DRS_FOGCOLOR), 0u);
  EXPECT_EQ(r.stageState(0, pg::D3DTSS_ALPHAARG2), pg::D3DTA_CURRENT);
  EXPECT_EQ(renderState(pg::D3DRS_ZENABLE), 1u);
  EXPECT_EQ(renderState(pg::D3DRS_COLORWRITEENABLE), 15u);
  EXPECT_EQ(renderState(pg::D3DRS_FOGCOLOR), 0xFF123456u);
  EXPECT_EQ(renderState(pg::D3DRS_LIGHTING), 1u);
  EXPECT_EQ(renderState(pg::D3DRS_CULLMODE), low->cullMode);
  EXPECT_EQ(stageState(0, pg::D3DTSS_ALPHAARG2), pg::D3DTA_TFACTOR);
  pg::Matrix m;
  device().GetTransform(pg::D3DTS_WORLD, &m);
  EXPECT_EQ(m.m[3][0], 5.0f);
}

TEST_F(LightSpriteTest, TheOcclusionTestDrawsOneHiddenPointOfTenPixels) {
  style.glowOffset = 10;
  low->TestLightOcclusion(style, light);
  ASSERT_EQ(draws().size(), 1u);
  const pg::DrawRecord& r = draws()[0];
  EXPECT_EQ(r.draw.type, pg::D3DPT_POINTLIST);
  EXPECT_EQ(r.draw.primitiveCount, 1u);
  // Render states are 32-bit integers, so a float size travels as its bit pattern.
  EXPECT_EQ(r.renderState(pg::D3DRS_POINTSIZE), std::bit_cast<uint32_t>(10.0f));
  // With colour and depth writes off the point leaves no mark on the picture; only its pixel count
  // matters.
  EXPECT_EQ(r.renderState(pg::D3DRS_COLORWRITEENABLE), 0u);
  EXPECT_EQ(r.renderState(pg::D3DRS_ZWRITEENABLE), 0u);
  std::vector<LitVertex> v = verticesOf<LitVertex>(0);
  expectNear(v[0].position, {0, 0, -90}, "pulled toward the camera by the glow offset");
  EXPECT_EQ(v[0].diffuse, 0x1FFFFFFFu);
  EXPECT_NE(query->holder, nullptr);  // the measurement is in flight
  EXPECT_EQ(renderState(pg::D3DRS_COLORWRITEENABLE), 15u);
  EXPECT_EQ(renderState(pg::D3DRS_ZWRITEENABLE), 1u);
  EXPECT_EQ(renderState(pg::D3DRS_CULLMODE), low->cullMode);

  nextFrame();
  style.flags = Style::kDirectional;
  light.position = {0, 0, -1};
  LensFlareLight other = light;
  // The first query is still in flight, so the second measurement gets one of its own.
  other.query = low->CreateOcclusionQuery(0);
  low->TestLightOcclusion(style, other);
  ASSERT_EQ(draws().size(), 1u);
  expectNear(verticesOf<LitVertex>(0)[0].position, {0, 0, -0.5f}, "half the near plane away");
  delete other.query;

  nextFrame();
  other.query = nullptr;
  low->TestLightOcclusion(style, other);
  EXPECT_TRUE(draws().empty());
}

}  // namespace
}  // namespace c3dlow::test
