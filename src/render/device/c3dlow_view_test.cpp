/*
 * Tests the device layer's transforms, viewport, render targets, fog, scaled view and fixed
 * lighting, and then the spherical harmonic colour type on its own. The device tests call create
 * first, drive the object through low, and compare its fields with the states and matrices read
 * back from the device. Several set dirtyBits to 0 just before a call, so that the next check sees
 * only the bits which that call raised. The colour tests need no device: they compare coefficients
 * with known values or library results, or evaluate them over many directions.
 */
#include <bit>
#include <cmath>
#include <random>

#include "host/gfxu/matrix.h"
#include "host/gfxu/sh.h"
#include "render/device/c3dlow_fixture.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;
namespace gu = host::gfxu;

// rs and sent read what reached the device, so a test can tell a value that was only stored in low
// from one that was also sent.
class C3DLowViewTest : public C3DLowTest {
protected:
  uint32_t rs(uint32_t state) { return device().state().states.render[state]; }
  Mat44 sent(uint32_t type) {
    g::Matrix m;
    device().GetTransform(type, &m);
    return std::bit_cast<Mat44>(m);
  }
};

TEST_F(C3DLowViewTest, PerspectiveTakesTheViewportsAspectAndMirrorNegates) {
  create(1024, 768, 32, 0);
  low->dirtyBits = 0;
  low->SetPerspective(1.0f, 0);
  EXPECT_FLOAT_EQ(low->aspect, 1.3333334f);
  EXPECT_EQ(low->dirtyBits, 1u);
  Mat44 p = low->projection;
  // The x scale is cot(fovY / 2) / aspect: 1.8305 / 1.3333, about 1.373.
  EXPECT_FLOAT_EQ(p.m[0][0], 1 / std::tan(0.5f) / 1.3333334f);
  EXPECT_EQ(sent(g::D3DTS_PROJECTION).m[0][0], p.m[0][0]);

  low->SetMirrored(1);
  EXPECT_EQ(rs(g::D3DRS_CULLMODE), c3d::kCullCounterClockwise);
  EXPECT_EQ(low->projection.m[0][0], p.m[0][0]);  // the stored one is left alone
  // The same arguments build the same matrix again, and only now does the mirror flag change its
  // sign.
  low->SetPerspective(1.0f, 0);
  EXPECT_EQ(low->projection.m[0][0], -p.m[0][0]);
  low->SetOrthoProjection(-2, 2, -1, 1, 1, 10);
  // An orthographic x scale is 2 / (right - left), here 2 / 4, negated by the mirror.
  EXPECT_FLOAT_EQ(low->projection.m[0][0], -0.5f);
  Mat44 off;
  low->MakePerspectiveOffCenter(off, 1.0f, 2.0f, 1, 100);
  // The half width at near plane 1 is tan(0.5) * 2, about 1.093, which gives an x scale of about
  // -0.915.
  EXPECT_FLOAT_EQ(off.m[0][0], -1 / (std::tan(0.5f) * 2));
  low->SetMirrored(0);
  EXPECT_EQ(rs(g::D3DRS_CULLMODE), c3d::kCullClockwise);
  low->SetOrthoProjection(-2, 2, -1, 1, 1, 10);
  EXPECT_FLOAT_EQ(low->projection.m[0][0], 0.5f);

  // An empty viewport gives aspect 1 rather than a division by zero.
  low->viewportHeight = 0;
  low->SetPerspective(1.0f, 0);
  EXPECT_EQ(low->aspect, 1.0f);
  low->SetFarPlane(500);
  low->SetNearPlane(2);
  low->SetPerspective(1.0f, 1);
  // In a right-handed projection this entry is near * far / (near - far): 1000 / -498, about
  // -2.008.
  EXPECT_FLOAT_EQ(low->projection.m[3][2], 2 * 500 / (2.0f - 500));
}

