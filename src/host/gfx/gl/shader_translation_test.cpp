/*
 * Checks the translated GLSL by drawing with it: shaders are assembled from text, created on the
 * device and drawn over a small target, and the pixels read back are compared with values worked
 * out by hand. The first fixture supplies a float target, shader creation and readback, and the
 * second adds a four-colour texture. Tables of rows cover single instructions and shader versions,
 * while other tests compare shader draws with the fixed-function stages or run short complete
 * effects. Constants, shaders and the clear must be set before drawQuad(), which leaves them to
 * the caller.
 */
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "host/gfx/gl/gl_fixture.h"
#include "host/gfxu/shader_calls.h"

namespace host::gfx::gl::test {
namespace {

using Vec4 = std::array<float, 4>;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Returns the token words, or an empty vector when assembly yields no code, in which case the
// recorded failure holds the source and the assembler's messages. Both buffers are released here,
// so the words are copied out first.
std::vector<uint32_t> assemble(const std::string& source) {
  gfxu::Buffer* code = nullptr;
  gfxu::Buffer* errors = nullptr;
  gfxu::AssembleShader(source.data(), uint32_t(source.size()), nullptr, nullptr, 0, &code, &errors);
  EXPECT_NE(code, nullptr) << source << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  std::vector<uint32_t> words;
  if (code) {
    words.assign(code->words().begin(), code->words().end());
    code->Release();
  }
  if (errors) errors->Release();
  return words;
}

// Passes position and texture set 0 through. The closing newline lets a test append further
// instructions directly.
const char* const kPassVs = "vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\nmov oPos, v0\nmov oT0, v1\n";

// Shaders drawn over a 4 x 4 A32B32G32R32F target by a quad covering it.
class ShaderTranslationTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (!raster_) return;
    target_ = renderTarget(4, 4, D3DFMT_A32B32G32R32F);
    useTarget(target_);
  }
  void TearDown() override {
    // Bindings hold references.
    if (device_) {
      device_->SetVertexShader(nullptr);
      device_->SetPixelShader(nullptr);
    }
    GlDeviceTest::TearDown();
  }
  // Assembles and creates a shader of type S. A failure is recorded with the source and the
  // device's last log line, so a caller that gets null need not report it again. The shader also
  // goes into held_, and the tests do not release it themselves.
  template <typename S>
  S* shader(const std::string& source) {
    std::vector<uint32_t> words = assemble(source);
    S* s = nullptr;
    Result r;
    if constexpr (std::is_same_v<S, VertexShader>) {
      r = device_->CreateVertexShader(words, &s);
    } else {
      r = device_->CreatePixelShader(words, &s);
    }
    EXPECT_EQ(r, D3D_OK) << source << lastLog();
    if (s) held_.push_back(s);
    return s;
  }
  std::string lastLog() const {
    const auto& lines = device_->log().lines();
    return lines.empty() ? std::string() : lines.back();
  }
  // A quad over the target in clip space, with texture coordinates 0..1 in set 0.
  void drawQuad() {
    struct V {
      float x, y, z, u, v;
    };
    // Strip order is top left, top right, bottom left, bottom right, with v growing downwards like
    // the rows pixel() counts.
    const V v[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    // A failed ASSERT leaves just drawQuad(); the calling test carries on.
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    device_->BeginScene();
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK) << lastLog();
    device_->EndScene();
  }
  // The colour of pixel (x, y) of the float target.
  Vec4 pixel(uint32_t x, uint32_t y) {
    // Four floats make 16 bytes a pixel and there are four pixels a row, so (1, 2) starts at byte
    // (2 * 4 + 1) * 16 = 144. Both coordinates must stay below 4.
    std::vector<std::byte> b = bytes(target_);
    Vec4 out{};
    std::memcpy(out.data(), b.data() + (y * 4 + x) * 16, 16);
    return out;
  }
  Surface* target_ = nullptr;
};

// Infinity has to match exactly, sign included, since inf - inf is NaN and fails any tolerance.
// The tolerance is 1e-5 up to magnitude 1 and relative above it: for 30 it is 3e-4.
bool near(float got, float want) {
  if (std::isinf(want)) return got == want;
  if (std::isnan(want)) return std::isnan(got);
  return std::fabs(got - want) <= 1e-5f * std::max(1.0f, std::fabs(want));
}

// One case of the arithmetic table. A null vertex or pixel takes the default shader for that
// stage, so a row exercises the other stage's instructions.
struct Row {
  const char* name;
  const char* vertex;  // vs body writing r0 (empty: the pass-through)
  const char* pixel;   // full pixel shader
  Vec4 c0, c1, c2;     // constants 0-2 of both stages
  Vec4 want;
};

