/*
 * Follows an occlusion query through its cycle: wait, measure a draw, read the pixel count in a
 * later frame, and trust it for some frames. Most tests script the counts on the null backend and
 * play scene frames with a helper that asks for visibility first and measures only if the answer
 * is yes. Others take the device through a Reset, remove query support, or read the debug text of
 * destruction and shutdown. The last test counts real pixels on the gl backend.
 */
#include "render/device/occlusion_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/query.h"
#include "host/gfx/raster.h"
#include "host/os/debug_output.h"
#include "render/device/c3dlow_fixture.h"

namespace c3dlow::test {
namespace {

// Queries on the null backend, whose occlusion results come from a script.
class OcclusionQueryTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    create(320, 240, 32, 1);
    raster_ = dynamic_cast<gfx::NullRaster*>(&device().raster());
    ASSERT_NE(raster_, nullptr);
    // A query made in the first frame would count as asked in the frame before.
    for (int i = 0; i < 3; ++i) frame();
  }
  void TearDown() override {
    // The query's destructor unlinks it from a list that `low` owns, so it must run while `low`
    // still exists.
    query.reset();
    C3DLowTest::TearDown();
  }
  // The new query is created before `reset` destroys the old one, so for a moment both are in the
  // device layer's list.
  void makeQuery(int retest) { query.reset(low->CreateOcclusionQuery(retest)); }
  // What the scene renderer does in one frame: ask, and measure a draw when told to.
  struct Asked {
    int visible;
    bool measured;
  };
  // Plays one whole frame. With `times` above 1 the question is repeated within the frame and the
  // last answer counts.
  Asked ask(int times = 1) {
    EXPECT_EQ(low->BeginFrame(), 1);
    int visible = 0;
    for (int i = 0; i < times; ++i) visible = query->IsVisible();
    bool measured = false;
    if (visible) {
      // Begin also returns 1 when no holder could be had and the object is drawn unmeasured, so
      // the holder is checked too. End does nothing unless Begin started a measurement.
      measured = query->Begin() && query->holder;
      query->End();
    }
    low->EndScene();
    low->Present(1);
    return {visible, measured};
  }
  // Frames asked until the next measurement, that one included (0: none in `limit`).
  int framesUntilMeasured(int limit = 30) {
    for (int i = 1; i <= limit; ++i) {
      if (ask().measured) return i;
    }
    return 0;
  }

  gfx::NullRaster* raster_ = nullptr;
  std::unique_ptr<C3DLowOcclusionQuery> query;
};

// A new query has stamp 0 and looks like one not asked lately, so the first question sets the wait
// to 10. Each later frame takes one off, and the tenth reaches 0 and measures.
TEST_F(OcclusionQueryTest, ANewQueryIsVisibleAndMeasuredAfterItsWait) {
  makeQuery(1);
  Asked first = ask();
  EXPECT_EQ(first.visible, 1);
  EXPECT_FALSE(first.measured) << "not asked in the frame before: it waits";
  EXPECT_EQ(query->wait, 10);
  EXPECT_EQ(framesUntilMeasured(), 10);
}

TEST_F(OcclusionQueryTest, FivePixelsAreVisibleAndFourHidden) {
  struct Case {
    uint32_t pixels;
    int visible;
  };
  for (Case c : {Case{4, 0}, Case{5, 1}, Case{0, 0}, Case{1000, 1}}) {
    makeQuery(1);
    raster_->occlusionScript = {c.pixels};
    // Runs through the initial wait up to the frame that measures; the scripted count is read by
    // the next `ask`.
    ASSERT_NE(framesUntilMeasured(), 0);
    Asked read = ask();
    EXPECT_EQ(query->pixels, c.pixels);
    EXPECT_EQ(read.visible, c.visible) << c.pixels << " pixels";
    // Reading the result has just set a new wait, so even a visible object is not measured in this
    // frame.
    EXPECT_FALSE(read.measured);
  }
}

