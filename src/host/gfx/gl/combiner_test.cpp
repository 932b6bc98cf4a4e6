/*
 * Draws quads through the device with chosen texture-stage states and compares the pixels read
 * back with values worked out here in double arithmetic. For one stage the model runs from
 * argumentValue through formulaOf to toArgb, joined by expectedStage; its inputs are the same
 * three constants that CombinerTest binds in SetUp, so the two must change together. The strip
 * test covers varying inputs and compares with a stored image instead. The last two tests use the
 * plain device fixture and look at the program cache: what it keeps over a Reset and what it
 * dumps.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "host/gfx/gl/gl_fixture.h"
#include "platform/messages.h"

namespace host::gfx::gl::test {
namespace {

// The constant inputs: a 1 x 1 texture, the vertex colour and TFACTOR (ARGB).
constexpr uint32_t kTexel = 0x60C04080u, kDiffuse = 0xA03090E0u, kFactor = 0x507020B0u;

// Channel 0 is the lowest byte, so the numbering runs blue, green, red, alpha: unit(kTexel, 2) is
// 0xC0 / 255 = 192 / 255, about 0.753.
double unit(uint32_t argb, int channel) { return double((argb >> (8 * channel)) & 0xFF) / 255; }

// One channel (0 blue .. 3 alpha) of an argument, with its modifiers.
double argumentValue(uint32_t a, int channel, uint32_t current, uint32_t temp) {
  // A selector outside the five cases leaves the source at 0, so it reads as transparent black.
  uint32_t source = 0;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: source = kDiffuse; break;
    case D3DTA_CURRENT: source = current; break;
    case D3DTA_TEXTURE: source = kTexel; break;
    case D3DTA_TFACTOR: source = kFactor; break;
    case D3DTA_TEMP: source = temp; break;
  }
  // Replication is applied before the complement, as in the shader's argument code. For T | X | R
  // each channel becomes 1 - 96/255 = 159/255, whatever the texel's colour is.
  double v = unit(source, (a & D3DTA_ALPHAREPLICATE) ? 3 : channel);
  return (a & D3DTA_COMPLEMENT) ? 1 - v : v;
}

// Argument values of a single channel, numbered as the stage states number them; a0 matters only
// to MULTIPLYADD and LERP.
struct Inputs {
  double a0, a1, a2;
};
using Formula = std::function<double(const Inputs&)>;

// The operations' formulas on one channel; the blends take their factor's alpha.
Formula formulaOf(uint32_t op) {
  // The factor is the weight of argument 1 and is fixed when the formula is built, so the same
  // alpha weighs each of the four channels.
  auto blend = [](double f) { return [f](const Inputs& i) { return i.a1 * f + i.a2 * (1 - f); }; };
  switch (op) {
    case D3DTOP_SELECTARG1: return [](const Inputs& i) { return i.a1; };
    case D3DTOP_SELECTARG2: return [](const Inputs& i) { return i.a2; };
    case D3DTOP_MODULATE: return [](const Inputs& i) { return i.a1 * i.a2; };
    case D3DTOP_MODULATE2X: return [](const Inputs& i) { return 2 * i.a1 * i.a2; };
    case D3DTOP_MODULATE4X: return [](const Inputs& i) { return 4 * i.a1 * i.a2; };
    case D3DTOP_ADD: return [](const Inputs& i) { return i.a1 + i.a2; };
    case D3DTOP_ADDSIGNED: return [](const Inputs& i) { return i.a1 + i.a2 - 0.5; };
    case D3DTOP_ADDSIGNED2X: return [](const Inputs& i) { return 2 * (i.a1 + i.a2 - 0.5); };
    case D3DTOP_SUBTRACT: return [](const Inputs& i) { return i.a1 - i.a2; };
    case D3DTOP_ADDSMOOTH: return [](const Inputs& i) { return i.a1 + i.a2 - i.a1 * i.a2; };
    case D3DTOP_BLENDDIFFUSEALPHA: return blend(unit(kDiffuse, 3));
    case D3DTOP_BLENDTEXTUREALPHA: return blend(unit(kTexel, 3));
    case D3DTOP_BLENDFACTORALPHA: return blend(unit(kFactor, 3));
    // Diffuse stands in for CURRENT only because the formulas are used for stage 0, where no
    // earlier stage has written CURRENT.
    case D3DTOP_BLENDCURRENTALPHA: return blend(unit(kDiffuse, 3));  // current is diffuse
    case D3DTOP_MULTIPLYADD: return [](const Inputs& i) { return i.a0 + i.a1 * i.a2; };
    // LERP weighs argument 1 by argument 0. With F, T, D in red that is (112 * 192 + 143 * 48) /
    // 255 = 111.2, stored as 111.
    case D3DTOP_LERP: return [](const Inputs& i) { return i.a0 * i.a1 + (1 - i.a0) * i.a2; };
  }
  // An operation without a formula, DOTPRODUCT3 among them, gives an empty function, and calling
  // that throws; such an operation needs a test of its own.
  return nullptr;
}

// Clamping comes before scaling, so results outside 0..1 saturate instead of spilling into the
// neighbouring byte. MODULATE4X of texel and factor in red is about 1.32 and becomes 255.
uint32_t toArgb(const double channels[4]) {
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    out |= uint32_t(std::lround(std::clamp(channels[c], 0.0, 1.0) * 255)) << (8 * c);
  }
  return out;
}

// Stage 0 with the operation on colour and alpha alike, as the test computes it.
uint32_t expectedStage(uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2) {
  // CURRENT is passed as the diffuse colour and TEMP as 0, the values the generated shader gives
  // them before its first stage.
  Formula f = formulaOf(op);
  double out[4];
  for (int c = 0; c < 4; ++c) {
    out[c] = f({argumentValue(a0, c, kDiffuse, 0), argumentValue(a1, c, kDiffuse, 0),
                argumentValue(a2, c, kDiffuse, 0)});
  }
  return toArgb(out);
}


class CombinerTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it has to
    // be checked here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    target_ = useNewTarget(4, 4);
    device_->SetTexture(0, texture(1, 1, D3DFMT_A8R8G8B8, &kTexel));
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
  }
  // Sets colour and alpha to the same operation and arguments, which lets one formula predict all
  // four channels. RESULTARG is written on each call too, so a stage that wrote TEMP goes back to
  // CURRENT unless told otherwise.
  void setStage(uint32_t stage, uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2,
                uint32_t result = D3DTA_CURRENT) {
    const uint32_t states[] = {D3DTSS_COLOROP, D3DTSS_COLORARG0, D3DTSS_COLORARG1,
                               D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG0,
                               D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_RESULTARG};
    const uint32_t values[] = {op, a0, a1, a2, op, a0, a1, a2, result};
    // The two arrays are paired by index; a state added to one needs its value at the same place
    // in the other.
    for (size_t i = 0; i < std::size(states); ++i) {
      device_->SetTextureStageState(stage, states[i], values[i]);
    }
  }
  uint32_t drawn() {
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    // Direct3D 9 puts pixel centres on whole coordinates, so edges at -0.5 and 3.5 cover the 4 x 4
    // target exactly.
    quad(-0.5f, -0.5f, 3.5f, 3.5f, 0, kDiffuse);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    // In rows of four, index 5 is the pixel at (1, 1), away from the target's edges. The inputs
    // are constant, so one pixel speaks for the draw.
    return pixels(target_)[5];
  }

  Surface* target_ = nullptr;
};

// Every operation of the list and every argument modifier on constant inputs, within
// 1/255 of the formula in 8-bit arithmetic.
TEST_F(CombinerTest, OperationsAndModifiersMatchTheirFormulas) {
  constexpr uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR,
                     C = D3DTA_CURRENT, X = D3DTA_COMPLEMENT, R = D3DTA_ALPHAREPLICATE;
  struct Row {
    uint32_t op, a0, a1, a2;
  };
  // SUBTRACT appears in both orders because each clamps different channels: T - F leaves red at 80
  // but takes blue from 128 - 176 to 0, while F - T leaves blue at 48 and takes red to 0.
  const Row rows[] = {
      {D3DTOP_SELECTARG1, 0, T, D},        {D3DTOP_SELECTARG2, 0, T, D},
      {D3DTOP_MODULATE, 0, T, D},          {D3DTOP_MODULATE2X, 0, T, F},
      {D3DTOP_MODULATE4X, 0, T, F},        {D3DTOP_ADD, 0, T, D},
      {D3DTOP_ADDSIGNED, 0, T, F},         {D3DTOP_ADDSIGNED2X, 0, T, F},
      {D3DTOP_SUBTRACT, 0, T, F},          {D3DTOP_SUBTRACT, 0, F, T},
      {D3DTOP_ADDSMOOTH, 0, T, D},         {D3DTOP_BLENDDIFFUSEALPHA, 0, T, F},
      {D3DTOP_BLENDTEXTUREALPHA, 0, F, D}, {D3DTOP_BLENDFACTORALPHA, 0, T, D},
      {D3DTOP_BLENDCURRENTALPHA, 0, T, F}, {D3DTOP_MULTIPLYADD, F, T, D},
      {D3DTOP_LERP, F, T, D},              {D3DTOP_LERP, T | R, F, C},
      {D3DTOP_SELECTARG1, 0, T | X, D},    {D3DTOP_SELECTARG1, 0, T | R, D},
      {D3DTOP_SELECTARG1, 0, T | X | R, D}, {D3DTOP_MODULATE, 0, D | X, F | R},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "op " << r.op << " args " << std::hex << r.a0 << " "
                                    << r.a1 << " " << r.a2);
    // Only stage 0 is set per row, and each row overwrites all of its arguments, so nothing
    // carries over from the row before.
    setStage(0, r.op, r.a0, r.a1, r.a2);
    uint32_t expected = expectedStage(r.op, r.a0, r.a1, r.a2), got = drawn();
    EXPECT_TRUE(argbNear(got, expected, 1)) << std::hex << got << " expected " << expected;
  }
}

// The golden: each operation over a texture ramp (colour rising to the right, alpha
// falling) and a diffuse ramp (top to bottom), one band of 8 rows per operation.
TEST_F(CombinerTest, OperationStripMatchesItsGolden) {
  // The position in this list is the band's place in the golden image; reordering or inserting an
  // operation changes the image.
  const uint32_t ops[16] = {D3DTOP_MODULATE,          D3DTOP_MODULATE2X,
                            D3DTOP_MODULATE4X,        D3DTOP_ADD,
                            D3DTOP_ADDSIGNED,         D3DTOP_ADDSIGNED2X,
                            D3DTOP_SUBTRACT,          D3DTOP_ADDSMOOTH,
                            D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDTEXTUREALPHA,
                            D3DTOP_BLENDFACTORALPHA,  D3DTOP_BLENDCURRENTALPHA,
                            D3DTOP_MULTIPLYADD,       D3DTOP_LERP,
                            D3DTOP_DOTPRODUCT3,       D3DTOP_SELECTARG1};
  std::vector<uint32_t> ramp(128);
  // From x = 0 to 127 alpha falls from 255 to 1, red rises from 0 to 254 and green from 0 to 127,
  // with blue constant; no term leaves its byte.
  for (uint32_t x = 0; x < 128; ++x) ramp[x] = (255 - 2 * x) << 24 | (2 * x) << 16 | x << 8 | 0x40;
  Surface* strip = useNewTarget(128, 128);
  device_->SetTexture(0, texture(128, 1, D3DFMT_A8R8G8B8, ramp.data()));
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  for (uint32_t i = 0; i < 16; ++i) {
    // TFACTOR as argument 0 still holds kFactor from SetUp and reaches the picture through
    // MULTIPLYADD and LERP; BLENDFACTORALPHA takes its alpha as well.
    setStage(0, ops[i], D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // Band i covers rows 8i to 8i + 7: the last one runs from 119.5 to 127.5 and ends at the
    // target's lower edge.
    float top = float(i * 8) - 0.5f, bottom = top + 8;
    // The top colour differs per band, and the bottom edge uses its inverse with alpha forced back
    // to 255. Band 0 runs from 0xFF00FF80 to 0xFFFF007F.
    uint32_t shade = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | 0x80;
    const ScreenVertex v[4] = {{-0.5f, top, 0, 1, shade, 0, 0}, {127.5f, top, 0, 1, shade, 1, 0},
                               {-0.5f, bottom, 0, 1, ~shade | 0xFF000000u, 0, 1},
                               {127.5f, bottom, 0, 1, ~shade | 0xFF000000u, 1, 1}};
    ASSERT_EQ(device_->SetFVF(kScreenFvf), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
  }
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  expectImageNear(strip, "combiner_strip");
}

// DOTPRODUCT3 takes its arguments as 2x - 1 and writes the saturated sum into all four
// channels, alpha included whatever ALPHAOP says.
TEST_F(CombinerTest, DotProductIsSignedSaturatedAndReplicated) {
  auto signedDot = [](uint32_t a, uint32_t b) {
    double sum = 0;
    // Only blue, green and red enter the sum; alpha is no part of the dot product.
    for (int c = 0; c < 3; ++c) sum += (2 * unit(a, c) - 1) * (2 * unit(b, c) - 1);
    return std::clamp(sum, 0.0, 1.0);
  };
  // As signed values this is nearly (0, 0, 1) in red, green, blue: 0x80 gives 2 * 128/255 - 1,
  // about 0.004, not exactly 0.
  const uint32_t vector = 0xFF8080FFu;
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  // The diffuse alpha is 0xA0, far from each expected result below, so an alpha taken from ALPHAOP
  // would show.
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, vector);
  // The three texels reach both clamps and the low range: the sums are about -0.88, 0.008 and just
  // over 1, giving bytes 0, 2 and 255.
  for (uint32_t texel : {0xFF101010u, 0xFFFF8080u, 0xFF8080FFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << texel);
    device_->SetTexture(0, texture(1, 1, D3DFMT_A8R8G8B8, &texel));
    uint32_t v = uint32_t(std::lround(signedDot(texel, vector) * 255));
    // The multiplication copies the byte into all four channels; v is at most 255, so nothing
    // carries between them.
    uint32_t expected = v * 0x01010101u, got = drawn();
    EXPECT_TRUE(argbNear(got, expected, 1)) << std::hex << got << " expected " << expected;
  }
}

// TEMP written by stage 0 leaves CURRENT as it was and is read by stage 2; the
// specular colour is added after the last stage.
TEST_F(CombinerTest, TempCarriesAStageResultPastTheNextStage) {
  setStage(0, D3DTOP_SELECTARG1, 0, D3DTA_TEXTURE, 0, D3DTA_TEMP);
  setStage(1, D3DTOP_MODULATE, 0, D3DTA_CURRENT, D3DTA_TFACTOR);
  setStage(2, D3DTOP_ADD, 0, D3DTA_CURRENT, D3DTA_TEMP);
  double out[4];
  // The sum is left unclamped because toArgb saturates it: red is 48 * 112/255 + 192 = 213, while
  // blue passes 255 and is stored as 255.
  for (int c = 0; c < 4; ++c) out[c] = unit(kDiffuse, c) * unit(kFactor, c) + unit(kTexel, c);
  uint32_t got = drawn();
  EXPECT_TRUE(argbNear(got, toArgb(out), 1)) << std::hex << got << " expected " << toArgb(out);
}

// An operation outside the generator's list draws its stage (and the later ones)
// disabled, logged once however often it is drawn.
TEST_F(CombinerTest, AnUncoveredOperationDrawsTheStageDisabledAndLogsOnce) {
  int logged = 0;
  // The observer holds a reference to the local counter and counts only messages naming operation
  // 22 in stage 1, so the later draw with a bad argument does not add to it.
  RLSetMessageObserver([&](int, const std::string& text) {
    logged += text.find("stage 1 colour 22") != std::string::npos;
  });
  setStage(0, D3DTOP_SELECTARG1, 0, D3DTA_TFACTOR, 0);
  setStage(1, 22 /* BUMPENVMAP */, 0, D3DTA_TEXTURE, D3DTA_CURRENT);
  // If this stage ran, the pixel would be the diffuse colour, so reading kFactor shows that the
  // stages after the uncovered one are off as well.
  setStage(2, D3DTOP_SELECTARG1, 0, D3DTA_DIFFUSE, 0);
  EXPECT_EQ(drawn(), kFactor);
  EXPECT_EQ(drawn(), kFactor);
  // An argument outside the list (CONSTANT) is uncovered too.
  setStage(1, D3DTOP_SELECTARG1, 0, 6, 0);
  EXPECT_EQ(drawn(), kFactor);
  // The observer must go before the counter leaves scope. The checks above are EXPECTs, which
  // carry on after a failure, so this line is still reached; an ASSERT would return past it.
  RLSetMessageObserver(nullptr);
  EXPECT_EQ(logged, 1);
}

}  // namespace
}  // namespace host::gfx::gl::test

