/*
 * Tests how textures move between managed memory and render targets, survive a device Reset, load
 * in steps and are read back, and whether the manager's byte counters stay right through it. Most
 * tests create a device, give a texture a known colour with fill or paint, drive it with calls to
 * frame() or ContinueLoad, and then compare a texel, the flags and the counters. fill goes through
 * the Texture object, whereas paint writes straight to the device texture, as drawing would. The
 * last two tests aim at the accounting: a long random sequence, and sizes beyond 32 bits.
 */
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "render/device/texture_fixture.h"
#include "testsupport/test_support.h"

// Render mode, the Reset pair, step-by-step loads and read-back.
namespace c3dlow::test {
namespace {

namespace g = host::gfx;
using enum host::gfx::Format;

TEST_F(TextureTest, RenderModeCopiesBackWhenTheCountdownRunsOut) {
  create(640, 480, 32, 0);
  // 16 covers a long wait and 1 the shortest, where the loop over frames below does not run at
  // all.
  for (int frames : {16, 1}) {
    SCOPED_TRACE(frames);
    Texture* t = low->CreateTexture(64, 64, 1, 3);
    fill(*t, 0xFF0000FF);
    int64_t used = manager().usedBytes();
    // The first argument is the number of frames to stay a target, the second asks for the present
    // image to be copied in.
    ASSERT_EQ(t->BeginRender(frames, 1), 1);
    ASSERT_TRUE(t->inRenderMode());
    EXPECT_EQ(t->device()->usage(), g::D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(texel(*t), 0xFF0000FFu) << "the copy flag brings the image into the target";
    EXPECT_EQ(low->GetPendingRenderTextureCount(), 1);
    EXPECT_EQ(manager().usedBytes(), used) << "measured on the shadow";
    paint(t->device(), 0xFF00FF00);  // drawn into
    // One frame short of the countdown: with 16, fifteen frames pass and the texture must still be
    // a target.
    for (int f = 1; f < frames; ++f) ASSERT_EQ(frame(), 1);
    EXPECT_TRUE(t->inRenderMode());
    ASSERT_EQ(frame(), 1);
    EXPECT_FALSE(t->inRenderMode());
    EXPECT_EQ(low->GetPendingRenderTextureCount(), 0);
    // Back in the managed pool, and the green painted into the target has replaced the blue fill.
    EXPECT_EQ(t->device()->pool(), g::D3DPOOL_MANAGED);
    EXPECT_EQ(texel(*t), 0xFF00FF00u);
    delete t;
  }
  // Render kinds are targets already.
  Texture* target = low->CreateTexture(32, 32, 1, 9);
  // Accepted without entering render mode, so there is nothing to count down and FlushRender
  // answers 1 at once.
  EXPECT_EQ(target->BeginRender(4, 0), 1);
  EXPECT_FALSE(target->inRenderMode());
  EXPECT_EQ(target->FlushRender(), 1);
  delete target;
}

TEST_F(TextureTest, RenderModeOfAChainAndDestructionWhileWaiting) {
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  for (int autoMipmap : {0, 1}) {
    SCOPED_TRACE(autoMipmap);
    // Set before BeginRender, which decides by it whether the target keeps its chain.
    low->targetAutoMipmap = static_cast<uint8_t>(autoMipmap);
    Texture* t = low->CreateTexture(64, 64, 0, 3);
    fill(*t, 0xFF112233);
    int64_t used = m.usedBytes();
    ASSERT_EQ(t->BeginRender(2, 1), 1);
    // Without target mipmaps the chain gives way to one level first.
    EXPECT_EQ(t->levelCount, autoMipmap ? 7 : 1);
    // The seven levels from 64 down to 1 hold 5461 texels, 21844 bytes. Level 0 alone has 16384,
    // so dropping the chain must lower used bytes by 5460.
    const int64_t chain = 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1);
    EXPECT_EQ(t->GetMemorySize(), autoMipmap ? chain : 4096 * 4);
    EXPECT_EQ(m.usedBytes() - used, autoMipmap ? 0 : 4096 * 4 - chain);
    EXPECT_EQ((t->device()->usage() & g::D3DUSAGE_AUTOGENMIPMAP) != 0, autoMipmap != 0);
    EXPECT_EQ(texel(*t), 0xFF112233u);
    EXPECT_EQ(m.CheckMemoryUsage(), m.usedBytes());
    delete t;  // still waiting: leaves the pending array, the shadow is kept
    EXPECT_EQ(low->GetPendingRenderTextureCount(), 0);
    EXPECT_EQ(m.CheckMemoryUsage(), m.usedBytes());
    // A frame after the deletion would reach the dead texture if its pointer were still in the
    // pending array.
    ASSERT_EQ(frame(), 1);
  }
}

TEST_F(TextureTest, AResetRemakesDefaultPoolTexturesEmptyAndKeepsManagedImages) {
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  Texture* target = low->CreateTexture(64, 32, 1, 9);
  paint(target->device(), 0xFF123456);
  Texture* depth = low->CreateTexture(64, 32, 1, 14);
  CubeTexture* cubeTarget = low->CreateCubeTexture(16, 1, 9);
  Texture* managed = low->CreateTexture(32, 32, 1, 3);
  fill(*managed, 0xFF0000FF);
  Texture* drawn = low->CreateTexture(32, 32, 1, 3);
  fill(*drawn, 0xFFFF0000);
  // No copy is asked for and the target is then painted green, so the red seen after the Reset can
  // only come from the kept image.
  ASSERT_EQ(drawn->BeginRender(2, 0), 1);
  paint(drawn->device(), 0xFF00FF00);
  g::BaseTexture* managedDevice = managed->deviceTexture;
  // Puts a depth surface in place first, so that the count of 0 after the Reset means something.
  ASSERT_NE(low->GetDepthSurface(64, 32), nullptr);
  int64_t used = m.usedBytes();

  // The loss is only noticed by the next frame(), which does the Reset and also counts as a frame
  // for render mode.
  device().loseDevice(0);
  ASSERT_EQ(frame(), 1) << "a Reset fails while a default-pool texture lives";
  EXPECT_EQ(low->depthSurfaceCount, 0) << "refilled on demand";
  EXPECT_EQ(m.usedBytes(), used);
  EXPECT_EQ(m.CheckMemoryUsage(), used);
  ASSERT_NE(target->deviceTexture, nullptr);
  EXPECT_EQ(target->contentsLost, 1);
  EXPECT_EQ(texel(*target), 0xCDCDCDCDu) << "the device's marker: nothing drawn yet";
  EXPECT_NE(depth->deviceTexture, nullptr);
  EXPECT_NE(cubeTarget->deviceTexture, nullptr);
  EXPECT_EQ(cubeTarget->contentsLost, 1);
  // The same device object, not a remade one: managed textures pass through the Reset untouched.
  EXPECT_EQ(managed->deviceTexture, managedDevice);
  EXPECT_EQ(managed->contentsLost, 0);
  EXPECT_EQ(texel(*managed), 0xFF0000FFu);
  // The render-mode texture got its image back in the new target, and the flush that
  // follows copies nothing back.
  EXPECT_EQ(texel(*drawn), 0xFFFF0000u);
  // Painted green once more, so that a copy back by the coming flush would show in the last texel
  // check.
  paint(drawn->device(), 0xFF00FF00);
  ASSERT_EQ(frame(), 1);  // the second: the Reset's frame counted the first
  EXPECT_FALSE(drawn->inRenderMode());
  EXPECT_EQ(drawn->contentsLost, 0);
  EXPECT_EQ(texel(*drawn), 0xFFFF0000u);
  for (BaseTexture* t : std::vector<BaseTexture*>{target, depth, cubeTarget, managed, drawn}) {
    delete t;
  }
  EXPECT_EQ(m.CheckMemoryUsage(), m.usedBytes());
}

TEST_F(TextureTest, StepLoadsFillALevelBandByBand) {
  create(640, 480, 32, 0);
  Texture* t = low->CreateTexture(16, 256, 1, 3);
  std::vector<uint32_t> pixels(16 * 256);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
  // 64 rows a step over 256 rows makes four steps.
  t->BeginLoadRaw(0, pixels.data(), pixels.size() * 4, 64, 0);  // converted from X8R8G8B8
  std::vector<int> answers;
  for (int i = 0; i < 5; ++i) answers.push_back(t->ContinueLoad());
  // 1 means more is to come. The fourth call loads the last band and answers 0 already, and a
  // further call also answers 0.
  EXPECT_EQ(answers, (std::vector<int>{1, 1, 1, 0, 0}));
  EXPECT_EQ(t->ready, 1);
  // Row 200 lies in the last band, rows 192 to 255. Its index is 3203, so the texel is 0xFF000C83,
  // which a wrong row or offset would not give.
  EXPECT_EQ(texel(*t, 3, 200), pixels[200 * 16 + 3]);
  delete t;

  // A DXT1 level of 8 x 8 texels: two block rows of 16 bytes; 3 rows per step become 4.
  t = low->CreateTexture(8, 8, 1, 6);
  ASSERT_EQ(formatOf(*t), D3DFMT_DXT1);
  // Two by two blocks of 8 bytes each.
  std::vector<uint8_t> blocks(2 * 2 * 8, 0);
  for (size_t b = 0; b < 4; ++b) {
    blocks[b * 8] = blocks[b * 8 + 1] = 0xFF;  // colour 0 white, every index 0
  }
  DdsPixelFormat dxt1;
  dxt1.flags = DdsPixelFormat::kFourCC;
  dxt1.fourCC = D3DFMT_DXT1;
  // Three rows would cut through a block. Rounded up to four, the 8 rows take two steps, hence the
  // answers 1 and 0.
  t->BeginLoad(0, blocks.data(), blocks.size(), 3, dxt1);
  EXPECT_EQ(t->ContinueLoad(), 1);
  EXPECT_EQ(t->ContinueLoad(), 0);
  EXPECT_EQ(t->ready, 1);
  EXPECT_EQ(texel(*t, 7, 7), 0xFFFFFFFFu);
  delete t;

  // The levels of a compressed chain narrower than a block: one block each.
  t = low->CreateTexture(8, 8, 0, 6);
  ASSERT_EQ(t->levelCount, 4);
  for (int level : {2, 3}) {
    // Levels 2 and 3 are 2 x 2 and 1 x 1 texels, yet each takes a whole block of 8 bytes and is
    // done in a single step.
    t->BeginLoad(level, blocks.data(), 8, 4, dxt1);
    EXPECT_EQ(t->ContinueLoad(), 0) << level;
    EXPECT_EQ(t->ready, 1) << level;
  }
  g::LockedRect smallest;
  // Locked directly, as texel() only looks at level 0.
  ASSERT_EQ(t->device()->LockRect(3, &smallest, nullptr, g::D3DLOCK_READONLY), g::D3D_OK);
  EXPECT_EQ(static_cast<const uint8_t*>(smallest.pBits)[0], 0xFF);
  t->device()->UnlockRect(3);
  delete t;

  // A layout that cannot be loaded takes no surface.
  t = low->CreateTexture(8, 8, 1, 3);
  DdsPixelFormat luminance;
  luminance.flags = 0x20000;
  t->BeginLoad(0, blocks.data(), blocks.size(), 8, luminance);
  // The load ends at the first step and the texture is not marked ready.
  EXPECT_EQ(t->ContinueLoad(), 0);
  EXPECT_EQ(t->ready, 0);
  delete t;
}

TEST_F(TextureTest, AShortBufferEndsTheLoadOnce) {
  create(640, 480, 32, 0);
  Texture* t = low->CreateTexture(16, 16, 1, 3);
  std::vector<uint32_t> pixels(16 * 12);  // four rows short
  // In place before the load, to catch the message from the second step.
  crvn::test::MessageCapture capture;
  // 12 rows of 64 bytes are 768 bytes. The first step needs 512 and succeeds; rows 8 to 16 need
  // 1024 and fail.
  t->BeginLoadRaw(0, pixels.data(), pixels.size() * 4, 8, 1);
  EXPECT_EQ(t->ContinueLoad(), 1);
  EXPECT_EQ(t->ContinueLoad(), 0);
  // The load is over after the failure, so this call must neither go on nor report again: one
  // message in all.
  EXPECT_EQ(t->ContinueLoad(), 0);
  EXPECT_EQ(t->ready, 0);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_NE(capture.messages[0].text.find("Texture::ContinueLoad: rows 8..16"), std::string::npos)
      << capture.messages[0].text;
  delete t;
}

TEST_F(TextureTest, CubeFacesLoadOneByOne) {
  create(640, 480, 32, 0);
  CubeTexture* cube = low->CreateCubeTexture(8, 1, 3);
  std::vector<uint32_t> face(64, 0xFF808080u);
  DdsPixelFormat argb;
  argb.flags = DdsPixelFormat::kRgb | DdsPixelFormat::kAlphaPixels;
  argb.rgbBitCount = 32;
  // The first two arguments are face and level. Eight rows at four a step take two calls.
  cube->BeginLoad(2, 0, face.data(), face.size() * 4, 4, argb);
  EXPECT_EQ(cube->ContinueLoad(), 1);
  EXPECT_EQ(cube->ContinueLoad(), 0);
  // One loaded face is enough to set ready.
  EXPECT_EQ(cube->ready, 1);
  cube->BeginLoad(2, 1, face.data(), face.size() * 4, 4, argb);  // beyond the one level
  EXPECT_EQ(cube->ContinueLoad(), 0);
  delete cube;
}

TEST_F(TextureTest, ReadBackConvertsToThirtyTwoBitsAndCopiesCompare) {
  create(640, 480, 32, 0);
  Texture* sixteen = low->CreateTexture(8, 8, 1, 0);
  ASSERT_EQ(formatOf(*sixteen), D3DFMT_R5G6B5);
  fill(*sixteen, 0xFFFF0000);
  g::LockedRect r;
  ASSERT_EQ(sixteen->LockForRead(r), 1);
  // Four bytes a texel although the texture holds two: the lock gives the converted copy, not the
  // texture's own memory.
  EXPECT_EQ(r.Pitch, 8 * 4);
  // Pure red has all its five bits set and widens to exactly 0xFF, so the comparison can be exact.
  EXPECT_EQ(*static_cast<const uint32_t*>(r.pBits), 0xFFFF0000u);
  sixteen->UnlockRead();
  // UnlockRead lets go of the copy, so each read-back makes a new one.
  EXPECT_EQ(sixteen->readBack, nullptr);

  Texture* big = low->CreateTexture(16, 16, 1, 3);
  // One flat colour stays the same under any filter weights, so the far corner can be compared
  // exactly after doubling the size.
  EXPECT_EQ(big->CopyFrom(*sixteen), 1) << "resized with a linear filter";
  EXPECT_EQ(big->ready, 1);
  EXPECT_EQ(texel(*big, 15, 15), 0xFFFF0000u);
  Texture* target = low->CreateTexture(16, 16, 1, 9);
  paint(target->device(), 0xFF00FF00);
  // A render target serves as source as well, with what was painted into it.
  EXPECT_EQ(big->CopyFrom(*target), 1);
  EXPECT_EQ(texel(*big, 3, 3), 0xFF00FF00u);
  delete target;
  delete sixteen;
  delete big;
}

TEST_F(TextureTest, AFailedReadBackCopyIsFatalAndAnswersZero) {
  create(640, 480, 32, 0);
  Texture* depth = low->CreateTexture(16, 16, 1, 14);
  ASSERT_NE(depth, nullptr);
  crvn::test::MessageCapture capture;
  g::LockedRect r;
  // The texture is not deleted afterwards, because the failure has already taken it down together
  // with the device.
  EXPECT_EQ(depth->LockForRead(r), 0);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].text, "CopyRects");
  EXPECT_FALSE(low->hasDevice()) << "the fatal path shut the device down with its textures";
}