TEST_F(C3DLowViewTest, ViewInverseAndWorld) {
  create(640, 480, 32, 0);
  Mat44 v = gu::MatrixLookAtRH({3, 4, 5}, {0, 0, 0}, {0, 1, 0});
  low->SetViewMatrix(&v, nullptr);
  EXPECT_EQ(low->inverseViewValid, 0);
  const Mat44* inv = low->GetInverseViewMatrix();
  EXPECT_EQ(low->inverseViewValid, 1);
  // A view times its inverse must be the identity. The tolerance allows for rounding in the
  // computed inverse.
  Mat44 id = gu::MatrixMultiply(v, *inv);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j, 1e-5);
  EXPECT_NEAR(inv->m[3][0], 3, 1e-5);  // the camera position

  // This rotation is deliberately not the inverse of v. Getting it back shows that a supplied
  // inverse is kept as given and not computed again.
  Mat44 given = gu::MatrixRotationZ(1);
  low->SetViewMatrix(&v, &given);
  EXPECT_EQ(*low->GetInverseViewMatrix()->m[0], *given.m[0]);
  // A null view wins over the inverse passed with it: both matrices become the identity and the
  // inverse counts as valid.
  low->SetViewMatrix(nullptr, &given);
  EXPECT_EQ(low->inverseViewValid, 1);
  for (const Mat44* m : {low->GetViewMatrix(), low->GetInverseViewMatrix()}) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(m->m[i][j], i == j ? 1.0f : 0.0f);
  }
  EXPECT_EQ(sent(g::D3DTS_VIEW).m[3][0], 0);

  low->dirtyBits = 0;
  low->SetWorldMatrix(&given);
  EXPECT_EQ(low->dirtyBits, 0x12u);
  EXPECT_EQ(sent(g::D3DTS_WORLD).m[0][1], given.m[0][1]);
  low->SetWorldMatrix(nullptr);
  EXPECT_EQ(sent(g::D3DTS_WORLD).m[0][1], 0);

  Mat44 a = gu::MatrixRotationZ(0.5f), b = gu::MatrixRotationZ(0.25f);
  // The output is also the first input, so the product must be complete before it is stored.
  // Rotations of 0.5 and 0.25 add up to 0.75 radians.
  MultiplyMatrix44(&a, &a, &b);
  EXPECT_NEAR(a.m[0][1], std::sin(0.75f), 1e-6);
}

TEST_F(C3DLowViewTest, ViewportScissorClearAndColourWrites) {
  create(640, 480, 32, 0);
  low->SetViewport(10, 20, 300, 200);
  EXPECT_EQ(device().state().viewport, (g::Viewport{10, 20, 300, 200, 0, 1}));
  int w = 0, h = 0;
  // The screen size stays that of the back buffer although the viewport is now 300 by 200.
  low->GetScreenSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  g::Rect before;
  device().GetScissorRect(&before);
  low->SetScissorRect(50, 50, 50, 80);  // empty
  // Here the width is positive but the bottom lies above the top, so each half of the size check
  // is tried once. The device must still hold the rectangle read into before.
  low->SetScissorRect(50, 90, 60, 80);
  g::Rect r;
  device().GetScissorRect(&r);
  EXPECT_EQ(r.right, before.right);
  EXPECT_EQ(r.bottom, before.bottom);
  low->SetScissorRect(5, 6, 70, 80);
  device().GetScissorRect(&r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 80);
  low->EnableScissor(1);
  EXPECT_EQ(rs(g::D3DRS_SCISSORTESTENABLE), 1u);

  low->SetColorWriteEnable(0);
  EXPECT_EQ(rs(g::D3DRS_COLORWRITEENABLE), 0u);
  low->SetColorWriteEnable(1);
  // 15 is the four channel bits together: 1, 2, 4 and 8.
  EXPECT_EQ(rs(g::D3DRS_COLORWRITEENABLE), 15u);
  low->SetZEnable(0);
  EXPECT_EQ(rs(g::D3DRS_ZENABLE), 0u);
  EXPECT_EQ(low->zEnable, 0);
  low->Clear(1, 1, 0x123456);
}

