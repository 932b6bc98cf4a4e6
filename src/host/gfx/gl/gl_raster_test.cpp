/*
 * Draws small scenes through the Direct3D-style device, with the GL backend behind it, and
 * compares what comes back with values worked out by hand, by the CPU path or by an earlier pass.
 * A test binds a target, sets the stage and render states, clears where old content would matter,
 * draws between BeginScene and EndScene, then reads the target through pixels or bytes. Checks on
 * the backend itself, such as its object count or a depth surface's contents, go through raster().
 * State set on the device stays until changed, so loops over cases set again what differs and
 * usually clear first.
 */
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include "host/gfx/gl/gl_fixture.h"
#include "host/gfx/pixels.h"
#include "host/gfx/profiles.h"

namespace host::gfx::gl::test {
namespace {

// Shift 24 picks alpha, 16 red, 8 green and 0 blue: channel(0x80604020, 16) is 0x60. Comparing by
// channel lets a test allow a rounding step in one without a borrow reaching its neighbour.
uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Sets just the first argument of both operations, which is enough for SELECTARG1. An operation
// that reads more, such as MULTIPLYADD, needs its other arguments set by the caller. Alpha passes
// the same source through unless alphaOp says otherwise.
void setStage0(Device* d, uint32_t op, uint32_t arg1, uint32_t alphaOp = D3DTOP_SELECTARG1) {
  d->SetTextureStageState(0, D3DTSS_COLOROP, op);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, arg1);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg1);
}

