#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/buffer.h"
#include "host/gfx/device.h"
#include "render/device/c3dlow_fixture.h"
#include "render/device/particle_state.h"
#include "render/device/records.h"
#include "testsupport/test_support.h"

namespace c3dlow::test {

namespace pg = host::gfx;

// A device in its first frame with a ready texture, an identity world and view (the
// camera at the origin looking down -z), and readers of the logged draws.
class ParticleDeviceTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    create(640, 480, 32, 1);
    ASSERT_EQ(low->BeginFrame(), 1);
    texture = low->CreateTexture(4, 4, 1, 3);
    ASSERT_NE(texture, nullptr);
    const float white[4] = {1, 1, 1, 1};
    texture->FillConstant(white);
    ASSERT_TRUE(texture->ready);
    Mat44 identity = Mat44::identity();
    low->SetViewMatrix(&identity, nullptr);
    low->SetWorldMatrix(&identity);
  }
  void TearDown() override {
    delete texture;
    C3DLowTest::TearDown();
  }
  const pg::DrawRecords& draws() { return device().drawLog().draws(); }
  // Ends the frame and begins the next, whose draw log is empty.
  void nextFrame() {
    low->EndScene();
    low->Present(1);
    ASSERT_EQ(low->BeginFrame(), 1);
  }
  std::vector<uint32_t> primitiveCounts() {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < draws().size(); ++i) out.push_back(draws()[i].draw.primitiveCount);
    return out;
  }
  // The vertices a logged draw used, read back from its stream-0 buffer.
  template <typename V>
  std::vector<V> verticesOf(size_t draw) {
    const pg::DrawRecord& r = draws()[draw];
    const pg::StreamSource& s = r.streams[0];
    EXPECT_EQ(s.stride, sizeof(V));
    bool indexed = r.draw.call == pg::DrawCall::IndexedPrimitive;
    size_t first = indexed ? size_t(r.draw.baseVertex) + r.draw.minIndex : r.draw.start;
    std::vector<V> out(r.draw.vertexCount);
    std::memcpy(out.data(), s.buffer->data() + s.offset + first * s.stride, out.size() * sizeof(V));
    return out;
  }
  uint32_t renderState(uint32_t state) {
    uint32_t v = 0;
    device().GetRenderState(state, &v);
    return v;
  }
  uint32_t stageState(uint32_t stage, uint32_t state) {
    uint32_t v = 0;
    device().GetTextureStageState(stage, state, &v);
    return v;
  }
  static std::vector<std::string> debugLines(const crvn::test::MessageCapture& c) {
    std::vector<std::string> out;
    for (const auto& t : c.channelTexts) out.push_back(t.text);
    return out;
  }
  static bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  }

  Texture* texture = nullptr;
};

inline void expectNear(const Vec3& got, const Vec3& expected, const char* what, float eps = 1e-3f) {
  EXPECT_NEAR(got.x, expected.x, eps) << what;
  EXPECT_NEAR(got.y, expected.y, eps) << what;
  EXPECT_NEAR(got.z, expected.z, eps) << what;
}

}  // namespace c3dlow::test