TEST_F(C3DLowViewTest, ARefusedViewportShutsTheDeviceDown) {
  create(640, 480, 32, 0);
  // The handle is taken while the window still exists, so that it can be looked up after the
  // window has been destroyed.
  uintptr_t window = low->mainWindow();
  low->SetViewport(0, 0, 800, 600);  // larger than the target
  EXPECT_FALSE(low->hasDevice());
  EXPECT_FALSE(host::win::IsWindow(window));
  // Everything after it does nothing.
  low->SetViewport(0, 0, 10, 10);
  low->SetRenderTarget(nullptr, 1);
  low->SetCubeRenderTarget(nullptr, 0, 1);
  low->BeginBlend(0, 0, 0);
  EXPECT_EQ(low->SetVertexDeclaration(0x241), 0);
}

TEST_F(C3DLowViewTest, RenderTargetsFollowTheDepthRules) {
  create(640, 480, 32, 0);
  ::Texture& colour = *low->CreateTexture(256, 128, 1, 9);
  ::Texture& depth = *low->CreateTexture(256, 128, 1, 14);
  // GetDepthStencilSurface adds a reference, which is given back at once to keep the counts level.
  // The returned pointer is only compared, and must not be used to reach the surface.
  auto depthBound = [&] {
    g::Surface* s = nullptr;
    device().GetDepthStencilSurface(&s);
    if (s) s->Release();
    return s;
  };
  // Depth mode 0 in force: z stays off for a target with depth, but not with a
  // depth texture or a cube target.
  low->BeginBlend(2, 0, 0);
  low->SetRenderTarget(&colour, 1);
  EXPECT_EQ(rs(g::D3DRS_ZENABLE), 0u);
  // zEnable says that a depth surface is bound, even while depth mode 0 keeps the device state
  // off.
  EXPECT_EQ(low->zEnable, 1);
  // 6 is the depth bit 2 plus the stencil bit 4.
  EXPECT_EQ(low->clearFlags, 6u);
  EXPECT_EQ(low->viewportWidth, 256);
  EXPECT_EQ(low->viewportHeight, 128);
  EXPECT_NE(depthBound(), nullptr);
  low->SetRenderTargetWithDepth(&colour, &depth);
  EXPECT_EQ(rs(g::D3DRS_ZENABLE), 1u);
  // A depth texture clears depth alone, so the stencil bit is gone; the cached surface used in the
  // next call brings it back.
  EXPECT_EQ(low->clearFlags, 2u);
  low->SetRenderTargetWithDepth(&colour, nullptr);
  EXPECT_EQ(low->clearFlags, 6u);
  low->SetRenderTargetWithDepth(nullptr, nullptr);  // changes nothing
  EXPECT_EQ(low->clearFlags, 6u);
  // A null cube target goes to the back buffer and forces z on, although depth mode 0 is still in
  // force. The viewport width returns to 640 with it.
  low->SetCubeRenderTarget(nullptr, 0, 0);
  EXPECT_EQ(rs(g::D3DRS_ZENABLE), 1u);
  EXPECT_EQ(low->viewportWidth, 640);
  low->EndBlend();
  low->BeginBlend(2, 2, 0);  // the depth mode stays until another blend names one
  low->EndBlend();

  low->SetRenderTarget(&colour, 0);
  EXPECT_EQ(low->clearFlags, 0u);
  EXPECT_EQ(low->zEnable, 0);
  EXPECT_EQ(rs(g::D3DRS_ZENABLE), 0u);
  EXPECT_EQ(depthBound(), nullptr);
  low->SetRenderTarget(nullptr, 0);
  // The back buffer's depth format decides whether stencil is cleared too, so the expected value
  // is worked out from the format in use.
  EXPECT_EQ(low->clearFlags, low->backBufferDepthFormat == g::D3DFMT_D24S8 ? 6u : 2u);
  EXPECT_EQ(rs(g::D3DRS_ZENABLE), 1u);
  EXPECT_EQ(depthBound(), low->local().depthSurface);
  EXPECT_EQ(low->viewportHeight, 480);
  // The textures are deleted only after the back buffer is bound again, so neither is still the
  // current target.
  delete &colour;
  delete &depth;
}

