/*
 * Drives CompatibleResource through synchronous files, memory blocks, asynchronous reads,
 * cancelled reads and mesh copies. The fixture opens the file tables, starts the loader and zeroes
 * the global memory counters, so a test can predict the counters from the sizes of the files it
 * wrote. Asynchronous resources are completed by passes of startPendingLoads, finishLoad and
 * endFrameLoads, in that order, which frames() repeats. The request log is shared too, so a test
 * reads its last entry before making another request.
 */
#include "render/scene/compatible_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/async_loader.h"
#include "platform/file.h"
#include "platform/timer.h"
#include "render/scene/mesh_resource.h"
#include "render/scene/render_memory.h"
#include "render/scene/texture_resource.h"
#include "testsupport/test_support.h"

namespace {

// Keeps one entry per call, so a resource reported twice would show in the count.
struct Owner : ResourceOwner {
  void resourceUsable(CompatibleResource* resource) override { usable.push_back(resource); }
  std::vector<CompatibleResource*> usable;
};

class CompatibleResourceTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RLInitFileTables();
    AsyncLoader::instance().start();
    CompatibleResource::logRequests(true);
    // The counters are globals, and anything an earlier test left in them would upset the exact
    // sums below.
    scene::vertexMemory = scene::textureMemory = 0;
  }
  // Undoes SetUp in reverse order, so the loader stops while the file tables and the folder it
  // reads from are still there.
  void TearDown() override {
    CompatibleResource::logRequests(false);
    AsyncLoader::instance().stop();
    RLCloseFiles();
    TempFolderTest::TearDown();
  }
  // Frame loop completion passes until `done` (at most about 3 s).
  static void frames(const std::function<bool()>& done) {
    // The condition is asked before each pass, so one already met costs nothing. When the passes
    // run out the loop just ends, and the caller has to check the outcome itself.
    for (int i = 0; i < 3000 && !done(); ++i) {
      if (CompatibleResource::startPendingLoads()) {
        while (CompatibleResource::finishLoad()) {
        }
      }
      CompatibleResource::endFrameLoads();
      RLSleep(1);
    }
  }
  static bool idle() {
    return CompatibleResource::waitingCount() + CompatibleResource::readingCount() + CompatibleResource::readyCount() ==
           0;
  }
};

TEST_F(CompatibleResourceTest, SynchronousFilesAreBuiltAtOnce) {
  writeFile("m.scx", "12345");
  // With 0 as the second argument the file is read and built inside Create, so no frame pass is
  // needed.
  std::unique_ptr<CompatibleResource> mesh(CompatibleResource::Create(CRT_MESH_SCX, 0, "m.scx", 9, 0x10002, 3));
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->finished());
  EXPECT_EQ(mesh->flags() & CompatibleResource::kSynchronous, CompatibleResource::kSynchronous);
  EXPECT_EQ(mesh->name(), "m.scx");
  // The mesh no longer offers the file's bytes once it is built, yet their 5 bytes stay charged to
  // vertexMemory until it is destroyed.
  EXPECT_EQ(mesh->data(), nullptr);
  EXPECT_EQ(scene::vertexMemory, 5u);
  const ResourceRequest& r = CompatibleResource::requestLog().back();
  EXPECT_EQ(r.kind, CRT_MESH_SCX);
  EXPECT_EQ(r.value, 9u);
  EXPECT_EQ(r.ownerId, 0x10002u);
  EXPECT_EQ(r.extra, 3);
  mesh.reset();
  EXPECT_EQ(scene::vertexMemory, 0u);
  // A synchronous load that cannot read its file gives null at once; the asynchronous one further
  // down gives an object that fails later.
  EXPECT_EQ(CompatibleResource::Create(CRT_TEXTURE_DDS, 0, "missing.dds", 0, 1), nullptr);
  EXPECT_EQ(CompatibleResource::Create(kCompatibleKindCount, 0, "m.scx", 0, 1), nullptr);
}

TEST_F(CompatibleResourceTest, MemoryBlocksStayTheCallers) {
  const std::string block = "texture";
  std::unique_ptr<CompatibleResource> texture(
      CompatibleResource::CreateFromMemory(CRT_TEXTURE_DX, block.data(), uint32_t(block.size()), 0, 1));
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->finished());
  EXPECT_EQ(texture->data(), nullptr);
  EXPECT_EQ(block, "texture");
  EXPECT_EQ(scene::textureMemory, 7u);
  EXPECT_EQ(CompatibleResource::CreateFromMemory(CRT_TEXTURE_DX, nullptr, 0, 0, 1), nullptr);

  std::unique_ptr<CompatibleResource> target(
      CompatibleResource::Create(CRT_TEXTURE_RENDERTARGET, 1, nullptr, 0, 1, 0, 64, 32));
  ASSERT_NE(target, nullptr);
  // A render target has no file to wait for, so it is finished at once even with 1 as the second
  // argument.
  EXPECT_TRUE(target->finished());
  // 64 x 32 pixels at 4 bytes each add 8192 to the 7 bytes of the texture, 8199 in all.
  EXPECT_EQ(scene::textureMemory, 7u + 64u * 32u * 4u);
  auto* surface = static_cast<TextureResource*>(target.get())->surface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->width, 64);
}