TEST_F(OcclusionQueryTest, RetestsWaitTenOrElevenFramesWhenVisibleAndThreeOrFourWhenHidden) {
  for (uint32_t pixels : {4u, 5u}) {
    makeQuery(1);
    raster_->occlusionScript.assign(1, pixels);
    ASSERT_NE(framesUntilMeasured(), 0);
    std::set<int> waits;
    // The extra frame alternates with each result read, so several rounds are needed to see both
    // lengths.
    for (int i = 0; i < 4; ++i) {
      raster_->occlusionScript.assign(1, pixels);
      // The frame that reads the result is the first of the wait.
      int frames = framesUntilMeasured();
      ASSERT_NE(frames, 0);
      // With a wait of 3 the result is read in frame 1, the wait falls to 2, 1 and 0 in frames 2
      // to 4, and frame 4 measures: 4 - 1 = 3.
      waits.insert(frames - 1);
    }
    EXPECT_EQ(waits, pixels == 4 ? (std::set<int>{3, 4}) : (std::set<int>{10, 11}));
  }
}

// Without retest a result sets no wait and Begin leaves `pixels` alone, so the last count goes on
// answering while the next measurement is in flight.
TEST_F(OcclusionQueryTest, WithoutRetestTheNextMeasurementStartsWhenTheResultIsRead) {
  makeQuery(0);
  raster_->occlusionScript = {5};
  ASSERT_NE(framesUntilMeasured(), 0);
  // The next results wait three polls: the object keeps its last answer meanwhile.
  device().holdQueryResults(3);
  raster_->occlusionScript = {4, 4};
  ASSERT_TRUE(ask().measured) << "measured again in the frame that read the result";
  for (int i = 0; i < 3; ++i) {
    Asked waiting = ask();
    EXPECT_EQ(waiting.visible, 1) << "the answer read last was visible";
    EXPECT_FALSE(waiting.measured);
  }
  // The count read here is 4, yet the frame answers visible: with no holder and no wait left,
  // IsVisible returns 1 so that the object is drawn and measured. Only the following frames answer
  // 0.
  Asked read = ask();
  EXPECT_EQ(query->pixels, 4u);
  EXPECT_TRUE(read.measured) << "measured again in the frame that read the result";
  EXPECT_EQ(query->wait, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask().visible, 0) << "hidden while the next is measured";
}

TEST_F(OcclusionQueryTest, SeveralQuestionsInOneFrameCountTheWaitDownOnce) {
  makeQuery(1);
  ask();
  ASSERT_EQ(query->wait, 10);
  // Only the first of the five questions finds a stamp older than the frame; it takes the wait
  // from 10 to 9 and the others leave it.
  ask(5);
  EXPECT_EQ(query->wait, 9);
  ask(1);
  EXPECT_EQ(query->wait, 8);
}

TEST_F(OcclusionQueryTest, AnObjectNotAskedForAFrameIsVisibleAndWaitsAgain) {
  makeQuery(1);
  raster_->occlusionScript = {0};
  ASSERT_NE(framesUntilMeasured(), 0);
  EXPECT_EQ(ask().visible, 0);
  // One frame passes without a question. If the last was asked in frame n, the next comes in n +
  // 2, and n + 1 is below that, so the hidden result is dropped and the wait starts again at 10.
  frame();
  Asked again = ask();
  EXPECT_EQ(again.visible, 1);
  EXPECT_EQ(query->wait, 10);
}

TEST_F(OcclusionQueryTest, HoldersAreReusedThroughTheFreeList) {
  makeQuery(0);
  ASSERT_NE(framesUntilMeasured(), 0);
  QueryHolder* first = query->holder;
  gfx::Query* device = first->query;
  // Read, freed and taken again by the next measurement.
  ask();
  EXPECT_EQ(query->holder, first) << "the free holder served the next measurement";
  EXPECT_EQ(query->holder->query, device);
}