// A point-sampled texture over a quad from (-0.5, -0.5) to (63.5, 63.5) puts every texel
// on exactly one pixel, and its first row on the target's top row.
TEST_F(GlDeviceTest, TexelsLandOnePerPixelWithTheFirstRowAtTheTop) {
  std::vector<uint32_t> texels(64 * 64);
  for (uint32_t y = 0; y < 64; ++y) {
    // Red holds x times 4, green y times 4 and blue x ^ y, so no two texels are alike and a
    // shifted, flipped or transposed image fails. Texel (1, 2) is 0xFF040803.
    for (uint32_t x = 0; x < 64; ++x) texels[y * 64 + x] = 0xFF000000u | x << 18 | y << 10 | (x ^ y);
  }
  Surface* target = renderTarget(64, 64, D3DFMT_A8R8G8B8);
  useTarget(target);
  device_->SetTexture(0, texture(64, 64, D3DFMT_A8R8G8B8, texels.data()));
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Pixel centres lie at whole coordinates, so pixel 0 is half a pixel inside the left edge: u =
  // 0.5 / 64, the centre of texel 0. Without the half-pixel offset the samples would fall on texel
  // borders.
  quad(-0.5f, -0.5f, 63.5f, 63.5f, 0, 0xFFFFFFFF);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // ASSERT rather than EXPECT, since the next line indexes the first logged draw and must not run
  // on an empty log.
  ASSERT_EQ(device_->drawLog().draws().size(), 1u);
  EXPECT_EQ(device_->drawLog().draws()[0].stages[0].format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(pixels(target), texels);
  device_->SetTexture(0, nullptr);
}

// Unlocking a level after it was drawn uploads it again; the other levels stay.
TEST_F(GlDeviceTest, AnUnlockedLevelIsDrawnAnew) {
  Texture* t = nullptr;
  // Two levels: level 0 has 2 x 2 texels and level 1 a single one.
  ASSERT_EQ(device_->CreateTexture(2, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  held_.push_back(t);
  // Writes the texels as one run, which for the two rows of level 0 relies on a pitch of 8 bytes.
  auto fill = [&](uint32_t level, uint32_t texel) {
    LockedRect locked;
    ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
    for (uint32_t i = 0; i < (level ? 1u : 4u); ++i) static_cast<uint32_t*>(locked.pBits)[i] = texel;
    ASSERT_EQ(t->UnlockRect(level), D3D_OK);
  };
  fill(0, 0xFF0000FFu);
  fill(1, 0xFF00FF00u);
  Surface* target = renderTarget(2, 2, D3DFMT_A8R8G8B8);
  useTarget(target);
  device_->SetTexture(0, t);
  // The default mip filter is NONE, which would sample level 0 even for the shrunken quad.
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
  std::vector<uint32_t> seen;
  // The first pass gets level 0 uploaded and drawn. The second changes it to red after that draw,
  // so a stale upload would still show blue. Level 1 is not written again and must stay green in
  // both passes.
  for (uint32_t texel : {0xFF0000FFu, 0xFFFF0000u}) {
    fill(0, texel);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    quad(-0.5f, -0.5f, 1.5f, 1.5f, 0, ~0u);  // level 0: one texel per pixel
    // Two texels per pixel in each direction give a level of detail of log2(2) = 1. This quad
    // covers just pixel 0, so pixel 3 still shows the first quad.
    quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, ~0u);  // level 1: the whole texture on one pixel
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    std::vector<uint32_t> p = pixels(target);
    EXPECT_EQ(p[3], texel);
    EXPECT_EQ(p[0], 0xFF00FF00u);
  }
}

// Two triangles sharing a diagonal, added with ONE/ONE: no pixel is left out or
// covered twice.
TEST_F(GlDeviceTest, TrianglesSharingAnEdgeCoverEachPixelOnce) {
  Surface* target = renderTarget(64, 64, D3DFMT_A8R8G8B8);
  useTarget(target);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  // The sums start from zero, alpha included, so the final value counts how often a pixel was
  // covered.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // The strip's diagonal, then a fan about an off-centre point: edges at many slopes.
  quad(-0.5f, -0.5f, 63.5f, 63.5f, 0, 0x01010101);
  // Six vertices make four triangles: the centre, the four corners, and the first corner again to
  // close the ring. Together they cover the same square as the strip, adding 0x01010101 once more
  // to each pixel.
  const ScreenVertex fan[6] = {{20.3f, 41.7f, 0, 1, 0x01010101, 0, 0},
                               {-0.5f, -0.5f, 0, 1, 0x01010101, 0, 0},
                               {63.5f, -0.5f, 0, 1, 0x01010101, 0, 0},
                               {63.5f, 63.5f, 0, 1, 0x01010101, 0, 0},
                               {-0.5f, 63.5f, 0, 1, 0x01010101, 0, 0},
                               {-0.5f, -0.5f, 0, 1, 0x01010101, 0, 0}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  std::vector<uint32_t> p = pixels(target);
  int wrong = 0;
  // One cover from the strip and one from the fan give 0x02020202. A gap leaves 0x01010101 and a
  // double hit 0x03030303. The strip's diagonal runs exactly through 64 pixel centres, so there
  // the fill rule alone decides which triangle owns the pixel.
  for (uint32_t v : p) wrong += v != 0x02020202u;
  EXPECT_EQ(wrong, 0) << "first pixel " << std::hex << p[0];
}

// Blend factors and operations: the source quad (0x80 alpha) over a cleared
// destination, SUBTRACT being source - destination.
TEST_F(GlDeviceTest, BlendFactorsAndOperations) {
  // The expected values follow per channel, clamped to 0..255. SUBTRACT gives red 0x60 - 0x10 =
  // 0x50, while alpha 0x80 - 0xFF clamps to 0. The blend factor case gives alpha 128 x 64/255 +
  // 255 x 191/255, about 223 or 0xDF.
  struct Case {
    uint32_t source, destination, op;
    uint32_t expected;
  };
  // Source colour 0x80604020 (alpha 0x80), destination 0xFF102030, blend factor
  // 0x40404040.
  const Case cases[] = {
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF706050u},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x00502000u},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x7F000010u},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x80102020u},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xFF604030u},
      {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF102030u},
      {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x80604020u},
      {D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD, 0xDF24282Cu},
  };
  Surface* target = renderTarget(4, 4, D3DFMT_A8R8G8B8);
  useTarget(target);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(D3DRS_BLENDFACTOR, 0x40404040u);
  for (const Case& c : cases) {
    // Packs the three enum values into one decimal number, two digits for each of the lower two:
    // ONE, ONE, ADD is 20201.
    SCOPED_TRACE(c.source * 10000 + c.destination * 100 + c.op);
    device_->SetRenderState(D3DRS_SRCBLEND, c.source);
    device_->SetRenderState(D3DRS_DESTBLEND, c.destination);
    device_->SetRenderState(D3DRS_BLENDOP, c.op);
    // The destination is an input of the blend, so it is put back before each case; otherwise a
    // case would blend over the previous result.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    quad(-0.5f, -0.5f, 3.5f, 3.5f, 0, 0x80604020u);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // Index 5 is pixel (1, 1) of the 4-wide target, inside the quad and off its edges.
    uint32_t p = pixels(target)[5];
    for (int shift : {0, 8, 16, 24}) {
      // One step of tolerance allows for how the driver rounds a product such as 128 x 64/255 to 8
      // bits.
      EXPECT_NEAR(channel(p, shift), channel(c.expected, shift), 1) << std::hex << p;
    }
  }
}

