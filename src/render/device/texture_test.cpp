/*
 * Creates textures through the fixture's C3DLow and checks the objects, the device textures behind
 * them and the byte counts of the TextureManager. Tests that need a device call create() first;
 * accounting tests then take a baseline and compare differences. Deleting a managed texture can
 * move its device texture into a cache instead of freeing it, so the order of creations, deletions
 * and FlushDefaultPool() calls decides what a later creation gets. Device caps, kindFormats and
 * the hooks are changed in place to steer a creation down another path.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "render/device/texture_fixture.h"
#include "testsupport/test_support.h"

namespace c3dlow::test {
namespace {

namespace g = host::gfx;
using enum host::gfx::Format;

// Every row builds a new device and compares all twenty kinds, 0 to 19, so a change to one
// fallback shows up next to the kinds it must leave alone.
TEST_F(TextureTest, TheProbeFillsTheKindTableByProfile) {
  struct Row {
    const char* profile;
    g::Format otherSuccess;  // answers a success other than D3D_OK
    std::map<int, g::Format> kinds;
    // Expected both in allDxtFlag and in IsFeatureSupported(3). It can drop while the table stays
    // whole: in the DXT3 row kind 13 keeps its format, yet the flag is 0.
    int allDxt;
    int autoMipmap;
  };
  const std::map<int, g::Format> sm2 = {
      {0, D3DFMT_R5G6B5},         {1, D3DFMT_A4R4G4B4},       {2, D3DFMT_X8R8G8B8},
      {3, D3DFMT_A8R8G8B8},       {4, D3DFMT_A8R8G8B8},       {5, D3DFMT_A8R8G8B8},
      {6, D3DFMT_DXT1},           {7, D3DFMT_DXT5},           {8, D3DFMT_V8U8},
      {9, D3DFMT_A8R8G8B8},       {10, D3DFMT_D32},           {11, D3DFMT_A1R5G5B5},
      {12, D3DFMT_D16},           {13, D3DFMT_DXT3},          {14, D3DFMT_D24X8},
      {15, D3DFMT_R32F},          {16, D3DFMT_A16B16G16R16F}, {17, D3DFMT_R16F},
      {18, D3DFMT_A32B32G32R32F}, {19, D3DFMT_UNKNOWN}};
  // Copies the base table before overriding, so a row names only the kinds that differ from sm2.
  auto with = [&](std::map<int, g::Format> changes) {
    std::map<int, g::Format> k = sm2;
    for (auto [kind, f] : changes) k[kind] = f;
    return k;
  };
  const Row rows[] = {
      {"sm2", D3DFMT_UNKNOWN, sm2, 1, 1},
      {"ff", D3DFMT_UNKNOWN, sm2, 1, 1},
      // Compressed kinds take the 16-bit formats.
      {"nodxt", D3DFMT_UNKNOWN,
       with({{6, D3DFMT_R5G6B5}, {7, D3DFMT_A4R4G4B4}, {13, D3DFMT_A4R4G4B4}}), 0, 1},
      // Plain textures count only on an exact D3D_OK; targets on any success.
      // (and the depth texture needs kind 3 to be a target format)
      {"sm2", D3DFMT_A8R8G8B8,
       with({{3, D3DFMT_A4R4G4B4},
             {4, D3DFMT_A4R4G4B4},
             {5, D3DFMT_A4R4G4B4},
             {14, D3DFMT_UNKNOWN}}),
       1, 1},
      {"sm2", D3DFMT_DXT5, with({{7, D3DFMT_A4R4G4B4}, {13, D3DFMT_A4R4G4B4}}), 0, 1},
      {"sm2", D3DFMT_DXT3, sm2, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.profile) + " other success " + g::formatName(r.otherSuccess));
    host::win::Desktop::current().reset();
    // Set after the reset and before create(), since the table is read straight after creation.
    gfx::testHooks().otherSuccessFormat = r.otherSuccess;
    create(640, 480, 32, 0, r.profile);
    for (auto [kind, f] : r.kinds) {
      EXPECT_EQ(low->kindFormats[kind], static_cast<uint32_t>(f)) << "kind " << kind;
    }
    EXPECT_EQ(low->allDxtFlag, r.allDxt);
    EXPECT_EQ(low->IsFeatureSupported(3), r.allDxt);
    EXPECT_EQ(low->targetAutoMipmap, r.autoMipmap);
  }
}

// Both functions under test are static and work from the pixel format alone, so no device is
// created.
TEST_F(TextureTest, DdsKindsAndLevelSizes) {
  auto fourCC = [](uint32_t code) {
    DdsPixelFormat pf;
    pf.flags = DdsPixelFormat::kFourCC;
    pf.fourCC = code;
    return pf;
  };
  auto rgb = [](uint32_t bits, bool alpha) {
    DdsPixelFormat pf;
    pf.flags = DdsPixelFormat::kRgb | (alpha ? DdsPixelFormat::kAlphaPixels : 0);
    pf.rgbBitCount = bits;
    return pf;
  };
  // DXT2 shares a kind with DXT3, and DXT4 with DXT5. Whatever matches no rule becomes kind 3, as
  // YUY2, 8-bit RGB and an empty format do.
  struct KindRow {
    DdsPixelFormat pf;
    TextureKind kind;
  } kinds[] = {
      {fourCC(D3DFMT_DXT1), 6}, {fourCC(D3DFMT_DXT2), 13}, {fourCC(D3DFMT_DXT3), 13},
      {fourCC(D3DFMT_DXT4), 7}, {fourCC(D3DFMT_DXT5), 7},  {fourCC(D3DFMT_YUY2), 3},
      {rgb(16, true), 1},       {rgb(16, false), 0},       {rgb(24, false), 2},
      {rgb(32, true), 3},       {rgb(8, false), 3},        {DdsPixelFormat{}, 3},
  };
  for (const KindRow& r : kinds) {
    EXPECT_EQ(C3DLow::TextureKindForDDS(r.pf), r.kind) << r.pf.fourCC << " " << r.pf.rgbBitCount;
  }
  // Each side is halved per level and held at 1: level 7 of 256 x 64 is 2 x 1, or 8 bytes at 32
  // bits. Compressed levels count 4 x 4 blocks: level 5 is 8 x 2, two blocks of 16 bytes. Level 40
  // still yields one texel, but a width of 0 gives 0 bytes, as do formats without a size rule.
  struct SizeRow {
    int level, width, height;
    DdsPixelFormat pf;
    uint32_t bytes;
  } sizes[] = {
      {0, 6, 6, fourCC(D3DFMT_DXT1), 2 * 2 * 8},  // 6 texels need two blocks
      {0, 256, 64, fourCC(D3DFMT_DXT1), 64 * 16 * 8},
      {5, 256, 64, fourCC(D3DFMT_DXT5), 2 * 1 * 16},
      {8, 256, 64, fourCC(D3DFMT_DXT3), 16},
      {0, 64, 64, fourCC(D3DFMT_YUY2), 0},
      {0, 256, 64, rgb(32, true), 256 * 64 * 4},
      {7, 256, 64, rgb(32, true), 2 * 1 * 4},
      {8, 256, 64, rgb(32, true), 1 * 1 * 4},
      {1, 5, 3, rgb(24, false), 2 * 1 * 3},
      {40, 256, 64, rgb(16, false), 2},
      {0, 64, 64, DdsPixelFormat{}, 0},
      {0, 0, 64, rgb(32, true), 0},
  };
  for (const SizeRow& r : sizes) {
    EXPECT_EQ(C3DLow::DDSMipLevelSize(r.level, r.width, r.height, r.pf), r.bytes)
        << r.level << " " << r.width << " x " << r.height;
  }
}

// At a side of 100, kinds 7 and 13 become kind 3 even when the caps allow such sizes, while kind 6
// falls back only under the POW2 cap. Kind 2 is uncompressed and keeps its kind in either case.
TEST_F(TextureTest, CompressedKindsFallBackAtSizesThatAreNotPowersOfTwo) {
  struct Row {
    TextureKind kind;
    int width, height;
    bool pow2Only;
    TextureKind made;
    g::Format format;
  } rows[] = {
      {7, 100, 64, false, 3, D3DFMT_A8R8G8B8}, {6, 100, 64, false, 6, D3DFMT_DXT1},
      {6, 100, 64, true, 3, D3DFMT_A8R8G8B8},  {13, 64, 100, false, 3, D3DFMT_A8R8G8B8},
      {7, 128, 64, false, 7, D3DFMT_DXT5},     {6, 128, 64, true, 6, D3DFMT_DXT1},
      {2, 100, 64, true, 2, D3DFMT_X8R8G8B8},
  };
  create(640, 480, 32, 0);
  for (const Row& r : rows) {
    // A reference into the live device's caps: CreateTexture sees the edited bit without a new
    // device.
    uint32_t& caps = low->local().caps.TextureCaps;
    caps = r.pow2Only ? caps | g::D3DPTEXTURECAPS_POW2 : caps & ~g::D3DPTEXTURECAPS_POW2;
    Texture* t = low->CreateTexture(r.width, r.height, 1, r.kind);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, r.made) << r.kind << " " << r.width << " x " << r.height;
    EXPECT_EQ(formatOf(*t), r.format);
    EXPECT_EQ(t->ready, 0);
    delete t;
    // Rows one and three both end as 100 x 64 of kind 3. Without the flush the third could be
    // given the device texture cached by the first.
    low->FlushDefaultPool();
  }
}

// The chain stops when the smaller side reaches 1: 64 halves six times, which makes 7 levels and
// leaves the last one 4 x 1. A full chain for the width of 256 would have 9.
TEST_F(TextureTest, LevelsZeroCountDownToTheSmallerSide) {
  create(640, 480, 32, 0);
  Texture* t = low->CreateTexture(256, 64, 0, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetLevelCount(), 7);
  g::SurfaceDesc last;
  t->device()->GetLevelDesc(6, &last);
  EXPECT_EQ(last.Width, 4u);
  EXPECT_EQ(last.Height, 1u);
  // The sum runs over the texels of the seven levels, 21844, at 4 bytes each.
  EXPECT_EQ(t->GetMemorySize(), (16384 + 4096 + 1024 + 256 + 64 + 16 + 4) * 4);
  int32_t x, y, w, h;
  EXPECT_EQ(t->GetSize(x, y, w, h), 1);
  EXPECT_EQ(x + y, 0);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 64);
  // Default-pool kinds are ready at once, managed ones once filled.
  EXPECT_EQ(t->ready, 0);
  fill(*t, 0xFF102030);
  EXPECT_EQ(t->ready, 1);
  // Kind 2 maps to X8R8G8B8, whose top byte carries no alpha, so it is masked off.
  EXPECT_EQ(texel(*t, 255, 63) & 0xFFFFFF, 0x102030u);
  Texture* target = low->CreateTexture(64, 32, 1, 9);
  EXPECT_EQ(target->ready, 1);
  delete target;
  delete t;
  EXPECT_EQ(low->CreateTexture(0, 64, 1, 2), nullptr);
  // Kind 20 is one past the last kind in the table.
  EXPECT_EQ(low->CreateTexture(64, 64, 1, 20), nullptr);
  EXPECT_EQ(low->CreateTexture(64, 64, 1, 10), nullptr) << "kind 10 has no format on sm2";
}

// The height is scaled by the same factor as the width: 600 * 1024 / 800 = 768, and 100 * 4096 /
// 3000 = 136.5, cut to 136. Kind 2 on the same adapter and kind 9 on sm2 keep the size asked for.
TEST_F(TextureTest, OneAdapterRoundsItsColourTargets) {
  struct Row {
    const char* profile;
    TextureKind kind;
    int width, height;
    int madeWidth, madeHeight;
  } rows[] = {
      {"intel2572", 9, 800, 600, 1024, 768},  {"intel2572", 9, 640, 480, 512, 384},
      {"intel2572", 9, 3000, 100, 4096, 136},  // capped at the widest texture
      {"intel2572", 2, 800, 600, 800, 600},   {"sm2", 9, 800, 600, 800, 600},
  };
  for (const Row& r : rows) {
    host::win::Desktop::current().reset();
    create(640, 480, 32, 0, r.profile);
    Texture* t = low->CreateTexture(r.width, r.height, 1, r.kind);
    ASSERT_NE(t, nullptr) << r.profile;
    EXPECT_EQ(t->width, r.madeWidth) << r.profile << " " << r.width;
    EXPECT_EQ(t->height, r.madeHeight) << r.profile << " " << r.width;
    delete t;
  }
  // A size of 0 is refused before the rounding divides by it.
  EXPECT_EQ(low->CreateTexture(0, 600, 1, 9), nullptr);
  EXPECT_EQ(low->CreateTexture(800, 0, 1, 9), nullptr);
}

TEST_F(TextureTest, ADestroyedManagedTextureIsReusedFromTheCache) {
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  // Baselines, because the device may already hold textures after create().
  int64_t used0 = m.usedBytes(), cached0 = m.cachedBytes();
  int32_t count0 = low->GetTextureCount();
  Texture* t = low->CreateTexture(256, 256, 1, 2);
  fill(*t, 0xFF00FF00);
  g::BaseTexture* device = t->deviceTexture;
  int64_t used = m.usedBytes();
  EXPECT_EQ(used - used0, 256 * 256 * 4);
  delete t;
  // Deletion leaves the used total as it was: the cache still owns the device texture, and its
  // 262144 bytes now count as cached too.
  EXPECT_EQ(m.usedBytes(), used);
  EXPECT_EQ(m.cachedBytes() - cached0, 256 * 256 * 4);
  EXPECT_EQ(low->GetTextureCount(), count0 + 1);  // the cache entry

  Texture* again = low->CreateTexture(256, 256, 1, 2);
  // A hit takes the entry out of the cache, so the cached total returns to its baseline while the
  // used total stays put.
  EXPECT_EQ(again->deviceTexture, device);
  EXPECT_EQ(m.usedBytes(), used);
  EXPECT_EQ(m.cachedBytes(), cached0);
  // The adopted texture still has to be filled again before it counts as ready.
  EXPECT_EQ(again->ready, 0);
  EXPECT_EQ(low->GetTextureCount(), count0 + 1);
  // Another shape, level count or kind is not a hit.
  Texture* other = low->CreateTexture(256, 256, 0, 2);
  EXPECT_NE(other->deviceTexture, device);
  delete other;
  delete again;

  // After a mode change a kind may map to another format: the old one is not adopted.
  low->kindFormats[2] = D3DFMT_R5G6B5;
  // A 256 x 256 one-level entry of kind 2 is in the cache at this point, but in the old X8R8G8B8
  // format.
  Texture* sixteen = low->CreateTexture(256, 256, 1, 2);
  EXPECT_NE(sixteen->deviceTexture, device);
  EXPECT_EQ(formatOf(*sixteen), D3DFMT_R5G6B5);
  delete sixteen;
  // The total kept by the manager must agree with what the check arrives at, even with entries of
  // two formats in the cache.
  EXPECT_EQ(m.CheckMemoryUsage(), m.usedBytes());

  // Default-pool kinds are never cached.
  int64_t cached = m.cachedBytes();
  delete low->CreateTexture(128, 128, 1, 9);
  EXPECT_EQ(m.cachedBytes(), cached);
  // The forced flush empties the cache.
  low->FlushDefaultPool();
  EXPECT_EQ(m.cachedBytes(), 0);
  EXPECT_EQ(m.cache(), nullptr);
  EXPECT_EQ(low->GetTextureCount(), count0);
  EXPECT_EQ(m.usedBytes(), used0);
}

TEST_F(TextureTest, AFrameReleasesAtMostTwoCacheEntries) {
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  // Entry counts below are absolute, so the cache has to start empty.
  low->FlushDefaultPool();
  auto entries = [&] {
    int n = 0;
    for (const CachedTexture* e = m.cache(); e; e = e->next) ++n;
    return n;
  };
  // Fifteen halves of a MiB, then one of 2 MiB while still below the budget.
  std::vector<Texture*> made;
  // All are created before the first is deleted; otherwise each creation would take the entry just
  // cached and only one would ever exist.
  for (int i = 0; i < 15; ++i) made.push_back(low->CreateTexture(512, 256, 1, 3));
  made.push_back(low->CreateTexture(1024, 512, 1, 3));
  // Deleting in creation order makes the small textures the oldest entries. The 2 MiB one is still
  // admitted because the total before it, 7.5 MiB, is under the budget.
  for (Texture* t : made) delete t;
  ASSERT_EQ(m.cachedBytes(), 9 * 1024 * 1024 + 512 * 1024);
  ASSERT_EQ(entries(), 16);
  // Above the budget nothing more is cached.
  int64_t used = m.usedBytes();
  delete low->CreateTexture(64, 64, 1, 3);
  EXPECT_EQ(m.usedBytes(), used);
  EXPECT_EQ(entries(), 16);

  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(entries(), 14);  // the two oldest
  // A drop of 1 MiB means two of the small entries went; releasing the newest first would have
  // taken the 2 MiB one.
  EXPECT_EQ(m.cachedBytes(), 8 * 1024 * 1024 + 512 * 1024);
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(entries(), 13);  // at the budget it stops
  EXPECT_EQ(m.cachedBytes(), TextureManager::kCacheBudget);
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(entries(), 13);
}

// The used total covers six faces for the whole chain, and deletion returns those bytes at once
// rather than moving them to the cache.
TEST_F(TextureTest, CubeTexturesAreCountedSixTimesAndNeverCached) {
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  int64_t used = m.usedBytes(), cached = m.cachedBytes();
  CubeTexture* cube = low->CreateCubeTexture(32, 0, 3);
  ASSERT_NE(cube, nullptr);
  ASSERT_NE(cube->deviceTexture, nullptr);
  EXPECT_EQ(cube->levelCount, 6);
  // Levels of 32, 16, 8, 4, 2 and 1 hold 1365 texels per face, so 32760 bytes in all.
  EXPECT_EQ(cube->GetMemorySize(), 6 * 4 * (1024 + 256 + 64 + 16 + 4 + 1));
  EXPECT_EQ(m.usedBytes() - used, cube->GetMemorySize());
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  EXPECT_EQ(cube->FillConstant(grey), g::D3D_OK);
  EXPECT_EQ(cube->ready, 1);
  delete cube;
  EXPECT_EQ(m.usedBytes(), used);
  EXPECT_EQ(m.cachedBytes(), cached);
  // Without mipmapped cube maps one level; a refused cube is an object all the same.
  low->mipCubeMaps = 0;
  cube = low->CreateCubeTexture(32, 0, 3);
  EXPECT_EQ(cube->levelCount, 1);
  delete cube;
  // Kind 10 has no format here. CreateTexture returns null for it, but a cube comes back as an
  // object with a null deviceTexture, so a caller has to test both.
  cube = low->CreateCubeTexture(32, 1, 10);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->deviceTexture, nullptr);
  EXPECT_EQ(cube->GetMemorySize(), 0);
  delete cube;
  // Without the cube map cap no object is made at all.
  low->local().caps.TextureCaps &= ~g::D3DPTEXTURECAPS_CUBEMAP;
  EXPECT_EQ(low->CreateCubeTexture(32, 1, 3), nullptr);
}

TEST_F(TextureTest, ImagesInMemoryAndFilesBecomeReadyTextures) {
  create(640, 480, 32, 0);
  // A 2 x 2 uncompressed 32-bit TGA: header, then bottom row first.
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
  // Each value is written low byte first, which gives the blue, green, red, alpha order of TGA
  // pixels.
  for (uint32_t v : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu}) {
    for (int i = 0; i < 4; ++i) tga.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  Texture* t = low->CreateTextureFromMemory(tga.data(), static_cast<uint32_t>(tga.size()), 3, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ready, 1);
  EXPECT_EQ(t->width, 2);
  EXPECT_EQ(t->levelCount, 2);
  // The first two pixels written form the bottom row, so the top left texel is the third value.
  EXPECT_EQ(texel(*t, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(manager().CheckMemoryUsage(), manager().usedBytes());
  delete t;
  t = low->CreateTextureFromMemory(tga.data(), static_cast<uint32_t>(tga.size()), 9, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->device()->usage(), g::D3DUSAGE_RENDERTARGET);
  EXPECT_EQ(t->levelCount, 1);
  delete t;
  // Ten bytes end inside the 18-byte header.
  EXPECT_EQ(low->CreateTextureFromMemory(tga.data(), 10, 3, 1), nullptr);
  EXPECT_EQ(low->CreateTextureFromFile("no such file.tga", 3, 1), nullptr);
}

TEST_F(TextureTest, FilesKeepTheirSizeUnlessTheyBecomeTargets) {
  create(640, 480, 32, 0);
  // A 3 x 2 uncompressed 24-bit TGA, top row first (descriptor bit 5).
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20};
  tga.resize(tga.size() + 3 * 2 * 3, 0x40);
  // The process id keeps test runs at the same time from sharing a file.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("crvn_texture_" + std::to_string(::getpid()) + ".tga");
  {
    // The inner scope closes the stream, so the data is on file before it is loaded.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(tga.data()), static_cast<std::streamsize>(tga.size()));
  }
  Texture* managed = low->CreateTextureFromFile(path.string().c_str(), 3, 0);
  Texture* target = low->CreateTextureFromFile(path.string().c_str(), 9, 1);
  // Removed before the assertions, because a failing ASSERT leaves the test early and would leave
  // the file behind.
  std::filesystem::remove(path);
  ASSERT_NE(managed, nullptr);
  EXPECT_EQ(managed->width, 3);
  EXPECT_EQ(managed->height, 2);
  EXPECT_EQ(managed->levelCount, 1);
  EXPECT_EQ(managed->ready, 1);
  // The pixels are 0x40 in every byte and have no alpha, which reads back as opaque.
  EXPECT_EQ(texel(*managed, 2, 1), 0xFF404040u);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->width, 4) << "a target's size rounds up to powers of two";
  EXPECT_EQ(target->device()->pool(), g::D3DPOOL_DEFAULT);
  // The most detailed level used stays within the chain.
  Texture* chain = low->CreateTexture(64, 64, 0, 3);
  // A side of 64 gives levels 0 to 6, so 99 is held at 6 and -1 at 0.
  chain->SetLOD(99);
  EXPECT_EQ(chain->deviceTexture->GetLOD(), 6u);
  chain->SetLOD(-1);
  EXPECT_EQ(chain->deviceTexture->GetLOD(), 0u);
  delete chain;
  delete target;
  delete managed;
}

// Link() works as a toggle: on a texture that is already linked it unlinks. The deletion then
// tries to unlink once more, which must be reported and must leave the byte counts alone.
TEST_F(TextureTest, UnlinkingATextureTwiceIsReportedAndCountsNothing) {
  create(640, 480, 32, 0);
  TextureManager& m = manager();
  Texture* t = low->CreateTexture(32, 32, 1, 3);
  m.Link(t);  // unlinked and its device texture cached, as a destruction does
  EXPECT_EQ(t->deviceTexture, nullptr);
  int64_t used = m.usedBytes();
  // Starts after the explicit Link(), so the one message expected comes from the deletion.
  crvn::test::MessageCapture capture;
  delete t;
  ASSERT_EQ(capture.channelTexts.size(), 1u);
  EXPECT_EQ(capture.channelTexts[0].text,
            "C3DLow Error: in TextureManager::Link trying to Unlink non-linked Texture\n");
  EXPECT_EQ(m.usedBytes(), used);
  EXPECT_EQ(m.CheckMemoryUsage(), used);
}

TEST_F(TextureTest, TheManagerReportsWhatIsLeftAtShutdown) {
  create(640, 480, 32, 0);
  // The three results are dropped undeleted. Shutdown must count the managed texture and the
  // target together as 2, and the cube separately as 1.
  low->CreateTexture(16, 16, 1, 3);
  low->CreateTexture(16, 16, 1, 9);
  low->CreateCubeTexture(4, 1, 3);
  // Must be in place before Shutdown(), which is when the reports are made. They are searched for
  // by text, so other messages may come between them.
  crvn::test::MessageCapture capture;
  low->Shutdown();
  std::vector<std::string> texts;
  for (const auto& c : capture.channelTexts) texts.push_back(c.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "TextureManager::~TextureManager 2 texture is not deallocated\n"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "TextureManager::~TextureManager 1 cubetexture is not deallocated\n"),
            texts.end());
}

}  // namespace
}  // namespace c3dlow::test