// Brings oT1 to the target. A texture coordinate is used because colour outputs are clamped to
// 0..1 and would lose results such as -10.5 or infinity.
constexpr const char* kCarryPs = "ps_2_0\ndcl t1\nmov oC0, t1\n";

// Either side may stay fixed-function: the stages meet through the same varyings.
TEST_F(ShaderTranslationTest, ShadersPairWithTheFixedFunctionSide) {
  // With lighting off the fixed-function side uses the vertex colour, which is white for a quad
  // that has none; that is the first row's expected value.
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  VertexShader* v = shader<VertexShader>(std::string(kPassVs) + "mov oD0, c0\n");
  // Values above 1 show that a ps_2_0 result reaches the float target unclamped.
  PixelShader* p = shader<PixelShader>("ps_2_0\ndef c3, 1, 2, 3, 4\nmov oC0, c3\n");
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
  device_->SetVertexShaderConstantF(0, colour, 1);
  const struct {
    VertexShader* vs;
    PixelShader* ps;
    Vec4 want;
  } rows[] = {{nullptr, nullptr, {1, 1, 1, 1}},
              {nullptr, p, {1, 2, 3, 4}},
              {v, nullptr, {0.25f, 0.5f, 0.75f, 1}},
              {v, p, {1, 2, 3, 4}}};
  for (const auto& row : rows) {
    device_->SetVertexShader(row.vs);
    device_->SetPixelShader(row.ps);
    // Clearing per row keeps an earlier picture from satisfying the next check.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    drawQuad();
    EXPECT_EQ(pixel(1, 2), row.want);
  }
  EXPECT_EQ(raster().errors(), 0u);
}

