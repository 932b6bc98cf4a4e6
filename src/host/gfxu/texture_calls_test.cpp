/*
 * Checks the texture helpers on a real device object from the fixture, comparing what they store
 * with values worked out by hand or with the picture that went in. Sources are built in memory or
 * saved to a scratch folder, passed through a fill, load, filter or save call, and read back
 * through a lock or straight from level storage. Colour results are largely compared as A8R8G8B8
 * numbers, while the DDS round trip compares the raw bytes of each level. Surfaces and textures
 * are reference counted, so a test releases what it created or fetched before the fixture takes
 * the device down.
 */
#include "host/gfxu/texture_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/gfx/device_fixture.h"
#include "host/gfxu/test_writers.h"
#include "testsupport/test_support.h"

namespace host::gfxu {
namespace {

// Gives each test its own new folder beside the device, so files with the same name in two tests
// or two parallel runs cannot meet.
class TextureCallsTest : public gfx::test::DeviceFixture {
protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place with the name it made.
    char name[] = "/tmp/crvn-gfxu-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    DeviceFixture::TearDown();
  }
  // Returns a string by value: a c_str() taken from it is valid only until the end of the full
  // expression, so use it directly as a call argument.
  std::string path(const char* name) const { return (folder_ / name).string(); }
  // Two texels loaded into a 2 x 1 A8R8G8B8 surface; empty when the load is refused.
  std::vector<uint32_t> loadRow(gfx::Format format, const void* source, uint32_t pitch,
                                const PaletteEntry* palette, uint32_t colorKey) {
    gfx::Surface* target = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(2, 1, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SCRATCH, &target),
              gfx::D3D_OK);
    // The rectangle describes the source, since bare memory carries no size of its own. It matches
    // the 2 x 1 target, so FILTER_NONE copies texel for texel and only the conversion and the
    // colour key can change a value.
    gfx::Rect row{0, 0, 2, 1};
    std::vector<uint32_t> texels;
    if (gfx::succeeded(LoadSurfaceFromMemory(target, nullptr, nullptr, source, format, pitch, palette, &row,
                                             D3DX_FILTER_NONE, colorKey))) {
      const auto* loaded = reinterpret_cast<const uint32_t*>(target->bits());
      // Copied out before Release, as the pointer refers to the surface's own storage. There is a
      // single row, so the pitch plays no part.
      texels.assign(loaded, loaded + 2);
    }
    target->Release();
    return texels;
  }

  std::filesystem::path folder_;
};

// What the recording callback was given, one entry in each list per call and in calling order, so
// equal indices belong to the same texel.
struct Seen {
  std::vector<Vector2> centres;
  std::vector<Vector2> sizes;
};

TEST_F(TextureCallsTest, FillTextureGivesTexelCentresAndSizes) {
  gfx::Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture),
            gfx::D3D_OK);
  Seen seen;
  // Captures nothing, because only such a lambda converts to the plain function pointer
  // FillTexture takes; the record travels through the data pointer instead.
  auto record = [](Vector4* out, const Vector2* centre, const Vector2* size, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->centres.push_back(*centre);
    s->sizes.push_back(*size);
    *out = {centre->x, centre->y, 0.0f, 1.0f};
  };
  ASSERT_EQ(FillTexture(texture, record, &seen), gfx::D3D_OK);
  ASSERT_EQ(seen.centres.size(), 16u);
  // Centres lie half a texel in: (0 + 0.5) / 4 = 0.125 for the first column and (3 + 0.5) / 4 =
  // 0.875 for the last. Checking front and back also fixes the order of calls, from the top left
  // texel to the bottom right one.
  EXPECT_FLOAT_EQ(seen.centres.front().x, 0.125f);
  EXPECT_FLOAT_EQ(seen.centres.front().y, 0.125f);
  EXPECT_FLOAT_EQ(seen.centres.back().x, 0.875f);
  EXPECT_FLOAT_EQ(seen.centres.back().y, 0.875f);
  EXPECT_FLOAT_EQ(seen.sizes[5].x, 0.25f);
  EXPECT_FLOAT_EQ(seen.sizes[5].y, 0.25f);
  gfx::LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), gfx::D3D_OK);
  // 0.125 * 255 = 31.875, which rounds to 32 = 0x20; cutting off the fraction would give 0x1F and
  // fail here.
  EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), 0xFF202000u);  // red and green 0.125
  texture->UnlockRect(0);
  texture->Release();
}

