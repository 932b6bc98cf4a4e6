/*
 * Feeds short shader sources to AssembleShader and compares token words, the constant table, the
 * branch the preprocessor chose and the error text with literal expectations. The helper assemble
 * copies both output buffers into plain values and releases them, so the tests hold no reference
 * to either. Token rows are compared through body, which leaves out the version and end tokens.
 * The table test reads assembled words back with GetShaderConstantTable and then damages copies of
 * them to see them refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/gfx/shader_opcodes.h"
#include "host/gfxu/shader_calls.h"

namespace host::gfxu {
namespace {

using Words = std::vector<uint32_t>;
using gfx::shader::registerNumber;

struct Assembled {
  gfx::Result result = 0;
  Words words;
  std::string errors;
};

// The defaults mean no predefined macros and no way to open an #include. After a failure code is
// null, so words stays empty and result and errors tell what went wrong.
Assembled assemble(const std::string& source, const Macro* macros = nullptr, Include* include = nullptr) {
  Buffer* code = nullptr;
  Buffer* errors = nullptr;
  Assembled a;
  a.result = AssembleShader(source.data(), uint32_t(source.size()), macros, include, 0, &code, &errors);
  if (code) {
    auto w = code->words();
    a.words.assign(w.begin(), w.end());
    code->Release();
  }
  if (errors) {
    // The text is read as a C string, so the buffer has to include its terminating zero.
    a.errors = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return a;
}

// The words between the version token and the end token.
Words body(const Assembled& a) {
  // With one word, begin() + 1 would lie after end() - 1 and the range would run backwards; with
  // exactly two words the body is empty.
  if (a.words.size() < 2) return {};
  return Words(a.words.begin() + 1, a.words.end() - 1);
}

struct Row {
  const char* source;
  Words words;
};

TEST(ShaderAssemblerTest, InstructionsGiveTheirExactTokens) {
  // In the 2_0 rows the second hex digit of an instruction token counts the words after it. mov is
  // 0x02000001 with two operands but 0x03000001 with c[3 + a0.y], because the address register
  // takes a word of its own; vs_1_1 keeps 0 there and folds c[a0.x + 5] into one word, 0xA0E42005.
  // A swizzle takes two bits a component from the lowest up, so .yxzw is 1 + 0 + 32 + 192 = 0xE1,
  // and a short one repeats its last letter: .xyw gives 0xF4.
  const Row rows[] = {
      {"vs_1_1\ndcl_position v0\nmov oPos, v0",
       {0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000}},
      {"vs_2_0\ndcl_position v0\nmov oPos, v0",
       {0x0200001F, 0x80000000, 0x900F0000, 0x02000001, 0xC00F0000, 0x90E40000}},
      {"vs_2_0\ndcl_texcoord1 v3\nmad oT0.xy, v3.yxzw, c4.x, -c5",
       {0x0200001F, 0x80010005, 0x900F0003, 0x04000004, 0xE0030000, 0x90E10003, 0xA0000004,
        0xA1E40005}},
      {"vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov r0, c[a0.x + 5]",
       {0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xB0010000, 0x90000000, 0x00000001,
        0x800F0000, 0xA0E42005}},
      {"vs_2_0\ndcl_position v0\nmova a0.y, v0.x\nmov r0, c[3 + a0.y]\nmov r1, c7[a0.y]",
       {0x0200001F, 0x80000000, 0x900F0000, 0x0200002E, 0xB0020000, 0x90000000, 0x03000001,
        0x800F0000, 0xA0E42003, 0xB0550000, 0x03000001, 0x800F0001, 0xA0E42007, 0xB0550000}},
      {"vs_2_0\ndef c3, 1, 0.5, -2, 0",
       {0x05000051, 0xA00F0003, 0x3F800000, 0x3F000000, 0xC0000000, 0x00000000}},
      {"vs_2_0\nmov oFog, r0.x\nmov oD1, r1\nmov oPts, r0.y",
       {0x02000001, 0xC00F0001, 0x80000000, 0x02000001, 0xD00F0001, 0x80E40001, 0x02000001,
        0xC00F0002, 0x80550000}},
      {"vs_2_0\nsincos r0.xy, r1.x, c0, c1",
       {0x04000025, 0x80030000, 0x80000001, 0xA0E40000, 0xA0E40001}},
      {"ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov_sat oC0, r0",
       {0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042,
        0x800F0000, 0xB0E40000, 0xA0E40800, 0x02000001, 0x801F0800, 0x80E40000}},
      {"ps_2_0\ndcl t1\ndcl_cube s2\ntexldp r1, t1, s2\ntexldb_pp r2, t1, s2\ntexkill t1",
       {0x0200001F, 0x80000000, 0xB00F0001, 0x0200001F, 0x98000000, 0xA00F0802, 0x03010042,
        0x800F0001, 0xB0E40001, 0xA0E40802, 0x03020042, 0x802F0002, 0xB0E40001, 0xA0E40802,
        0x01000041, 0xB0E40001}},
      {"ps_2_0\ncmp r0.xz, -r1, c0, c1\ndp2add r2.x, r0, c2, c3.w",
       {0x04000058, 0x80050000, 0x81E40001, 0xA0E40000, 0xA0E40001, 0x0400005A, 0x80010002,
        0x80E40000, 0xA0E40002, 0xA0FF0003}},
      {"ps_1_1\ntex t0\nmul_x2 r0, t0, v0\n+mov_d2 r0.a, -v1_bias",
       {0x00000042, 0xB00F0000, 0x00000005, 0x810F0000, 0xB0E40000, 0x90E40000, 0x40000001,
        0x8F080000, 0x93E40001}},
      {"ps_1_1\ntexcoord t1\nmov r0, 1-t1\nsub_sat r1, t1_bx2, -c0_bx2",
       {0x00000040, 0xB00F0001, 0x00000001, 0x800F0000, 0xB6E40001, 0x00000003, 0x801F0001,
        0xB4E40001, 0xA5E40000}},
      {"ps_1_3\ndef c0, 0, 0, 0, 1\ncnd r0, r0.a, c0, v0\ntexkill t2",
       {0x00000051, 0xA00F0000, 0, 0, 0, 0x3F800000, 0x00000050, 0x800F0000, 0x80FF0000,
        0xA0E40000, 0x90E40000, 0x00000041, 0xB0E40002}},
      {"ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1_dw.xyw\nphase\ntexld r2, r0\nmov_x4 r0, r2_x2",
       {0x00000042, 0x800F0000, 0xB0E40000, 0x00000040, 0x80070001, 0xBAF40001, 0x0000FFFD,
        0x00000042, 0x800F0002, 0x80E40000, 0x00000001, 0x820F0000, 0x87E40002}},
  };
  for (const Row& row : rows) {
    Assembled a = assemble(row.source);
    EXPECT_EQ(a.result, gfx::D3D_OK) << row.source << "\n" << a.errors;
    EXPECT_EQ(body(a), row.words) << row.source;
    // back() needs at least one word, so a row that gave no code ends the test here.
    ASSERT_FALSE(a.words.empty());
    EXPECT_EQ(a.words.back(), gfx::shader::kEndToken);
  }
  EXPECT_EQ(assemble("vs_1_1").words, (Words{0xFFFE0101, gfx::shader::kEndToken}));
  EXPECT_EQ(assemble("ps_1_4").words, (Words{0xFFFF0104, gfx::shader::kEndToken}));
}

TEST(ShaderAssemblerTest, NamedConstantsGoIntoTheConstantTable) {
  Assembled a = assemble(
      "ps_2_0\nconst Sampler3, s1\nconst Tint, c2, 2\ndcl t0\ndcl_2d s1\n"
      "texld r0, t0, s1\nmul oC0, r0, c2\n");
  ASSERT_EQ(a.result, gfx::D3D_OK) << a.errors;
  // The first word says that 12 words follow. Names are found by byte offset from CTAB: that word,
  // the count and two entries of three words make 8 words, so the first name starts at 32.
  // Sampler3 with its zero takes 9 bytes, which puts Tint at 41, and the 14 bytes of names are
  // padded to 16. Set and index share a word, so 3 | 1 << 16 is sampler register 1.
  const Words table{0x000CFFFE, gfx::makeFourCC('C', 'T', 'A', 'B'), 2, 32, 3 | 1 << 16, 1, 41,
                    2 | 2 << 16, 2, 0x706D6153, 0x3372656C, 0x6E695400, 0x00000074};
  ASSERT_GT(a.words.size(), table.size() + 1);
  EXPECT_EQ(Words(a.words.begin() + 1, a.words.begin() + 1 + std::ptrdiff_t(table.size())), table);

  ConstantTable* constants = nullptr;
  ASSERT_EQ(GetShaderConstantTable(a.words, &constants), gfx::D3D_OK);
  ConstantHandle sampler = constants->GetConstantByName(nullptr, "Sampler3");
  ASSERT_NE(sampler, nullptr);
  ConstantDesc desc;
  uint32_t count = 1;
  ASSERT_EQ(constants->GetConstantDesc(sampler, &desc, &count), gfx::D3D_OK);
  EXPECT_EQ(desc.RegisterSet, D3DXRS_SAMPLER);
  EXPECT_EQ(desc.RegisterIndex, 1u);
  constants->GetConstantDesc(constants->GetConstantByName(nullptr, "Tint"), &desc, &count);
  EXPECT_EQ(desc.RegisterIndex, 2u);
  EXPECT_EQ(desc.RegisterCount, 2u);
  EXPECT_EQ(constants->GetConstantByName(nullptr, "Sampler0"), nullptr);
  constants->Release();

  // Without names there is no table; a damaged one is refused, not read past.
  Assembled plain = assemble("ps_2_0\nmov oC0, c0");
  EXPECT_EQ(GetShaderConstantTable(plain.words, &constants), gfx::D3DERR_NOTFOUND);
  Words damaged = a.words;
  // Word 3 follows the version, comment and CTAB words. 1000 entries of 12 bytes cannot fit in a
  // block of 48 bytes.
  damaged[3] = 1000;  // the count
  EXPECT_EQ(GetShaderConstantTable(damaged, &constants), gfx::D3DERR_INVALIDCALL);
  damaged = a.words;
  // Word 13 is the last of the block, a t and three zeros. Once it is filled, a search for the end
  // of Tint would run on into the instructions.
  damaged[13] = 0x74747474;  // the last name loses its zero
  EXPECT_EQ(GetShaderConstantTable(damaged, &constants), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(GetShaderConstantTable(std::span(a.words).first(5), &constants), gfx::D3DERR_INVALIDCALL);
  EXPECT_NE(assemble("ps_2_0\nconst K, c1\ndef c1, 1, 1, 1, 1\n").result, gfx::D3D_OK);
}

class MapInclude final : public Include {
public:
  std::map<std::string, std::string> files;
  // The pointer leads into the string held in files, so it stays good while the map entry is
  // unchanged, and Close has nothing to free.
  gfx::Result Open(const char* name, const void** data, uint32_t* bytes) override {
    auto found = files.find(name);
    if (found == files.end()) return gfx::D3DERR_NOTFOUND;
    *data = found->second.data();
    *bytes = uint32_t(found->second.size());
    return gfx::D3D_OK;
  }
  void Close(const void*) override {}
};

TEST(ShaderAssemblerTest, ThePreprocessorChoosesLines) {
  const char* source =
      "vs_2_0  // version\n"
      "#ifdef SKIN\n"
      "#  ifdef TWO\n"
      "mov r0, c2 ; two\n"
      "#  else\n"
      "mov r0, c1\n"
      "#  endif\n"
      "#elif defined(FOG) && !defined(SKIN)\n"
      "mov r0, c3\n"
      "#else\n"
      "mov r0, c0\n"
      "#endif\n";
  // Tells which branch was taken, since the branches read different c registers. One mov gives
  // five words (version, mov, destination, source, end), so the source is words[3]. No mov, or
  // two, gives another size and returns 99, which no case expects.
  auto constantRead = [&](const Macro* macros) {
    Assembled a = assemble(source, macros);
    EXPECT_EQ(a.result, gfx::D3D_OK) << a.errors;
    return a.words.size() == 5 ? registerNumber(a.words[3]) : 99u;
  };
  const Macro none[] = {{nullptr, nullptr}};
  const Macro skin[] = {{"SKIN", "1"}, {nullptr, nullptr}};
  const Macro skinTwo[] = {{"SKIN", "1"}, {"TWO", "1"}, {nullptr, nullptr}};
  const Macro fog[] = {{"FOG", "1"}, {nullptr, nullptr}};
  // The list ends at the first null name: a second macro after it is not seen.
  const Macro firstNull[] = {{nullptr, nullptr}, {"SKIN", "1"}, {nullptr, nullptr}};
  EXPECT_EQ(constantRead(nullptr), 0u);
  EXPECT_EQ(constantRead(none), 0u);
  EXPECT_EQ(constantRead(skin), 1u);
  EXPECT_EQ(constantRead(skinTwo), 2u);
  // SKIN is missing, so the inner #else must stay off although TWO is missing too.
  EXPECT_EQ(constantRead(fog), 3u);
  EXPECT_EQ(constantRead(firstNull), 0u);

  Assembled defined = assemble("ps_2_0\n#define TINT c5\n#define OUT oC0\nmov OUT, TINT\n#undef TINT\n");
  EXPECT_EQ(body(defined), (Words{0x02000001, 0x800F0800, 0xA0E40005}));

  // A macro is not replaced inside its own value, and no chain of them grows a line
  // past 64 KiB.
  Assembled self = assemble("ps_2_0\n#define TINT TINT\n#define OUT oC0\nmov OUT, TINT\n");
  EXPECT_NE(self.errors.find("not a register: TINT"), std::string::npos) << self.errors;
  std::string doubling = "ps_2_0\n#define M0 c0\n";
  // Each name stands for the one before it twice, so M19 in full would be 2^19 copies of c0, over
  // a million characters from about twenty short lines.
  for (int i = 1; i < 20; ++i) doubling += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
  Assembled grown = assemble(doubling + "M19\n");
  EXPECT_EQ(grown.errors, "22: a line longer than 65536 characters after its macros\n");

  MapInclude include;
  include.files["common.inc"] = "#define TINT c6\n";
  Assembled included = assemble("ps_2_0\n#include \"common.inc\"\nmov oC0, TINT\n", nullptr, &include);
  EXPECT_EQ(body(included), (Words{0x02000001, 0x800F0800, 0xA0E40006})) << included.errors;
}

TEST(ShaderAssemblerTest, ErrorsCarryTheirLineNumbers) {
  const std::pair<const char*, const char*> rows[] = {
      {"vs_2_0\n\nfoo r0, r1\n", "3: not an instruction of this version: foo\n"},
      {"mov r0, r1\n", "1: the first statement is not a shader version: mov r0, r1\n"},
      {"ps_2_0\nmov oC0, q1\n", "2: not a register: q1\n"},
      {"ps_2_0\nadd r0, r1\n", "2: add takes 3 operands, not 2\n"},
      {"vs_2_0\nmov r0, r1\nmov r12, r0\n", "3: r12 is outside the 12 registers of this version\n"},
      {"ps_1_1\nmov r2, v0\n", "2: r2 is outside the 2 registers of this version\n"},
      {"vs_1_1\ntexkill r0\n", "2: not an instruction of this version: texkill\n"},
      {"ps_2_0\n#ifdef A\nmov oC0, c0\n", "2: #if without #endif\n"},
      {"ps_2_0\n#endif\n", "2: #endif without #if\n"},
      {"ps_2_0\n#if defined(A\n#endif\n", "2: bad #if expression\n"},
      {"ps_2_0\n#pragma x\n", "2: unknown directive #pragma\n"},
      {"ps_2_0\nmov r0.yx, c0\n", "2: not a write mask: .yx\n"},
      {"ps_2_0\nmov r0, c0.xq\n", "2: not a swizzle: .xq\n"},
      {"vs_1_1\nmov r0, c[a0.y]\n", "2: vs_1_1 addresses with a0.x only\n"},
      {"vs_2_0\nmov r0, v0\n", "2: v0 is read without its dcl\n"},
      {"ps_2_0\ndcl t0\ntexld r0, t0, s0\n", "3: s0 is used without its dcl\n"},
      {"ps_2_0\n+mov r0, c0\n", "2: co-issue (+) is a ps_1_x feature\n"},
      {"ps_2_0\n#include \"x.inc\"\n", "2: #include \"x.inc\" without an include handler\n"},
  };
  for (auto [source, error] : rows) {
    Assembled a = assemble(source);
    EXPECT_NE(a.result, gfx::D3D_OK) << source;
    EXPECT_TRUE(a.words.empty());
    EXPECT_EQ(a.errors, error) << source;
  }
  // Every faulty line is reported, not only the first.
  Assembled two = assemble("ps_2_0\nfoo\nbar\n");
  EXPECT_EQ(two.errors, "2: not an instruction of this version: foo\n3: not an instruction of this version: bar\n");
}

}  // namespace
}  // namespace host::gfxu