TEST_F(ShaderTranslationTest, EveryInstructionComputesDirect3DsArithmetic) {
  // Short binary fractions of mixed sign, so results can be worked out by hand. For mad: 0.5 * 2 +
  // 1 = 2, -2 * 0.25 + 2 = 1.5, 3 * -1 + 3 = 0 and 4 * 0.5 - 4 = -2.
  const Vec4 a{0.5f, -2, 3, 4}, b{2, 0.25f, -1, 0.5f}, c{1, 2, 3, -4};
  // Rows that need a zero make one by subtracting a register from itself. m4x4 reads four
  // registers from c0 on, though the loop below sets three: c2 against c0 gives 0.5 - 4 + 9 - 16 =
  // -10.5, against c1 -2.5, against itself 30, and the last 0 relies on c3 being unset. In the
  // ps_1_1 clamp row (1 + 1) * 4 is 8, and the next step's (8 + 8) * 4 = 64 comes back to 8.
  const Row rows[] = {
      // Vertex shaders: r0 reaches the target through oT1.
      {"vs mov", "mov r0, c0", nullptr, a, b, c, a},
      {"vs add", "add r0, c0, c1", nullptr, a, b, c, {2.5f, -1.75f, 2, 4.5f}},
      {"vs sub", "sub r0, c0, -c1", nullptr, a, b, c, {2.5f, -1.75f, 2, 4.5f}},
      {"vs mad", "mad r0, c0, c1, c2", nullptr, a, b, c, {2, 1.5f, 0, -2}},
      {"vs mul", "mul r0, c0.wzyx, c1", nullptr, a, b, c, {8, 0.75f, 2, 0.25f}},
      {"vs rcp", "rcp r0, c0.w", nullptr, a, b, c, {0.25f, 0.25f, 0.25f, 0.25f}},
      {"vs rcp 0", "rcp r0, c1.y\nmul r0, r0, c2.x\nrcp r0, c2.w\nrcp r0.x, c0.z\nsub r0.y, c1.w, c1.w\nrcp r0.y, r0.y", nullptr, a, b, c,
       {1 / 3.0f, kInf, -0.25f, -0.25f}},
      {"vs rsq", "rsq r0, c0.y", nullptr, a, b, c, {1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f)}},
      {"vs rsq 0", "sub r1, c0, c0\nrsq r0, r1.x", nullptr, a, b, c, {kInf, kInf, kInf, kInf}},
      {"vs dp3", "dp3 r0, c0, c1", nullptr, a, b, c, {-2.5f, -2.5f, -2.5f, -2.5f}},
      {"vs dp4", "dp4 r0, c0, c1", nullptr, a, b, c, {-0.5f, -0.5f, -0.5f, -0.5f}},
      {"vs min max", "min r0.xy, c0, c1\nmax r0.zw, c0, c1", nullptr, a, b, c, {0.5f, -2, 3, 4}},
      {"vs slt sge", "slt r0, c1, c0\nsge r0.x, c0, c0", nullptr, a, b, c, {1, 0, 1, 1}},
      {"vs exp", "exp r0, c2.z", nullptr, a, b, c, {8, 8, 8, 8}},
      {"vs log", "log r0, c2.w", nullptr, a, b, c, {2, 2, 2, 2}},
      {"vs log 0", "sub r1, c0, c0\nlog r0, r1.x", nullptr, a, b, c, {-kInf, -kInf, -kInf, -kInf}},
      {"vs lit", "lit r0, c1.xxzw", nullptr, a, b, c, {1, 2, std::pow(2.0f, 0.5f), 1}},
      {"vs lit off", "lit r0, c2.wxyz", nullptr, a, b, c, {1, 0, 0, 1}},
      {"vs dst", "dst r0, c0, c1", nullptr, a, b, c, {1, -0.5f, 3, 0.5f}},
      {"vs frc", "frc r0, c1.zyxw\nfrc r0.w, c0.y", nullptr, a, b, c, {0, 0.25f, 0, 0}},
      {"vs m4x4", "m4x4 r0, c2, c0", nullptr, a, b, c, {-10.5f, -2.5f, 30, 0}},
      {"vs m3x3", "m3x3 r0.xyz, c2, c0\nmov r0.w, c0.w", nullptr, a, b, c, {5.5f, -0.5f, 14, 4}},
      {"vs m3x2", "m3x2 r0.xy, c2, c0\nmov r0.zw, c1", nullptr, a, b, c, {5.5f, -0.5f, -1, 0.5f}},
      {"vs pow", "pow r0, c0.y, c2.z", nullptr, a, b, c, {8, 8, 8, 8}},
      {"vs crs", "crs r0.xyz, c0, c1\nmov r0.w, c2.x", nullptr, a, b, c, {1.25f, 6.5f, 4.125f, 1}},
      {"vs abs", "abs r0, c1", nullptr, a, b, c, {2, 0.25f, 1, 0.5f}},
      {"vs nrm", "nrm r0, c2", nullptr, a, b, c, {1 / std::sqrt(14.0f), 2 / std::sqrt(14.0f), 3 / std::sqrt(14.0f), -4 / std::sqrt(14.0f)}},
      {"vs sincos", "mov r0, c1\nsincos r0.xy, c0.x, c0, c0", nullptr, a, b, c, {std::cos(0.5f), std::sin(0.5f), -1, 0.5f}},
      {"vs lrp", "lrp r0, c1.w, c0, c2", nullptr, a, b, c, {0.75f, 0, 3, 0}},
      {"vs expp logp", "expp r0.xy, c2.z\nlogp r0.zw, c0.y", nullptr, a, b, c, {8, 0, 1, 1}},
      // Relative addressing: mova rounds to nearest, an index outside reads 0.
      {"vs mova", "mova a0.x, c1.w\nmov r0, c[a0.x + 1]", nullptr, a, b, c, c},
      {"vs mova out", "mova a0.x, c0.y\nmov r0, c[a0.x + 1]", nullptr, a, b, c, {0, 0, 0, 0}},
      // Pixel shaders, ps_2_0: r0 reaches the target through oC0.
      {"ps cmp", nullptr, "ps_2_0\ncmp r0, c1, c0, c2\nmov oC0, r0", a, b, c, {0.5f, -2, 3, 4}},
      {"ps cmp zero", nullptr, "ps_2_0\nsub r1, c0, c0\ncmp r0, -r1, c0, c2\nmov oC0, r0", a, b, c, a},
      {"ps dp2add", nullptr, "ps_2_0\ndp2add r0, c0, c1, c2.z\nmov oC0, r0", a, b, c, {3.5f, 3.5f, 3.5f, 3.5f}},
      {"ps nrm pp sat", nullptr, "ps_2_0\nnrm_pp r0, c2\nmov_sat oC0, r0", a, b, c, {1 / std::sqrt(14.0f), 2 / std::sqrt(14.0f), 3 / std::sqrt(14.0f), 0}},
      {"ps pow negative", nullptr, "ps_2_0\npow r0, c0.y, c1.x\nmov oC0, r0", a, b, c, {4, 4, 4, 4}},
      {"ps log negative", nullptr, "ps_2_0\nlog r0, c2.w\nmov oC0, r0", a, b, c, {2, 2, 2, 2}},
      {"ps rcp", nullptr, "ps_2_0\nrcp r0.x, c1.z\nrsq r0.y, c2.w\nexp r0.z, c0.x\nfrc r0.w, c1.y\nmov oC0, r0", a, b, c,
       {-1, 0.5f, std::sqrt(2.0f), 0.25f}},
      // ps_1_x: every result clamped to +-8 (the sm2 profile's PixelShader1xMaxValue),
      // constants to +-1.
      {"ps11 clamp", nullptr, "ps_1_1\nadd_x4 r0, c0, c0\nadd_x4 r0, r0, r0", {1, -1, 0.25f, 0}, b, c, {8, -8, 8, 0}},
      {"ps11 constants", nullptr, "ps_1_1\nmov r0, c2", a, b, c, {1, 1, 1, -1}},
      {"ps11 modifiers", nullptr, "ps_1_1\nmov r0, c0_bx2\nadd r1, -c1_bias, 1-c0\nmul_d2 r0.rgb, r0, r1\n+mov_x2 r0.a, c0_bias",
       {0.25f, 0.75f, 1, 0}, {0.5f, 0, 1, 1}, c, {-0.5f * 0.75f * 0.5f, 0.5f * 0.75f * 0.5f, 1 * -0.5f * 0.5f, -1}},
      {"ps13 cnd", nullptr, "ps_1_3\nmov r0, c0\ncnd r1, r0.a, c1, c2\nmov r0, r1", {0, 0, 0, 0.75f}, b, c, {1, 0.25f, -1, 0.5f}},
      {"ps14 cnd", nullptr, "ps_1_4\ncnd r0, c0, c1, c2", {0.75f, 0.5f, 0.25f, 1}, b, c, {1, 1, 1, 0.5f}},
      {"ps12 cmp dp4", nullptr, "ps_1_2\ndp4 r1, c0, c1\ncmp r0, r1, c1, c2", {0.5f, 1, 1, 0.5f}, b, c, {1, 0.25f, -1, 0.5f}},
      {"ps11 lrp", nullptr, "ps_1_1\nlrp r0, c0, c1, c2", {0.5f, 0.25f, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0.5f, 0.25f, 0, 1}},
      {"ps11 dp3 sub", nullptr, "ps_1_1\ndp3 r0.rgb, c0, c1\nsub r0.a, c0, c1", {0.5f, 0.5f, 1, 1}, {1, -1, 0.5f, 0.25f}, c, {0.5f, 0.5f, 0.5f, 0.75f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A vertex row's body is framed by the pass-through, which supplies the position, and a move
    // of r0 to oT1.
    VertexShader* v = shader<VertexShader>(row.vertex ? std::string(kPassVs) + row.vertex + "\nmov oT1, r0\n" : kPassVs);
    PixelShader* p = shader<PixelShader>(row.pixel ? row.pixel : kCarryPs);
    // shader() has already recorded the failure; skipping lets the remaining rows run.
    if (!v || !p) continue;
    for (uint32_t i = 0; i < 3; ++i) {
      const Vec4& k = i == 0 ? row.c0 : i == 1 ? row.c1 : row.c2;
      device_->SetVertexShaderConstantF(i, k.data(), 1);
      device_->SetPixelShaderConstantF(i, k.data(), 1);
    }
    device_->SetVertexShader(v);
    device_->SetPixelShader(p);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    drawQuad();
    // Any pixel would do, because the results depend on constants alone.
    Vec4 got = pixel(1, 2);
    for (int c = 0; c < 4; ++c) {
      EXPECT_TRUE(near(got[size_t(c)], row.want[size_t(c)]))
          << "component " << c << ": " << got[size_t(c)] << " for " << row.want[size_t(c)];
    }
  }
}


// A 2 x 2 texture of four colours, sampled with point filtering: pixel (x, y) of the
// 4 x 4 target reads coordinate (x / 4, y / 4).
class ShaderTextureTest : public ShaderTranslationTest {
protected:
  void SetUp() override {
    ShaderTranslationTest::SetUp();
    if (!raster_) return;
    // Texels are listed row by row from the top, so 0xFF708090 is the bottom-left one that
    // kBottomLeft repeats.
    const uint32_t texels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    Texture* t = texture(2, 2, D3DFMT_A8R8G8B8, texels);
    device_->SetTexture(0, t);
    // Linear filtering would mix neighbouring texels, and the expected colours would no longer
    // hold.
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
  static Vec4 texel(uint32_t argb) {
    return {float((argb >> 16) & 0xFF) / 255, float((argb >> 8) & 0xFF) / 255, float(argb & 0xFF) / 255,
            float(argb >> 24) / 255};
  }
  // Draws the pair with c0 and c1 set on both stages.
  void draw(const std::string& vs, const std::string& ps, const Vec4& c0, const Vec4& c1 = {}) {
    VertexShader* v = shader<VertexShader>(vs);
    PixelShader* p = shader<PixelShader>(ps);
    // Set on both stages because the callers use c0 sometimes in the vertex shader and sometimes
    // in the pixel shader.
    device_->SetVertexShaderConstantF(0, c0.data(), 1);
    device_->SetVertexShaderConstantF(1, c1.data(), 1);
    device_->SetPixelShaderConstantF(0, c0.data(), 1);
    device_->SetPixelShaderConstantF(1, c1.data(), 1);
    device_->SetVertexShader(v);
    device_->SetPixelShader(p);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    drawQuad();
  }
  void expectNear(const Vec4& got, const Vec4& want) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1e-5) << "component " << c;
    }
  }
};