TEST_F(TextureCallsTest, UnalignedDxtRectanglesAreRefused) {
  gfx::Surface* surface = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM,
                                                 &surface),
            gfx::D3D_OK);
  // An 8 x 8 DXT1 image is 2 x 2 blocks of 8 bytes, hence 32 bytes in all and a pitch of 16 per
  // row of blocks, not per row of texels.
  std::vector<std::byte> blocks(4 * 8);
  // The right edge at 6 falls inside the second 4-texel block. The aligned rectangle below differs
  // only in that edge, so the refusal must come from the alignment.
  gfx::Rect unaligned{0, 0, 6, 8};
  crvn::test::MessageCapture capture;
  EXPECT_EQ(LoadSurfaceFromMemory(surface, nullptr, nullptr, blocks.data(), gfx::D3DFMT_DXT1, 16,
                                  nullptr, &unaligned, D3DX_FILTER_NONE, 0),
            gfx::D3DERR_INVALIDCALL);
  gfx::Rect aligned{0, 0, 8, 8};
  EXPECT_EQ(LoadSurfaceFromMemory(surface, nullptr, nullptr, blocks.data(), gfx::D3DFMT_DXT1, 16,
                                  nullptr, &aligned, D3DX_FILTER_NONE, 0),
            gfx::D3D_OK);
  surface->Release();
}

TEST_F(TextureCallsTest, PngBecomesATextureWithItsPixelsAndAChain) {
  test::Picture picture = test::pattern(8, 4, true);
  test::Bytes png = test::writePng(picture, true);
  gfx::Texture* texture = nullptr;
  ImageInfo info;
  // Width, height and level count are 0: 8 x 4 already consists of powers of two and stays as it
  // is, and a full chain is made. The dither flag is passed along to show that it leaves the
  // texels exact.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(device_, png.data(), static_cast<uint32_t>(png.size()), 0,
                                            0, 0, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                                            D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_DEFAULT, 0,
                                            &info, nullptr, &texture),
            gfx::D3D_OK);
  EXPECT_EQ(info.ImageFileFormat, FileFormat::Png);
  // The levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1; the shorter side stays at 1 once it gets there.
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  gfx::LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      // Pitch counts bytes, so y * Pitch / 4 is the index of the row's first 32-bit texel,
      // whatever padding the rows have.
      EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x], picture.at(x, y));
    }
  }
  texture->UnlockRect(0);
  texture->Release();

  crvn::test::MessageCapture capture;
  // Half the file still starts with a proper signature and header, so the failure has to be
  // noticed while the image data is being read.
  png.resize(png.size() / 2);
  EXPECT_TRUE(gfx::failed(CreateTextureFromFileInMemoryEx(
      device_, png.data(), static_cast<uint32_t>(png.size()), 0, 0, 1, 0, gfx::D3DFMT_A8R8G8B8,
      gfx::D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture)));
}