// Every format a profile offers has a GL upload; the others are refused at creation.
TEST_F(GlDeviceTest, ProfilesOfferOnlyFormatsTheBackendHolds) {
  for (const AdapterProfile& profile : adapterProfiles()) {
    for (uint32_t i = 0; i < profile.formatCount; ++i) {
      EXPECT_TRUE(raster().holds(profile.formats[i].format))
          << profile.name << " " << formatName(profile.formats[i].format);
    }
  }
  // Two formats that must be refused, so that a holds() answering true to everything would fail.
  EXPECT_FALSE(raster().holds(D3DFMT_D15S1));
  EXPECT_FALSE(raster().holds(D3DFMT_D24X4S4));
}

// An event query answers once the GPU has passed it.
TEST_F(GlDeviceTest, EventQueryAnswersOnceThePassIsDone) {
  Query* query = nullptr;
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
  held_.push_back(query);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
  ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
  // S_FALSE means not ready yet. Starting with it makes the loop poll at least once, and if the
  // time runs out it is still there to fail the check below.
  Result answer = S_FALSE;
  uint32_t done = 0;
  auto start = std::chrono::steady_clock::now();
  // The limit of ten seconds turns a query that stays pending into a failed test instead of a
  // hang.
  while (answer == S_FALSE && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    // The flush flag pushes queued commands to the GPU. Without it the end marker could sit in an
    // unsubmitted buffer while this loop waits for it.
    answer = query->GetData(&done, 4, D3DGETDATA_FLUSH);
  }
  EXPECT_EQ(answer, D3D_OK);
  EXPECT_EQ(done, 1u);
}

// A point of size 10 covers exactly 100 pixels, as its occlusion query counts.
TEST_F(GlDeviceTest, PointOfSizeTenCoversOneHundredPixels) {
  Surface* target = renderTarget(64, 64, D3DFMT_A8R8G8B8);
  useTarget(target);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  // Render states are 32-bit integers, so the float travels as its bit pattern: 10.0f is
  // 0x41200000. A plain conversion would pass the integer 10, which reads back as a tiny float.
  device_->SetRenderState(D3DRS_POINTSIZE, std::bit_cast<uint32_t>(10.0f));
  Query* query = nullptr;
  ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
  held_.push_back(query);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Begin and End enclose the single point draw, so the count holds nothing else.
  ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
  // Size 10 about (20, 30) spans 15 to 25 across and 25 to 35 down. Centres on the left and top
  // edges count and those on the right and bottom do not, leaving columns 15 to 24 and rows 25 to
  // 34.
  const ScreenVertex point{20, 30, 0, 1, 0xFFFFFFFF, 0, 0};
  device_->SetFVF(kScreenFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
  ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  uint32_t counted = 0;
  Result answer = S_FALSE;
  auto start = std::chrono::steady_clock::now();
  while (answer == S_FALSE && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    answer = query->GetData(&counted, 4, D3DGETDATA_FLUSH);
  }
  EXPECT_EQ(answer, D3D_OK);
  EXPECT_EQ(counted, 100u);
  std::vector<uint32_t> p = pixels(target);
  int lit = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      // Checks place as well as number: a point shifted by one pixel would still light 100 pixels,
      // but some would fall outside the expected square.
      if (p[y * 64 + x] == 0xFFFFFFFFu) {
        ++lit;
        EXPECT_TRUE(x >= 15 && x < 25 && y >= 25 && y < 35) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(lit, 100);
}

// The depth function decides which of two quads wins; a negative bias pulls a
// coplanar quad in front.
TEST_F(GlDeviceTest, DepthFunctionAndBiasPickTheExpectedQuad) {
  struct Case {
    uint32_t func;
    float secondZ;
    float bias;
    uint32_t expected;
  };
  // Both quads cover the whole target, the first in red at z 0.5 and the second in green at
  // secondZ. In the last case 0.5 - 0.0001 = 0.4999 passes LESS; the bias is about 1,678 steps of
  // a 24-bit buffer, well beyond rounding.
  const Case cases[] = {
      {D3DCMP_LESSEQUAL, 0.6f, 0, 0xFFFF0000u},     // behind: the first stays
      {D3DCMP_LESSEQUAL, 0.4f, 0, 0xFF00FF00u},     // in front: the second wins
      {D3DCMP_GREATER, 0.6f, 0, 0xFF00FF00u},       // GREATER keeps the farther one
      {D3DCMP_LESS, 0.5f, 0, 0xFFFF0000u},          // coplanar without bias: first
      {D3DCMP_LESS, 0.5f, -0.0001f, 0xFF00FF00u},  // with bias -0.0001: second
  };
  Surface* target = renderTarget(16, 16, D3DFMT_A8R8G8B8);
  Surface* depth = depthSurface(16, 16, D3DFMT_D24S8);
  useTarget(target, depth);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func * 1000 + c.secondZ * 100);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
    // The first quad must store exactly 0.5, so the function and bias left by the previous case
    // are undone before it is drawn.
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device_->SetRenderState(D3DRS_DEPTHBIAS, 0);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    quad(-0.5f, -0.5f, 15.5f, 15.5f, 0.5f, 0xFFFF0000u);
    device_->SetRenderState(D3DRS_ZFUNC, c.func);
    // The bias is a float passed by its bits, as with the point size.
    device_->SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(c.bias));
    quad(-0.5f, -0.5f, 15.5f, 15.5f, c.secondZ, 0xFF00FF00u);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    std::vector<uint32_t> p = pixels(target);
    // The corner and the middle pixel are both checked, as a depth error that varies over the quad
    // could spare one of them.
    EXPECT_EQ(p[0], c.expected);
    EXPECT_EQ(p[8 * 16 + 8], c.expected);
  }
}

