/*
 * Tests the optimiser on short ps_2_0 bodies by comparing whole token streams, so a changed size
 * or a stray edit shows up as well as a wrong count. The expected code comes from assembling the
 * wanted text and blanking chosen instructions the way the optimiser does. Token lists built by
 * hand reach the table limits and the malformed cases. The last test draws with an optimised
 * shader and reads the pixels back.
 */
#include "render/device/pixel_shader_optimizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gfx/gl/gl_fixture.h"
#include "host/gfx/shader_opcodes.h"
#include "host/gfxu/shader_calls.h"

namespace {

namespace sh = host::gfx::shader;
using Code = std::vector<uint32_t>;

// Put before each body. Declarations are not counted, so index 0 is the first real instruction of
// the body.
constexpr const char* kHead = "ps_2_0\ndcl t0\ndcl_2d s0\n";

// A failed assembly is reported with its source and error text and gives empty code. The words are
// copied out before the buffer is released.
Code assemble(const std::string& body) {
  std::string source = kHead + body;
  host::gfxu::Buffer* code = nullptr;
  host::gfxu::Buffer* errors = nullptr;
  host::gfxu::AssembleShader(source.data(), uint32_t(source.size()), nullptr, nullptr, 0, &code, &errors);
  EXPECT_NE(code, nullptr) << source << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  Code words;
  if (code) words.assign(code->words().begin(), code->words().end());
  if (code) code->Release();
  if (errors) errors->Release();
  return words;
}

// The token positions of the instructions (not dcl) in assembled code.
std::vector<size_t> instructionPositions(const Code& code) {
  std::vector<size_t> out;
  for (size_t i = 1; i < code.size() && code[i] != sh::kEndToken;) {
    // Reads the length as an instruction's, so positions are right only up to and including the
    // first comment.
    uint32_t length = (code[i] >> 24) & 0xF;
    if ((code[i] & 0xFFFF) != 31) out.push_back(i);
    i += 1 + length;
  }
  return out;
}

// The code with its n-th instruction turned into the optimiser's comment.
Code removed(Code code, std::initializer_list<size_t> instructions) {
  // Found before anything is blanked, because a comment keeps its length in other bits and would
  // derail the walk.
  std::vector<size_t> at = instructionPositions(code);
  for (size_t n : instructions) {
    uint32_t length = (code[at[n]] >> 24) & 0xF;
    code[at[n]] = sh::kCommentOpcode | length << 16;
    for (uint32_t p = 1; p <= length; ++p) code[at[n] + p] = PixelShaderOptimizer::kRemovedParameter;
  }
  return code;
}

int optimize(Code& code) {
  // A fresh optimiser for each call, so no table carries over between cases.
  PixelShaderOptimizer optimizer;
  return optimizer.optimize(code);
}

// At the second mov r1 is live and r0 is not, so the two names are exchanged in the three
// instructions before it. The first mov reads a constant and is no copy between temporaries, so it
// stays.
TEST(PixelShaderOptimizerTest, AFullMoveIsRemovedByExchangingRegistersBefore) {
  Code code = assemble(
      "mov r1, c2\ntexld r0, t0, s0\nmul r0, r0, r1\nmov r1, r0\nadd oC0, r1, c1\n");
  size_t size = code.size();
  EXPECT_EQ(optimize(code), 1);
  EXPECT_EQ(code.size(), size);
  Code want = removed(assemble("mov r0, c2\ntexld r1, t0, s0\nmul r1, r1, r0\nmov r1, r0\nadd oC0, r1, c1\n"), {3});
  EXPECT_EQ(code, want);
  // Three intact instructions come before the comment, so its position is still found.
  size_t mov = instructionPositions(want)[3];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&code[mov + 1]), 8), "xxxxxxxx");
}