namespace host::gfx::gl::test {
namespace {

// Programs hold no device resource: a Reset keeps them, and drawing the same state
// again compiles nothing.
TEST_F(GlDeviceTest, ProgramsSurviveAReset) {
  auto frame = [&] {
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    quad(-0.5f, -0.5f, 63.5f, 63.5f, 0, 0xFF336699u);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  };
  frame();
  uint64_t compiled = raster().programs().compiled();
  // Without this, a count stuck at 0 would pass the comparison after the Reset.
  EXPECT_GE(compiled, 1u);
  PresentParameters params;
  params.Windowed = 1;
  params.BackBufferWidth = params.BackBufferHeight = 64;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.EnableAutoDepthStencil = 1;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  ASSERT_EQ(device_->Reset(&params), D3D_OK);
  frame();
  EXPECT_EQ(raster().programs().compiled(), compiled);
  // The top byte of an X8R8G8B8 pixel carries no defined value and is masked off.
  EXPECT_EQ(pixels(device_->backBuffer())[100] & 0xFFFFFFu, 0x336699u);
}

// The dump switch writes each new program once, with its key and both codes.
TEST_F(GlDeviceTest, DumpedProgramsShowTheirKeyAndCode) {
  raster().programs().setDump(true);
  testing::internal::CaptureStderr();
  // The second frame repeats the same state, so the absence of a program 1 in the dump shows that
  // the first program was reused.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    quad(-0.5f, -0.5f, 63.5f, 63.5f, 0, 0xFF336699u);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }
  std::string dump = testing::internal::GetCapturedStderr();
  raster().programs().setDump(false);
  EXPECT_NE(dump.find("gl program 0: shape"), std::string::npos) << dump;
  // Number 4 is D3DTOP_MODULATE, Direct3D's default colour operation for stage 0, which this test
  // leaves unset.
  EXPECT_NE(dump.find("; stage 0 colour 4"), std::string::npos) << dump;
  EXPECT_NE(dump.find("gl_Position"), std::string::npos);
  EXPECT_NE(dump.find("out vec4 colour"), std::string::npos);
  EXPECT_EQ(dump.find("gl program 1:"), std::string::npos);
}

}  // namespace
}  // namespace host::gfx::gl::test