TEST_F(TextureCallsTest, SavedTexturesReadBackBitIdentical) {
  for (gfx::Format format : {gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_R5G6B5, gfx::D3DFMT_DXT1,
                             gfx::D3DFMT_DXT5, gfx::D3DFMT_A4R4G4B4}) {
    SCOPED_TRACE(gfx::formatName(format));
    gfx::Texture* texture = nullptr;
    // Zero levels asks for the full chain: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. In the DXT
    // formats the last three are smaller than a block, yet each still takes a whole one.
    ASSERT_EQ(device_->CreateTexture(16, 8, 0, 0, format, gfx::D3DPOOL_MANAGED, &texture), gfx::D3D_OK);
    // Each channel follows a different formula, so swapped channels or mirrored axes would change
    // the bytes.
    auto gradient = [](Vector4* out, const Vector2* c, const Vector2*, void*) {
      *out = {c->x, c->y, 1.0f - c->x, c->y * c->x};
    };
    ASSERT_EQ(FillTexture(texture, gradient, nullptr), gfx::D3D_OK);
    // Mixed case and "\" separators go through the file layer.
    ASSERT_EQ(SaveTextureToFile(path("Saved.dds").c_str(), FileFormat::Dds, texture, nullptr), gfx::D3D_OK);
    gfx::Texture* back = nullptr;
    std::string asked = (folder_.string() + "\\saved.DDS");
    // Keeping the file's size and format lets its own levels be taken over. If they were decoded
    // and built again, the DXT blocks and the small levels could differ from those saved.
    ASSERT_EQ(CreateTextureFromFileExA(device_, asked.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                       0, 0, gfx::D3DFMT_UNKNOWN, gfx::D3DPOOL_MANAGED, D3DX_FILTER_POINT,
                                       D3DX_DEFAULT, 0, nullptr, nullptr, &back),
              gfx::D3D_OK);
    ASSERT_EQ(back->GetLevelCount(), texture->GetLevelCount());
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
      gfx::Surface* a = nullptr;
      gfx::Surface* b = nullptr;
      texture->GetSurfaceLevel(level, &a);
      back->GetSurfaceLevel(level, &b);
      // The size in bytes comes from the format and the level's dimensions, which also covers
      // block formats, where width times texel size would be wrong.
      uint64_t bytes = gfx::levelBytes(a->info(), a->width(), a->height());
      EXPECT_EQ(std::memcmp(a->bits(), b->bits(), bytes), 0) << "level " << level;
      a->Release();
      b->Release();
    }
    back->Release();
    texture->Release();
  }
}

// Level 0 of a texture as A8R8G8B8 texels.
std::vector<uint32_t> firstLevel(gfx::Texture* texture) {
  // The texture must have a 32-bit format, as the rows are read as uint32_t without a check.
  gfx::Surface* level = nullptr;
  texture->GetSurfaceLevel(0, &level);
  std::vector<uint32_t> texels;
  for (uint32_t y = 0; y < level->height(); ++y) {
    // Rows are found through the pitch and appended without padding, so the result has exactly
    // width * height entries and can be compared with a picture's texels.
    const auto* row = reinterpret_cast<const uint32_t*>(level->bits() + y * level->pitch());
    texels.insert(texels.end(), row, row + level->width());
  }
  level->Release();
  return texels;
}

TEST_F(TextureCallsTest, OtherFileFormatsSaveTheFirstLevelInColour) {
  struct Case {
    FileFormat format;
    const char* name;
    bool alpha;  // kept by the file
    int error;   // largest channel difference read back
  };
  const Case cases[] = {{FileFormat::Bmp, "t.bmp", false, 0}, {FileFormat::Tga, "t.tga", true, 0},
                        {FileFormat::Png, "t.png", true, 0}, {FileFormat::Jpg, "t.jpg", false, 16}};  // colour subsampled
  // Smooth gradients, which JPEG keeps closely.
  test::Picture picture{13, 7, {}};
  for (uint32_t y = 0; y < 7; ++y) {
    for (uint32_t x = 0; x < 13; ++x) {
      // No channel leaves its 8 bits and spills into the next: at x = 12, y = 6 alpha is 210, red
      // 144, green 180 and blue 126.
      picture.texels.push_back((x * 15 + y * 5) << 24 | (x * 12) << 16 | (y * 30) << 8 | (x * 6 + y * 9));
    }
  }
  gfx::Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(13, 7, 0, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture),
            gfx::D3D_OK);
  gfx::Surface* level = nullptr;
  texture->GetSurfaceLevel(0, &level);
  gfx::Rect all{0, 0, 13, 7};
  ASSERT_EQ(LoadSurfaceFromMemory(level, nullptr, nullptr, picture.texels.data(), gfx::D3DFMT_A8R8G8B8,
                                  13 * 4, nullptr, &all, D3DX_FILTER_NONE, 0),
            gfx::D3D_OK);
  level->Release();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SaveTextureToFile(path(c.name).c_str(), c.format, texture, nullptr), gfx::D3D_OK);
    gfx::Texture* back = nullptr;
    ImageInfo info;
    // NONPOW2 keeps 13 x 7. With 0 or D3DX_DEFAULT the image would be stretched to 16 x 8 and the
    // texel counts would no longer agree.
    ASSERT_EQ(CreateTextureFromFileExA(device_, path(c.name).c_str(), D3DX_DEFAULT_NONPOW2,
                                       D3DX_DEFAULT_NONPOW2, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                       gfx::D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0, &info,
                                       nullptr, &back),
              gfx::D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, c.format);
    std::vector<uint32_t> texels = firstLevel(back);
    ASSERT_EQ(texels.size(), picture.texels.size());
    int worst = 0;
    for (size_t i = 0; i < texels.size(); ++i) {
      // A file without alpha reads back opaque, so the picture's alpha is replaced by 255 before
      // comparing.
      uint32_t expected = c.alpha ? picture.texels[i] : picture.texels[i] | 0xFF000000u;
      for (int shift = 0; shift < 32; shift += 8) {
        // The channels become int before the subtraction; as unsigned values a difference of -1
        // would wrap to a huge number.
        worst = std::max(worst, std::abs(int(texels[i] >> shift & 0xFF) - int(expected >> shift & 0xFF)));
      }
    }
    EXPECT_LE(worst, c.error);
    back->Release();
  }
  // A format value the saver does not know is refused with an error code, and no extension is
  // consulted to choose another.
  EXPECT_EQ(SaveTextureToFile(path("t.x").c_str(), static_cast<FileFormat>(5), texture, nullptr),
            gfx::D3DERR_INVALIDCALL);
  texture->Release();
}

