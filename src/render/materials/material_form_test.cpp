/*
 * Checks the serialized material form against bytes built by a second writer that shares no code
 * with the engine's. Tables of cases drive the two broad tests: one takes a parameter of each kind
 * through writing and reading, the other feeds cut or miscounted forms to the reader and counts
 * its debug messages. Smaller tests pin single rules of the record reader and the form writer.
 */
#include "render/materials/material_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/os/debug_output.h"
#include "render/materials/material_color.h"
#include "render/materials/material_form_writer.h"

namespace {

// Collects debug output for the lifetime of the object and then puts the previous observer back.
// The observer captures this, so the object must stay where it was constructed.
struct DebugLines {
  DebugLines() {
    previous = host::os::setDebugOutputObserver(
        [this](const std::string&, const std::string& text) { lines.push_back(text); });
  }
  ~DebugLines() { host::os::setDebugOutputObserver(previous); }
  std::vector<std::string> lines;
  host::os::DebugOutputObserver previous;
};

MaterialParam floats(uint32_t key, std::initializer_list<float> values) {
  MaterialParam p;
  p.key = key;
  int w = 1;
  // setWordF counts words from 1, so the first value lands in words[0].
  for (float v : values) p.setWordF(w++, v);
  return p;
}

MaterialParam plain(uint32_t key, uint32_t w1, uint32_t w2 = 0) {
  MaterialParam p;
  p.key = key;
  p.words[0] = w1;
  p.words[1] = w2;
  return p;
}

struct RoundTrip {
  const char* name;
  MaterialParam param;
  std::vector<uint8_t> record;  // from the independent writer, header dropped
};

std::vector<uint8_t> recordOf(const MaterialFormWriter& w) {
  // Iterators do not convert to bytes, so the braces select the range constructor. The result is a
  // copy and may outlive a temporary writer.
  return {w.bytes().begin() + MaterialFormHeader::kSize, w.bytes().end()};
}

std::vector<RoundTrip> roundTrips() {
  MaterialParam colour = plain(0x0000003, 0x80FF4020);
  float rgba[4];
  UnpackColor(colour.words[0], rgba);
  // The reader fills w2..w5 from the packed colour, and the test compares eight words, so the
  // expected parameter needs them too.
  for (int i = 0; i < 4; ++i) colour.setWordF(2 + i, rgba[i]);
  MaterialParam texture = MaterialParam::textureParamWithKey(0x6000000, nullptr);
  texture.words[2] = 3;
  texture.words[3] = 2;
  texture.words[1] = 0xC | 3;
  // Comes after the flags are assigned, which would otherwise wipe the bit it sets. The factors
  // are not the identity, so 0xF becomes 0x1F, the flags given to the independent writer below.
  texture.setTransform(2, 1, 0, 0.5f);
  MaterialParam name;
  name.key = 0x8000000;
  // Copies six letters without a terminator; the remaining bytes have to be zero already to match
  // the zero-padded record.
  std::memcpy(name.words, "chrome", 6);
  return {
      {"colour", colour, recordOf(MaterialFormWriter(0, 0, 0).one(0x0000003, 0x80FF4020))},
      {"float", floats(0x1000001, {1.5f}), recordOf(MaterialFormWriter(0, 0, 0).f(0x1000001, {1.5f}))},
      {"vec2", floats(0x2000001, {1, 2}), recordOf(MaterialFormWriter(0, 0, 0).f(0x2000001, {1, 2}))},
      {"vec3", floats(0x3000001, {1, 2, 3}),
       recordOf(MaterialFormWriter(0, 0, 0).f(0x3000001, {1, 2, 3}))},
      {"vec4", floats(0x4000001, {1, 2, 3, 4}),
       recordOf(MaterialFormWriter(0, 0, 0).f(0x4000001, {1, 2, 3, 4}))},
      {"int", plain(0x5000002, static_cast<uint32_t>(-7)),
       recordOf(MaterialFormWriter(0, 0, 0).one(0x5000002, static_cast<uint32_t>(-7)))},
      {"texture", texture,
       recordOf(MaterialFormWriter(0, 0, 0).texture(0x6000000, 3, 2, 0xC | 3 | 0x10, 2, 1, 0, 0.5f))},
      {"cube", plain(0x7000000, 4), recordOf(MaterialFormWriter(0, 0, 0).one(0x7000000, 4))},
      {"name", name, recordOf(MaterialFormWriter(0, 0, 0).name(0x8000000, "chrome"))},
      {"driver", plain(0x9000000, 0x0000000, 0x0F0B0301),
       recordOf(MaterialFormWriter(0, 0, 0).driver(0x9000000, 0x0000000, 0x0F0B0301))},
      {"key", plain(0x0A000001, 0), recordOf(MaterialFormWriter(0, 0, 0).keyOnly(0x0A000001))},
  };
}

TEST(MaterialFormTest, EveryKindWritesTheTableLayoutAndReadsBack) {
  for (const RoundTrip& t : roundTrips()) {
    SCOPED_TRACE(t.name);
    std::vector<uint8_t> written;
    WriteMaterialRecord(t.param, written);
    EXPECT_EQ(written, t.record);
    EXPECT_EQ(MaterialRecordSize(t.param.key), t.record.size());
    MaterialParam back;
    // Any non-null address will do: it shows that the reader clears the pointer and does not
    // merely leave a null one alone.
    back.texture = reinterpret_cast<BaseTexture*>(&back);  // a stale runtime pointer
    ASSERT_EQ(ReadMaterialRecord(written.data(), written.size(), back), written.size());
    EXPECT_EQ(back.key, t.param.key);
    // Goes over all eight words, so a word outside the record must match as well, which catches a
    // reader that writes too far.
    for (int w = 0; w < 8; ++w) EXPECT_EQ(back.words[w], t.param.words[w]) << "w" << w + 1;
    if (t.param.kind() == MaterialParam::kTexture || t.param.kind() == MaterialParam::kCubeTexture) {
      EXPECT_EQ(back.texture, nullptr);
    }
  }
}

TEST(MaterialFormTest, KindTenAndAboveTakesFourBytesAndLeavesTheValue) {
  // The extra word makes eight bytes available, so a reader that took a payload for this kind
  // would return more than 4 and change dest.
  std::vector<uint8_t> record = recordOf(MaterialFormWriter(0, 0, 0).keyOnly(0x0A000001).word(99));
  MaterialParam dest = plain(0, 5, 6);
  EXPECT_EQ(ReadMaterialRecord(record.data(), record.size(), dest), 4u);
  EXPECT_EQ(dest.words[0], 5u);
  EXPECT_EQ(dest.words[1], 6u);
}

TEST(MaterialFormTest, TextureReadRecomputesTheTransformFlag) {
  for (bool identity : {true, false}) {
    // The stored flag is wrong on purpose in both cases: 0x13 has the transform bit with identity
    // factors, 0x3 lacks it although the V scale is 2.
    auto w = MaterialFormWriter(0, 0, 0).texture(0x6000000, 0, 0, identity ? 0x13 : 0x3, 1, identity ? 1 : 2);
    std::vector<uint8_t> record = recordOf(w);
    MaterialParam p;
    ReadMaterialRecord(record.data(), record.size(), p);
    EXPECT_EQ((p.flags() & MaterialParam::kUvTransform) != 0, !identity);
  }
}

TEST(MaterialFormTest, NameWithoutZeroByteKeepsThirtyOneCharacters) {
  std::string text(32, 'x');
  std::vector<uint8_t> record = recordOf(MaterialFormWriter(0, 0, 0).name(0x8000000, text));
  MaterialParam p;
  // 4 key bytes and 32 name bytes are consumed, although only 31 characters are kept.
  ASSERT_EQ(ReadMaterialRecord(record.data(), record.size(), p), 36u);
  const auto* bytes = reinterpret_cast<const char*>(p.words);
  // Building the string from a bare pointer relies on the zero that the reader puts in the last
  // byte.
  EXPECT_EQ(std::string(bytes), std::string(31, 'x'));
}

// One form for the reader with the number of parameters it should deliver and of debug messages it
// should print.
struct Damaged {
  const char* name;
  std::vector<uint8_t> data;
  int32_t recordsRead;  // -1: refused
  size_t messages;
};

std::vector<uint8_t> cutLast(std::vector<uint8_t> bytes) {
  bytes.pop_back();
  return bytes;
}

std::vector<Damaged> damagedForms() {
  std::vector<Damaged> cases;
  // Two records are counted and the first is whole, so cutting a byte off the second must leave
  // exactly one parameter. The lambda returns a fresh copy of the writer, so the cases do not add
  // to each other.
  auto prefix = [] { return MaterialFormWriter(24, 0, 2).one(0x5000001, 7); };
  cases.push_back({"inside colour", cutLast(prefix().one(0x0000000, 1).bytes()), 1, 1});
  cases.push_back({"inside float", cutLast(prefix().f(0x1000000, {1}).bytes()), 1, 1});
  cases.push_back({"inside vec2", cutLast(prefix().f(0x2000000, {1, 2}).bytes()), 1, 1});
  cases.push_back({"inside vec3", cutLast(prefix().f(0x3000000, {1, 2, 3}).bytes()), 1, 1});
  cases.push_back({"inside vec4", cutLast(prefix().f(0x4000000, {1, 2, 3, 4}).bytes()), 1, 1});
  cases.push_back({"inside int", cutLast(prefix().one(0x5000000, 1).bytes()), 1, 1});
  cases.push_back({"inside texture", cutLast(prefix().texture(0x6000000, 0, 0, 3).bytes()), 1, 1});
  cases.push_back({"inside cube", cutLast(prefix().one(0x7000000, 0).bytes()), 1, 1});
  cases.push_back({"inside name", cutLast(prefix().name(0x8000000, "n").bytes()), 1, 1});
  cases.push_back({"inside driver", cutLast(prefix().driver(0x9000000, 0, 1).bytes()), 1, 1});
  // Three bytes remain, too few even for the key, so this case ends at the reader's first size
  // check and not at the payload check.
  cases.push_back({"inside a key", cutLast(prefix().keyOnly(0x0A000000).bytes()), 1, 1});
  // Refused for its count alone, although a whole record follows.
  cases.push_back({"count 0x7fffffff", MaterialFormWriter(24, 0, 0x7FFFFFFF).one(0x5000000, 1).bytes(), -1, 1});
  cases.push_back({"negative count", MaterialFormWriter(24, 0, -1).bytes(), -1, 1});
  // Eleven bytes, one short of a header.
  cases.push_back({"header cut", cutLast(MaterialFormWriter(24, 0, 0).bytes()), -1, 1});
  MaterialFormWriter many(24, 0, 70);
  for (uint32_t i = 0; i < 70; ++i) many.one(0x5000100 + i, i);
  // A long but valid form: 70 is within the limit of 1024, so nothing is printed.
  cases.push_back({"70 records", many.bytes(), 70, 0});
  // Two records are absent, yet one message is expected, because the read stops at the first.
  cases.push_back({"more records counted than given", MaterialFormWriter(24, 0, 3).one(0x5000000, 1).bytes(), 1, 1});
  return cases;
}

TEST(MaterialFormTest, DamagedPayloadsKeepTheRecordsThatFit) {
  for (const Damaged& c : damagedForms()) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so messages of one do not count towards the next.
    DebugLines debug;
    MaterialFormHeader header;
    std::vector<MaterialParam> params;
    size_t taken = ReadMaterialForm(c.data.data(), c.data.size(), header, params);
    if (c.recordsRead < 0) {
      EXPECT_EQ(taken, 0u);
    } else {
      EXPECT_EQ(static_cast<int32_t>(params.size()), c.recordsRead);
      EXPECT_LE(taken, c.data.size());
    }
    EXPECT_EQ(debug.lines.size(), c.messages);
  }
}

TEST(MaterialFormTest, FormWriterMatchesTheIndependentWriter) {
  MaterialParam ps[] = {plain(0x5000002, 8), plain(0x0B000000, 1), floats(0x1000001, {0.25f})};
  std::vector<uint8_t> written;
  // Covers two things the writer drops: bit 0 of the creation flags, and the value 1 held by the
  // parameter of kind 11, of which only the key is written.
  WriteMaterialForm(21, 0x20000001, ps, 3, written);
  EXPECT_EQ(written, MaterialFormWriter(21, 0x20000000, 3)
                         .one(0x5000002, 8)
                         .keyOnly(0x0B000000)
                         .f(0x1000001, {0.25f})
                         .bytes());
}

}  // namespace