// With the viewport's depth range 0.5..1 a transformed quad at z = 0 writes 0.5.
TEST_F(GlDeviceTest, ViewportDepthRangeMapsZeroToItsMinimum) {
  Surface* target = renderTarget(8, 8, D3DFMT_A8R8G8B8);
  Surface* depth = depthSurface(8, 8, D3DFMT_D32);
  useTarget(target, depth);
  // Depth becomes 0.5 + z x (1 - 0.5), so z = 0 lands on 0.5 and z = 1 on 1.
  Viewport v{0, 0, 8, 8, 0.5f, 1};
  device_->SetViewport(&v);
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  // Filling the depth with 1 lets the quad at 0.5 pass the default LESSEQUAL test. A draw that
  // wrote nothing would leave 1 and fail.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  struct Vertex {
    float x, y, z;
    uint32_t colour;
  };
  // With no transforms set, these are clip-space corners that fill the viewport. The order top
  // left, top right, bottom left is clockwise on the screen, so the default culling keeps the
  // strip.
  const Vertex strip[4] = {{-1, 1, 0, ~0u}, {1, 1, 0, ~0u}, {-1, -1, 0, ~0u}, {1, -1, 0, ~0u}};
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // The draw wrote its depth on the GPU, so it has to be fetched before bits() is read.
  raster().mirrors().fetch(*depth);
  uint32_t stored = 0;
  // Byte offset 144 is pixel (4, 4), with 8 pixels of 4 bytes to a row.
  std::memcpy(&stored, depth->bits() + (4 * 8 + 4) * 4, 4);
  // D32 stores depth as an unsigned fraction of 2^32 - 1. The tolerance of 1e-6 is wider than one
  // step of a 24-bit depth value, about 6e-8.
  EXPECT_NEAR(double(stored) / 4294967295.0, 0.5, 1e-6);
}