TEST_F(CompatibleResourceTest, AsynchronousReadsCompleteOnTheFrames) {
  writeFile("a.dds", "aaaa");
  writeFile("b.scy", "bb");
  // Declared before the resources, so it is destroyed after them and the pointer given to setOwner
  // stays valid.
  Owner owner;
  std::unique_ptr<CompatibleResource> a(CompatibleResource::Create(CRT_TEXTURE_DDS, 1, "a.dds", 0, 1));
  std::unique_ptr<CompatibleResource> b(CompatibleResource::Create(CRT_MESH_SCY, 1, "b.scy", 0, 2));
  std::unique_ptr<CompatibleResource> c(CompatibleResource::Create(CRT_MESH_SCY, 1, "missing.scy", 0, 3));
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(CompatibleResource::requestLog().back().async);
  CompatibleResource::setOwner(a.get(), &owner);
  CompatibleResource::setOwner(b.get(), &owner);
  frames([&] { return a->finished() && b->finished() && c->failed(); });
  EXPECT_TRUE(a->finished());
  EXPECT_TRUE(b->finished());
  EXPECT_TRUE(c->failed());
  // One call for a and one for b; c was given no owner.
  EXPECT_EQ(owner.usable.size(), 2u);
  EXPECT_EQ(a->stepCount(), 1);
  EXPECT_EQ(a->data(), nullptr);
  EXPECT_EQ(scene::textureMemory, 4u);
  EXPECT_EQ(scene::vertexMemory, 2u);
  EXPECT_TRUE(idle());
  EXPECT_EQ(CompatibleResource::startPendingLoads(), 0);
  EXPECT_EQ(CompatibleResource::finishLoad(), 0);
  CompatibleResource::endFrameLoads();
}

// Resources destroyed at every stage of their reads: queued, running, arrived, and
// some after more than the loader's slots were asked for. None ever gets its bytes
// after it is gone (AddressSanitizer would see the write), and every list empties.
TEST_F(CompatibleResourceTest, DestroyedResourcesCancelTheirReads) {
  std::string bytes(4096, 'x');
  writeFile("big.dds", bytes);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<CompatibleResource>> resources;
    for (int i = 0; i < kAsyncSlotCount + 16; ++i)
      resources.emplace_back(CompatibleResource::Create(CRT_TEXTURE_DDS, 1, "big.dds", 0, uint32_t(i)));
    // The pauses add up to 0.1 * round * (round - 1) / 2 ms: nothing in rounds 0 and 1, 17.1 ms in
    // round 19. The reads are thus caught at different stages.
    for (int i = 0; i < round; ++i) RLSleep(0.1 * i);
    // Dropping every second resource leaves gaps among the requests. Odd rounds then start loads
    // with the others still alive, and clear() destroys those without any finishLoad.
    for (size_t i = 0; i < resources.size(); i += 2) resources[i].reset();
    if (round % 2) CompatibleResource::startPendingLoads();
    CompatibleResource::endFrameLoads();
    resources.clear();
    EXPECT_TRUE(idle()) << round;
  }
  EXPECT_EQ(scene::textureMemory, 0u);
}

TEST_F(CompatibleResourceTest, MeshCopiesReposeBones) {
  writeFile("m.scx", "m");
  std::unique_ptr<CompatibleResource> base(CompatibleResource::Create(CRT_MESH_SCX, 0, "m.scx", 0, 1));
  auto* mesh = static_cast<MeshResource*>(base.get());
  Mat44 pose{};
  pose.m[0][0] = 2;
  mesh->bones = {{"a", Mat44{}}, {"b", Mat44{}}};
  // Bone 1 takes the pose, index -1 is passed over, and the request log keeps both indices.
  std::unique_ptr<MeshResource> copy(MeshResource::copyWithBones(mesh, {{1, pose}, {-1, pose}}));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->bones[1].bind.m[0][0], 2.0f);
  EXPECT_EQ(copy->bones[0].bind.m[0][0], 0.0f);
  EXPECT_EQ(CompatibleResource::requestLog().back().bones, (std::vector<int>{1, -1}));
  // Two bones make 0 and 1 the valid indices, so a 2 refuses the whole copy.
  EXPECT_EQ(MeshResource::copyWithBones(mesh, {{2, pose}}), nullptr);
  // The one-byte file counts once for the base and once for the copy; the refused copy charges
  // nothing.
  EXPECT_EQ(scene::vertexMemory, 2u);
}

}  // namespace
