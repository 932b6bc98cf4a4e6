/*
 * Tests the vertex and index buffers through the device object on the fixture's backend: rounding,
 * flags, reuse of spares, trimming, appends, a Reset and shutdown. Most tests create buffers,
 * delete them and then compare the manager's spare and total bytes with sums worked out from count
 * and stride. The order of the deletes matters in the trimming test, as it decides which spare
 * passes the budget and which list is trimmed first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/gfx/device.h"
#include "render/device/batch.h"
#include "render/device/c3dlow_fixture.h"
#include "testsupport/test_support.h"

namespace c3dlow::test {
namespace {

using host::gfx::D3DPOOL_DEFAULT;
using host::gfx::D3DPOOL_MANAGED;
using host::gfx::D3DPOOL_SYSTEMMEM;
using host::gfx::D3DUSAGE_DYNAMIC;
using host::gfx::D3DUSAGE_SOFTWAREPROCESSING;
using host::gfx::D3DUSAGE_WRITEONLY;
using host::gfx::Pool;
namespace bf = buffer_flags;

constexpr uint32_t kBufferVdf = 0x681;  // 32 bytes
// 116 bytes: position, normal, colour, eight texture sets, binormal and tangent.
constexpr uint32_t kWideVdf = 0x1 | 0x40 | 0x80 | 0x1FE00 | 0x60000;

// Creating the device may already make vertex buffers, so counts are compared with baseCount,
// taken right after creation, rather than with zero.
class BufferTest : public C3DLowTest {
protected:
  void SetUp() override {
    C3DLowTest::SetUp();
    create(640, 480, 32, 1);
    vbs = low->local().vertexBuffers.get();
    baseCount = low->CountVertexBuffers();
  }
  std::vector<VertexBuffer*> make(int n, int32_t count, uint32_t vdf) {
    std::vector<VertexBuffer*> out;
    for (int i = 0; i < n; ++i) out.push_back(low->CreateVertexBuffer(count, vdf, 0));
    return out;
  }
  // Deletes in order of creation and clears the list, so that no dangling pointers remain in it.
  static void destroy(std::vector<VertexBuffer*>& list) {
    for (VertexBuffer* b : list) delete b;
    list.clear();
  }
  VertexBufferManager* vbs = nullptr;
  int32_t baseCount = 0;
};

TEST_F(BufferTest, StaticCountsRoundToPowersOfTwoBelowTheSpareLimit) {
  // The spare limits are 256 vertices and 768 triangles, so the same request can differ: 300 stays
  // 300 vertices but becomes 512 triangles, and 600 becomes 1024 triangles, above the limit
  // itself.
  struct Row {
    int32_t asked, vertices, triangles;
  } rows[] = {{1, 4, 4}, {4, 4, 4}, {5, 8, 8}, {100, 128, 128}, {255, 256, 256},
              {256, 256, 256}, {300, 300, 512}, {600, 600, 1024}, {768, 768, 768}};
  for (const Row& r : rows) {
    VertexBuffer* vb = low->CreateVertexBuffer(r.asked, kBufferVdf, 0);
    IndexBuffer* ib = low->CreateIndexBuffer(r.asked, 0);
    EXPECT_EQ(vb->vertexCount(), r.vertices) << r.asked;
    EXPECT_EQ(ib->triangleCount, r.triangles) << r.asked;
    EXPECT_EQ(ib->indexCount(), 3 * r.triangles);
    EXPECT_EQ(vb->device->bytes(), uint64_t(r.vertices) * 32);
    delete vb;
    delete ib;
  }
  // Dynamic buffers keep their count.
  VertexBuffer* dynamicVb = low->CreateVertexBuffer(100, kBufferVdf, bf::kDynamic);
  EXPECT_EQ(dynamicVb->vertexCount(), 100);
  delete dynamicVb;
}

TEST_F(BufferTest, FlagsChooseUsageAndPool) {
  // `flags` is the request and `stored` what the buffer keeps once the device's abilities have
  // been considered; a request of 0 is stored as static.
  struct Row {
    uint32_t flags;
    uint8_t stored;
    uint32_t usage;
    Pool pool;
  } rows[] = {
      {0, bf::kStatic, 0, D3DPOOL_MANAGED},
      {bf::kStatic, bf::kStatic, 0, D3DPOOL_MANAGED},
      {bf::kDynamic, bf::kDynamic, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT},
      {bf::kSystemMemory, bf::kSystemMemory, 0, D3DPOOL_SYSTEMMEM},
      {bf::kDynamic | bf::kWriteOnly, bf::kDynamic | bf::kWriteOnly, D3DUSAGE_WRITEONLY,
       D3DPOOL_DEFAULT},
      {bf::kSystemMemory | bf::kWriteOnly, bf::kSystemMemory | bf::kWriteOnly, 0,
       D3DPOOL_SYSTEMMEM},
      {bf::kStatic | bf::kSoftware, bf::kStatic | bf::kSoftware, D3DUSAGE_SOFTWAREPROCESSING,
       D3DPOOL_MANAGED},
      // The sm2 device blends 4 matrices and has vertex shaders: both requests drop.
      {bf::kStatic | bf::kSoftwareUnlessBlend3 | bf::kSoftwareUnlessShaders, bf::kStatic, 0,
       D3DPOOL_MANAGED},
  };
  for (const Row& r : rows) {
    VertexBuffer* vb = low->CreateVertexBuffer(8, kBufferVdf, r.flags);
    EXPECT_EQ(vb->flags, r.stored) << r.flags;
    EXPECT_EQ(vb->device->usage(), r.usage) << r.flags;
    EXPECT_EQ(vb->device->pool(), r.pool) << r.flags;
    delete vb;
  }
  // A device without vertex shaders turns request 0x20 into software processing.
  low->noVertexShaders = 1;
  VertexBuffer* vb = low->CreateVertexBuffer(8, kBufferVdf, bf::kSoftwareUnlessShaders);
  EXPECT_EQ(vb->flags, bf::kStatic | bf::kSoftware);
  delete vb;
}

TEST_F(BufferTest, ReleasedSmallStaticBuffersAreReusedAndLargeOnesAreNot) {
  // 100 vertices round up to 128, so the buffer takes 4096 bytes, and a later request for 128
  // matches its spare.
  VertexBuffer* small = low->CreateVertexBuffer(100, kBufferVdf, 0);
  host::gfx::Buffer* device = small->device;
  EXPECT_EQ(low->GetVertexBufferMemory(), 128 * 32);
  delete small;
  EXPECT_EQ(vbs->spareBytes(), 128 * 32);
  EXPECT_EQ(low->CountVertexBuffers(), baseCount + 1);  // the spare
  EXPECT_EQ(low->GetVertexBufferMemory(), 2 * 128 * 32);  // total and spare
  // Another VDF or other flags do not take it; the same key does.
  VertexBuffer* other = low->CreateVertexBuffer(100, kWideVdf, 0);
  EXPECT_NE(other->device, device);
  VertexBuffer* again = low->CreateVertexBuffer(128, kBufferVdf, 0);
  EXPECT_EQ(again->device, device);
  EXPECT_EQ(vbs->spareBytes(), 0);
  // Taking the last spare of a size also deletes its list, and no other list exists yet.
  EXPECT_EQ(vbs->slots(), nullptr);
  delete again;
  delete other;

  // Both buffers just deleted are spares now, 4096 and 14848 bytes. The 300-vertex one is above
  // the limit, so it is released and the total returns to the spares alone.
  int64_t spare = vbs->spareBytes();
  VertexBuffer* large = low->CreateVertexBuffer(300, kBufferVdf, 0);
  delete large;
  EXPECT_EQ(vbs->spareBytes(), spare);
  EXPECT_EQ(vbs->totalBytes(), spare);
}

TEST_F(BufferTest, The257thSpareOfASizeIsReleased) {
  crvn::test::MessageCapture capture;
  // All 257 must be alive at once; deleting each before making the next would reuse a single
  // spare.
  std::vector<VertexBuffer*> list = make(257, 4, kBufferVdf);
  EXPECT_EQ(low->CountVertexBuffers(), baseCount + 257);
  destroy(list);
  ASSERT_NE(vbs->slots(), nullptr);
  EXPECT_EQ(vbs->slots()->held, 256);
  EXPECT_EQ(vbs->spareBytes(), 256 * 4 * 32);
  EXPECT_EQ(vbs->totalBytes(), 256 * 4 * 32);
  EXPECT_EQ(low->CountVertexBuffers(), baseCount + 256);
  // A device buffer that still had references when released would have been reported, so silence
  // shows that the extra one was really freed.
  EXPECT_TRUE(capture.channelTexts.empty());
}

TEST_F(BufferTest, TrimReleasesTwoSparesAFrameWhileOverBudgetAndAllWhenForced) {
  // One large buffer is 29696 bytes. 141 of them make 4187136, just below the budget of 4194304,
  // and the small one adds 464, so the last large one is still accepted and brings the sum to
  // 4217296.
  const int64_t wide = 256 * 116;
  std::vector<VertexBuffer*> big = make(142, 256, kWideVdf);
  VertexBuffer* small = low->CreateVertexBuffer(4, kWideVdf, 0);
  // 141 large spares, then the small one, then the large one that passes the budget.
  VertexBuffer* last = big.back();
  big.pop_back();
  destroy(big);
  delete small;
  delete last;
  EXPECT_EQ(vbs->spareBytes(), 142 * wide + 4 * 116);
  ASSERT_GE(vbs->spareBytes(), VertexBufferManager::kSpareBudget);

  // The small list was made last and so stands first. Its spare goes first, which leaves 4216832,
  // still over the budget; one large spare then brings it to 4187136.
  low->BeginFrame();  // trims without force: the small list's spare and one large one
  EXPECT_EQ(vbs->spareBytes(), 141 * wide);
  EXPECT_EQ(vbs->slots()->next, nullptr);  // the emptied small list is gone
  low->EndScene();
  low->Present(1);
  ASSERT_EQ(frame(), 1);  // below the budget: nothing
  EXPECT_EQ(vbs->spareBytes(), 141 * wide);

  // Here the trim is forced, so the spares go although they are below the budget.
  EXPECT_EQ(low->FlushDefaultPool(), 0);
  EXPECT_EQ(vbs->spareBytes(), 0);
  EXPECT_EQ(vbs->totalBytes(), 0);
  EXPECT_EQ(vbs->slots(), nullptr);
  EXPECT_EQ(low->CountVertexBuffers(), baseCount);
}

TEST_F(BufferTest, DynamicAppendsDiscardOnlyWhenTheyWrap) {
  VertexBuffer* vb = low->CreateVertexBuffer(10, kBufferVdf, bf::kDynamic);
  // With a capacity of 10, the third append would end at 12 and so wraps to 0. The fourth ends at
  // exactly 10 and still fits. The last asks for everything, which from position 10 can only wrap.
  struct Row {
    int32_t count;
    int32_t start;
    bool discard;
  } rows[] = {{4, 0, false}, {4, 4, false}, {4, 0, true}, {6, 4, false}, {0, 0, true}};
  for (const Row& r : rows) {
    void* p = nullptr;
    ASSERT_EQ(vb->LockAppend(r.count, &p, 0), 1);
    EXPECT_EQ(vb->lastAppendStart(), r.start) << r.count;
    EXPECT_EQ(vb->device->lastLock().discard, r.discard);
    EXPECT_EQ(vb->Unlock(), 0);
  }
  low->local().vertexBuffers->RewindDynamic();
  void* p = nullptr;
  // A single vertex would fit at the start without a wrap; the discard comes from RewindDynamic
  // having put the position at the end.
  ASSERT_EQ(vb->LockAppend(1, &p, 0), 1);
  EXPECT_TRUE(vb->device->lastLock().discard);
  vb->Unlock();

  // A static buffer is preloaded at unlock and answers 1; a system-memory one 0.
  VertexBuffer* managed = low->CreateVertexBuffer(8, kBufferVdf, 0);
  VertexBuffer* system = low->CreateVertexBuffer(8, kBufferVdf, bf::kSystemMemory);
  for (VertexBuffer* b : {managed, system}) {
    ASSERT_EQ(b->Lock(2, 4, &p, 0), 1);
    EXPECT_EQ(b->device->lastLock().offset, 2u * 32);
    // The comparison gives 1 for the managed buffer and 0 for the system-memory one.
    EXPECT_EQ(b->Unlock(), b == managed);
  }
  IndexBuffer* ib = low->CreateIndexBuffer(4, bf::kDynamic);
  // Four triangles hold 12 indices, so the 3 asked for would fit without Rewind and would not
  // discard.
  ib->Rewind();
  ASSERT_EQ(ib->LockAppend(3, &p, 0), 1);
  EXPECT_TRUE(ib->device->lastLock().discard);
  ib->Unlock();
  delete ib;
  delete system;
  delete managed;
  delete vb;
}

TEST_F(BufferTest, DynamicBuffersAreRebuiltAroundAResetAndStaticOnesKept) {
  VertexBuffer* dynamicVb = low->CreateVertexBuffer(16, kBufferVdf, bf::kDynamic);
  VertexBuffer* staticVb = low->CreateVertexBuffer(16, kBufferVdf, 0);
  host::gfx::Buffer* kept = staticVb->device;
  device().loseDevice(0);
  ASSERT_EQ(frame(), 1);  // Reset succeeded: no default-pool buffer was left
  ASSERT_NE(dynamicVb->device, nullptr);
  EXPECT_EQ(dynamicVb->device->pool(), D3DPOOL_DEFAULT);
  // The rebuilt buffer has lost its contents, so its position is at the end and the next append
  // starts over with a discard.
  EXPECT_EQ(dynamicVb->appendPosition, dynamicVb->vertexCount());
  EXPECT_EQ(staticVb->device, kept);
  delete staticVb;
  delete dynamicVb;
}

TEST_F(BufferTest, ShutdownReportsAndDestroysLiveBuffers) {
  crvn::test::MessageCapture capture;
  // The two buffers are left alive on purpose. The managers delete them during Shutdown, so the
  // test must not do so itself.
  low->CreateVertexBuffer(8, kBufferVdf, 0);
  low->CreateIndexBuffer(8, 0);
  low->Shutdown();
  std::vector<std::string> texts;
  for (const auto& t : capture.channelTexts) {
    // The release errors of buffers and spares contain this word too, so the exact comparison
    // below also shows that none occurred.
    if (t.text.find("Buffer") != std::string::npos) texts.push_back(t.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "(Warning) in VertexBufferManager::~VertexBufferManager : not all VB is "
                       "dealloced\n",
                       "(Warning) in IndexBufferManager::~IndexBufferManager : not all IB is "
                       "dealloced\n"}));
}

}  // namespace
}  // namespace c3dlow::test