// A scissor rectangle (1, 1, 129, 129) on a 130 x 130 target keeps clears and draws
// inside it.
TEST_F(GlDeviceTest, ScissorKeepsClearsAndDrawsInside) {
  Surface* target = renderTarget(130, 130, D3DFMT_A8R8G8B8);
  useTarget(target);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  // Paints the whole target black before the scissor test is switched on, so that the border has a
  // known colour.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
  // Right and bottom are exclusive: columns and rows 1 to 128 are inside, while 0 and 129 form a
  // border one pixel wide.
  const Rect scissor{1, 1, 129, 129};
  device_->SetScissorRect(&scissor);
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  // The blue pass tests the clear and the white pass the draw. The target is not reset between
  // them: white must replace blue inside, and the border must still be the first black.
  for (uint32_t colour : {0xFF0000FFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(colour);
    if (colour == 0xFF0000FFu) {
      ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1, 0), D3D_OK);
    } else {
      ASSERT_EQ(device_->BeginScene(), D3D_OK);
      quad(-0.5f, -0.5f, 129.5f, 129.5f, 0, colour);
      ASSERT_EQ(device_->EndScene(), D3D_OK);
    }
    std::vector<uint32_t> p = pixels(target);
    int wrong = 0;
    for (int y = 0; y < 130; ++y) {
      for (int x = 0; x < 130; ++x) {
        bool inside = x >= 1 && x < 129 && y >= 1 && y < 129;
        wrong += p[y * 130 + x] != (inside ? colour : 0xFF000000u);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// COLORWRITEENABLE 7 writes red, green and blue and leaves alpha.
TEST_F(GlDeviceTest, ColourWriteMaskLeavesAlpha) {
  Surface* target = renderTarget(8, 8, D3DFMT_A8R8G8B8);
  useTarget(target);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  // Alpha 0x40 differs from the quad's 0xFF, so a write to alpha would show.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40000000u, 1, 0), D3D_OK);
  // The mask is red 1, green 2 and blue 4; alpha would be 8.
  device_->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  quad(-0.5f, -0.5f, 7.5f, 7.5f, 0, 0xFF102030u);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // Index 9 is pixel (1, 1): alpha 0x40 comes from the clear and 0x102030 from the quad.
  EXPECT_EQ(pixels(target)[9], 0x40102030u);
}

// Culling follows Direct3D's winding: CCW (the default) drops triangles that run
// counter-clockwise on the screen, CW those that run clockwise.
TEST_F(GlDeviceTest, CullModeFollowsScreenWinding) {
  Surface* target = renderTarget(8, 8, D3DFMT_A8R8G8B8);
  useTarget(target);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  // Clockwise on a screen whose y runs down.
  const ScreenVertex clockwise[3] = {{-0.5f, -0.5f, 0, 1, ~0u, 0, 0},
                                     {7.5f, -0.5f, 0, 1, ~0u, 0, 0},
                                     {-0.5f, 7.5f, 0, 1, ~0u, 0, 0}};
  // Swapping the last two vertices reverses the winding and leaves the covered area the same, so a
  // difference in the result comes from culling alone.
  const ScreenVertex anticlockwise[3] = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    uint32_t cull;
    const ScreenVertex* triangle;
    bool drawn;
  };
  const Case cases[] = {{D3DCULL_CCW, clockwise, true},
                        {D3DCULL_CCW, anticlockwise, false},
                        {D3DCULL_CW, clockwise, false},
                        {D3DCULL_CW, anticlockwise, true},
                        {D3DCULL_NONE, anticlockwise, true}};
  device_->SetFVF(kScreenFvf);
  for (const Case& c : cases) {
    // The last digit tells the winding: CCW with the clockwise triangle reads 31, with the other
    // one 30.
    SCOPED_TRACE(c.cull * 10 + (c.triangle == clockwise));
    // Needed for the culled cases, which expect 0 and would otherwise see the triangle drawn
    // before.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
    device_->SetRenderState(D3DRS_CULLMODE, c.cull);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, c.triangle, sizeof(ScreenVertex)),
              D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // Pixel (0, 0) lies in the triangle's right-angled corner, inside the shape for both windings.
    EXPECT_EQ(pixels(target)[0], c.drawn ? 0xFFFFFFFFu : 0u);
  }
}

// Alpha test GREATER against ALPHAREF 0x80808080 compares its low byte: alpha 0x80
// is killed, 0x81 kept.
TEST_F(GlDeviceTest, AlphaTestComparesTheReferencesLowByte) {
  Surface* target = renderTarget(8, 8, D3DFMT_A8R8G8B8);
  useTarget(target);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  device_->SetRenderState(D3DRS_ALPHAREF, 0x80808080u);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // The two quads meet at x = 3.5, so columns 0 to 3 get alpha 0x80 and columns 4 to 7 get 0x81.
  // GREATER fails for 128 > 128 and passes for 129 > 128.
  quad(-0.5f, -0.5f, 3.5f, 7.5f, 0, 0x80FFFFFFu);
  quad(3.5f, -0.5f, 7.5f, 7.5f, 0, 0x81FFFFFFu);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  std::vector<uint32_t> p = pixels(target);
  // Both samples are on row 1: index 9 in the left quad and 13 in the right.
  EXPECT_EQ(p[8 + 1], 0u);
  EXPECT_EQ(p[8 + 5], 0x81FFFFFFu);
}

// A depth texture samples as the comparison of the coordinate's depth with the
// stored one: lit (1) where the coordinate lies at or before it.
TEST_F(GlDeviceTest, DepthTexturesSampleTheirComparison) {
  Surface* level = nullptr;
  Texture* shadow = depthTexture(4, 4, D3DFMT_D24X8, &level);
  ASSERT_NE(level, nullptr);
  Surface* target = renderTarget(4, 4, D3DFMT_A8R8G8B8);
  useTarget(target, level);
  // Stores 0.5 in the whole level, the value that later samples are compared with.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
  // Binds the target again without the depth level before the texture is sampled. In GL, reading a
  // texture that is also attached to the current framebuffer gives undefined results.
  useTarget(target);
  level->Release();
  device_->SetTexture(0, shadow);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
  struct Vertex {
    float x, y, z, rhw;
    float u, v, r, q;
  };
  const uint32_t fvf = D3DFVF_XYZRHW | D3DFVF_TEX1 | (2u << 16);  // four coordinates
  device_->SetFVF(fvf);
  for (float depth : {0.4f, 0.6f}) {
    SCOPED_TRACE(depth);
    // The third coordinate carries the depth to compare. The fourth is 1, so a projective divide
    // leaves it as it is.
    const Vertex strip[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, depth, 1},
                             {3.5f, -0.5f, 0, 1, 1, 0, depth, 1},
                             {-0.5f, 3.5f, 0, 1, 0, 1, depth, 1},
                             {3.5f, 3.5f, 0, 1, 1, 1, depth, 1}};
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // 0.4 lies before the stored 0.5 and gives 1 in all four channels; 0.6 lies behind and gives
    // 0, alpha included.
    EXPECT_EQ(pixels(target)[5], depth < 0.5f ? 0xFFFFFFFFu : 0u);
  }
}

