/*
 * Tests the handle operations on viewports, cameras and render instances against a screen of fixed
 * size. Each group also calls them on handles they do not fit, such as an empty one, a node of
 * another type or a description that cannot lock, and expects a default answer or no change. The
 * fixture builds on EngineTest and supplies the camera pair that the viewport and camera tests
 * share.
 */
#include <gtest/gtest.h>

#include "render/scene/gfx_engine.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resources_test_support.h"
#include "resources/view_nodes.h"

namespace res::test {
namespace {

class RenderHandlesTest : public EngineTest {
protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the screen size changes only inside
    // its lifetime.
    EngineTest::SetUp();
    GfxEngine::instance().setScreenSize(1280, 1024);
  }
  void TearDown() override {
    // The GfxEngine instance outlives the test, so the size is put back to zero for the next one.
    GfxEngine::instance().setScreenSize(0, 0);
    EngineTest::TearDown();
  }
  // A camera instance and its description node.
  CameraNode* cameraInstance(ResRef& instance) {
    ResRef root, description;
    description.setNode(createCameraNode(root, 1, 60, 1, 100, 0, 0, 1, 0));
    instance.setNode(createRenderInstance(root, description, "cam", 0, nullptr));
    return static_cast<CameraNode*>(description.target());
  }
};

TEST_F(RenderHandlesTest, ViewportAspectIsTheScreenRectanglesWidthOverHeight) {
  struct Case {
    float width, height, expected;
  };
  // The full screen gives 1280 / 1024 = 1.25, half its width 0.625, and a height of 0 the fallback
  // of 1.
  for (const Case& c : {Case{1, 1, 1.25f}, Case{0.5f, 1, 0.625f}, Case{1, 0, 1}}) {
    ResRef viewport;
    viewport.setNode(createViewportNode(0, 0, 0, 0, c.width, c.height));
    EXPECT_FLOAT_EQ(viewport.viewportAspect(), c.expected) << c.width << " x " << c.height;
    delete viewport.target();
  }
  ResRef camera;
  cameraInstance(camera);
  EXPECT_EQ(camera.viewportAspect(), 1.0f) << "a node of another type";
  EXPECT_EQ(ResRef().viewportAspect(), 1.0f);
}

TEST_F(RenderHandlesTest, CameraSettersWriteTheDescriptionWhenBothLock) {
  ResRef camera;
  CameraNode* description = cameraInstance(camera);
  camera.setCameraAspect(0);
  camera.setCameraFov(45);
  EXPECT_EQ(description->part().aspect, 0.0f) << "0 is stored: the viewport's aspect";
  EXPECT_EQ(description->part().aov, 45.0f);
  // Unloaded and barred from loading, the description no longer locks although the instance still
  // does; the setters must then leave 0 and 45 in place.
  description->setLoaded(0);
  description->state() |= NODE_NEVER_LOAD;
  camera.setCameraAspect(2);
  camera.setCameraFov(10);
  EXPECT_EQ(description->part().aspect, 0.0f);
  EXPECT_EQ(description->part().aov, 45.0f);
  ResRef viewport;
  viewport.setNode(createViewportNode(0, 0, 0, 0, 1, 1));
  viewport.setCameraAspect(3);  // a viewport: nothing to write, nothing read amiss
  // Still the full screen's 1.25, so the camera setter did not alter the viewport's rectangle.
  EXPECT_EQ(viewport.viewportAspect(), 1.25f);
  delete viewport.target();
}

TEST_F(RenderHandlesTest, MakeRenderInstanceNeedsAParentAndARenderType) {
  ResRef root, type, made;
  // A texture serves as the render type here, since makeRenderInstance asks only that the handle
  // has a target.
  type.setNode(createTextureNode(root, 0, nullptr, 0));
  EXPECT_EQ(made.makeRenderInstance(nullptr, type, "r"), 0);
  EXPECT_EQ(made.makeRenderInstance(&root, ResRef(), "r"), 0);
  // The refused calls must not have set the handle.
  EXPECT_EQ(made.target(), nullptr);
  EXPECT_EQ(made.makeRenderInstance(&root, type, "r"), 1);
  ASSERT_NE(made.target(), nullptr);
  EXPECT_EQ(made.target()->type(), INSTANCE_RENDER);
  auto* part = partOf<RenderInstancePart>(made);
  const int32_t key = part->boneIndex("a");
  made.removeAttachment(key);
  EXPECT_EQ(part->findBone("a"), nullptr);
  type.removeAttachment(key);  // not an instance: nothing
}

}  // namespace
}  // namespace res::test