// Every manager operation checks the counters against a recount in test builds; the
// query answers are checked here as well.
TEST_F(TextureTest, ARandomSequenceKeepsTheAccountingRight) {
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  // A fixed seed, so a failing step number can be reached again.
  std::mt19937 random(2000);
  auto pick = [&](auto& items) { return random() % items.size(); };
  std::vector<Texture*> live;
  std::vector<CubeTexture*> cubes;
  const TextureKind kinds[] = {0, 2, 3, 6, 7, 9, 16};
  // 100 adds a side that is not a power of two.
  const int sides[] = {16, 32, 64, 100, 128};
  int resets = 0;
  for (int step = 0; step < 2000; ++step) {
    // Three cases in eight create and one deletes, so the number of live textures tends to grow
    // over the run.
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:
        // Creation may answer null, and then nothing is added.
        if (Texture* t =
                low->CreateTexture(sides[random() % 5], sides[random() % 5],
                                   static_cast<int32_t>(random() % 3), kinds[random() % 7])) {
          live.push_back(t);
        }
        break;
      case 3:
        if (!live.empty()) {
          size_t i = pick(live);
          delete live[i];
          // The last pointer fills the gap; order does not matter as picks are random.
          live[i] = live.back();
          live.pop_back();
        }
        break;
      case 4:
        // Float targets have no system-memory copy here: their read-back is fatal.
        if (!live.empty()) {
          Texture* t = live[pick(live)];
          if (t->kind != 16) texel(*t);
        }
        break;
      case 5:
        if (!live.empty()) {
          // Between one and four frames, so countdowns run out during the sequence, while other
          // textures are deleted or hit by a Reset still waiting.
          live[pick(live)]->BeginRender(static_cast<int32_t>(random() % 4 + 1),
                                        static_cast<int>(random() % 2));
        }
        break;
      case 6: ASSERT_EQ(frame(), 1); break;
      default:
        // One quarter of one case in eight is one step in 32, about 62 Resets in 2000 steps. The
        // bound of 10 after the loop only makes sure that they took place.
        if (random() % 4 == 0) {
          device().loseDevice(0);
          ASSERT_EQ(frame(), 1) << "step " << step;
          ++resets;
        } else if (cubes.size() < 4) {
          cubes.push_back(low->CreateCubeTexture(sides[random() % 3], 0, random() % 2 ? 3 : 9));
        } else {
          delete cubes.back();
          cubes.pop_back();
        }
    }
    ASSERT_EQ(m.CheckMemoryUsage(), m.usedBytes()) << "step " << step;
    ASSERT_EQ(low->GetTextureMemory(), m.usedBytes());
  }
  EXPECT_GT(resets, 10);
  for (Texture* t : live) delete t;
  for (CubeTexture* c : cubes) delete c;
  // Destruction has to take textures still in render mode out of the pending array.
  EXPECT_EQ(low->GetPendingRenderTextureCount(), 0);
}