constexpr const char* kVs11 = "vs_1_1\ndcl_position v0\ndcl_texcoord0 v1\nmov oPos, v0\nmov oT0, v1\n";
const Vec4 kBottomLeft = {0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1};
const Vec4 kTopRight = {0x40 / 255.0f, 0x50 / 255.0f, 0x60 / 255.0f, 1};
const Vec4 kBottomRight = {0xA0 / 255.0f, 0xB0 / 255.0f, 0xC0 / 255.0f, 1};

TEST_F(ShaderTextureTest, TextureInstructionsOfEveryVersionSample) {
  const char* ps20 = "ps_2_0\ndcl t0\ndcl_2d s0\n";
  // The texldp row doubles the coordinates and w alike: at pixel (1, 3), (0.5, 1.5, 0, 2) divided
  // by w is (0.25, 0.75) again, so it expects the same texel as texld.
  const struct {
    const char* name;
    std::string vs, ps;
    Vec4 c0;
  } rows[] = {
      {"texld", kPassVs, std::string(ps20) + "texld r0, t0, s0\nmov oC0, r0", {}},
      {"texldp", kPassVs, std::string(ps20) + "mul r1, t0, c0\ntexldp r0, r1, s0\nmov oC0, r0", {2, 2, 2, 2}},
      {"texldb", kPassVs, std::string(ps20) + "mov r1, t0\nmov r1.w, c0.x\ntexldb r0, r1, s0\nmov oC0, r0", {-1, 0, 0, 0}},
      {"tex", kVs11, "ps_1_1\ntex t0\nmov r0, t0", {}},
      {"texcoord", kVs11, "ps_1_1\ntexcoord t0\nmov r0, t0", {}},
      {"ps_1_4 texld", kVs11, "ps_1_4\ntexld r0, t0", {}},
      // Phase 1 moves the coordinate right by half; phase 2 reads there.
      {"ps_1_4 dependent read", kVs11, "ps_1_4\ntexcrd r0.rgb, t0\nadd r0.rgb, r0, c0\nphase\ntexld r0, r0", {0.5f, 0, 0, 0}},
  };
  // Matched to the rows by index, so both lists must change together. Pixel (1, 3) reads (0.25,
  // 0.75), the bottom-left texel; texcoord shows those coordinates themselves, and the dependent
  // read moves 0.25 to 0.75, the bottom-right texel.
  const Vec4 wants[] = {kBottomLeft, kBottomLeft, kBottomLeft, kBottomLeft, {0.25f, 0.75f, 0, 1}, kBottomLeft, kBottomRight};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    draw(rows[i].vs, rows[i].ps, rows[i].c0);
    expectNear(pixel(1, 3), wants[i]);
  }
  // A second pixel, with u high and v low, would show swapped or flipped axes.
  draw(kPassVs, std::string(ps20) + "texld r0, t0, s0\nmov oC0, r0", {});
  expectNear(pixel(3, 1), kTopRight);
}