TEST_F(OcclusionQueryTest, AMeasurementInFlightKeepsItsHolderWithANewQueryAcrossAReset) {
  makeQuery(1);
  // Results are held back so that the measurement is still unfinished when the device is lost.
  device().holdQueryResults(1000);
  ASSERT_NE(framesUntilMeasured(), 0);
  QueryHolder* holder = query->holder;
  ASSERT_NE(holder, nullptr);
  // Another object's holder waits in the free list; the Reset frees it.
  device().holdQueryResults(0);
  std::unique_ptr<C3DLowOcclusionQuery> other(low->CreateOcclusionQuery(0));
  // A query that was never asked has no wait, so Begin measures at once. The first holder is in
  // use, so this one gets a new holder, which Poll then moves to the free list.
  ASSERT_TRUE(other->Begin());
  other->End();
  other->Poll();
  ASSERT_EQ(other->holder, nullptr);
  ASSERT_FALSE(low->local().holdersFree.empty());

  device().loseDevice(0);
  low->setStepTrace(&trace);
  ASSERT_EQ(low->BeginFrame(), 1) << "no live query keeps the device from its Reset";
  std::vector<std::string> steps = traced();
  EXPECT_NE(std::find(steps.begin(), steps.end(), "RecreateQueries"), steps.end());
  // The holder in use keeps its address and only its query is replaced, so the pointer in the
  // occlusion query stays valid. Free holders are deleted instead.
  EXPECT_EQ(query->holder, holder);
  EXPECT_NE(holder->query, nullptr);
  EXPECT_TRUE(low->local().holdersFree.empty());

  // The measurement was lost with the old query: visible, and measured again at once.
  EXPECT_EQ(query->IsVisible(), 1);
  EXPECT_EQ(query->Begin(), 1);
  // IsVisible gave the holder back because it was marked as remade, and Begin took it again from
  // the free list, clearing the mark.
  EXPECT_EQ(query->holder, holder);
  EXPECT_EQ(query->issued, 1);
  query->End();
}

TEST_F(OcclusionQueryTest, AHolderWhoseQueryWasNotMadeAgainAnswersVisibleAndIsRetried) {
  makeQuery(1);
  raster_->occlusionScript = {0};
  ASSERT_NE(framesUntilMeasured(), 0);
  // As after a Reset whose CreateQuery failed.
  query->holder->ReleaseQuery();
  Asked after = ask();
  EXPECT_EQ(after.visible, 1);
  // Poll deletes a holder that has no query rather than putting it into the free list, so Begin
  // has to create a new one with a query of its own.
  EXPECT_TRUE(after.measured) << "retried with a holder that has a query";
  ASSERT_NE(query->holder, nullptr);
  EXPECT_NE(query->holder->query, nullptr);
}

TEST_F(OcclusionQueryTest, WithoutQuerySupportEverythingIsVisible) {
  create(320, 240, 32, 1, "noqueries");
  for (int i = 0; i < 3; ++i) frame();
  makeQuery(1);
  // Thirty frames reach past the wait of 10, so from the eleventh on Begin really tries to get a
  // holder and fails.
  for (int i = 0; i < 30; ++i) {
    Asked a = ask();
    EXPECT_EQ(a.visible, 1);
    EXPECT_FALSE(a.measured);
  }
  EXPECT_EQ(query->pixels, 5u);
  // A holder whose query cannot be created is deleted before it is linked, so neither list gains
  // an entry.
  EXPECT_TRUE(low->local().holdersInUse.empty());
  EXPECT_TRUE(low->local().holdersFree.empty());
}

class OcclusionQueryTextTest : public OcclusionQueryTest {
protected:
  void SetUp() override {
    OcclusionQueryTest::SetUp();
    previous_ = host::os::setDebugOutputObserver(
        [this](const std::string&, const std::string& text) { lines.push_back(text); });
  }
  // The observer refers to this fixture, so the previous one is put back before the object goes.
  // Text from the base teardown is therefore not recorded.
  void TearDown() override {
    host::os::setDebugOutputObserver(previous_);
    OcclusionQueryTest::TearDown();
  }
  std::vector<std::string> lines;

private:
  host::os::DebugOutputObserver previous_;
};