// In the last row the later move goes first. Its exchange turns mov r0, r0 into mov r1, r1, which
// then goes as a move onto itself.
TEST(PixelShaderOptimizerTest, MovesThatChangeTheirValueOrAreTheFirstStay) {
  const struct {
    const char* move;
    int removed;
  } rows[] = {
      {"mov r1, r0.yzwx", 0}, {"mov_sat r1, r0", 0}, {"mov r1.xy, r0", 0},
      {"mov r1, -r0", 0},     {"mov_pp r1, r0", 1},   {"mov r0, r0\nmov r1, r0", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.move);
    Code code = assemble(std::string("texld r0, t0, s0\n") + row.move + "\nmov oC0, r1\n");
    Code before = code;
    EXPECT_EQ(optimize(code), row.removed);
    if (!row.removed) {
      EXPECT_EQ(code, before);
    }
  }
  Code first = assemble("mov r1, r0\nmov oC0, r1\n");
  Code before = first;
  EXPECT_EQ(optimize(first), 0) << "nothing before it to rename";
  EXPECT_EQ(first, before);
}

// Removing the mul leaves r1 unmarked, so the mov that fed it is dead too when the walk reaches
// it.
TEST(PixelShaderOptimizerTest, DeadWritesGoWithoutMarkingTheirSources) {
  Code code = assemble("texld r0, t0, s0\nmov r1, c0\nmul r2, r1, c1\nmov oC0, r0\n");
  EXPECT_EQ(optimize(code), 2);
  EXPECT_EQ(code, removed(assemble("texld r0, t0, s0\nmov r1, c0\nmul r2, r1, c1\nmov oC0, r0\n"), {1, 2}));
  // A partly live write stays, and only its live components are cleared.
  Code partly = assemble("texld r0, t0, s0\nmov r2, c0\nmov r2.x, c1\nadd oC0, r0, r2.y\n");
  // The add reads only r2.y: the write to r2.x goes, and the full mov stays because it supplies y.
  EXPECT_EQ(optimize(partly), 1);
}

TEST(PixelShaderOptimizerTest, TexkillIsKeptAndReadsItsRegister) {
  // With no destination to give a mask, texkill marks all four components of r1, which keeps the
  // sub.
  Code code = assemble("texld r0, t0, s0\nsub r1, r0.w, c0.x\ntexkill r1\nmov oC0, r0\n");
  Code before = code;
  EXPECT_EQ(optimize(code), 0);
  EXPECT_EQ(code, before);
  // The only ps_2_0 instruction with sources and no destination.
  for (const sh::Opcode& op : sh::kOpcodes) {
    // The optimiser keeps an opcode without a destination and reads its sources from parameter 1
    // on; this pins down which opcode that concerns.
    if ((op.versions & sh::PS20) && !op.destination && op.sources) {
      EXPECT_EQ(op.name, "texkill");
    }
  }
}

