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
    const V v[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    device_->BeginScene();
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK) << lastLog();
    device_->EndScene();
  }
  // The colour of pixel (x, y) of the float target.
  Vec4 pixel(uint32_t x, uint32_t y) {
    std::vector<std::byte> b = bytes(target_);
    Vec4 out{};
    std::memcpy(out.data(), b.data() + (y * 4 + x) * 16, 16);
    return out;
  }
  Surface* target_ = nullptr;
};

bool near(float got, float want) {
  if (std::isinf(want)) return got == want;
  if (std::isnan(want)) return std::isnan(got);
  return std::fabs(got - want) <= 1e-5f * std::max(1.0f, std::fabs(want));
}

struct Row {
  const char* name;
  const char* vertex;  // vs body writing r0 (empty: the pass-through)
  const char* pixel;   // full pixel shader
  Vec4 c0, c1, c2;     // constants 0-2 of both stages
  Vec4 want;
};

constexpr const char* kCarryPs = "ps_2_0\ndcl t1\nmov oC0, t1\n";

// Either side may stay fixed-function: the stages meet through the same varyings.
TEST_F(ShaderTranslationTest, ShadersPairWithTheFixedFunctionSide) {
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  VertexShader* v = shader<VertexShader>(std::string(kPassVs) + "mov oD0, c0\n");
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
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    drawQuad();
    EXPECT_EQ(pixel(1, 2), row.want);
  }
  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
  EXPECT_EQ(raster().errors(), 0u);
}

TEST_F(ShaderTranslationTest, EveryInstructionComputesDirect3DsArithmetic) {
  const Vec4 a{0.5f, -2, 3, 4}, b{2, 0.25f, -1, 0.5f}, c{1, 2, 3, -4};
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
    VertexShader* v = shader<VertexShader>(row.vertex ? std::string(kPassVs) + row.vertex + "\nmov oT1, r0\n" : kPassVs);
    PixelShader* p = shader<PixelShader>(row.pixel ? row.pixel : kCarryPs);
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
    Vec4 got = pixel(1, 2);
    for (int c = 0; c < 4; ++c) {
      EXPECT_TRUE(near(got[size_t(c)], row.want[size_t(c)]))
          << "component " << c << ": " << got[size_t(c)] << " for " << row.want[size_t(c)];
    }
  }
  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
}

}  // namespace
}  // namespace host::gfx::gl::test