TEST_F(TextureTest, CountersPastTwoGibStayRightAndTheQueriesClamp) {
  // 16 bytes times 2^26 texels is 2^30. The next one, a byte a texel for 2^32 texels, no longer
  // fits in 32 bits.
  EXPECT_EQ(accountedLevelBytes(D3DFMT_A32B32G32R32F, 8192, 8192), int64_t{1} << 30);
  EXPECT_EQ(accountedLevelBytes(D3DFMT_DXT5, 65536, 65536), int64_t{4} << 30);
  // Nine texels at half a byte are 4.5, counted as 4.
  EXPECT_EQ(accountedLevelBytes(D3DFMT_DXT1, 3, 3), 4);  // half a byte a texel, truncated
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  low->FlushDefaultPool();
  int64_t used = m.usedBytes();
  // Deleting a managed texture moves its device texture into the cache, which provides the entry
  // used below.
  delete low->CreateTexture(64, 64, 1, 3);
  ASSERT_NE(m.cache(), nullptr);
  // An entry accounted far above what any device holds.
  const int64_t fake = int64_t{3} << 30;
  // The entry is raised before the counters, because account() recounts the lists in test builds
  // and would find a difference otherwise.
  m.cache()->bytes += fake;
  m.account(fake, fake);
  EXPECT_EQ(m.usedBytes(), used + 64 * 64 * 4 + fake);
  EXPECT_EQ(m.CheckMemoryUsage(), m.usedBytes());
  // The answer has 32 bits, so more than 3 GiB is reported as the largest value.
  EXPECT_EQ(low->GetTextureMemory(), INT32_MAX);
  ASSERT_EQ(frame(), 1);  // far above the budget: the entry goes
  EXPECT_EQ(m.cache(), nullptr);
  EXPECT_EQ(m.usedBytes(), used);
  EXPECT_EQ(low->GetTextureMemory(), used);
}

}  // namespace
}  // namespace c3dlow::test
