/*
 * Exercises the device's draw, clear and copy calls against a NullRaster, which counts draws and
 * carries out clears and copies on the surfaces' bytes. The tests judge a call by its result code,
 * the last log line, the draw log or the pixels left behind. Draw tests first call bindBuffers,
 * whose small buffers put the limits within easy reach, and TearDown unbinds and releases them.
 * Surfaces made inside a test are released by that test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/gfx/device_fixture.h"
#include "host/gfx/pixels.h"
#include "host/gfx/png.h"

namespace host::gfx::test {
namespace {

constexpr uint32_t kFvf16 = D3DFVF_XYZ | D3DFVF_DIFFUSE;       // 16 bytes
constexpr uint32_t kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes

class DrawTest : public DeviceFixture {
protected:
  // The cast to a reference throws std::bad_cast if the fixture's device runs on another backend,
  // so a wrong setup cannot pass unnoticed.
  NullRaster& raster() { return dynamic_cast<NullRaster&>(device_->raster()); }
  // The caller owns the returned surface and must release it. A failed creation is recorded as a
  // test failure, but the test goes on.
  Surface* surface(uint32_t w, uint32_t h, Format format, Pool pool) {
    Surface* s = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(w, h, format, pool, &s), D3D_OK);
    return s;
  }
  // Ten vertices of 16 bytes on stream 0 and six indices.
  void bindBuffers() {
    // An ASSERT that fails here leaves only this helper, not the test that called it.
    ASSERT_EQ(device_->CreateVertexBuffer(160, 0, kFvf16, D3DPOOL_MANAGED, &vertices_), D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices_),
              D3D_OK);
    void* data = nullptr;
    indices_->Lock(0, 0, &data, 0);
    // The indices reach from 0 to 3, so a draw of both triangles needs a vertexCount of 4 with
    // minIndex 0.
    const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, list, sizeof list);
    indices_->Unlock();
    device_->SetFVF(kFvf16);
    device_->SetStreamSource(0, vertices_, 0, 16);
    device_->SetIndices(indices_);
  }
  // The buffers are unbound before their references are given up. The null tests cover tests that
  // never called bindBuffers and a setup that made no device.
  void TearDown() override {
    if (device_) {
      device_->SetStreamSource(0, nullptr, 0, 0);
      device_->SetIndices(nullptr);
    }
    if (vertices_) vertices_->Release();
    if (indices_) indices_->Release();
    DeviceFixture::TearDown();
  }

  VertexBuffer* vertices_ = nullptr;
  IndexBuffer* indices_ = nullptr;
};

TEST_F(DrawTest, ClearIsClippedToTheViewportAndTheScissorRectangle) {
  Surface* target = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1,
                                        &target),
            D3D_OK);
  device_->SetRenderTarget(0, target);
  // Direct3D resets the viewport when a render target is set, so the viewport has to follow
  // SetRenderTarget. It covers 8..24 on both axes, and the scissor rectangle lies wholly within
  // it.
  Viewport v{8, 8, 16, 16, 0, 1};
  ASSERT_EQ(device_->SetViewport(&v), D3D_OK);
  Rect scissor{10, 10, 12, 12};
  device_->SetScissorRect(&scissor);
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
  int cleared = 0;
  for (uint32_t i = 0; i < 32 * 32; ++i) {
    uint32_t texel = 0;
    std::memcpy(&texel, target->bits() + i * 4, 4);
    // The unused top byte of X8R8G8B8 is stored as zero, so the colour 0xFF00FF00 is found as
    // 0x0000FF00.
    cleared += texel == 0x0000FF00;
  }
  // The scissor rectangle from 10 to 12 is two pixels on each side, so 2 * 2 texels are cleared
  // out of 1024.
  EXPECT_EQ(cleared, 4);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_INVALIDCALL)
      << "no depth surface";
  // The back buffer is put back first, so the device no longer uses the target when it is
  // released.
  device_->SetRenderTarget(0, device_->backBuffer());
  target->Release();
}

TEST_F(DrawTest, DrawsOutsideTheBuffersOrWithTheWrongStrideAreRefused) {
  bindBuffers();
  const float vertices[4 * 8] = {};
  // Each case steps just past one limit of bindBuffers' ten vertices and six indices. Two
  // triangles from index 3 need indices 3..8; base vertex 7 with four vertices reaches vertex 10,
  // one past the last; a strip of seven triangles takes nine vertices, so from vertex 2 it also
  // ends at 10.
  struct Case {
    const char* name;
    std::function<Result(Device&)> draw;
    const char* line;
  } cases[] = {
      {"indices past the index buffer",
       [](Device& d) { return d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2); },
       "DrawIndexedPrimitive refused: indices 3..8 past the index buffer (6 indices)"},
      {"base vertex + count past the vertex buffer",
       [](Device& d) { return d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 7, 0, 4, 0, 2); },
       "DrawIndexedPrimitive refused: vertices 7..10 past the vertex buffer on stream 0"},
      {"an index outside the range given",
       [](Device& d) { return d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2); },
       "DrawIndexedPrimitive refused: index 3 outside 0..2"},
      {"vertices past the vertex buffer",
       [](Device& d) { return d.DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 7); },
       "DrawPrimitive refused: vertices 2..10 past the vertex buffer on stream 0"},
      {"an UP stride that differs from the format",
       [&](Device& d) {
         // Changes the format for the rest of the test, so this case has to stay last. The format
         // needs 12 + 12 + 8 = 32 bytes, and the stride given is 24.
         d.SetFVF(kFvf32);
         return d.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 24);
       },
       "DrawPrimitiveUP refused: stride 24 does not match format 0x112 (32 bytes)"},
  };
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.draw(*device_), D3DERR_INVALIDCALL);
    // Compares only the start of the line, since the vertex buffer messages go on with the
    // buffer's size.
    EXPECT_EQ(lastLog().substr(0, std::strlen(c.line)), c.line) << lastLog();
  }
  // A refused draw must reach neither the backend nor the draw log.
  EXPECT_EQ(raster().draws, 0u);
  EXPECT_TRUE(device_->drawLog().draws().empty());
  device_->EndScene();
  // The scene is tested before the draw's arguments, so the message names the scene although the
  // format and stride no longer agree either.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(lastLog(), "DrawPrimitive refused: outside BeginScene/EndScene");
}

TEST_F(DrawTest, ARepeatedDrawIsCheckedAgainWhenItsIndicesChange) {
  bindBuffers();
  // The arguments stay the same on each call, so only the buffer's contents can change the outcome
  // of the remembered index check.
  auto draw = [&] { return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2); };
  auto writeIndex = [&](uint16_t value, bool unlock) {
    void* data = nullptr;
    // Locks two bytes at byte offset 10, which is the sixth and last index. With unlock false the
    // lock stays open for the caller to close.
    ASSERT_EQ(indices_->Lock(10, 2, &data, 0), D3D_OK);
    std::memcpy(data, &value, 2);
    if (unlock) indices_->Unlock();
  };
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // This first draw passes and is remembered; the next one must not be let through on its
  // strength.
  ASSERT_EQ(draw(), D3D_OK);
  writeIndex(9, true);
  EXPECT_EQ(draw(), D3DERR_INVALIDCALL);
  EXPECT_EQ(lastLog(), "DrawIndexedPrimitive refused: index 9 outside 0..3");
  writeIndex(3, true);
  ASSERT_EQ(draw(), D3D_OK);
  // The range passed just before, so a check that trusted the remembered result would accept this
  // draw. While the buffer is locked the indices are scanned each time, and 7 is found outside
  // 0..3.
  writeIndex(7, false);
  EXPECT_EQ(draw(), D3DERR_INVALIDCALL) << "written through a lock still held";
  indices_->Unlock();
  device_->EndScene();
  // Only the two accepted draws reached the backend.
  EXPECT_EQ(raster().draws, 2u);
}

TEST_F(DrawTest, AFullDrawLogDropsTheOldestDrawsAndKeepsTheRestInOrder) {
  bindBuffers();
  constexpr uint32_t kExtra = 3;
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // The primitive count serves as a tag for each draw. It runs from 1 to 10, and a point takes one
  // vertex, so the ten vertices are enough.
  for (uint32_t i = 0; i < DrawLog::kCapacity + kExtra; ++i) {
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_POINTLIST, 0, 1 + i % 10), D3D_OK);
  }
  device_->EndScene();
  const DrawLog& log = device_->drawLog();
  ASSERT_EQ(log.draws().size(), DrawLog::kCapacity);
  EXPECT_EQ(log.dropped(), kExtra);
  // Three draws were dropped, so entry i holds draw i + 3: entry 0 has 1 + 3 % 10 = 4 points and
  // entry 4095 has 1 + 4098 % 10 = 9. The last position needs a capacity of at least 4096.
  for (uint32_t i : {0u, 1u, 4095u}) {
    EXPECT_EQ(log.draws()[i].draw.primitiveCount, 1 + (i + kExtra) % 10) << i;
  }
  // Presenting ends the frame and empties the log, including its count of dropped draws. The log
  // reference is live, so it shows the change.
  device_->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(log.draws().empty());
  EXPECT_EQ(log.dropped(), 0u);
  device_->BeginScene();
  // After the log has been full and was emptied, a new draw must come back as entry 0, with its
  // own count and not an old one.
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_POINTLIST, 0, 2), D3D_OK);
  device_->EndScene();
  ASSERT_EQ(log.draws().size(), 1u);
  EXPECT_EQ(log.draws()[0].draw.primitiveCount, 2u);
}

TEST_F(DrawTest, TheDrawLogReportsAFramesDrawsInOrderWithTheirStateDiffs) {
  bindBuffers();
  Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
            D3D_OK);
  const uint16_t upIndices[3] = {0, 1, 2};
  const float upVertices[3 * 4] = {};
  device_->BeginScene();
  // Three triangles take nine of the ten vertices, so the draw stays inside the buffer.
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3), D3D_OK);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
  // The texture shows up in the entry's stages but not in its diff, which below lists only the
  // COLOROP change made alongside it.
  device_->SetTexture(0, texture);
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  device_->SetRenderState(D3DRS_SRCBLEND, 5);
  // Reads vertices and indices from caller memory; the arguments 0, 3, 1 are minIndex, vertexCount
  // and primitiveCount.
  ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, upIndices,
                                            D3DFMT_INDEX16, upVertices, 16),
            D3D_OK);
  device_->EndScene();

  const auto& draws = device_->drawLog().draws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].draw.call, DrawCall::Primitive);
  EXPECT_EQ(draws[0].draw.primitiveCount, 3u);
  // Binding the buffers and the vertex format before this draw leaves no trace in the diff.
  EXPECT_EQ(draws[0].diff, "");
  // The last draw has unbound stream 0 by now, so this also shows that an entry keeps its own copy
  // of the streams.
  EXPECT_EQ(draws[0].streams[0].stride, 16u);
  EXPECT_EQ(draws[1].draw.call, DrawCall::IndexedPrimitive);
  EXPECT_EQ(draws[1].draw.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draws[1].draw.primitiveCount, 2u);
  EXPECT_EQ(draws[1].stageState(0, D3DTSS_COLOROP), D3DTOP_DOTPRODUCT3);
  EXPECT_EQ(draws[1].stages[0].format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(draws[1].indices, indices_);
  EXPECT_EQ(draws[1].diff, "stage 0 COLOROP 4->24");
  EXPECT_EQ(draws[2].draw.call, DrawCall::IndexedPrimitiveUP);
  // Each diff is relative to the draw before, so the COLOROP change of the second draw is not
  // listed again.
  EXPECT_EQ(draws[2].diff, "SRCBLEND 2->5");
  EXPECT_NE(draws[0].stateHash, draws[1].stateHash);
  EXPECT_NE(draws[1].stateHash, draws[2].stateHash);
  EXPECT_EQ(draws[2].renderTarget, device_->backBuffer());
  EXPECT_EQ(raster().draws, 3u);

  VertexBuffer* stream0 = nullptr;
  uint32_t offset = 1, stride = 1;
  device_->GetStreamSource(0, &stream0, &offset, &stride);
  EXPECT_EQ(stream0, nullptr) << "an UP draw leaves stream 0 unbound";
  device_->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(device_->drawLog().draws().empty());
  device_->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(DrawTest, StretchRectWritesOnlyIntoDefaultTargetsAndConvertsYuv) {
  Surface* yuv = surface(2, 1, D3DFMT_YUY2, D3DPOOL_DEFAULT);
  Surface* rgb = surface(2, 1, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
  LockedRect locked;
  ASSERT_EQ(yuv->LockRect(&locked, nullptr, 0), D3D_OK);
  // YUY2 stores two texels in four bytes, in the order Y, U, Y, V. Both texels share U = 84 and V
  // = 255 and have the same Y, so they decode to one colour.
  const uint8_t pair[4] = {76, 84, 76, 255};
  std::memcpy(locked.pBits, pair, 4);
  yuv->UnlockRect();
  ASSERT_EQ(device_->StretchRect(yuv, nullptr, rgb, nullptr, D3DTEXF_NONE), D3D_OK);
  // R = Y + 91881 (V - 128), G = Y - 22554 (U - 128) - 46802 (V - 128), B = Y + 116130 (U - 128)
  auto clamp = [](int64_t v) { return v < 0 ? 0 : v >= (1 << 24) ? 255 : int(v >> 16); };
  // The factors are scaled by 65536, so Y is shifted up to match and clamp shifts the sum back.
  // Here u is -44 and v is 127: blue falls below zero and is clamped to 0, green comes to 0 and
  // red to 254.
  int64_t y = 76 << 16, u = 84 - 128, v = 255 - 128;
  const auto* out = reinterpret_cast<const uint8_t*>(rgb->bits());
  // The texel's bytes lie in memory as blue, green, red and then the unused byte.
  EXPECT_EQ(out[0], clamp(y + 116130 * u));
  EXPECT_EQ(out[1], clamp(y - 22554 * u - 46802 * v));
  EXPECT_EQ(out[2], clamp(y + 91881 * v));
  uint8_t cpu[8];
  yuvToBgr(76, 84, 76, 255, cpu);
  // Only the three colour bytes of the first texel are compared, leaving out the unused fourth.
  EXPECT_EQ(std::memcmp(out, cpu, 3), 0) << "the surface path equals the CPU path";

  Texture* managed = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &managed),
            D3D_OK);
  Surface* level = nullptr;
  managed->GetSurfaceLevel(0, &level);
  // The level belongs to a MANAGED texture, so it fails the pool test for a target although its
  // size and format would do.
  EXPECT_EQ(device_->StretchRect(rgb, nullptr, level, nullptr, D3DTEXF_POINT),
            D3DERR_INVALIDCALL);
  EXPECT_NE(lastLog().find("is not a DEFAULT render target or offscreen surface"),
            std::string::npos)
      << lastLog();
  level->Release();
  managed->Release();

  Surface* target = nullptr;
  device_->CreateRenderTarget(2, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target);
  Surface* system = surface(2, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
  // The first read-back is refused because its destination is in the DEFAULT pool; the second
  // differs only in using SYSTEMMEM.
  EXPECT_EQ(device_->GetRenderTargetData(target, rgb), D3DERR_INVALIDCALL) << "DEFAULT";
  ASSERT_EQ(device_->GetRenderTargetData(target, system), D3D_OK);
  EXPECT_EQ(static_cast<uint8_t>(system->bits()[0]), 0xCD) << "a target never drawn";
  for (Surface* s : {yuv, rgb, target, system}) s->Release();
}

TEST_F(DrawTest, StretchRectLinearBlendsTheTexelsAroundEachCentre) {
  // Two texels 0 and 255 stretched to four: the centres fall at -0.25 (clamped), 0.25,
  // 0.75 and 1.25 (clamped) of the source.
  auto stretch = [&](Surface* source, Format targetFormat, TextureFilterType filter) {
    Surface* target = surface(4, 1, targetFormat, D3DPOOL_DEFAULT);
    EXPECT_EQ(device_->StretchRect(source, nullptr, target, nullptr, filter), D3D_OK);
    std::vector<uint32_t> texels(4);
    // Copies 16 bytes, so the helper suits only target formats of four bytes per texel.
    std::memcpy(texels.data(), target->bits(), 16);
    target->Release();
    return texels;
  };
  Surface* argb = surface(2, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  const uint32_t ends[2] = {0x00000000, 0xFFFFFFFF};
  std::memcpy(argb->bits(), ends, 8);
  // The inner texels weigh the ends 3 to 1 and 1 to 3: 255 * 0.25 = 63.75 rounds to 0x40, and 255
  // * 0.75 = 191.25 rounds to 0xBF. Alpha is blended like the colours.
  EXPECT_EQ(stretch(argb, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR),
            (std::vector<uint32_t>{0x00000000, 0x40404040, 0xBFBFBFBF, 0xFFFFFFFF}));
  // POINT takes the source texel each centre falls in, so each of the two is simply doubled.
  EXPECT_EQ(stretch(argb, D3DFMT_A8R8G8B8, D3DTEXF_POINT),
            (std::vector<uint32_t>{0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF}));

  // YUV sources blend the colours they decode to.
  Surface* yuv = surface(2, 1, D3DFMT_YUY2, D3DPOOL_DEFAULT);
  // U and V of 128 mean no colour, so the two texels decode to black and white, and the blend
  // gives the same greys as above with the unused byte at zero.
  const uint8_t greys[4] = {0, 128, 255, 128};
  std::memcpy(yuv->bits(), greys, 4);
  EXPECT_EQ(stretch(yuv, D3DFMT_X8R8G8B8, D3DTEXF_LINEAR),
            (std::vector<uint32_t>{0x00000000, 0x00404040, 0x00BFBFBF, 0x00FFFFFF}));

  // Float channels are not clamped; a copy at the same size is exact.
  Surface* half = surface(2, 1, D3DFMT_R16F, D3DPOOL_DEFAULT);
  const uint16_t values[2] = {0x0000, 0x4000};  // 0 and 2
  std::memcpy(half->bits(), values, 4);
  Surface* wide = surface(4, 1, D3DFMT_R16F, D3DPOOL_DEFAULT);
  ASSERT_EQ(device_->StretchRect(half, nullptr, wide, nullptr, D3DTEXF_LINEAR), D3D_OK);
  uint16_t out[4];
  std::memcpy(out, wide->bits(), 8);
  // A quarter of the way from 0 to 2 is 0.5 and three quarters is 1.5; both are exact in half
  // precision, so the bits can be compared.
  EXPECT_EQ(out[1], 0x3800) << "0.5";
  EXPECT_EQ(out[2], 0x3E00) << "1.5";
  // Takes the two left texels, 0 and 0.5, back into a surface of two. At equal size the centres
  // coincide, so even LINEAR must return the same bits.
  Rect left{0, 0, 2, 1};
  ASSERT_EQ(device_->StretchRect(wide, &left, half, nullptr, D3DTEXF_LINEAR), D3D_OK);
  EXPECT_EQ(std::memcmp(half->bits(), out, 4), 0);
  for (Surface* s : {argb, yuv, half, wide}) s->Release();
}

TEST_F(DrawTest, AFilledSurfaceRoundTripsThroughPng) {
  // The process id in the name keeps test runs at the same time from sharing a file.
  auto path = (std::filesystem::temp_directory_path() /
               ("crvn_png_" + std::to_string(::getpid()) + ".png"))
                  .string();
  Surface* s = surface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  Rect corner{0, 0, 2, 2};
  // The four channels of this colour all differ, so a swapped channel would show. The corner
  // filled next differs from the rest, so misplaced rows or columns would show too.
  ASSERT_EQ(device_->ColorFill(s, nullptr, 0x80FF4020), D3D_OK);
  ASSERT_EQ(device_->ColorFill(s, &corner, 0xFF000010), D3D_OK);
  std::string error;
  ASSERT_TRUE(writePng(path, *s, &error)) << error;
  PngImage image;
  ASSERT_TRUE(readPng(path, image, &error)) << error;
  ASSERT_EQ(image.rgba.size(), 64u);
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t* bgra = reinterpret_cast<const uint8_t*>(s->bits()) + i * 4;
    const uint8_t* rgba = image.rgba.data() + i * 4;
    // The surface holds blue first and the image red first, so bytes 0 and 2 change places while
    // green and alpha stay.
    EXPECT_EQ((std::array{rgba[0], rgba[1], rgba[2], rgba[3]}),
              (std::array{bgra[2], bgra[1], bgra[0], bgra[3]}));
  }
  // Half a file must be refused with a message, not returned as a partial image.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  EXPECT_FALSE(readPng(path, image, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove(path);
  s->Release();

  // 16-bit channels widen by bit replication: 5 bits of 1 become 8, 6 bits of 2 become 8.
  const uint16_t texel = 1 << 11 | 2 << 5 | 1;
  ASSERT_TRUE(toRgba(&texel, 2, 1, 1, D3DFMT_R5G6B5, nullptr, image, &error));
  // Five bits of 1 widen as 1 << 3 | 1 >> 2 = 8, and six bits of 2 as 2 << 2 | 2 >> 4 = 8. The
  // format has no alpha, so the image gets 255.
  EXPECT_EQ((std::vector<uint8_t>(image.rgba)), (std::vector<uint8_t>{8, 8, 8, 255}));
  const float over[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  ASSERT_TRUE(toRgba(over, 16, 1, 1, D3DFMT_A32B32G32R32F, nullptr, image, &error));
  // Floats are clamped to 0..1 before scaling, so 2 becomes 255 and -1 becomes 0; 0.5 * 255 =
  // 127.5 rounds up to 128.
  EXPECT_EQ((std::vector<uint8_t>(image.rgba)), (std::vector<uint8_t>{255, 0, 128, 255}));
}

}  // namespace
}  // namespace host::gfx::test
