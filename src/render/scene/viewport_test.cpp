/*
 * Checks the order in which GfxEngine walks viewports and cameras, and the arithmetic of
 * unproject. The viewports are made through the one shared engine, each from a source that the
 * fixture keeps.
 */
#include "render/scene/viewport.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "render/scene/gfx_engine.h"

namespace {

class Source final : public ViewportSource {
public:
  const void* viewportTarget() const override { return nullptr; }
};

class ViewportWalk : public ::testing::Test {
protected:
  Viewport* make(int32_t priority) {
    sources_.emplace_back();
    Viewport* v = GfxEngine::instance().createViewport(this, sources_.back());
    // Each source asks for priority 0 and the real one is set only after creation, so the walk has
    // to go by the viewport's current priority.
    v->priority = priority;
    return v;
  }
  void TearDown() override {
    // Viewports left here would turn up in the next test's walk.
    for (Source& s : sources_)
      while (LinkListEntry* v = s.viewports.first(kChain1)) delete v;
  }
  // A list, because a viewport keeps the address of its source, and a growing vector would move
  // the sources.
  std::list<Source> sources_;
};

TEST_F(ViewportWalk, ThePickingWalkTakesHigherPrioritiesAndOfEqualOnesTheLaterFirst) {
  Viewport* low = make(1);
  Viewport* highOld = make(5);
  Viewport* middle = make(3);
  Viewport* highNew = make(5);
  const GfxEngine& engine = GfxEngine::instance();
  std::vector<Viewport*> walk;
  for (Viewport* v = engine.nextViewport(nullptr); v; v = engine.nextViewport(v)) walk.push_back(v);
  EXPECT_EQ(walk, (std::vector<Viewport*>{highNew, highOld, middle, low}));
}

TEST_F(ViewportWalk, CamerasAreWalkedFromTheLastAddedBack) {
  Viewport* v = make(0);
  EXPECT_EQ(v->firstCamera(), nullptr);
  RenderCamera* first = v->addCamera();
  RenderCamera* second = v->addCamera();
  EXPECT_EQ(v->firstCamera(), second);
  EXPECT_EQ(GfxEngine::nextCamera(second), first);
  EXPECT_EQ(GfxEngine::nextCamera(first), nullptr);
  EXPECT_EQ(GfxEngine::nextCamera(nullptr), nullptr);
}

TEST_F(ViewportWalk, UnprojectDividesByWThenPlacesInTheWorld) {
  RenderCamera camera;
  camera.inverseProjection.m[3][3] = 2;  // w = 2 for every point
  camera.world.m[3][0] = 10;
  Vec3 out{7, 7, 7};
  GfxEngine::unproject(&camera, out, {2, 4, 6});
  // (2, 4, 6) divided by w = 2 is (1, 2, 3); the world's translation then adds 10 to x.
  EXPECT_EQ(out.x, 11.0f);
  EXPECT_EQ(out.y, 2.0f);
  EXPECT_EQ(out.z, 3.0f);
  GfxEngine::unproject(nullptr, out, {0, 0, 0});
  EXPECT_EQ(out.x, 11.0f) << "a null camera leaves the point";
}

}  // namespace