TEST_F(C3DLowViewTest, FogAtLevelTwoDesaturatesTheMieTermsAndPacksTheColour) {
  create(640, 480, 32, 0);
  ASSERT_EQ(low->shaderLevel, 2);
  const float* ext = kScattering.mieExtinctionBase;
  const float* ang = kScattering.mieAngularBase;
  float meanExt = (ext[0] + ext[1] + ext[2]) / 3, meanAng = (ang[0] + ang[1] + ang[2]) / 3;
  FogParams f;
  f.enable = 1;
  f.colour = 0x00204080;
  for (float gValue : {0.05f, 0.1f, 0.4f, 0.9f}) {
    f.phaseG = gValue;
    low->dirtyBits = 0;
    low->SetFog(f);
    // The samples place the change to grey somewhere above 0.1 and no higher than 0.4; they don't
    // fix the exact limit. Grey means that all three channels hold their mean.
    bool grey = gValue >= 0.4f;
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(low->fog.mieExtinction[i], grey ? meanExt : ext[i]) << gValue;
      EXPECT_FLOAT_EQ(low->fog.mieAngular[i], grey ? meanAng : ang[i]) << gValue;
    }
    EXPECT_EQ(low->fog.phaseG, gValue);
    EXPECT_EQ(low->dirtyBits, 4u);
  }
  // 0x20 becomes 0x80, four times as much. At that rate 0x40 and 0x80 would pass 255, and both
  // stand at 0xFF.
  EXPECT_EQ(low->fogShaderColour, 0x0080FFFFu);
  EXPECT_EQ(rs(g::D3DRS_FOGENABLE), 0u);  // the shaders fog
  FogParams back;
  low->GetFog(back);
  // GetFog returns the colour as it was set, not the brightened one made for the shaders.
  EXPECT_EQ(back.colour, 0x00204080u);
  // Comparing bit patterns catches a change in the last binary digit, which a float comparison
  // with a tolerance would let through.
  EXPECT_EQ(std::bit_cast<uint32_t>(kScattering.rayleighExtinction[0]), 0x3A36C122u);
  EXPECT_EQ(std::bit_cast<uint32_t>(kScattering.mieExtinctionBase[2]), 0x3C2C4439u);
}

TEST_F(C3DLowViewTest, FixedFogAndTheScaledView) {
  create(640, 480, 32, 0, "ff", 0, 0);
  ASSERT_EQ(low->shaderLevel, 0);
  FogParams f;
  f.enable = 1;
  f.start = 100;
  f.end = 1000;
  f.colour = 0x00FF0000;
  low->SetFog(f);
  EXPECT_EQ(rs(g::D3DRS_FOGENABLE), 1u);
  // The fog distance is stored as the bits of a float in an integer render state, so it has to be
  // cast back before comparing.
  EXPECT_EQ(std::bit_cast<float>(rs(c3d::kFogEnd)), 1000.0f);
  EXPECT_EQ(rs(c3d::kFogColor), 0x00FF0000u);

  Mat44 v = gu::MatrixLookAtRH({30, 40, 50}, {0, 0, 0}, {0, 1, 0});
  low->SetViewMatrix(&v, nullptr);
  low->dirtyBits = 0;
  low->BeginScaledView(0.5f, 0, 0.1f);
  EXPECT_EQ(low->dirtyBits, 4u);  // the fog again, not the view
  // The view scale is the product of the first and third arguments, 0.5 * 0.1. The fog end shrinks
  // with it, from 1000 to 50.
  EXPECT_FLOAT_EQ(low->viewScale, 0.05f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(rs(c3d::kFogEnd)), 50.0f);
  EXPECT_EQ(rs(g::D3DRS_ZFUNC), c3d::kCmpAlways);
  EXPECT_EQ(rs(g::D3DRS_ZWRITEENABLE), 0u);
  Mat44 inv;
  gu::MatrixInverse(inv, low->view);
  // Only the first argument moves the camera: x goes from 30 to 15. A right-handed view matrix is
  // inverted here because the last row of the inverse holds the camera position.
  EXPECT_NEAR(inv.m[3][0], 15, 1e-4);  // the camera halfway to the origin
  EXPECT_EQ(low->opacity, 1.0f);
  low->EndScaledView();
  // Ending the scaled view must restore the view, the fog distance and the depth states together,
  // both in low and on the device.
  EXPECT_EQ(low->view.m[3][2], v.m[3][2]);
  EXPECT_EQ(sent(g::D3DTS_VIEW).m[3][2], v.m[3][2]);
  EXPECT_EQ(std::bit_cast<float>(rs(c3d::kFogEnd)), 1000.0f);
  EXPECT_EQ(rs(g::D3DRS_ZWRITEENABLE), 1u);
  EXPECT_EQ(rs(g::D3DRS_ZFUNC), c3d::kCmpLessEqual);

  low->BeginScaledView(0, 1, 1);
  EXPECT_EQ(low->opacity, 0.0f);
  EXPECT_EQ(rs(g::D3DRS_ZWRITEENABLE), 1u);  // depth kept
  low->EndScaledView();
  EXPECT_EQ(low->opacity, 1.0f);
  EXPECT_EQ(low->viewScale, 1.0f);
}