// Formats whose channels GL lacks: X1R5G5B5 samples alpha 1 whatever its top bit,
// V8U8 samples as signed (1, -1) with blue and alpha 1. The stage clamps its result
// to [0, 1], so colours are drawn as 0.5 + 0.5 x texel (MULTIPLYADD with TFACTOR 0x80).
TEST_F(GlDeviceTest, FormatsFillMissingChannelsWithOne) {
  // A float target keeps the results from being rounded to 8 bits before they are compared.
  Surface* target = renderTarget(4, 4, D3DFMT_A32B32G32R32F);
  useTarget(target);
  // MULTIPLYADD yields ARG0 + ARG1 x ARG2, here factor + texel x factor. Alpha keeps the default
  // SELECTARG1 and so shows the texel's own alpha.
  setStage0(device_, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE);
  device_->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
  device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80808080u);
  const float half = 128.0f / 255;
  struct Case {
    Format format;
    uint16_t texel;
    float expected[4];
    float tolerance;
  };
  // 0x7C00 has its top bit clear and red full, so an alpha of 1 cannot come from the texel. In
  // 0x817F the low byte 0x7F is U = 127/127 = 1 and the high byte 0x81 is V = -127/127 = -1.
  const Case cases[] = {
      {D3DFMT_X1R5G5B5, 0x7C00, {1, 0, 0, 1}, 0},
      {D3DFMT_V8U8, 0x817F, {1, -1, 1, 1}, 1.0f / 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(formatName(c.format));
    std::vector<uint16_t> texels(16, c.texel);
    device_->SetTexture(0, texture(4, 4, c.format, texels.data()));
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    quad(-0.5f, -0.5f, 3.5f, 3.5f, 0, ~0u);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // Read as raw bytes, since a pixel here is four floats: offset 5 x 16 is pixel (1, 1).
    std::vector<std::byte> b = bytes(target);
    float rgba[4];
    std::memcpy(rgba, b.data() + 5 * 16, 16);
    for (int i = 0; i < 4; ++i) {
      // Applies the stage's arithmetic to the expected colour: 1 gives 1.004 and clamps to 1, 0
      // gives 0.502 and -1 gives 0. Alpha did not go through MULTIPLYADD and is compared directly.
      float drawn = i == 3 ? c.expected[i] : std::clamp(half + half * c.expected[i], 0.0f, 1.0f);
      EXPECT_NEAR(rgba[i], drawn, c.tolerance) << i;
    }
  }
  device_->SetTexture(0, nullptr);
}

// DXT1 blocks drawn from the compressed texture and from the decoded fallback give
// the same pixels.
TEST_F(GlDeviceTest, Dxt1CompressedAndDecodedDrawTheSame) {
  // A DXT1 block packs 4 x 4 texels into 8 bytes, so 16 x 16 texels take 16 blocks.
  std::vector<uint8_t> blocks(16 * 8);
  uint32_t seed = 7;
  // A linear congruential generator with a fixed seed gives the same blocks on each run. The shift
  // takes bits 16 to 23, as the lowest bits of such a generator repeat after short periods.
  for (uint8_t& b : blocks) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  Surface* target = renderTarget(16, 16, D3DFMT_A8R8G8B8);
  useTarget(target);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
  std::vector<uint32_t> drawn[2];
  for (int decoded = 0; decoded < 2; ++decoded) {
    // Set before the pass creates its own texture, so that the blocks are uploaded under this
    // setting and not reused from the other pass.
    raster().mirrors().forceDecodedBlocks(decoded == 1);
    device_->SetTexture(0, texture(16, 16, D3DFMT_DXT1, blocks.data()));
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    quad(-0.5f, -0.5f, 15.5f, 15.5f, 0, ~0u);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    drawn[decoded] = pixels(target);
  }
  raster().mirrors().forceDecodedBlocks(false);
  EXPECT_EQ(drawn[0], drawn[1]);
  device_->SetTexture(0, nullptr);
}

