#include <algorithm>
#include <cmath>

#include "host/gfx/gl/gl_fixture.h"

namespace host::gfx::gl::test {
namespace {

int red(uint32_t argb) { return int((argb >> 16) & 0xFF); }
int green(uint32_t argb) { return int((argb >> 8) & 0xFF); }

struct Vec {
  double x, y, z;
};
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec normalised(const Vec& v) {
  double l = std::sqrt(dot(v, v));
  return {v.x / l, v.y / l, v.z / l};
}

struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
};
constexpr uint32_t kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
constexpr uint32_t kSize = 64;
constexpr double kDepth = 3;  // the sphere's centre on the camera's axis

// Scenes in camera space (the view is the identity) through an orthographic
// projection of [-1, 1] x [-1, 1] and depths 2..4, on a 64 x 64 target with depth.
class VertexStageTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    target_ = renderTarget(kSize, kSize, D3DFMT_A8R8G8B8);
    useTarget(target_, depthSurface(kSize, kSize, D3DFMT_D24S8));
    Matrix projection;
    projection.m[2][2] = 0.5f;
    projection.m[3][2] = -1;
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  // The camera-space point of the sphere's front at a pixel's centre, false outside it.
  static bool sphereAt(uint32_t px, uint32_t py, Vec& point) {
    double x = 2.0 * px / kSize - 1, y = 1 - 2.0 * py / kSize, rr = x * x + y * y;
    if (rr >= 1) return false;
    point = {x, y, kDepth - std::sqrt(1 - rr)};
    return true;
  }
  void drawSphere(uint32_t colour) {
    constexpr int kRings = 48, kSegments = 96;
    std::vector<LitVertex> v;
    for (int r = 0; r <= kRings; ++r) {
      double theta = M_PI * r / kRings;
      for (int s = 0; s <= kSegments; ++s) {
        double phi = 2 * M_PI * s / kSegments;
        float nx = float(std::sin(theta) * std::cos(phi)), ny = float(std::cos(theta)),
              nz = float(std::sin(theta) * std::sin(phi));
        v.push_back({nx, ny, nz + float(kDepth), nx, ny, nz, colour});
      }
    }
    std::vector<uint16_t> indices;
    for (int r = 0; r < kRings; ++r) {
      for (int s = 0; s < kSegments; ++s) {
        auto at = [&](int rr, int ss) { return uint16_t(rr * (kSegments + 1) + ss); };
        for (uint16_t i : {at(r, s), at(r + 1, s), at(r, s + 1), at(r, s + 1), at(r + 1, s),
                           at(r + 1, s + 1)}) {
          indices.push_back(i);
        }
      }
    }
    device_->SetFVF(kLitFvf);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, uint32_t(v.size()),
                                              uint32_t(indices.size() / 3), indices.data(),
                                              D3DFMT_INDEX16, v.data(), sizeof(LitVertex)),
              D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }
  void light(const Vec& direction, const ColorValue& diffuse, const ColorValue& specular = {}) {
    Light l;
    l.Direction = {float(direction.x), float(direction.y), float(direction.z)};
    l.Diffuse = diffuse;
    l.Specular = specular;
    ASSERT_EQ(device_->SetLight(0, &l), D3D_OK);
    ASSERT_EQ(device_->LightEnable(0, 1), D3D_OK);
  }

  Surface* target_ = nullptr;
};

const Vec kToLight = normalised({-1, 1, -1});
constexpr uint32_t kProbes[5][2] = {{32, 32}, {20, 20}, {44, 20}, {20, 44}, {40, 50}};

// Directional light 0 on a white sphere: N.L at five pixels within 2/255, then its
// golden with fog; COLOR1 as the diffuse source takes the vertex colour instead of
// the material.
TEST_F(VertexStageTest, DirectionalLightGivesLambertOnASphere) {
  light({-kToLight.x, -kToLight.y, -kToLight.z}, {1, 1, 1, 1});
  Material white;
  white.Diffuse = {1, 1, 1, 1};
  device_->SetMaterial(&white);
  device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  drawSphere(0xFF40C080u);
  std::vector<uint32_t> p = pixels(target_);
  for (const auto& [x, y] : kProbes) {
    Vec point;
    ASSERT_TRUE(sphereAt(x, y, point));
    Vec n{point.x, point.y, point.z - kDepth};
    double expected = std::max(dot(n, kToLight), 0.0) * 255;
    EXPECT_NEAR(red(p[y * kSize + x]), expected, 2) << x << "," << y;
  }
  // The golden adds linear fog over the sphere's depth, towards blue.
  device_->SetRenderState(D3DRS_FOGENABLE, 1);
  device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF2040C0u);
  device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<uint32_t>(2.0f));
  device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<uint32_t>(3.5f));
  drawSphere(0xFF40C080u);
  expectImageNear(target_, "lit_sphere_fog");
  device_->SetRenderState(D3DRS_FOGENABLE, 0);
  device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  drawSphere(0xFF40C080u);
  p = pixels(target_);
  Vec point;
  ASSERT_TRUE(sphereAt(24, 24, point));
  double nl = std::max(dot({point.x, point.y, point.z - kDepth}, kToLight), 0.0);
  EXPECT_NEAR(green(p[24 * kSize + 24]), 0xC0 * nl, 2);
  EXPECT_NEAR(red(p[24 * kSize + 24]), 0x40 * nl, 2);
}