TEST_F(C3DLowViewTest, FixedLightFollowsTheEnvironment) {
  create(640, 480, 32, 0, "ff", 0, 0);
  LightEnvironment env;
  env.sunColor[0] = 0.5f;
  env.sunDirection[2] = 1;
  env.ambient.SetConstant(1, 2, 4);
  low->SetLightingEnabled(0, 1);
  low->dirtyBits = 0;
  low->SetLighting(env);
  EXPECT_EQ(low->dirtyBits, 0u);  // lighting off: stored only
  g::Material m;
  device().GetMaterial(&m);
  EXPECT_EQ(m.Ambient, (g::ColorValue{1, 1, 1, 1}));
  EXPECT_EQ(m.Diffuse, (g::ColorValue{0, 0, 0, 1}));

  // Turning lighting on applies the environment stored earlier, so the sun colour and direction
  // appear without another SetLighting call.
  low->SetLightingEnabled(1, 0);
  EXPECT_EQ(low->dirtyBits, 8u);
  g::Light sun;
  device().GetLight(0, &sun);
  EXPECT_EQ(sun.Diffuse.r, 0.5f);
  EXPECT_EQ(sun.Direction, (g::Vector{0, 0, 1}));
  // The light's ambient is half the constant that was set: 1 gives 0.5 and 4 gives 2.
  EXPECT_FLOAT_EQ(sun.Ambient.r, 0.5f);
  EXPECT_FLOAT_EQ(sun.Ambient.b, 2.0f);
  low->dirtyBits = 0;
  low->SetLightingEnabled(1, 0);  // unchanged
  EXPECT_EQ(low->dirtyBits, 0u);
  low->SetLightFactor(0.25f);
  EXPECT_EQ(low->dirtyBits, 0x20u);
}

// Sums the nine coefficients of one channel against the basis values for d, which gives the colour
// seen in that direction. d must have unit length.
float evalChannel(const SHColor& s, int ch, const Vec3& d) {
  float y[9];
  gu::SHEvalDirection(y, d);
  float v = 0;
  for (int i = 0; i < 9; ++i) v += s.channel(ch)[i] * y[i];
  return v;
}

