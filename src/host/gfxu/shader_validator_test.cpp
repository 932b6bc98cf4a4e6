/*
 * Sends shader token streams to the device's create calls and checks which ones it accepts and
 * what reason it logs for the others. Valid streams are assembled from source text; broken ones
 * are such words with one spot changed, or short streams written out by hand. The fixture's
 * refusal turns each stream into "accepted" or the last log text, so the tests compare strings.
 * The last test needs no device and checks the opcode table itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gfx/device_fixture.h"
#include "host/gfx/shader_opcodes.h"
#include "host/gfxu/shader_calls.h"

namespace host::gfxu {
namespace {

using Words = std::vector<uint32_t>;
using namespace gfx::shader;
using gfx::pixelShaderVersion;
using gfx::vertexShaderVersion;

// The version token comes first and the end token last, and the tests edit the words by position
// on that basis. A source that fails to assemble is reported with its errors, but the function
// still returns, with no words if there is no code buffer.
Words assembled(const std::string& source) {
  Buffer* code = nullptr;
  Buffer* errors = nullptr;
  EXPECT_EQ(AssembleShader(source.data(), uint32_t(source.size()), nullptr, nullptr, 0, &code, &errors),
            gfx::D3D_OK)
      << source << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  Words w;
  if (code) {
    w.assign(code->words().begin(), code->words().end());
    code->Release();
  }
  if (errors) errors->Release();
  return w;
}

std::string repeated(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}

// 64 arithmetic and 32 texture slots: the most ps_2_0 holds.
const std::string kFullPs20 =
    "ps_2_0\ndcl t0\ndcl_2d s0\n" + repeated("texld r0, t0, s0\n", 32) + repeated("mov r1, r0\n", 64);

class ShaderValidatorTest : public gfx::test::DeviceFixture {
protected:
  // The device's answer to a stream, and the reason it logged.
  std::string refusal(std::span<const uint32_t> tokens) {
    gfx::Result r;
    // An empty stream has no version word, so 0 takes its place. Whatever lacks the kVS bit goes
    // to CreatePixelShader.
    if (versionBit(tokens.empty() ? 0 : tokens[0]) & kVS) {
      gfx::VertexShader* vs = nullptr;
      r = device_->CreateVertexShader(tokens, &vs);
      if (vs) vs->Release();
    } else {
      gfx::PixelShader* ps = nullptr;
      r = device_->CreatePixelShader(tokens, &ps);
      if (ps) ps->Release();
    }
    if (r == gfx::D3D_OK) return "accepted";
    EXPECT_EQ(r, gfx::D3DERR_INVALIDCALL);
    return lastLog();
  }
};

TEST_F(ShaderValidatorTest, RefusalsNameTheirReason) {
  Words full = assembled(kFullPs20);
  EXPECT_EQ(refusal(full), "accepted");
  Words overArithmetic = full;
  // Goes in just before the end token. The 2 dcl, 32 texld and 64 mov before it are instructions 0
  // to 97, so this 65th arithmetic one is number 98.
  overArithmetic.insert(overArithmetic.end() - 1, {0x02000001, 0x800F0001, 0x80E40000});
  Words overTexture = full;
  // Word 7 follows the version word and two dcl of 3 words each. The new texld becomes instruction
  // 2 and pushes the 33rd texld, the one over the limit, to number 34.
  overTexture.insert(overTexture.begin() + 7, {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800});
  Words truncated = assembled("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
  // Drops the end token and the source of the mov, leaving its opcode and destination.
  truncated.resize(truncated.size() - 2);
  Words badLength = assembled("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
  // Word 4 is the mov, after the version word and the 3-word dcl.
  badLength[4] = 0x03000001;
  const Words noBit{pixelShaderVersion(2, 0), 0x02000001, 0x000F0800, 0x80E40000, kEndToken};
  const Words r2InPs11{pixelShaderVersion(1, 1), 0x00000001, 0x800F0002, 0x90E40000, kEndToken};
  const Words textureInVs{vertexShaderVersion(1, 1), 0x00000042, 0xB00F0000, kEndToken};
  const Words relativeInPs{pixelShaderVersion(2, 0), 0x02000001, 0x800F0800, 0xA0E42000, kEndToken};
  const Words unknownVersion{0xFFFF0300, kEndToken};

  const std::pair<const Words*, const char*> rows[] = {
      {&overArithmetic, "instruction 98: more than 64 arithmetic instruction slots"},
      {&overTexture, "instruction 34: more than 32 texture instruction slots"},
      {&truncated, "instruction 1: the stream ends inside the source of an instruction"},
      {&badLength, "instruction 1: mov gives a length of 3 and has 2 parameter words"},
      {&noBit, "instruction 0: a destination without bit 31"},
      {&r2InPs11, "instruction 0: r2 is outside the 2 registers of this version"},
      {&textureInVs, "instruction 0: opcode 00000042 is not one of this version"},
      {&relativeInPs, "instruction 0: relative addressing on c0"},
      {&unknownVersion, "version above the adapter's"},
  };
  for (auto [tokens, reason] : rows) {
    std::string log = refusal(*tokens);
    EXPECT_NE(log.find(reason), std::string::npos) << log;
  }
}

TEST_F(ShaderValidatorTest, VersionsAboveTheCapsAreRefused) {
  // Assembled once and sent again after each useProfile, so only the adapter changes between the
  // answers.
  Words ps20 = assembled("ps_2_0\nmov oC0, c0\n");
  Words ps14 = assembled("ps_1_4\nmov r0, c0\n");
  Words ps11 = assembled("ps_1_1\nmov r0, c0\n");
  EXPECT_EQ(refusal(ps20), "accepted");
  useProfile("sm1");
  EXPECT_NE(refusal(ps20).find("version above the adapter's"), std::string::npos);
  EXPECT_EQ(refusal(ps14), "accepted");
  useProfile("ps11");
  EXPECT_NE(refusal(ps14).find("version above the adapter's"), std::string::npos);
  EXPECT_EQ(refusal(ps11), "accepted");
}

TEST(ShaderOpcodeTableTest, TexkillAloneReadsWhereADestinationWouldBe) {
  // The pixel-shader optimiser takes a first parameter for a destination unless the
  // row says otherwise: in ps_2_0 only texkill has parameters and no destination.
  for (const Opcode& op : kOpcodes) {
    if (!(op.versions & PS20) || op.destination || op.sources == 0) continue;
    EXPECT_EQ(op.code, 65u) << op.name;
    EXPECT_EQ(op.reads, Reads::All);
  }
  // Looked up directly as well, because the loop above would also pass if no row got through its
  // filter.
  const Opcode* texkill = findOpcode(65u, PS20);
  ASSERT_NE(texkill, nullptr);
  EXPECT_FALSE(texkill->destination);
  EXPECT_EQ(texkill->sources, 1);
}

}  // namespace
}  // namespace host::gfxu