// A YUY2 surface stretched onto the back buffer equals the CPU conversion.
TEST_F(GlDeviceTest, Yuy2StretchRectEqualsTheCpuConversion) {
  Surface* yuv = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 4, D3DFMT_YUY2, D3DPOOL_DEFAULT, &yuv),
            D3D_OK);
  held_.push_back(yuv);
  LockedRect locked;
  ASSERT_EQ(yuv->LockRect(&locked, nullptr, 0), D3D_OK);
  auto* b = static_cast<uint8_t*>(locked.pBits);
  // 64 bytes, two for each of the 32 pixels. The step 37 is odd, so the bytes are all different:
  // 11, 48, 85, 122 and so on. The first four are Y, U, Y, V, giving the first two pixels lumas 11
  // and 85 with shared chroma 48 and 122.
  for (int i = 0; i < 8 * 4 * 2; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  ASSERT_EQ(yuv->UnlockRect(), D3D_OK);
  Surface* cpu = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &cpu),
            D3D_OK);
  held_.push_back(cpu);
  // The reference: the same conversion done on the CPU, at equal size and with point filtering so
  // that no scaling enters the comparison.
  copyRect(*yuv, {0, 0, 8, 4}, *cpu, {0, 0, 8, 4}, D3DTEXF_POINT);
  Surface* back = device_->backBuffer();
  const Rect to{0, 0, 8, 4};
  ASSERT_EQ(device_->StretchRect(yuv, nullptr, back, &to, D3DTEXF_POINT), D3D_OK);
  std::vector<uint32_t> p = pixels(back);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      uint32_t expected;
      std::memcpy(&expected, cpu->bits() + y * cpu->pitch() + x * 4, 4);
      // Alpha is left out, as the X8 byte of the reference carries no meaning.
      for (int shift : {0, 8, 16}) {
        // The back buffer is indexed with 64 pixels to a row, while the reference uses its own
        // pitch. One step is allowed for rounding between the two conversions.
        EXPECT_NEAR(channel(p[y * 64 + x], shift), channel(expected, shift), 1) << x << "," << y;
      }
    }
  }
}