TEST(SHColorTest, ConstantHemisphereAndOrderTwo) {
  SHColor s;
  s.SetConstant(1, 1, 1);
  // A constant colour of 1 needs a first coefficient of 1 / Y0, which is the square root of 4 pi,
  // or 3.5449.
  for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(s.channel(ch)[0], 3.5449077f);
  EXPECT_NEAR(evalChannel(s, 1, {0.6f, 0.8f, 0}), 1, 1e-6);
  const SHConstants& k = shConstants();
  EXPECT_FLOAT_EQ(k.Y0, 0.2820948f);
  EXPECT_FLOAT_EQ(k.K4, k.K2 / 2);
  EXPECT_FLOAT_EQ(k.invK1 * k.K1, 1);

  const float top[3] = {1, 1, 1}, bottom[3] = {0, 0, 0};
  SHColor h;
  h.EvalHemisphereLight({0, 0, 1}, top, bottom);
  float plain[9], r[9], b[9];
  gu::SHEvalHemisphereLight({0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, plain, r, b);
  // Only the constant term differs from the library's result, by a factor of two thirds; the z
  // term is the same.
  EXPECT_FLOAT_EQ(h.channel(0)[0], plain[0] * 0.6666667f);
  EXPECT_FLOAT_EQ(h.channel(2)[2], plain[2]);

  h.AddScaled(s, 2);
  EXPECT_FLOAT_EQ(h.channel(0)[0], plain[0] * 0.6666667f + 2 * 3.5449077f);
  h.Scale(0.5f);
  EXPECT_FLOAT_EQ(h.channel(1)[2], plain[2] * 0.5f);
  float o2[12];
  h.ToOrder2(o2);
  SHColor back;
  // A value is planted above the first four coefficients to show that FromOrder2 clears the higher
  // ones instead of leaving them.
  back.c[8] = 9;
  back.FromOrder2(o2);
  EXPECT_EQ(back.channel(2)[2], h.channel(2)[2]);
  EXPECT_EQ(back.c[8], 0);
}

// The product works on the band-weighted functions
// V(n) = K0 c0 + K1 (-c1 y + c2 z - c3 x) + K2 (c4 xy - c5 yz - c7 xz) + K3 c6 (3z^2 - 1)
//        + K4 c8 (x^2 - y^2)
// and keeps their product to the second degree; pairs whose product has no higher or
// mixed terms that it folds are compared exactly over a grid of directions.
float weighted(const float* c, const Vec3& n) {
  const SHConstants& k = shConstants();
  return k.K0 * c[0] + k.K1 * (-c[1] * n.y + c[2] * n.z - c[3] * n.x) +
         k.K2 * (c[4] * n.x * n.y - c[5] * n.y * n.z - c[7] * n.x * n.z) +
         k.K3 * c[6] * (3 * n.z * n.z - 1) + k.K4 * c[8] * (n.x * n.x - n.y * n.y);
}

TEST(SHColorTest, MultiplyMatchesTheProductOfTheWeightedFunctions) {
  // The fixed seed repeats the same coefficients on every run, so a failure can be reproduced.
  std::mt19937 rng(1974);
  std::uniform_real_distribution<float> u(-1, 1);
  // Which coefficients each side may hold.
  struct Shape {
    // Bit i lets coefficient i be non-zero. 0x003 with 0x009 multiplies a y term by an x term,
    // which lands in coefficient 4, and 0x005 with itself gives z squared, shared between
    // coefficients 0 and 6.
    uint32_t a, b;
  } shapes[] = {{0x1FF, 0x001}, {0x001, 0x1FF}, {0x005, 0x005}, {0x003, 0x009}, {0x00B, 0x001}};
  for (const Shape& shape : shapes) {
    for (int n = 0; n < 8; ++n) {
      SHColor a, b, out;
      // The 27 values are three channels of nine, so i % 9 applies the same mask to each channel.
      for (int i = 0; i < 27; ++i) {
        a.c[i] = (shape.a >> (i % 9) & 1) ? u(rng) : 0;
        b.c[i] = (shape.b >> (i % 9) & 1) ? u(rng) : 0;
      }
      SHColor::Multiply(out, a, b);
      SHColor inPlace = a;
      // The output is also an input here. Exact equality shows that no coefficient is overwritten
      // while it is still needed.
      SHColor::Multiply(inPlace, inPlace, b);
      for (int i = 0; i < 27; ++i) ASSERT_EQ(inPlace.c[i], out.c[i]);
      for (int t = 0; t < 24; ++t) {
        for (int p = 0; p < 12; ++p) {
          // The half step keeps theta away from the poles, where all twelve values of phi would
          // give the same direction. The grid has 24 * 12 = 288 directions.
          float theta = (t + 0.5f) * 3.14159265f / 24, phi = p * 6.2831853f / 12;
          Vec3 d{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
          for (int ch = 0; ch < 3; ++ch) {
            float expected = weighted(a.channel(ch), d) * weighted(b.channel(ch), d);
            ASSERT_NEAR(weighted(out.channel(ch), d), expected, 1e-4)
                << std::hex << shape.a << "/" << shape.b;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace c3dlow::test