// Normals go through the inverse transpose of world x view: a quad whose normal leans
// 45 degrees in x, stretched twice in x, leans less afterwards; NORMALIZENORMALS
// makes it unit length again.
TEST_F(VertexStageTest, NormalsFollowTheInverseTranspose) {
  light({0, 0, 1}, {1, 1, 1, 1});
  Material white;
  white.Diffuse = {1, 1, 1, 1};
  device_->SetMaterial(&white);
  device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  device_->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
  Matrix stretch;
  stretch.m[0][0] = 2;
  device_->SetTransform(worldMatrix(0), &stretch);
  const float n = float(std::sqrt(0.5));
  const LitVertex quad[4] = {{-0.5f, 1, 3, n, 0, -n, ~0u}, {0.5f, 1, 3, n, 0, -n, ~0u},
                             {-0.5f, -1, 3, n, 0, -n, ~0u}, {0.5f, -1, 3, n, 0, -n, ~0u}};
  device_->SetFVF(kLitFvf);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // (n, 0, -n) x diag(1/2, 1, 1) = (0.5, 0, -1) n, towards the light (0, 0, -1).
  Vec normal = normalised({0.5, 0, -1});
  EXPECT_NEAR(red(pixels(target_)[32 * kSize + 32]), 255 * -normal.z, 2);
}

// Specular highlights with the viewer at infinity and at the camera: each as
// Blinn's half vector says, and different from each other.
TEST_F(VertexStageTest, SpecularFollowsTheViewerModel) {
  light({-kToLight.x, -kToLight.y, -kToLight.z}, {0, 0, 0, 0}, {1, 1, 1, 1});
  Material shiny;
  shiny.Specular = {1, 1, 1, 1};
  shiny.Power = 4;
  device_->SetMaterial(&shiny);
  device_->SetRenderState(D3DRS_SPECULARENABLE, 1);
  device_->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  const uint32_t x = 18, y = 30;
  Vec point;
  ASSERT_TRUE(sphereAt(x, y, point));
  Vec n{point.x, point.y, point.z - kDepth};
  int drawn[2];
  for (int local : {0, 1}) {
    SCOPED_TRACE(local);
    device_->SetRenderState(D3DRS_LOCALVIEWER, uint32_t(local));
    drawSphere(0xFF000000u);
    Vec toViewer = local ? normalised({-point.x, -point.y, -point.z}) : Vec{0, 0, -1};
    Vec h = normalised({kToLight.x + toViewer.x, kToLight.y + toViewer.y,
                        kToLight.z + toViewer.z});
    double expected = std::pow(std::max(dot(n, h), 0.0), 4) * 255;
    drawn[local] = red(pixels(target_)[y * kSize + x]);
    EXPECT_NEAR(drawn[local], expected, 3);
  }
  EXPECT_GT(std::abs(drawn[0] - drawn[1]), 10);
}

// Vertex fog from the camera-space depth: linear gives none at FOGSTART, half in the
// middle and all fog colour at FOGEND; EXP and EXP2 follow their curves of FOGDENSITY.
TEST_F(VertexStageTest, VertexFogFollowsItsMode) {
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  device_->SetRenderState(D3DRS_FOGENABLE, 1);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  device_->SetRenderState(D3DRS_FOGSTART, std::bit_cast<uint32_t>(2.5f));
  device_->SetRenderState(D3DRS_FOGEND, std::bit_cast<uint32_t>(3.5f));
  device_->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<uint32_t>(0.3f));
  struct Vertex {
    float x, y, z;
    uint32_t colour;
  };
  const float depths[3] = {2.5f, 3.0f, 3.5f};
  for (uint32_t mode : {D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2}) {
    SCOPED_TRACE(mode);
    device_->SetRenderState(D3DRS_FOGVERTEXMODE, mode);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (int i = 0; i < 3; ++i) {
      float left = -1 + 0.5f * float(i), z = depths[i];
      const Vertex quad[4] = {{left, 1, z, ~0u}, {left + 0.5f, 1, z, ~0u},
                              {left, -1, z, ~0u}, {left + 0.5f, -1, z, ~0u}};
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    std::vector<uint32_t> p = pixels(target_);
    for (int i = 0; i < 3; ++i) {
      double d = depths[i], f = mode == D3DFOG_LINEAR ? (3.5 - d) / (3.5 - 2.5)
                               : mode == D3DFOG_EXP   ? std::exp(-0.3 * d)
                                                      : std::exp(-(0.3 * d) * (0.3 * d));
      uint32_t pixel = p[32 * kSize + 8 + 16 * uint32_t(i)];
      EXPECT_NEAR(red(pixel), 255 * f, 2) << i;
      EXPECT_NEAR(int(pixel & 0xFF), 255, 2) << i;  // white and blue fog alike
    }
  }
}

