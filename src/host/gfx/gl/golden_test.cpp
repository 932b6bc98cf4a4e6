/*
 * Checks rendered and hand-made images against stored PNGs. The first test draws one triangle on a
 * device and hands the target to the golden comparison. The second tests such a comparison itself,
 * giving it a wrong and then a right image for a golden written to a temporary folder.
 */
#include <filesystem>

#include "host/gfx/gl/gl_fixture.h"
#include "testsupport/test_support.h"

namespace host::gfx::gl::test {
namespace {

// A triangle with one corner behind the near plane, through a perspective
// projection: clipped, its colours interpolated with perspective.
TEST_F(GlDeviceTest, TriangleCrossingTheNearPlaneMatchesItsGolden) {
  Surface* target = renderTarget(64, 64, D3DFMT_A8R8G8B8);
  useTarget(target);
  device_->SetRenderState(D3DRS_LIGHTING, 0);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Left-handed perspective: 90 degrees, near 1, far 100.
  Matrix projection;
  // With row vectors, clip z is (z - 1) * 100 / 99 and clip w is z. The corners at z = 4 get z
  // 3.03 and w 4, inside the depth range; the corner at z = -2 gets z -3.03 and w -2, so the
  // triangle must be clipped before the divide.
  projection.m[2][2] = 100.0f / 99.0f;
  projection.m[2][3] = 1;
  projection.m[3][2] = -100.0f / 99.0f;
  projection.m[3][3] = 0;
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  struct Vertex {
    float x, y, z;
    uint32_t colour;
  };
  const Vertex triangle[3] = {{-2, -1, 4, 0xFFFF0000u}, {2, -1, 4, 0xFF00FF00u},
                              {0, 1, -2, 0xFF0000FFu}};
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1, 0), D3D_OK);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // Asserted, not expected, because the next line indexes the log and needs an entry there.
  ASSERT_EQ(device_->drawLog().draws().size(), 1u);
  EXPECT_EQ(device_->drawLog().draws()[0].fvf, uint32_t(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  expectImageNear(target, "near_plane_triangle");
}

class GoldenTest : public crvn::test::TempFolderTest {};

// A golden that does not match fails, naming the three files it wrote.
TEST_F(GoldenTest, AWrongGoldenWritesThreePngsAndNamesThem) {
  PngImage red{4, 4, std::vector<uint8_t>(64, 0)}, blue = red;
  for (size_t i = 0; i < 64; i += 4) {
    red.rgba[i] = red.rgba[i + 3] = 255;
    blue.rgba[i + 2] = blue.rgba[i + 3] = 255;
  }
  std::string error;
  ASSERT_TRUE(writePng((folder() / "square.png").string(), red, &error)) << error;
  ::testing::AssertionResult result =
      crvn::test::imageNear(folder().string(), "square", blue, crvn::test::kImageTolerance, true);
  ASSERT_FALSE(result);
  std::string message = result.message();
  for (const char* file : {"square.expected.png", "square.actual.png", "square.diff.png"}) {
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
  PngImage diff;
  ASSERT_TRUE(readPng("square.diff.png", diff, &error)) << error;
  EXPECT_EQ(diff.rgba[0], 255);  // red differs fully
  // The same golden accepts the image it was written from, so the failure above came from the
  // colours.
  EXPECT_TRUE(crvn::test::imageNear(folder().string(), "square", red,
                                    crvn::test::kImageTolerance, true));
}

}  // namespace
}  // namespace host::gfx::gl::test