// A matrix instruction reads one register per row from its second source on.
TEST(PixelShaderOptimizerTest, AMatrixReadsItsRunOfRegisters) {
  // The m3x3 at r1 reads r1 to r3, so only r4 is dead in the first row. The m3x2 stops at r2,
  // which frees r3 and r4, and the m4x4 needs all four. In the last two rows the copy's target r2
  // or its source r3 lies in the run, so the copy stays.
  const struct {
    const char* body;
    std::initializer_list<size_t> removed;
  } rows[] = {
      {"dcl t1\nmov r1, t0\nmov r2, t1\nmov r3, c0\nm3x3 r0.xyz, t0, r1\nmov r0.w, c1\nmov r4, c2\nmov oC0, r0\n",
       {5}},
      {"mov r1, c0\nmov r2, c1\nmov r3, c2\nmov r4, c3\nm3x2 r0.xy, t0, r1\nmov oC0, r0.x\n", {2, 3}},
      {"mov r1, c0\nmov r2, c1\nmov r3, c2\nmov r4, c3\nm4x4 r0, t0, r1\nmov oC0, r0\n", {}},
      // Renaming inside the run earlier would split it.
      {"mov r1, c0\nmov r2, c1\nmov r3, c2\nm3x3 r0.xyz, t0, r1\ntexld r4, t0, s0\nmov r2, r4\nadd oC0, r0.x, r2\n",
       {}},
      {"mov r1, c0\nmov r2, c1\nmov r3, c2\nm3x3 r0.xyz, t0, r1\nmov r5, r3\nadd oC0, r0.x, r5\n", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    Code code = assemble(row.body);
    // Built before the call, which edits the code in place. No row renames anything, so the same
    // assembly serves for both.
    Code want = removed(code, row.removed);
    EXPECT_EQ(optimize(code), int(row.removed.size()));
    EXPECT_EQ(code, want);
  }
}

// version, n dead writes "mov r<number>, c0", end.
Code deadMoves(int n, uint32_t number) {
  Code code{0xFFFF0200};
  for (int i = 0; i < n; ++i) {
    // A full write mask and a constant source: these go as dead writes, never as copies.
    code.insert(code.end(), {0x02000001, sh::registerBits(sh::kTemp, number) | 0xF0000,
                             sh::registerBits(sh::kConst, 0) | sh::kIdentitySwizzle << 16});
  }
  code.push_back(sh::kEndToken);
  return code;
}

TEST(PixelShaderOptimizerTest, CodeBeyondItsTablesOrSizeIsLeftUnchanged) {
  // Both limits are inclusive: 128 instructions and r31 still fit.
  Code within = deadMoves(PixelShaderOptimizer::kMostInstructions, 31);
  EXPECT_EQ(optimize(within), PixelShaderOptimizer::kMostInstructions);
  Code truncatedComment = deadMoves(2, 2);
  // Claims three parameter tokens where only the end token follows.
  truncatedComment.insert(truncatedComment.end() - 1, 0xFFFE | 3 << 16);
  Code truncatedInstruction = deadMoves(2, 2);
  // Drops the end token and the last parameter, so the final mov claims two parameters and has
  // one.
  truncatedInstruction.pop_back();
  truncatedInstruction.pop_back();
  Code unknown = deadMoves(2, 2);
  // Has length 0, so it fits the size and fails on the opcode lookup alone.
  unknown.insert(unknown.end() - 1, 0x00000099);
  Code notPs20 = deadMoves(2, 2);
  notPs20[0] = 0xFFFF0104;
  const struct {
    const char* name;
    Code code;
  } rows[] = {
      {"129 instructions", deadMoves(PixelShaderOptimizer::kMostInstructions + 1, 2)},
      {"r40", deadMoves(1, 40)},
      {"a comment past the end", truncatedComment},
      {"an instruction past the end", truncatedInstruction},
      {"an opcode outside the table", unknown},
      {"ps_1_4", notPs20},
      {"nothing", Code{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Code code = row.code;
    EXPECT_EQ(optimize(code), 0);
    EXPECT_EQ(code, row.code);
  }
}

// The optimised shader on llvmpipe: texels whose alpha is below the cut are killed.
class OptimizedKillTest : public host::gfx::gl::test::GlDeviceTest {};

TEST_F(OptimizedKillTest, AlphaCutPixelsAreStillKilled) {
  namespace g = host::gfx;
  // Left half of the texture alpha 0, right half alpha 1.
  std::vector<uint32_t> texels(16 * 16);
  // Both halves share the colour FF8040, so only the kill can make the left pixel differ.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = (i % 16 < 8 ? 0x00000000u : 0xFF000000u) | 0x00FF8040u;
  g::Texture* texture = this->texture(16, 16, g::D3DFMT_A8R8G8B8, texels.data());
  // The exchange makes texld write r2 and sub read r2.w, so the kill must still follow the renamed
  // register.
  Code code = assemble("texld r0, t0, s0\nsub r1, r0.w, c0.x\ntexkill r1\nmov r2, r0\nmov oC0, r2\n");
  ASSERT_EQ(optimize(code), 1) << "the copy goes, texkill stays";
  g::PixelShader* shader = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(code, &shader), g::D3D_OK);
  // The sub gives -0.5 on the left, which texkill discards, and 0.5 on the right, which it keeps.
  const float cut[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  device_->SetPixelShaderConstantF(0, cut, 1);
  device_->SetPixelShader(shader);
  device_->SetTexture(0, texture);
  device_->Clear(0, nullptr, g::D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
  device_->BeginScene();
  quad(0, 0, 64, 64, 0.5f, 0xFFFFFFFF);
  device_->EndScene();
  device_->SetPixelShader(nullptr);
  shader->Release();
  std::vector<uint32_t> picture = pixels(device_->backBuffer());
  // Row 32 of a picture 64 pixels wide, at columns 8 and 56, one in each half.
  EXPECT_EQ(picture[32 * 64 + 8] & 0xFFFFFF, 0x0000FFu) << "killed: the clear colour";
  EXPECT_EQ(picture[32 * 64 + 56] & 0xFFFFFF, 0xFF8040u) << "drawn: the texel";
}

}  // namespace