// Pre-transformed vertices carry their own fog factor in the specular alpha.
TEST_F(VertexStageTest, PretransformedVerticesFogBySpecularAlpha) {
  device_->SetRenderState(D3DRS_FOGENABLE, 1);
  device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  device_->SetRenderState(D3DRS_ZENABLE, 0);
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
  };
  const uint32_t specular = 0x40000000u;  // fog factor 0x40 / 255, no colour
  const Vertex strip[4] = {{-0.5f, -0.5f, 0, 1, ~0u, specular}, {63.5f, -0.5f, 0, 1, ~0u, specular},
                           {-0.5f, 63.5f, 0, 1, ~0u, specular}, {63.5f, 63.5f, 0, 1, ~0u, specular}};
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  uint32_t pixel = pixels(target_)[32 * kSize + 32];
  EXPECT_NEAR(red(pixel), 0x40, 1);
  EXPECT_NEAR(int(pixel & 0xFF), 255, 1);
}

// A flat quad facing the camera with the reflection vector as its coordinate, mapped
// by a texture transform onto a 2 x 2 ramp whose red and green give x and y.
TEST_F(VertexStageTest, ReflectionVectorGeneratesTheMirroredViewDirection) {
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  const uint32_t ramp[4] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u};
  device_->SetTexture(0, texture(2, 2, D3DFMT_A8R8G8B8, ramp));
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  // (u, v) = 0.5 + 0.25 (x, y): the ramp's red is 255 (x + 1) / 2, its green likewise.
  Matrix m;
  m.m[0][0] = m.m[1][1] = 0.25f;
  m.m[3][0] = m.m[3][1] = 0.5f;
  device_->SetTransform(D3DTS_TEXTURE0, &m);
  // A small quad about (0.5, 0.5, 2), so that the vertices' vectors interpolate to
  // the centre's within a fraction of 1/255.
  const float lo = 0.375f, hi = 0.625f;
  const LitVertex quad[4] = {{lo, hi, 2, 0, 0, -1, ~0u}, {hi, hi, 2, 0, 0, -1, ~0u},
                             {lo, lo, 2, 0, 0, -1, ~0u}, {hi, lo, 2, 0, 0, -1, ~0u}};
  device_->SetFVF(kLitFvf);
  for (int local : {1, 0}) {
    SCOPED_TRACE(local);
    device_->SetRenderState(D3DRS_LOCALVIEWER, uint32_t(local));
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // R = I - 2 (N.I) N with I from the camera to the point: (Ix, Iy, -Iz); without
    // the local viewer I is (0, 0, 1) everywhere.
    Vec i = local ? normalised({0.5, 0.5, 2}) : Vec{0, 0, 1};
    uint32_t pixel = pixels(target_)[16 * kSize + 48];
    EXPECT_NEAR(red(pixel), 255 * (i.x + 1) / 2, 2);
    EXPECT_NEAR(green(pixel), 255 * (i.y + 1) / 2, 2);
  }
}