TEST_F(TextureCallsTest, ColourKeysBecomeTransparentBlack) {
  // Created from a file: the key is compared before the image is stretched to 4 x 2
  // (point: columns 0, 1, 1, 2).
  test::Picture picture{3, 2, {0xFF000000, 0xFF102030, 0xFF000000, 0x00000000, 0xFF000001, 0xFF000000}};
  test::Bytes tga = test::writeTga(picture, {});
  gfx::Texture* texture = nullptr;
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(device_, tga.data(), static_cast<uint32_t>(tga.size()), 0, 0, 1,
                                            0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, D3DX_FILTER_POINT,
                                            D3DX_DEFAULT, 0xFF000000, nullptr, nullptr, &texture),
            gfx::D3D_OK);
  // Row 0 becomes 0, 0xFF102030, 0 after keying, and columns 0, 1, 1, 2 of that give the first
  // four values. Row 1 gives 0, 0xFF000001, 0xFF000001, 0 in the same way.
  EXPECT_EQ(firstLevel(texture),
            (std::vector<uint32_t>{0, 0xFF102030, 0xFF102030, 0, 0, 0xFF000001, 0xFF000001, 0}));
  texture->Release();

  // Loaded from memory: a 5-6-5 red compares as its 8-bit widening.
  const uint16_t redAndGreen[2] = {0xF800, 0x07E0};
  // 0xF800 has red 31, which widens to 255, so the texel equals the key 0xFFFF0000 and becomes 0.
  // The green texel does not match and stays opaque.
  EXPECT_EQ(loadRow(gfx::D3DFMT_R5G6B5, redAndGreen, 4, nullptr, 0xFFFF0000),
            (std::vector<uint32_t>{0, 0xFF00FF00}));
}

TEST_F(TextureCallsTest, PaletteAndDepthSourcesLoadIntoColour) {
  PaletteEntry palette[256] = {};
  // Red, green, blue and then alpha, so index 7 must come out as 0xC0FF8000. Index 0 points at a
  // zeroed entry and gives 0.
  palette[7] = {0xFF, 0x80, 0x00, 0xC0};
  const uint8_t indices[2] = {7, 0};
  {
    // The inner scope ends the capture before the load that is meant to succeed.
    crvn::test::MessageCapture capture;
    EXPECT_TRUE(loadRow(gfx::D3DFMT_P8, indices, 2, nullptr, 0).empty());
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_NE(capture.messages.back().text.find("needs its palette"), std::string::npos);
  }
  EXPECT_EQ(loadRow(gfx::D3DFMT_P8, indices, 2, palette, 0), (std::vector<uint32_t>{0xC0FF8000, 0}));

  // A depth surface reads back as grey, as a depth texture's level does.
  gfx::Surface* target = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(2, 1, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SCRATCH, &target),
            gfx::D3D_OK);
  gfx::Surface* depth = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilSurface(2, 1, gfx::D3DFMT_D24S8, gfx::D3DMULTISAMPLE_NONE, 0, 0, &depth),
            gfx::D3D_OK);
  // D24S8 keeps depth in the upper 24 bits and stencil in the lower 8. The first value is the
  // greatest depth and gives white; the second has depth 0 with stencil 0x55 and must still be
  // plain black, so stencil does not leak into the colour.
  const uint32_t values[2] = {0xFFFFFF00, 0x00000055};
  std::memcpy(depth->bits(), values, 8);
  ASSERT_EQ(LoadSurfaceFromSurface(target, nullptr, nullptr, depth, nullptr, nullptr, D3DX_FILTER_NONE, 0),
            gfx::D3D_OK);
  const auto* texels = reinterpret_cast<const uint32_t*>(target->bits());
  EXPECT_EQ(texels[0], 0xFFFFFFFFu);
  EXPECT_EQ(texels[1], 0xFF000000u);
  depth->Release();
  target->Release();
}