// Every resource kind drawn with, then released, and a Reset: the GL objects held
// for resources are back to where they started.
TEST_F(GlDeviceTest, ReleasedResourcesAndResetLeaveNoGlObjects) {
  // A count taken before the test makes its own resources, since the backend may already hold some
  // for the device.
  size_t baseline = raster().liveObjects();
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
  const uint32_t texel = 0xFF00FF00u;
  // A hundred rounds turn a leak of one object per round into a clear excess over the baseline.
  for (int i = 0; i < 100; ++i) {
    Texture* t = nullptr;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    Surface* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(ScreenVertex), D3DUSAGE_DYNAMIC, kScreenFvf,
                                          D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    ASSERT_EQ(device_->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                          &target),
              D3D_OK);
    // Marks the whole texture as changed without locking it. Its content does not matter, because
    // just the object counts are checked.
    ASSERT_EQ(t->AddDirtyRect(nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    const ScreenVertex v[4] = {{-0.5f, -0.5f, 0, 1, texel, 0, 0}, {3.5f, -0.5f, 0, 1, texel, 1, 0},
                               {-0.5f, 3.5f, 0, 1, texel, 0, 1}, {3.5f, 3.5f, 0, 1, texel, 1, 1}};
    std::memcpy(data, v, sizeof v);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    // Both triangles run clockwise on the screen, so the default culling drops neither.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    useTarget(target);
    device_->SetTexture(0, t);
    device_->SetFVF(kScreenFvf);
    device_->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device_->SetIndices(ib);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // The device keeps a reference to what is bound, so texture, buffers and target are unbound
    // first. Otherwise the Release calls below would not be the last ones and the GL objects would
    // live on.
    device_->SetTexture(0, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    device_->SetRenderTarget(0, device_->backBuffer());
    // Proves that the round did create GL objects; without it the final comparison could pass with
    // nothing ever made.
    EXPECT_GT(raster().liveObjects(), baseline);
    for (Unknown* u : std::initializer_list<Unknown*>{t, vb, ib, target}) u->Release();
  }
  EXPECT_EQ(raster().liveObjects(), baseline);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  PresentParameters params = device_->presentParameters();
  params.BackBufferWidth = 32;
  ASSERT_EQ(device_->Reset(&params), D3D_OK);
  // At most the baseline rather than equal to it, since Reset also gives up the old back buffer,
  // which the baseline may have counted.
  EXPECT_LE(raster().liveObjects(), baseline);
}

// Quads appended to a dynamic buffer under NOOVERWRITE between draws are drawn as
// written, and the earlier draw keeps its own vertices.
TEST_F(GlDeviceTest, AppendedRangesOfADynamicBufferDrawAsWritten) {
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(8 * sizeof(ScreenVertex),
                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kScreenFvf,
                                        D3DPOOL_DEFAULT, &vb),
            D3D_OK);
  held_.push_back(vb);
  Surface* target = useNewTarget(8, 4);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  device_->SetFVF(kScreenFvf);
  device_->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  const uint32_t colours[2] = {0xFFFF0000u, 0xFF00FF00u};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  for (uint32_t q = 0; q < 2; ++q) {
    void* data = nullptr;
    uint32_t bytes = 4 * sizeof(ScreenVertex);
    // The first lock discards the old content. The second promises to leave alone what earlier
    // draws use, and keeps to that by locking just the second half, vertices 4 to 7.
    ASSERT_EQ(vb->Lock(q * bytes, bytes, &data, q ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD), D3D_OK);
    // Quad 0 spans -0.5 to 3.5, columns 0 to 3; quad 1 spans 3.5 to 7.5, columns 4 to 7.
    float left = float(q) * 4 - 0.5f, right = left + 4;
    const ScreenVertex v[4] = {{left, -0.5f, 0, 1, colours[q], 0, 0},
                               {right, -0.5f, 0, 1, colours[q], 0, 0},
                               {left, 3.5f, 0, 1, colours[q], 0, 0},
                               {right, 3.5f, 0, 1, colours[q], 0, 0}};
    std::memcpy(data, v, sizeof v);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // The start vertex q x 4 picks the half just written. The first draw may still be waiting on
    // the GPU when the second half is filled.
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, q * 4, 2), D3D_OK);
  }
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  device_->SetStreamSource(0, nullptr, 0, 0);
  std::vector<uint32_t> p = pixels(target);
  // Pixel (0, 0) belongs to the first quad and index 31, pixel (7, 3), to the second, so a second
  // write that reached the first quad's vertices would show here.
  EXPECT_EQ(p[0], colours[0]);
  EXPECT_EQ(p[3 * 8 + 7], colours[1]);
}

// The same scene of 1,000 triangles drawn twice in one run reads back the same.
TEST_F(GlDeviceTest, ASceneDrawsTheSameTwice) {
  std::vector<ScreenVertex> triangles(3000);
  uint32_t seed = 3;
  // Drops the low 8 bits, the least random ones of this generator.
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (ScreenVertex& v : triangles) {
    // Positions run from 0 to 63.99 and depths from 0 to 0.99. A braced list is evaluated left to
    // right, so the draws from next() fall to x, y, z and colour in a fixed order. Forcing alpha
    // to 0xFF makes the blend factors set below 1 and 0.
    v = {float(next() % 6400) / 100.0f, float(next() % 6400) / 100.0f, float(next() % 100) / 100.0f,
         1, next() | 0xFF000000u, 0, 0};
  }
  Surface* target = renderTarget(64, 64, D3DFMT_A8R8G8B8);
  Surface* depth = depthSurface(64, 64, D3DFMT_D24X8);
  useTarget(target, depth);
  setStage0(device_, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
  // Random triangles come in both windings; culling would drop those that run counter-clockwise.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  uint64_t hashes[2];
  for (uint64_t& hash : hashes) {
    // Depth is cleared along with colour, as the first pass's depth values would otherwise reject
    // triangles in the second.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->SetFVF(kScreenFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1000, triangles.data(),
                                       sizeof(ScreenVertex)),
              D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // The hash restarts for each pass. Each byte is mixed in by XOR and then multiplied by the
    // prime of 64-bit FNV-1a, so the result depends on the order of the bytes and moved pixels
    // change it too.
    hash = 0xCBF29CE484222325ull;
    for (std::byte b : bytes(target)) hash = (hash ^ uint8_t(b)) * 0x100000001B3ull;
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace host::gfx::gl::test