TEST_F(OcclusionQueryTextTest, AQueryMissingFromTheListIsReportedByItsDestructor) {
  makeQuery(0);
  // Emptying the list head makes the destructor's search end without a match. It was the only
  // query, so nothing else drops out of the list.
  low->local().occlusionQueries = nullptr;
  query.reset();
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "Error in C3DLowOcclusionQuery::~C3DLowOcclusionQuery(): query not found in list."}));
}

TEST_F(OcclusionQueryTextTest, ShutdownReportsAndDestroysQueriesStillAllocated) {
  // A raw pointer is kept because Shutdown deletes the query; it must not be used or freed
  // afterwards.
  C3DLowOcclusionQuery* leaked = low->CreateOcclusionQuery(1);
  ASSERT_TRUE(leaked->Begin());
  leaked->End();
  low->Shutdown();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "EffectsShutdown: query objects still allocated"),
            lines.end());
  EXPECT_EQ(low->local().occlusionQueries, nullptr);
  // The query was still measuring, so it held a holder. Its destructor moves that to the free
  // list, which shutdown empties after deleting the queries.
  EXPECT_TRUE(low->local().holdersInUse.empty());
  EXPECT_TRUE(low->local().holdersFree.empty());
}

// Real counts: the gl backend on llvmpipe.
class OcclusionQueryGlTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    createOnGl(64, 64);
  }
};

TEST_F(OcclusionQueryGlTest, APointHalfBehindADepthWallCountsHalfItsPixels) {
  if (!glCounts()) GTEST_SKIP() << "pixels count on llvmpipe only";
  struct Vertex {
    // The members follow the order that kFvf names: transformed position with rhw, then the
    // diffuse colour.
    float x, y, z, rhw;
    uint32_t colour;
  };
  constexpr uint32_t kFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE;
  std::unique_ptr<C3DLowOcclusionQuery> query(low->CreateOcclusionQuery(0));
  ASSERT_EQ(low->BeginFrame(), 1);
  gfx::Device& d = device();
  d.Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0, 1, 0);
  d.SetRenderState(gfx::D3DRS_ZENABLE, 1);
  d.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  d.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d.SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
  d.SetFVF(kFvf);
  // The wall covers columns 0..19 nearer than the point.
  const Vertex wall[4] = {
      {0, 0, 0.2f, 1, ~0u}, {20, 0, 0.2f, 1, ~0u}, {0, 64, 0.2f, 1, ~0u}, {20, 64, 0.2f, 1, ~0u}};
  ASSERT_EQ(d.DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, wall, sizeof(Vertex)), gfx::D3D_OK);
  // A point of size 10 at (20, 30) covers columns 15..24.
  d.SetRenderState(gfx::D3DRS_POINTSIZE, std::bit_cast<uint32_t>(10.0f));
  // The measurement begins after the wall is drawn, so the wall's own pixels are not counted.
  ASSERT_EQ(query->Begin(), 1);
  const Vertex point{20, 30, 0.5f, 1, ~0u};
  ASSERT_EQ(d.DrawPrimitiveUP(gfx::D3DPT_POINTLIST, 1, &point, sizeof point), gfx::D3D_OK);
  query->End();
  low->EndScene();
  low->Present(1);
  // Poll never waits, so it is repeated up to a limit; it gives the holder back once the result is
  // read, which ends the loop.
  for (int i = 0; i < 1000 && query->holder; ++i) query->Poll();
  EXPECT_EQ(query->holder, nullptr) << "the result arrived";
  // Columns 15 to 19 lie behind the wall and 20 to 24 are seen: 5 columns of 10 rows make 50.
  EXPECT_EQ(query->pixels, 50u);
}

}  // namespace
}  // namespace c3dlow::test
