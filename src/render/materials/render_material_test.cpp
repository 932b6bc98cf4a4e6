/*
 * Checks how material parameters are packed, found, set, driven and animated, using materials
 * built in memory with no device. The parameter tests call the adders and setters and then read
 * raw words back, so they pin the word layout as well as the values. The driver tests append a
 * hand-made driver parameter and run ApplyDrivers. The animation tests build bytes with
 * TextureAnimWriter and pass them through ReadTextureAnim, so the reader's size checks are
 * exercised on the same path.
 */
#include "render/materials/render_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/materials/material_color.h"
#include "render/materials/material_form_writer.h"

namespace {

// Truncation shows in the middle values: 0.5 * 255 is 127.5 and gives 127, and 0.999 * 255 is
// 254.7 and gives 254. NaN must give 0, not whatever a raw float-to-int cast yields.
TEST(MaterialColorTest, BytesAreTruncatedAndHeldInRange) {
  struct Case {
    float value;
    uint8_t byte;
  } cases[] = {{0, 0},      {1, 255},    {0.5f, 127}, {0.999f, 254},
               {1.5f, 255}, {-0.2f, 0},  {1e30f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(ColorByte(c.value), c.byte) << c.value;
  // Alpha sits in the top byte, then red, green and blue; the alpha of 2 is held at 255.
  EXPECT_EQ(PackColor(1, 0.5f, 0, 2), 0xFFFF7F00u);
  float rgba[4];
  UnpackColor(0x80FF0040u, rgba);
  EXPECT_FLOAT_EQ(rgba[0], 1);
  EXPECT_FLOAT_EQ(rgba[1], 0);
  EXPECT_FLOAT_EQ(rgba[2], 64 * 0.003921569f);
  EXPECT_FLOAT_EQ(rgba[3], 128 * 0.003921569f);
}

TEST(RenderMaterialTest, AddersFindOrAppendWithTheExactKey) {
  RenderMaterial m;
  EXPECT_EQ(m.AddInt(0x5000002, 8), 0);
  // The second value, 5, is dropped: the key exists, so position 0 comes back and the word stays
  // 8.
  EXPECT_EQ(m.AddInt(0x5000002, 5), 0);
  EXPECT_EQ(m.params[0].words[0], 8u);
  EXPECT_EQ(m.AddInt(0x5010002, 5), 1);  // bits 16..23 make another key
  EXPECT_EQ(m.AddColor(0, 1, 0.5f, 0, 1), 2);
  EXPECT_EQ(m.params[2].words[0], 0xFFFF7F00u);
  // A colour holds its packed word in word 0 and its floats in words 2..5, so green is word 3.
  EXPECT_EQ(m.params[2].wordF(3), 0.5f);
  EXPECT_EQ(m.AddTexture(0x6000000), 3);
  EXPECT_EQ(m.params[3].flags(), 3u);
  EXPECT_EQ(m.params[3].tableIndex(), -1);
  EXPECT_EQ(m.params[3].scaleU(), 1.0f);
  EXPECT_EQ(m.AddParam(0x7000000), 4);
  EXPECT_EQ(m.params[4].tableIndex(), -1);
  EXPECT_EQ(m.params[4].words[1], 0u);
  EXPECT_EQ(m.params[4].words[2], 0xFFFFFFFFu);
}

TEST(RenderMaterialTest, SingleLookupsPreferTheExactKey) {
  RenderMaterial m;
  // The near match is added first, so a lookup that took the first match would answer 1 instead of
  // the exact key's 2.
  m.AddFloat(0x1010005, 1);
  m.AddFloat(0x1000005, 2);
  float x = 0;
  m.GetFloat(0x1000005, x);
  EXPECT_EQ(x, 2);
  m.GetFloat(0x1020005, x);
  EXPECT_EQ(x, 1);  // no exact one: the first that matches
  float untouched = 7;
  m.GetFloat(0x1000009, untouched);
  EXPECT_EQ(untouched, 7);
  // The key is absent, so the answer is the parameter count, 2, one past the last valid position.
  EXPECT_EQ(m.SetTexture(0x6000000, nullptr), 2);
  EXPECT_EQ(m.FindTexture(0x6000000), nullptr);
}

TEST(RenderMaterialTest, SettersKeepTheKeyAndTheLayoutOfTheKind) {
  RenderMaterial m;
  m.AddColor(0x00010000, 1, 1, 1, 1);
  m.AddVec4(0x4000001, 0, 0, 0, 0);
  m.AddInt(0x5000001, 0);
  // Key 0 differs from the stored 0x00010000 in the ignored bits 16..23, so it still reaches the
  // colour.
  m.SetVector(0x0000000, 0.5f, 0.25f, 0, 1);
  const MaterialParam& colour = m.params[0];
  EXPECT_EQ(colour.key, 0x00010000u);
  EXPECT_EQ(colour.words[0], PackColor(0.5f, 0.25f, 0, 1));
  EXPECT_EQ(colour.wordF(2), 0.5f);
  EXPECT_EQ(colour.wordF(5), 1.0f);
  float x = 0, y = 0, z = 0, w = 0;
  m.GetVector(0x0000000, x, y, z, w);
  EXPECT_EQ(y, 0.25f);
  m.SetVec3(0x4000001, 1, 2, 3);
  EXPECT_EQ(m.params[1].wordF(3), 3.0f);
  EXPECT_EQ(m.params[1].wordF(4), 0.0f);
  m.SetFloat(0x5000001, -2.75f);
  EXPECT_EQ(static_cast<int32_t>(m.params[2].words[0]), -2);
  // A float cannot hold 0x7FFFFFFF exactly, so this fails if SetInt ever goes through one.
  m.SetInt(0x5000001, 0x7FFFFFFF);
  EXPECT_EQ(m.params[2].words[0], 0x7FFFFFFFu);
}

// Drives component 0 of one target from source s (inverted or not).
TEST(RenderMaterialTest, DriverSelectorsIntoEveryTargetKind) {
  // The 1.5 covers both ends: it exceeds one as it stands and becomes -0.5 when inverted.
  const float sources[4] = {0.25f, 0.5f, 0.75f, 1.5f};
  const uint32_t targets[] = {0x0000001, 0x1000001, 0x2000001, 0x3000001, 0x4000001, 0x5000001};
  for (uint32_t target : targets) {
    for (uint32_t s = 0; s < 4; ++s) {
      for (bool inverted : {false, true}) {
        SCOPED_TRACE(::testing::Message() << std::hex << target << " source " << s << " inverted " << inverted);
        RenderMaterial m;
        m.createFlags = RenderMaterial::kHasDrivers;
        const float seed[4] = {0.1f, 0.1f, 0.1f, 0.1f};
        MaterialParam p;
        p.key = target;
        WriteParamComponents(p, seed, 0xF);
        // The seed 0.1 truncates to 0, which is also what a driven 0.25 gives. Starting from 9
        // proves that the driver wrote the word.
        if (ParamKindOf(target) == MaterialParam::kInt) p.words[0] = 9;
        m.params.push_back(p);
        MaterialParam driver;
        driver.key = 0x9000000;
        driver.words[0] = target | 0x00020000;  // masked match
        // One selector byte: bit 0 enables it, bits 1..2 pick the source and bit 3 inverts. Source
        // 2 inverted is 1 + 4 + 8 = 13.
        driver.words[1] = 1 | s << 1 | (inverted ? 8u : 0u);
        m.params.push_back(driver);
        m.ApplyDrivers(0, sources[0], sources[1], sources[2], sources[3]);
        float v = inverted ? 1 - sources[s] : sources[s];
        const MaterialParam& out = m.params[0];
        switch (ParamKindOf(target)) {
          case MaterialParam::kColor:
            EXPECT_EQ(out.wordF(2), v);
            EXPECT_EQ(out.wordF(3), 0.1f);
            EXPECT_EQ(out.words[0], PackColor(v, 0.1f, 0.1f, 0.1f));
            break;
          case MaterialParam::kInt:
            EXPECT_EQ(static_cast<int32_t>(out.words[0]), static_cast<int32_t>(v));
            break;
          default:
            EXPECT_EQ(out.wordF(1), v);
            // Kind 1 is a single float; kinds 2 to 4 have a second component, which must keep its
            // seed because its selector byte is 0.
            if (ParamKindOf(target) > 1) {
              EXPECT_EQ(out.wordF(2), 0.1f);
            }
        }
      }
    }
  }
}

TEST(RenderMaterialTest, DriverValueAboveOnePacks255) {
  RenderMaterial m;
  m.createFlags = RenderMaterial::kHasDrivers;
  m.AddColor(1, 0, 0, 0, 0);
  m.params.push_back({});
  m.params[1].key = 0x9000000;
  m.params[1].words[0] = 1;
  m.params[1].words[1] = 0x07050301;  // a, b, c, d into red, green, blue, alpha
  m.ApplyDrivers(0, 1.5f, 0, 0, 1);
  EXPECT_EQ(m.params[0].words[0], 0xFFFF0000u);
}

// With key 0 the call has two steps: drivers, then the overwrite of parameters matching key 0. The
// lock stops just the second, so the float takes 0.3 while the colour stays white.
TEST(RenderMaterialTest, ColourLockedMaterialEvaluatesDriversButKeepsColourZero) {
  RenderMaterial m;
  m.createFlags = RenderMaterial::kHasDrivers | RenderMaterial::kColorLocked;
  m.AddColor(0, 1, 1, 1, 1);
  m.AddFloat(0x1000003, 0);
  m.params.push_back({});
  m.params[2].key = 0x9000000;
  m.params[2].words[0] = 0x1000003;
  m.params[2].words[1] = 0x3;  // b into component 0
  m.ApplyDrivers(0, 0.2f, 0.3f, 0.4f, 0.5f);
  EXPECT_EQ(m.params[1].wordF(1), 0.3f);
  EXPECT_EQ(m.params[0].words[0], 0xFFFFFFFFu);
  m.createFlags = 0;
  m.ApplyDrivers(0, 0, 0, 0, 1);
  EXPECT_EQ(m.params[0].words[0], 0xFF000000u);
  EXPECT_EQ(m.params[1].wordF(1), 0.3f);  // drivers only with creation flag 0x800000
}

std::unique_ptr<TextureAnimBlock> animOf(const TextureAnimWriter& w) {
  return ReadTextureAnim(w.bytes().data(), w.bytes().size());
}

// Frame record i has offset u = i.
TextureAnimWriter& framesEntry(TextureAnimWriter& w, uint32_t key, int32_t frames) {
  // Counts other than 4 and 8 are written without frame records, so a row using the default branch
  // must not expect any frame to be read.
  TextureAnimWriter::Frame f[8];
  for (int i = 0; i < 8; ++i) f[i] = {static_cast<float>(i), 0, 1, 1};
  std::initializer_list<TextureAnimWriter::Frame> none;
  switch (frames) {
    case 4: return w.entry(key, 0, 4, {f[0], f[1], f[2], f[3]});
    case 8: return w.entry(key, 0, 8, {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
    default: return w.entry(key, 0, frames, none);
  }
}

// Frames wrap by the entry's own count: 5 gives 1 of four frames and 5 of eight, and -6 lands on
// 2, as -6 + 8 does. Only -1 means reset.
TEST(RenderMaterialTest, FrameTable) {
  struct Row {
    int32_t frames, frame;
    float offsetU;  // -1: reset to the identity, -2: entry skipped
  } rows[] = {{4, 5, 1}, {8, 5, 5}, {4, -1, -1}, {4, -6, 2}, {0, 3, -2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.frames << " frames, frame " << r.frame);
    RenderMaterial m;
    int32_t at = m.AddTexture(0x6000000);
    // The offset 9 is no frame's value, so an entry that was skipped can be told from one reset to
    // 0.
    m.params[static_cast<size_t>(at)].setTransform(1, 1, 9, 0);
    TextureAnimWriter w(1);
    m.SetAnimation(animOf(framesEntry(w, 0x6000000, r.frames)));
    m.SetTextureAnimFrame(r.frame);
    const MaterialParam& p = m.params[0];
    float expected = r.offsetU == -1 ? 0 : r.offsetU == -2 ? 9 : r.offsetU;
    EXPECT_EQ(p.offsetU(), expected);
    EXPECT_EQ((p.flags() & MaterialParam::kUvTransform) != 0, expected != 0);
  }
}

TEST(RenderMaterialTest, OneFrameAppliesToEveryEntryOfItsMaterial) {
  RenderMaterial m;
  m.AddTexture(0x6000000);
  m.AddTexture(0x6000001);
  TextureAnimWriter w(2);
  framesEntry(w, 0x6000000, 4);
  framesEntry(w, 0x6000001, 8);
  m.SetAnimation(animOf(w));
  // The answer is the 2 entries, not the 4 or 8 frames they hold.
  EXPECT_EQ(m.GetAnimFrameCount(), 2);
  m.SetTextureAnimFrame(5);
  EXPECT_EQ(m.params[0].offsetU(), 1);
  EXPECT_EQ(m.params[1].offsetU(), 5);
  m.SetTextureAnimFrame(-1);
  for (const MaterialParam& p : m.params) EXPECT_EQ(p.flags() & MaterialParam::kUvTransform, 0u);
}

TEST(TextureAnimTest, CountsAreCheckedAgainstTheSize) {
  TextureAnimWriter w(3);
  w.entry(0x6000000, 0, 1, {{0.5f, 0, 1, 1}}).entry(0x6000001, 1, 4).entry(0x6000002, 0, 0);
  auto block = animOf(w);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->entryCount(), 3);
  EXPECT_TRUE(block->entries[0].usable());
  EXPECT_FALSE(block->entries[1].usable());
  EXPECT_NE(block->entries[2].locked, 0);  // no frames: locked
  std::vector<uint8_t> cut = w.bytes();
  // A whole first entry needs 4 + 12 + 16 = 32 bytes and 24 remain. The block still comes back,
  // but without entries.
  cut.resize(4 + 12 + 8);  // inside the first entry's frame
  EXPECT_EQ(ReadTextureAnim(cut.data(), cut.size())->entryCount(), 0);
  TextureAnimWriter huge(0x7FFFFFFF);
  huge.entry(0x6000000, 0, 0x7FFFFFFF);
  EXPECT_EQ(animOf(huge)->entryCount(), 0);
  // Three bytes cannot hold the four-byte count, so there is no block at all, unlike the empty
  // blocks above.
  EXPECT_EQ(ReadTextureAnim(cut.data(), 3), nullptr);
}

}  // namespace