TEST_F(ShaderTextureTest, TexkillDiscardsByEveryComponentIn20AndByCoordinatesIn1x) {
  // Subtracting half leaves (0.25, 0.25) at pixel (3, 3), which survives; at (1, 3) x is -0.25 and
  // at (3, 1) y is -0.25, so those keep the cleared zeros.
  const Vec4 one{1, 1, 1, 1}, half{0.5f, 0.5f, 0, 0};
  // ps_2_0 kills where any component is below 0: here u < 0.5 or v < 0.5.
  draw(kPassVs, "ps_2_0\ndcl t0\nsub r1, t0, c0\ntexkill r1\nmov oC0, c1\n", half, one);
  EXPECT_EQ(pixel(3, 3), one);
  EXPECT_EQ(pixel(1, 3), Vec4{});
  EXPECT_EQ(pixel(3, 1), Vec4{});
  // w below 0 kills in 2.0 ...
  draw(kPassVs, "ps_2_0\ndcl t0\nmov r1, t0\nmov r1.w, -c1.x\ntexkill r1\nmov oC0, c1\n", half, one);
  // x, y and z are not negative here, so the w of -1 alone causes the kill.
  EXPECT_EQ(pixel(3, 3), Vec4{});
  // ... and not in 1.x, which reads x, y and z of the texture coordinates.
  const std::string vs = "vs_1_1\ndcl_position v0\ndcl_texcoord0 v1\nmov oPos, v0\nsub oT0.xyz, v1, c0\nmov oT0.w, -c1.x\n";
  // The subtraction moves to the vertex shader because the ps_1_1 texkill tests the interpolated
  // coordinates. w is -1 again, yet pixel (3, 3) stays.
  draw(vs, "ps_1_1\ntexkill t0\nmov r0, c1\n", half, one);
  EXPECT_EQ(pixel(3, 3), one);
  EXPECT_EQ(pixel(1, 3), Vec4{});
}