// The shadow projection of a world-space light matrix L through camera-space
// positions: the stage's transform is inverse(view) x L with its third column
// replaced by its fourth, COUNT3 | PROJECTED; each pixel then takes L's (u/w, v/w) of
// its world point, read off a 2 x 2 ramp (red u, green v).
TEST_F(VertexStageTest, CameraSpacePositionProjectsThroughTheTransform) {
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  const uint32_t ramp[4] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u};
  device_->SetTexture(0, texture(2, 2, D3DFMT_A8R8G8B8, ramp));
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  // The view turns the world a quarter about z and moves it 3 ahead.
  Matrix view, inverseView;
  view.m[0][0] = view.m[1][1] = 0;
  view.m[0][1] = 1;
  view.m[1][0] = -1;
  view.m[3][2] = 3;
  inverseView.m[0][0] = inverseView.m[1][1] = 0;
  inverseView.m[0][1] = -1;
  inverseView.m[1][0] = 1;
  inverseView.m[3][2] = -3;
  Matrix light;  // (u, v, -, w) = (0.2 x + 0.5, 0.5 - 0.2 y, 0, 1 + 0.1 x + 0.05 y)
  light.m[0][0] = 0.2f;
  light.m[1][1] = -0.2f;
  light.m[3][0] = light.m[3][1] = 0.5f;
  light.m[0][3] = 0.1f;
  light.m[1][3] = 0.05f;
  light.m[2][2] = 0;
  Matrix m = inverseView * light;
  for (int r = 0; r < 4; ++r) m.m[r][2] = m.m[r][3];
  device_->SetTransform(D3DTS_VIEW, &view);
  device_->SetTransform(D3DTS_TEXTURE0, &m);
  const LitVertex quad[4] = {{-1, 1, 0, 0, 0, -1, ~0u}, {1, 1, 0, 0, 0, -1, ~0u},
                             {-1, -1, 0, 0, 0, -1, ~0u}, {1, -1, 0, 0, 0, -1, ~0u}};
  device_->SetFVF(kLitFvf);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  std::vector<uint32_t> p = pixels(target_);
  for (const auto& [px, py] : {std::array<uint32_t, 2>{16, 16}, std::array<uint32_t, 2>{32, 32},
                               std::array<uint32_t, 2>{48, 24}, std::array<uint32_t, 2>{20, 44}}) {
    // Camera (x, y) is the world's (-y, x).
    double ex = 2.0 * px / kSize - 1, ey = 1 - 2.0 * py / kSize, wx = ey, wy = -ex;
    double w = 1 + 0.1 * wx + 0.05 * wy, u = (0.2 * wx + 0.5) / w, v = (0.5 - 0.2 * wy) / w;
    uint32_t pixel = p[py * kSize + px];
    EXPECT_NEAR(red(pixel), 255 * (u - 0.25) / 0.5, 2) << px << "," << py;
    EXPECT_NEAR(green(pixel), 255 * (v - 0.25) / 0.5, 2) << px << "," << py;
  }
}

// COUNT3 | PROJECTED with the identity transform: coordinates (s w, t w, w) give the
// screen-space mapping whatever w each vertex has, on the fourth stage.
TEST_F(VertexStageTest, ProjectedCoordinatesGiveTheScreenMapping) {
  std::vector<uint32_t> texels(kSize * kSize);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) texels[y * kSize + x] = 0xFF000000u | x << 18 | y << 10;
  }
  device_->SetTexture(3, texture(kSize, kSize, D3DFMT_A8R8G8B8, texels.data()));
  for (uint32_t stage = 1; stage < 3; ++stage) {
    device_->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_CURRENT);
  }
  device_->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(3, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
  device_->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS,
                                D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  struct Vertex {
    float x, y, z, rhw;
    float s, t, q;
  };
  auto at = [](float x, float y, float w) {
    return Vertex{x, y, 0, 1 / w, (x + 0.5f) / kSize * w, (y + 0.5f) / kSize * w, w};
  };
  const Vertex strip[4] = {at(-0.5f, -0.5f, 1), at(63.5f, -0.5f, 3), at(-0.5f, 63.5f, 2),
                           at(63.5f, 63.5f, 5)};
  device_->SetRenderState(D3DRS_ZENABLE, 0);
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | (1u << 16));
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  device_->SetTexture(3, nullptr);
  std::vector<uint32_t> p = pixels(target_);
  int wrong = 0;
  for (uint32_t i = 0; i < kSize * kSize; ++i) wrong += p[i] != texels[i];
  EXPECT_EQ(wrong, 0);
}

// One weight of 0.25 between WORLD and WORLDMATRIX(1) puts a point a quarter of the
// way from the second matrix's place to the first's.
TEST_F(VertexStageTest, OneWeightBlendsBetweenTwoWorldMatrices) {
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  device_->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
  Matrix first, second;
  first.m[3][0] = 0.5f;    // x + 0.5
  second.m[3][0] = -0.5f;  // x - 0.5
  device_->SetTransform(worldMatrix(0), &first);
  device_->SetTransform(worldMatrix(1), &second);
  struct Vertex {
    float x, y, z, weight;
    uint32_t colour;
  };
  const Vertex point{0, 0, 3, 0.25f, ~0u};  // at x = 0.25 * 0.5 - 0.75 * 0.5 = -0.25
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  device_->SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  ASSERT_EQ(device_->drawLog().draws().size(), 1u);
  const DrawRecord& record = device_->drawLog().draws()[0];
  EXPECT_EQ(record.fvf, D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
  EXPECT_EQ(record.renderState(D3DRS_VERTEXBLEND), D3DVBF_1WEIGHTS);
  std::vector<uint32_t> p = pixels(target_);
  // x = -0.25 is pixel 24 of 64; y = 0 is row 32.
  EXPECT_EQ(p[32 * kSize + 24], 0xFFFFFFFFu);
  EXPECT_EQ(std::count(p.begin(), p.end(), 0xFFFFFFFFu), 1);
}

}  // namespace
}  // namespace host::gfx::gl::test
