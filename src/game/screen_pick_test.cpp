/*
 * Checks pickScreenPoint against viewports made in the shared GfxEngine, with a recording host in
 * place of the built-in ray query. Each test builds viewports and cameras through the fixture,
 * picks a point, then looks at the recorded rays and the outputs. SetUp and TearDown bracket this,
 * so neither host nor viewports leak into the next test.
 */
#include "game/screen_pick.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "render/scene/gfx_engine.h"

namespace {

class Recorder final : public RayQueryHost {
public:
  int32_t query(const RayQuery& q) override {
    queries.push_back(q);
    // Answering no hit keeps the search going, so every active camera that sees the point leaves a
    // record.
    return 0;
  }
  std::vector<RayQuery> queries;
};

class Source final : public ViewportSource {
public:
  const void* viewportTarget() const override { return nullptr; }
};

class ScreenPick : public ::testing::Test {
protected:
  void SetUp() override { RayQueryHost::install(&recorder); }
  void TearDown() override {
    RayQueryHost::install(nullptr);
    // The loop takes the first viewport again each time, so it ends because deleting one unlinks
    // it from its source.
    for (Source& s : sources)
      while (LinkListEntry* v = s.viewports.first(kChain1)) delete v;
  }
  // An active viewport over the rectangle.
  Viewport* viewport(float left, float top, float width, float height) {
    sources.emplace_back();
    Source& s = sources.back();
    s.left = left, s.top = top, s.width = width, s.height = height;
    Viewport* v = GfxEngine::instance().createViewport(this, s);
    v->flags = 1;
    return v;
  }
  int32_t pick(float x, float y) {
    return pickScreenPoint({x, y, 0}, &handle, &link, &point, &direction, &index, &fraction, &start, &end, &value);
  }

  Recorder recorder;
  // A list, since its elements stay in place as more are added; the viewports are chained to their
  // source.
  std::list<Source> sources;
  res::ResRef handle, link;
  // Starting values differ from the cleared ones, so a reset output and an untouched ray end can
  // be told apart.
  Vec3 point{1, 1, 1}, direction{1, 1, 1}, start{5, 5, 5}, end{6, 6, 6};
  int32_t index = 3;
  float fraction = 0.5f, value = 0.5f;
};

TEST_F(ScreenPick, OutsideEveryActiveViewportTheOutputsAreClearedAndTheRayKept) {
  // On this viewport x = 0.5 maps to (0.5 + 1) / 0.5 - 1 = 2, out of range, so its active camera
  // is never asked.
  viewport(0, 0, 0.5f, 0.5f)->addCamera()->flags = 1;
  viewport(0, 0, 1, 1)->flags = 0;  // holds the point, but inactive
  EXPECT_EQ(pick(0.5f, 0.5f), 0);
  EXPECT_TRUE(recorder.queries.empty());
  EXPECT_EQ(point.x + point.y + point.z + direction.x + direction.y + direction.z, 0.0f);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(fraction, 0.0f);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(start.x, 5.0f);
  EXPECT_EQ(end.x, 6.0f);
  EXPECT_EQ(pickScreenPoint({0, 0, 0}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            0)
      << "every output may be null";
}

TEST_F(ScreenPick, EachActiveCameraHandsItsUnprojectedPointsScaledToTheQuery) {
  Viewport* v = viewport(0.5f, 0, 0.5f, 1);  // the right half
  RenderCamera* camera = v->addCamera();
  camera->flags = 1;
  // Moves the camera 100 render units along x, which the 0.1 scale turns into the 10 expected
  // below.
  camera->world.m[3][0] = 100;
  v->addCamera();  // inactive
  EXPECT_EQ(pick(0.5f, 0.5f), 0) << "the physics query finds nothing in this system";
  ASSERT_EQ(recorder.queries.size(), 1u);
  const RayQuery& q = recorder.queries[0];
  // u = (0.5 - 0) / 0.5 - 1 = 0, v = (0.5 + 1) / 1 - 1 = 0.5, unprojected as (u, -v, 1 and 0).
  EXPECT_FLOAT_EQ(q.start.x, 10);
  EXPECT_FLOAT_EQ(q.start.y, -0.05f);
  EXPECT_FLOAT_EQ(q.start.z, 0.1f);
  EXPECT_FLOAT_EQ(q.end.z, 0);
  EXPECT_EQ(q.camera, camera);
  EXPECT_EQ(q.flags, 1u);
}

}  // namespace