TEST_F(ShaderTranslationTest, RelativeAddressingReadsZeroOutsideTheConstants) {
  // index goes into c0.x. In vs_1_1, 1.7 floors to 1 and reads c3, 94.2 reaches 96 and is just
  // outside, and -2.5 floors to -3 and lands on -1. In vs_2_0, 0.6 rounds to 1 and reads c3, 94.2
  // reaches c96, and 254 + 2 = 256 is one past the end.
  const struct {
    const char* vs;
    float index;
    Vec4 want;
  } rows[] = {
      // vs_1_1's mov to a0 floors; 96 constants.
      {"vs_1_1\ndcl_position v0\nmov oPos, v0\nmov a0.x, c0.x\nmov oT1, c[a0.x + 2]\n", 1.7f, {7, 7, 7, 7}},
      {"vs_1_1\ndcl_position v0\nmov oPos, v0\nmov a0.x, c0.x\nmov oT1, c[a0.x + 2]\n", 94.2f, {}},
      {"vs_1_1\ndcl_position v0\nmov oPos, v0\nmov a0.x, c0.x\nmov oT1, c[a0.x + 2]\n", -2.5f, {}},
      // vs_2_0's mova rounds; 256 constants.
      {"vs_2_0\ndcl_position v0\nmov oPos, v0\nmova a0.x, c0.x\nmov oT1, c[a0.x + 2]\n", 0.6f, {7, 7, 7, 7}},
      {"vs_2_0\ndcl_position v0\nmov oPos, v0\nmova a0.x, c0.x\nmov oT1, c[a0.x + 2]\n", 94.2f, {9, 9, 9, 9}},
      {"vs_2_0\ndcl_position v0\nmov oPos, v0\nmova a0.x, c0.x\nmov oT1, c[a0.x + 2]\n", 254.0f, {}},
  };
  const Vec4 seven{7, 7, 7, 7}, nine{9, 9, 9, 9};
  device_->SetVertexShaderConstantF(3, seven.data(), 1);
  // c96 holds a value even for the vs_1_1 rows, so a limit taken from the array size instead of
  // the version would read 9 where 0 is expected.
  device_->SetVertexShaderConstantF(96, nine.data(), 1);
  PixelShader* p = shader<PixelShader>(kCarryPs);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.vs);
    VertexShader* v = shader<VertexShader>(row.vs);
    const Vec4 c0{row.index, 0, 0, 0};
    device_->SetVertexShaderConstantF(0, c0.data(), 1);
    device_->SetVertexShader(v);
    device_->SetPixelShader(p);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    drawQuad();
    EXPECT_EQ(pixel(1, 1), row.want);
  }
}


// A vertex shader's oFog feeds the fixed-function fog blend, after a pixel shader too.
TEST_F(ShaderTranslationTest, AVertexShadersFogFeedsTheFogBlend) {
  VertexShader* v = shader<VertexShader>(std::string(kPassVs) + "mov oD0, c1\nmov oFog, c0.x\n");
  PixelShader* p = shader<PixelShader>("ps_2_0\ndcl v0\nmov oC0, v0\n");
  const Vec4 c0{0.25f, 0, 0, 0}, blue{0, 0, 1, 1};
  device_->SetVertexShaderConstantF(0, c0.data(), 1);
  device_->SetVertexShaderConstantF(1, blue.data(), 1);
  device_->SetRenderState(D3DRS_FOGENABLE, 1);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  device_->SetVertexShader(v);
  // The null entry is the fixed-function pixel side; the cast gives the list one element type.
  for (PixelShader* ps : {static_cast<PixelShader*>(nullptr), p}) {
    device_->SetPixelShader(ps);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    drawQuad();
    Vec4 got = pixel(2, 2);
    // The factor 0.25 keeps a quarter of the blue and adds three quarters of the red fog colour;
    // alpha is not fogged.
    const Vec4 want{0.75f, 0, 0.25f, 1};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1e-5) << c;
  }
  device_->SetRenderState(D3DRS_FOGENABLE, 0);
}