TEST_F(TextureCallsTest, YuvRectanglesHoldWholePairs) {
  const uint32_t grey[2] = {0xFF808080, 0xFF808080};
  gfx::Rect pair{0, 0, 2, 1};
  // A rectangle off the pairs, and a surface whose last pair is half outside it.
  for (auto [width, rect, ok] : {std::tuple{4u, gfx::Rect{2, 0, 4, 1}, true},
                                 std::tuple{4u, gfx::Rect{1, 0, 3, 1}, false},
                                 std::tuple{3u, gfx::Rect{0, 0, 2, 1}, false}}) {
    SCOPED_TRACE(std::to_string(width) + " wide, from " + std::to_string(rect.left));
    gfx::Surface* yuv = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(width, 1, gfx::D3DFMT_YUY2, gfx::D3DPOOL_SCRATCH, &yuv),
              gfx::D3D_OK);
    crvn::test::MessageCapture capture;
    gfx::Result r = LoadSurfaceFromMemory(yuv, nullptr, &rect, grey, gfx::D3DFMT_A8R8G8B8, 8, nullptr, &pair,
                                          D3DX_FILTER_NONE, 0);
    EXPECT_EQ(gfx::succeeded(r), ok);
    if (ok) {
      // YUY2 stores a pair in four bytes as Y, U, Y, V, so byte 4 begins the second pair. Grey
      // 0x80 must arrive as Y 0x80, without squeezing into the narrower video range, which would
      // give 126.
      EXPECT_EQ(std::to_integer<uint32_t>(yuv->bits()[4]), 0x80u) << "Y of the third texel";
    }
    yuv->Release();
  }
}

TEST_F(TextureCallsTest, CubeTexturesSaveAndFilter) {
  gfx::CubeTexture* cube = nullptr;
  ASSERT_EQ(device_->CreateCubeTexture(4, 0, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &cube),
            gfx::D3D_OK);
  auto direction = [](Vector4* out, const Vector3* d, const Vector3*, void*) {
    *out = {d->x * 0.5f + 0.5f, d->y * 0.5f + 0.5f, d->z * 0.5f + 0.5f, 1.0f};
  };
  ASSERT_EQ(FillCubeTexture(cube, direction, nullptr), gfx::D3D_OK);
  // Starts from level 0 and replaces levels 1 and 2. Red is constant over each X face, so
  // averaging keeps it and the checks on the last level below hold exactly.
  ASSERT_EQ(FilterTexture(cube, nullptr, D3DX_DEFAULT, D3DX_DEFAULT), gfx::D3D_OK);
  ASSERT_EQ(SaveTextureToFile(path("cube.dds").c_str(), FileFormat::Dds, cube, nullptr), gfx::D3D_OK);
  std::string text = [&] {
    std::ifstream in(path("cube.dds"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // Decoding the file directly, without making a texture, shows the face and level counts that
  // were really written.
  std::optional<Image> image = decodeDds(std::as_bytes(std::span(text)), {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->faces, 6u);
  // An edge of 4 gives levels of 4, 2 and 1.
  EXPECT_EQ(image->levels, 3u);
  // +X face: red channel 1 everywhere (x = 1).
  EXPECT_EQ(std::to_integer<uint32_t>(image->level(0, 0)[2]), 255u);
  // -X face at its last level: red 0.
  EXPECT_EQ(std::to_integer<uint32_t>(image->level(1, 2)[2]), 0u);
  cube->Release();
}

}  // namespace
}  // namespace host::gfxu
