/*
 * Exercises textures, cubes, surfaces, buffers and vertex declarations through the device that
 * creates them: what is accepted, what is refused, and what a lock, a descriptor or a reference
 * count then shows. The fixture supplies the device and its log. The two table tests clear the log
 * before each row, so a refusal can be matched to the text it wrote. Objects are released by hand,
 * and several tests check that the last Release answers 0, which proves that no reference was left
 * behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "host/gfx/device_fixture.h"

namespace host::gfx {
namespace {

class ResourceTest : public test::DeviceFixture {
protected:
  // Creates a texture that the test expects to succeed and prints the last log line if it does
  // not. It uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand
  // in a function that returns a pointer. Passing 0 levels asks for the full chain.
  Texture* texture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool pool) {
    Texture* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(w, h, levels, usage, f, pool, &t), D3D_OK) << lastLog();
    return t;
  }
  VertexBuffer* vertexBuffer(uint32_t length, uint32_t usage, Pool pool) {
    VertexBuffer* b = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(length, usage, 0, pool, &b), D3D_OK) << lastLog();
    return b;
  }
};

// One row per lock case: what is made, what is asked, the answer and the log line.
TEST_F(ResourceTest, LockRules) {
  struct Row {
    const char* name;
    std::function<Result(Device&)> run;
    Result expected;
    const char* logLine;  // the end of the line written, or "" for none
  };
  // Wraps a lock attempt into a row's run function: it makes a 256-byte buffer, hands it to f and
  // cleans up. The usage picks the pool, DYNAMIC going to the default pool and everything else to
  // the managed pool.
  auto onBuffer = [](uint32_t usage, std::function<Result(VertexBuffer&)> f) {
    return [usage, f](Device& d) {
      VertexBuffer* b = nullptr;
      d.CreateVertexBuffer(256, usage, 0, usage & D3DUSAGE_DYNAMIC ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                           &b);
      Result r = f(*b);
      // Asks the buffer and not r, because the two can differ: in the double-lock row r is a
      // refusal while the first lock is still held. Unlocking a buffer that is not locked would
      // itself be refused.
      if (b->locked()) b->Unlock();
      b->Release();
      return r;
    };
  };
  // Locks a 64 x 64 A8R8G8B8 texture's level 0.
  auto onTexture = [](uint32_t usage, Pool pool, const Rect* rect, uint32_t flags) {
    // The capture copies the pointer and not the rectangle behind it, so a rectangle passed in
    // must live until the row has run.
    return [=](Device& d) {
      Texture* t = nullptr;
      d.CreateTexture(64, 64, 1, usage, D3DFMT_A8R8G8B8, pool, &t);
      LockedRect l;
      Result r = t->LockRect(0, &l, rect, flags);
      if (succeeded(r)) t->UnlockRect(0);
      t->Release();
      return r;
    };
  };
  // Locks the whole surface that `make` creates.
  auto onSurface = [](std::function<Result(Device&, Surface**)> make) {
    return [make](Device& d) {
      Surface* s = nullptr;
      make(d, &s);
      LockedRect l;
      Result r = s->LockRect(&l, nullptr, 0);
      if (succeeded(r)) s->UnlockRect();
      s->Release();
      return r;
    };
  };
  // Edges are left, top, right, bottom, with right and bottom exclusive: 64 would be the full
  // width, so 65 reaches one texel too far.
  const Rect oneOutside{0, 0, 65, 64};
  void* p = nullptr;
  const uint32_t dynamic = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
  // The buffers are 256 bytes long, which fixes the range rows: 200 + 56 = 256 is accepted, 200 +
  // 57 = 257 is refused. Offset 257 is refused even with size 0, so a zero size does not skip the
  // range check.
  const Row rows[] = {
      {"discard on a static buffer",
       onBuffer(0, [&](VertexBuffer& b) { return b.Lock(0, 0, &p, D3DLOCK_DISCARD); }),
       D3DERR_INVALIDCALL, "VertexBuffer created at resource_test.cpp"},
      {"no-overwrite on a dynamic buffer",
       onBuffer(dynamic, [&](VertexBuffer& b) { return b.Lock(64, 64, &p, D3DLOCK_NOOVERWRITE); }),
       D3D_OK, ""},
      {"no-overwrite on a static buffer",
       onBuffer(0, [&](VertexBuffer& b) { return b.Lock(0, 16, &p, D3DLOCK_NOOVERWRITE); }),
       D3DERR_INVALIDCALL, ": NOOVERWRITE on a buffer without DYNAMIC"},
      {"read-only", onBuffer(0, [&](VertexBuffer& b) { return b.Lock(0, 0, &p, D3DLOCK_READONLY); }),
       D3D_OK, ""},
      {"double lock",
       onBuffer(0,
                [&](VertexBuffer& b) {
                  // The two ranges, bytes 0 to 15 and 16 to 31, do not overlap. The second lock is
                  // refused all the same, because a buffer holds one lock at a time.
                  b.Lock(0, 16, &p, 0);
                  return b.Lock(16, 16, &p, 0);
                }),
       D3DERR_INVALIDCALL, ": already locked"},
      {"range past the end", onBuffer(0, [&](VertexBuffer& b) { return b.Lock(200, 57, &p, 0); }),
       D3DERR_INVALIDCALL, ": range outside the buffer"},
      {"range ending at the end", onBuffer(0, [&](VertexBuffer& b) { return b.Lock(200, 56, &p, 0); }),
       D3D_OK, ""},
      {"offset past the end with size 0",
       onBuffer(0, [&](VertexBuffer& b) { return b.Lock(257, 0, &p, 0); }), D3DERR_INVALIDCALL,
       ": range outside the buffer"},
      {"render target made not lockable",
       onSurface([](Device& d, Surface** s) {
         // The last 0 before the out pointer is the lockable flag. Creation succeeds and the
         // refusal comes from the later LockRect.
         return d.CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, s);
       }),
       D3DERR_INVALIDCALL, "Surface created at resource_test.cpp"},
      {"depth surface",
       onSurface([](Device& d, Surface** s) {
         // The 1 is the discard flag, not a lockable flag as in CreateRenderTarget;
         // discardsContents() reports it in a later test.
         return d.CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 1, s);
       }),
       D3DERR_INVALIDCALL, ": not lockable"},
      {"default texture without dynamic", onTexture(0, D3DPOOL_DEFAULT, nullptr, 0),
       D3DERR_INVALIDCALL, ": not lockable"},
      {"rectangle one texel outside", onTexture(0, D3DPOOL_MANAGED, &oneOutside, 0),
       D3DERR_INVALIDCALL, "Texture level 0 created at resource_test.cpp"},
      {"discard on a dynamic texture",
       onTexture(D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, nullptr, D3DLOCK_DISCARD), D3D_OK, ""},
      {"discard on a managed texture", onTexture(0, D3DPOOL_MANAGED, nullptr, D3DLOCK_DISCARD),
       D3DERR_INVALIDCALL, ": DISCARD not allowed here"},
  };
  for (const Row& row : rows) {
    // Clearing for each row makes the line count below cover just this row's creation, lock,
    // unlock and release. A row that succeeds must therefore leave the log empty from start to
    // finish.
    device_->log().clear();
    EXPECT_EQ(row.run(*device_), row.expected) << row.name;
    if (*row.logLine) {
      ASSERT_EQ(device_->log().lines().size(), 1u) << row.name;
      // The text may stand anywhere in the line, so one row can check the resource name and
      // creation site and another the reason.
      EXPECT_NE(lastLog().find(row.logLine), std::string::npos) << row.name << ": " << lastLog();
    } else {
      EXPECT_TRUE(device_->log().lines().empty()) << row.name << ": " << lastLog();
    }
  }
}

TEST_F(ResourceTest, ALockHandsOutTheStorageItselfAndUnlockTellsTheBackend) {
  VertexBuffer* b = vertexBuffer(1024, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
  // A cast to a reference throws std::bad_cast if the backend is of another type, so the counters
  // below cannot be read from the wrong object.
  auto& backend = dynamic_cast<NullRaster&>(device_->raster());
  void* first = nullptr;
  void* second = nullptr;
  // Offset 0 with size 0 locks the whole buffer, which is why the memset may write the full 1024
  // bytes.
  ASSERT_EQ(b->Lock(0, 0, &first, D3DLOCK_DISCARD), D3D_OK);
  std::memset(first, 0xAB, 1024);
  ASSERT_EQ(b->Unlock(), D3D_OK);
  EXPECT_EQ(backend.changes, 1u);
  ASSERT_EQ(b->Lock(512, 16, &second, D3DLOCK_READONLY), D3D_OK);
  // The pointer from the first lock is compared after its unlock. This works because storage is
  // allocated once: the second lock must return the same block, 512 bytes further on, still
  // holding 0xAB.
  EXPECT_EQ(static_cast<std::byte*>(second), static_cast<std::byte*>(first) + 512);
  EXPECT_EQ(std::to_integer<int>(*static_cast<std::byte*>(second)), 0xAB);
  b->Unlock();
  EXPECT_EQ(backend.changes, 1u) << "a read-only lock changes nothing";
  // The second Unlock in a row has no lock to end and is refused.
  EXPECT_EQ(b->Unlock(), D3DERR_INVALIDCALL);
  VertexBufferDesc desc;
  b->GetDesc(&desc);
  EXPECT_EQ(desc.Size, 1024u);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(desc.Usage, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(backend.destroyed, 1u);
}

TEST_F(ResourceTest, IndexBuffersAreSixteenBit) {
  IndexBuffer* b = nullptr;
  // A refused creation must leave the caller's pointer null, and the next check relies on that.
  EXPECT_EQ(device_->CreateIndexBuffer(600, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(b, nullptr);
  ASSERT_EQ(device_->CreateIndexBuffer(600, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b),
            D3D_OK);
  IndexBufferDesc desc;
  b->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
  EXPECT_EQ(desc.Size, 600u);
  b->Release();
}

TEST_F(ResourceTest, DxtLevelsAreLaidOutInBlockRows) {
  Texture* t = texture(64, 64, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED);
  ASSERT_EQ(t->GetLevelCount(), 7u);
  // DXT1 stores each 4 x 4 block in 8 bytes, and the pitch counts a row of blocks: 64 / 4 = 16
  // blocks give 128 bytes. Levels of width 4, 2 and 1 each still need one whole block, so the
  // pitch stays at 8.
  const int32_t pitches[] = {128, 64, 32, 16, 8, 8, 8};
  for (uint32_t level = 0; level < 7; ++level) {
    LockedRect l;
    ASSERT_EQ(t->LockRect(level, &l, nullptr, 0), D3D_OK);
    EXPECT_EQ(l.Pitch, pitches[level]) << level;
    t->UnlockRect(level);
  }
  LockedRect whole;
  LockedRect part;
  t->LockRect(0, &whole, nullptr, D3DLOCK_READONLY);
  t->UnlockRect(0);
  // Left 4 is block column 1 and top 8 is block row 2, so the pointer moves by 2 * 128 + 1 * 8 =
  // 264 bytes from the start of the level.
  Rect block{4, 8, 12, 16};
  ASSERT_EQ(t->LockRect(0, &part, &block, 0), D3D_OK);
  EXPECT_EQ(static_cast<std::byte*>(part.pBits), static_cast<std::byte*>(whole.pBits) + 2 * 128 + 8);
  t->UnlockRect(0);
  // Left 2 falls inside a block. A compressed block cannot be addressed in part, so the rectangle
  // is refused.
  Rect offBlock{2, 0, 8, 4};
  EXPECT_EQ(t->LockRect(0, &part, &offBlock, 0), D3DERR_INVALIDCALL);
  LockedRect l;
  // Seven levels are numbered 0 to 6, so 7 is the first one outside.
  EXPECT_EQ(t->LockRect(7, &l, nullptr, 0), D3DERR_INVALIDCALL);
  t->Release();
}

TEST_F(ResourceTest, LevelChainsAndCubeFaces) {
  Texture* t = texture(256, 64, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED);
  // The longer side sets the chain: 256 halves eight times to reach 1, which makes nine levels.
  // The shorter side gets to 1 at level 6 and stays there, so level 8 is 1 x 1 and not 1 x 0.
  ASSERT_EQ(t->GetLevelCount(), 9u);
  SurfaceDesc last;
  ASSERT_EQ(t->GetLevelDesc(8, &last), D3D_OK);
  EXPECT_EQ(last.Width, 1u);
  EXPECT_EQ(last.Height, 1u);
  SurfaceDesc third;
  t->GetLevelDesc(2, &third);
  EXPECT_EQ(third.Width, 64u);
  EXPECT_EQ(third.Height, 16u);
  EXPECT_EQ(third.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(t->Release(), 0u);

  CubeTexture* cube = nullptr;
  ASSERT_EQ(device_->CreateCubeTexture(4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  ASSERT_EQ(cube->GetLevelCount(), 3u);
  for (uint32_t face = 0; face < kCubeFaces; ++face) {
    for (uint32_t level = 0; level < 3; ++level) {
      Surface* s = nullptr;
      ASSERT_EQ(cube->GetCubeMapSurface(static_cast<CubeMapFace>(face), level, &s), D3D_OK);
      EXPECT_EQ(s->width(), 4u >> level);
      // A face surface counts on its cube, so each one has to be given back for the cube's final
      // Release to answer 0.
      s->Release();
    }
  }
  Surface* s = nullptr;
  EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 3, &s), D3DERR_INVALIDCALL);
  EXPECT_EQ(cube->GetCubeMapSurface(static_cast<CubeMapFace>(6), 0, &s), D3DERR_INVALIDCALL);
  EXPECT_EQ(cube->Release(), 0u);
}

TEST_F(ResourceTest, CubesWithoutMipmapsOnTheLegacyProfile) {
  useProfile("legacy3");
  CubeTexture* cube = nullptr;
  // With cube mipmaps, an edge of 16 would give five levels (16, 8, 4, 2, 1). Here a request for 0
  // levels settles at 1, while an explicit 2 is refused and not cut down.
  ASSERT_EQ(device_->CreateCubeTexture(16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  EXPECT_EQ(cube->GetLevelCount(), 1u);
  cube->Release();
  EXPECT_EQ(device_->CreateCubeTexture(16, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube),
            D3DERR_INVALIDCALL);
}

TEST_F(ResourceTest, ReleaseAnswersTheCountAndLevelsCountOnTheirTexture) {
  Texture* t = texture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  EXPECT_EQ(t->AddRef(), 2u);
  EXPECT_EQ(t->AddRef(), 3u);
  Surface* level = nullptr;
  // The count stands at 3 from creation and two AddRefs, and the level raises it to 4. The three
  // Releases below answer 3, 2 and 1, so the last reference is the one held through the level.
  ASSERT_EQ(t->GetSurfaceLevel(1, &level), D3D_OK);
  EXPECT_EQ(t->Release(), 3u);
  EXPECT_EQ(t->Release(), 2u);
  EXPECT_EQ(t->Release(), 1u) << "the level keeps its texture";
  SurfaceDesc desc;
  level->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 8u);
  // The level shares the texture's count, so this Release answers 0 for both; neither pointer may
  // be used afterwards.
  EXPECT_EQ(level->Release(), 0u);
}

TEST_F(ResourceTest, CreationRefusals) {
  struct Row {
    const char* name;
    uint32_t w, h, levels, usage;
    Format format;
    Pool pool;
    Result expected;
    const char* reason;
  };
  // A 64 x 64 texture has seven levels at most, so 8 is one too many. The two oversized rows use
  // the scratch pool, where widths above the 8192 refused for a managed texture still get as far
  // as the limit on bytes.
  const Row rows[] = {
      {"target outside the default pool", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
       D3DPOOL_MANAGED, D3DERR_INVALIDCALL, "default pool"},
      {"dynamic managed", 64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
       D3DERR_INVALIDCALL, "DYNAMIC in the managed pool"},
      {"unsupported format", 64, 64, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL,
       "not supported"},
      {"unsupported target format", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1,
       D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, "not supported"},
      {"too many levels", 64, 64, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL,
       "more levels"},
      {"zero size", 0, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, "zero size"},
      {"wider than the adapter", 8192, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
       D3DERR_INVALIDCALL, "maximum size"},
      // 4096 x 4096 x 16 bytes = 256 MiB, twice the default profile's memory.
      {"more than the texture memory", 4096, 4096, 1, D3DUSAGE_RENDERTARGET,
       D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, D3DERR_OUTOFVIDEOMEMORY, "texture memory"},
      {"managed beyond the texture memory", 4096, 4096, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
       D3D_OK, ""},
      // 65536 x 65536 x 4 bytes = 16 GiB: wraps to 0 in 32 bits.
      {"beyond 2 GiB", 65536, 65536, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, E_OUTOFMEMORY,
       "2 GiB or more"},
      // 16384 x 8192 x 16 bytes: exactly 2 GiB.
      {"2 GiB", 16384, 8192, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_SCRATCH, E_OUTOFMEMORY,
       "2 GiB or more"},
      {"autogen with levels", 64, 64, 2, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
       D3DERR_INVALIDCALL, "AUTOGENMIPMAP"},
  };
  for (const Row& row : rows) {
    device_->log().clear();
    // Starts as a pointer that is not null, so the null check after a refusal proves that
    // CreateTexture cleared it.
    Texture* t = reinterpret_cast<Texture*>(1);
    EXPECT_EQ(device_->CreateTexture(row.w, row.h, row.levels, row.usage, row.format, row.pool, &t),
              row.expected)
        << row.name;
    if (failed(row.expected)) {
      EXPECT_EQ(t, nullptr) << row.name;
      // Matches the form that Resource::refuse() builds, up to the colon before the line number.
      // The number is left out so that edits to the test do not break the check.
      EXPECT_NE(lastLog().find("CreateTexture refused: Texture created at resource_test.cpp:"),
                std::string::npos)
          << row.name << ": " << lastLog();
      EXPECT_NE(lastLog().find(row.reason), std::string::npos) << row.name << ": " << lastLog();
    } else if (t) {
      t->Release();
    }
  }
}

TEST_F(ResourceTest, AvailableTextureMemoryByPool) {
  const uint32_t full = device_->GetAvailableTextureMem();
  EXPECT_EQ(full, 128u << 20);
  Texture* managed = texture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  Texture* target = texture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  Texture* system = texture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  VertexBuffer* buffer = vertexBuffer(65536, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  // 256 x 256 x 4 bytes each for the managed and the target texture, the buffer's
  // 65536 bytes; system memory does not count.
  EXPECT_EQ(device_->GetAvailableTextureMem(), full - 2 * 262144u - 65536u);
  // Eviction gives back only the managed texture's 262144 bytes. The target and the buffer are in
  // the default pool and stay counted until they are released.
  ASSERT_EQ(device_->EvictManagedResources(), D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), full - 262144u - 65536u);
  // Makes the evicted texture resident again, so its 262144 bytes are taken a second time and the
  // figure returns to the one before the eviction.
  managed->PreLoad();
  EXPECT_EQ(device_->GetAvailableTextureMem(), full - 2 * 262144u - 65536u);
  system->Release();
  target->Release();
  buffer->Release();
  managed->Release();
  EXPECT_EQ(device_->GetAvailableTextureMem(), full);
}

TEST_F(ResourceTest, LodIsKeptForManagedTexturesOnly) {
  Texture* managed = texture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  // SetLOD answers the previous value, not the new one: first 0, then 3. The full chain of a 64 x
  // 64 texture ends at level 6, so 100 is stored as 6.
  EXPECT_EQ(managed->SetLOD(3), 0u);
  EXPECT_EQ(managed->GetLOD(), 3u);
  EXPECT_EQ(managed->SetLOD(100), 3u);
  EXPECT_EQ(managed->GetLOD(), 6u);
  Texture* target = texture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  EXPECT_EQ(target->SetLOD(1), 0u);
  EXPECT_EQ(target->GetLOD(), 0u);
  managed->Release();
  target->Release();
}

TEST_F(ResourceTest, GenerateMipSubLevelsAveragesTwoByTwo) {
  Texture* t = texture(2, 2, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  EXPECT_EQ(t->GetLevelCount(), 1u) << "an autogen texture shows level 0 only";
  LockedRect l;
  ASSERT_EQ(t->LockRect(0, &l, nullptr, 0), D3D_OK);
  const uint32_t texels[] = {0xFF000000, 0xFF0000FF, 0x00FF0000, 0x0000FF01};
  std::memcpy(l.pBits, texels, 8);
  // The second row starts at Pitch, not directly after the copied bytes by assumption; here both
  // are 8 bytes.
  std::memcpy(static_cast<std::byte*>(l.pBits) + l.Pitch, texels + 2, 8);
  t->UnlockRect(0);
  t->GenerateMipSubLevels();
  // The hidden level 1 sits right after level 0's 16 bytes.
  uint32_t mean = 0;
  // The texture is already unlocked, but l.pBits still points into storage that lives as long as
  // the texture. Reading there is the way to see level 1, since an autogen texture reports one
  // level.
  std::memcpy(&mean, static_cast<std::byte*>(l.pBits) + 16, 4);
  // a (255+255+0+0)/4, r (0+0+255+0)/4, g (0+0+0+255)/4, b (0+255+0+1)/4, rounded.
  EXPECT_EQ(mean, 0x80404040u);
  t->Release();

  // Generation also works without AUTOGENMIPMAP, and here level 1 can be locked. The height is
  // already 1, so just two texels are averaged: (1.0 + 2.0) / 2 = 1.5.
  Texture* half = texture(2, 1, 0, 0, D3DFMT_R16F, D3DPOOL_SCRATCH);
  ASSERT_EQ(half->LockRect(0, &l, nullptr, 0), D3D_OK);
  const uint16_t values[] = {0x3C00, 0x4000};  // 1.0 and 2.0
  std::memcpy(l.pBits, values, 4);
  half->UnlockRect(0);
  half->GenerateMipSubLevels();
  LockedRect second;
  ASSERT_EQ(half->LockRect(1, &second, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint16_t h = 0;
  std::memcpy(&h, second.pBits, 2);
  EXPECT_EQ(h, 0x3E00) << "1.5";
  half->UnlockRect(1);
  half->Release();
}

TEST_F(ResourceTest, SurfacesOfTheirOwn) {
  Surface* s = nullptr;
  EXPECT_EQ(device_->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, 1, &s),
            D3DERR_INVALIDCALL)
      << "multisampled and lockable";
  // Quality counts from 0: with two samples, 1 is accepted below and 2 is the first value beyond
  // the range.
  EXPECT_EQ(device_->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 2, 0, &s),
            D3DERR_INVALIDCALL)
      << "quality beyond the levels";
  ASSERT_EQ(device_->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 1, 0, &s),
            D3D_OK);
  SurfaceDesc desc;
  s->GetDesc(&desc);
  EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
  EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
  EXPECT_EQ(desc.MultiSampleQuality, 1u);
  s->Release();

  ASSERT_EQ(device_->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &s),
            D3D_OK);
  LockedRect l;
  EXPECT_EQ(s->LockRect(&l, nullptr, D3DLOCK_DISCARD), D3D_OK);
  // 32 texels of 4 bytes each give 128.
  EXPECT_EQ(l.Pitch, 128);
  s->UnlockRect();
  s->Release();

  ASSERT_EQ(device_->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 1, &s),
            D3D_OK);
  EXPECT_TRUE(s->discardsContents());
  s->Release();

  EXPECT_EQ(device_->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &s),
            D3DERR_INVALIDCALL);
  // Creating a plain depth surface is allowed; the refusal comes only when it is locked.
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(32, 32, D3DFMT_D16, D3DPOOL_SCRATCH, &s), D3D_OK);
  EXPECT_EQ(s->LockRect(&l, nullptr, 0), D3DERR_INVALIDCALL) << "depth formats never lock";
  s->Release();
  for (Pool pool : {D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM, D3DPOOL_SCRATCH}) {
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(32, 16, D3DFMT_YUY2, pool, &s), D3D_OK);
    ASSERT_EQ(s->LockRect(&l, nullptr, 0), D3D_OK);
    // YUY2 takes 2 bytes per pixel, so a width of 32 gives 64.
    EXPECT_EQ(l.Pitch, 64);
    s->UnlockRect();
    s->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, pool);
    s->Release();
  }
}

// The elements of a vertex-data-format word for stream 0, in the engine's order.
std::vector<VertexElement> elementsOf(uint32_t vdf) {
  struct Bit {
    uint32_t bit;
    uint8_t type;
    uint8_t usage;
    uint8_t index;
    uint16_t bytes;
  };
  // The table order sets the element order and with it the offsets. Two rows share TEXCOORD index
  // 0, one as FLOAT4 and one as FLOAT2, so a word with both bits yields a duplicate usage.
  const Bit bits[] = {
      {0x1, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12},
      {0x40, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12},
      {0x80, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4},
      {0x100000, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 0, 16},
      {0x200, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, 8},
      {0x400, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 8},
  };
  std::vector<VertexElement> out;
  uint16_t offset = 0;
  for (const Bit& b : bits) {
    if (!(vdf & b.bit)) continue;
    out.push_back({0, offset, b.type, D3DDECLMETHOD_DEFAULT, b.usage, b.index});
    offset = static_cast<uint16_t>(offset + b.bytes);
  }
  // CreateVertexDeclaration receives a bare pointer without a length, so the end marker is what
  // tells it where to stop.
  out.push_back(kDeclEnd);
  return out;
}

TEST_F(ResourceTest, DeclarationsRefuseAUsageTwice) {
  VertexDeclaration* d = nullptr;
  // 0x100201 is 0x1 + 0x200 + 0x100000: a position and TEXCOORD 0 twice.
  EXPECT_EQ(device_->CreateVertexDeclaration(elementsOf(0x100201).data(), &d), D3DERR_INVALIDCALL);
  EXPECT_EQ(d, nullptr);
  EXPECT_NE(lastLog().find("VertexDeclaration created at resource_test.cpp"), std::string::npos);
  // 0x241 is 0x1 + 0x40 + 0x200: position at offset 0, normal at 12, texture coordinate at 24. The
  // end marker is counted too, which makes four.
  ASSERT_EQ(device_->CreateVertexDeclaration(elementsOf(0x241).data(), &d), D3D_OK);
  uint32_t count = 0;
  // A null array asks for the count alone, so the vector can be sized before the second call fills
  // it.
  d->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 4u);
  std::vector<VertexElement> back(count);
  d->GetDeclaration(back.data(), &count);
  EXPECT_EQ(back[2].Offset, 24);
  EXPECT_EQ(back[3].Stream, kDeclEndStream);
  EXPECT_EQ(d->Release(), 0u);
  // Seventy elements without an end marker. The distinct usage indices below keep them from being
  // refused as duplicates.
  std::vector<VertexElement> endless(70, VertexElement{});
  for (size_t i = 0; i < endless.size(); ++i) endless[i].UsageIndex = static_cast<uint8_t>(i);
  EXPECT_EQ(device_->CreateVertexDeclaration(endless.data(), &d), D3DERR_INVALIDCALL);
}

TEST_F(ResourceTest, UseFromAnotherThreadIsAnAssertion) {
  std::vector<std::string> calls;
  // The replacement handler records the call names and lets the refused calls return. It refers to
  // the local vector, so the previous handler must be put back before this test ends.
  WrongThreadHandler previous =
      setWrongThreadHandler([&](const char* call) { calls.push_back(call); });
  VertexBuffer* b = vertexBuffer(64, 0, D3DPOOL_MANAGED);
  Result create = D3D_OK;
  Result lock = D3D_OK;
  std::thread other([&] {
    Texture* t = nullptr;
    create = device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
    void* p = nullptr;
    lock = b->Lock(0, 0, &p, 0);
  });
  // The results and the vector are written on the other thread; reading them before the join would
  // be a data race.
  other.join();
  setWrongThreadHandler(previous);
  EXPECT_EQ(create, D3DERR_INVALIDCALL);
  EXPECT_EQ(lock, D3DERR_INVALIDCALL);
  EXPECT_EQ(calls, (std::vector<std::string>{"CreateTexture", "Lock"}));
  b->Release();
}

}  // namespace
}  // namespace host::gfx