// The same depth texture through the fixed-function stage and through texld: a step
// from 0.25 to 0.75 compared with 0.5.
TEST_F(ShaderTranslationTest, ShadowTexldComparesAsTheFixedFunctionStageDoes) {
  Surface* level = nullptr;
  Texture* shadow = depthTexture(4, 4, D3DFMT_D24X8, &level);
  ASSERT_NE(level, nullptr);
  // The depth level is cleared while bound beside a colour target of its own size; this one serves
  // only for that.
  Surface* colour = renderTarget(4, 4, D3DFMT_A8R8G8B8);
  useTarget(colour, level);
  const Rect left{0, 0, 2, 4}, right{2, 0, 4, 4};
  device_->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
  device_->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
  level->Release();
  useTarget(target_);
  device_->SetTexture(0, shadow);
  // Selecting the first argument shows the comparison result without multiplying it by the vertex
  // colour.
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  VertexShader* v = shader<VertexShader>(kPassVs);
  PixelShader* p = shader<PixelShader>("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n");
  // r is the third texture coordinate, the reference depth of the comparison, 0.5 at every corner.
  struct V {
    float x, y, z, u, v, r;
  };
  const V quad[4] = {{-1, 1, 0.5f, 0, 0, 0.5f}, {1, 1, 0.5f, 1, 0, 0.5f}, {-1, -1, 0.5f, 0, 1, 0.5f}, {1, -1, 0.5f, 1, 1, 0.5f}};
  std::vector<Vec4> pictures[2];
  for (int shaders = 0; shaders < 2; ++shaders) {
    device_->SetVertexShader(shaders ? v : nullptr);
    device_->SetPixelShader(shaders ? p : nullptr);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | 1u << 16);  // set 0 of three components
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    device_->EndScene();
    // One row is enough, as the stored depth changes only from column to column.
    for (uint32_t x = 0; x < 4; ++x) pictures[shaders].push_back(pixel(x, 1));
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  // Two equal pictures could both be wrong, so the values are checked as well: 0.5 is behind the
  // stored 0.25 and gives 0, and in front of 0.75 and gives 1.
  EXPECT_EQ(pictures[1][0][0], 0.0f);
  EXPECT_EQ(pictures[1][3][0], 1.0f);
  device_->SetTexture(0, nullptr);
}

// A lit-free textured draw through the fixed-function stages and the same through
// vs_1_1 and ps_1_1 agree within 1/255 at every pixel.
TEST_F(ShaderTranslationTest, FixedFunctionAndShader11DrawsAgree) {
  Surface* picture = renderTarget(64, 64, D3DFMT_A8R8G8B8);
  useTarget(picture);
  const uint32_t texels[4] = {0xFF20E040, 0x80F01060, 0xC03070F0, 0xFFFFFFFF};
  device_->SetTexture(0, texture(2, 2, D3DFMT_A8R8G8B8, texels));
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  Matrix projection;
  // Different scales and offsets per axis make a transposed or mirrored matrix visible.
  projection.m[0][0] = 0.8f;
  projection.m[1][1] = 0.9f;
  projection.m[2][2] = 0.5f;
  projection.m[3][0] = 0.1f;
  projection.m[3][1] = -0.05f;
  projection.m[3][2] = 0.2f;
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  // m4x4 takes rows: the matrix's columns.
  float columns[4][4];
  for (int r = 0; r < 4; ++r) {
    // Direct3D multiplies a row vector by the matrix, so clip x is the dot product with column 0,
    // and the offset in m[3][0] has to land in c0.w.
    for (int c = 0; c < 4; ++c) columns[r][c] = projection.m[c][r];
  }
  device_->SetVertexShaderConstantF(0, &columns[0][0], 4);
  VertexShader* v = shader<VertexShader>(
      "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n");
  // Colour is texture times diffuse and alpha the texture's alone, as in the default state of
  // fixed-function stage 0. The last two instructions form a co-issued pair.
  PixelShader* p = shader<PixelShader>("ps_1_1\ntex t0\nmul r0.rgb, t0, v0\n+mov r0.a, t0\n");
  struct V {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  const V quad[4] = {{-1, 1, 0.5f, 0xFFFF0000, 0, 0},
                     {1, 1, 0.2f, 0xFF00FF00, 1, 0},
                     {-1, -1, 0.8f, 0x800000FF, 0, 1},
                     {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
  std::vector<uint32_t> pictures[2];
  for (int shaders = 0; shaders < 2; ++shaders) {
    device_->SetVertexShader(shaders ? v : nullptr);
    device_->SetPixelShader(shaders ? p : nullptr);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    device_->EndScene();
    pictures[shaders] = pixels(picture);
  }
  // The loop indexes both pictures by the first one's size, so a mismatch must stop the test.
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  int differing = 0;
  // Counting gives one failure with a total instead of up to 4096 separate ones. The tolerance of
  // 1 allows for different rounding on the two paths.
  for (size_t i = 0; i < pictures[0].size(); ++i) differing += !argbNear(pictures[0][i], pictures[1][i], 1);
  EXPECT_EQ(differing, 0);
  // A pixel from the middle guards against two pictures that agree because nothing was drawn.
  EXPECT_NE(pictures[1][64 * 32 + 32], 0u);
  device_->SetTexture(0, nullptr);
}


// Sets up the first samplers for exact texel reads. Clamping makes a coordinate past the edge
// repeat the border texel and not wrap round to the other side.
void pointSampling(Device& device, uint32_t samplers) {
  for (uint32_t s = 0; s < samplers; ++s) {
    device.SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device.SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device.SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device.SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
}

// A blur pair on a one-texel impulse: four taps a texel apart, each a quarter.
TEST_F(ShaderTranslationTest, ABlurPairSpreadsAnImpulseOverFourTaps) {
  uint32_t texels[16] = {};
  texels[2 * 4 + 2] = 0xFFFFFFFF;
  Texture* impulse = texture(4, 4, D3DFMT_A8R8G8B8, texels);
  for (uint32_t s = 0; s < 4; ++s) device_->SetTexture(s, impulse);
  pointSampling(*device_, 4);
  VertexShader* v = shader<VertexShader>(
      "vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\n"
      "add oT0, v1, c0\nadd oT1, v1, c1\nadd oT2, v1, c2\nadd oT3, v1, c3\n");
  // The def'd c0 is the pixel shader's own and does not touch the vertex shader's c0, which holds
  // the first tap's offset.
  PixelShader* p = shader<PixelShader>(
      "ps_2_0\ndef c0, 0.25, 0.25, 0.25, 0.25\ndcl t0\ndcl t1\ndcl t2\ndcl t3\n"
      "dcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\n"
      "texld r0, t0, s0\ntexld r1, t1, s1\ntexld r2, t2, s2\ntexld r3, t3, s3\n"
      "add r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nmul oC0, r0, c0\n");
  // Texel centres, then the taps' offsets.
  const float c = 0.125f, t = 0.25f;
  // Pixel (x, y) starts at (x / 4, y / 4); 0.125 moves to the texel centre and a further 0.25 to
  // the next texel. A pixel therefore reads columns x and x + 1, and rows likewise, clamped at the
  // edge.
  const float taps[4][4] = {{c, c, 0, 0}, {c + t, c, 0, 0}, {c, c + t, 0, 0}, {c + t, c + t, 0, 0}};
  device_->SetVertexShaderConstantF(0, &taps[0][0], 4);
  device_->SetVertexShader(v);
  device_->SetPixelShader(p);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  drawQuad();
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      // The impulse at texel (2, 2) is reached from pixels 1 and 2 on each axis, by a single tap
      // each time, so these four pixels get 1 * 0.25.
      bool tap = (x == 1 || x == 2) && (y == 1 || y == 2);
      EXPECT_NEAR(pixel(x, y)[0], tap ? 0.25f : 0.0f, 1e-5) << x << ", " << y;
    }
  }
  for (uint32_t s = 0; s < 4; ++s) device_->SetTexture(s, nullptr);
}

// A threshold with c0 = (1, 1, 0.25, -0.65) over a ramp passes only values above 0.65.
TEST_F(ShaderTranslationTest, AThresholdPassesOnlyTheTopOfARamp) {
  uint32_t ramp[4];
  const float values[4] = {0.2f, 0.6f, 0.7f, 0.9f};
  // The value goes into red, rounded to eight bits: 0.6 becomes 153.
  for (int i = 0; i < 4; ++i) ramp[i] = 0xFF000000u | uint32_t(values[i] * 255 + 0.5f) << 16;
  device_->SetTexture(0, texture(4, 1, D3DFMT_A8R8G8B8, ramp));
  pointSampling(*device_, 1);
  VertexShader* v = shader<VertexShader>("vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nadd oT0, v1, c0\n");
  // r1 is the red value minus 0.65, and cmp keeps r0 where that is not negative and takes the zero
  // in c1 elsewhere. For 0.6 it is -0.05, so the pixel becomes zero.
  PixelShader* p = shader<PixelShader>(
      "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nadd r1, r0.x, c0.w\ncmp r0, r1, r0, c1\nmul oC0, r0, c0.x\n");
  // centre shifts u to the texel centres; the texture is one texel high, so v needs no shift.
  const Vec4 threshold{1, 1, 0.25f, -0.65f}, zero{}, centre{0.125f, 0, 0, 0};
  device_->SetVertexShaderConstantF(0, centre.data(), 1);
  device_->SetPixelShaderConstantF(0, threshold.data(), 1);
  device_->SetPixelShaderConstantF(1, zero.data(), 1);
  device_->SetVertexShader(v);
  device_->SetPixelShader(p);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  drawQuad();
  for (uint32_t x = 0; x < 4; ++x) {
    // Repeats the rounding of the stored texel, as the target shows the eight-bit value and not
    // the original float.
    float value = std::round(values[x] * 255) / 255;
    EXPECT_NEAR(pixel(x, 0)[0], value > 0.65f ? value : 0.0f, 1e-5) << x;
  }
  device_->SetTexture(0, nullptr);
}

}  // namespace
}  // namespace host::gfx::gl::test
