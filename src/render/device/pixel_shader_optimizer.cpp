/*
 * Turns needless moves and dead writes in ps_2_0 token code into comments, in place. The scan
 * first records where each instruction lies and refuses unsuitable code before a token is written.
 * The walk then runs from the last instruction to the first, with live_ holding the temporary
 * components that later instructions still read. An instruction either goes, as a copy or a dead
 * write, or stays and marks its sources live. Renaming for a copy touches only earlier
 * instructions, which the walk has yet to visit, so live_ stays true for them.
 */
#include "render/device/pixel_shader_optimizer.h"

#include <cstring>

#include "host/gfx/shader_opcodes.h"
#include "host/gfxu/shader_calls.h"

namespace {

using namespace host::gfx::shader;

constexpr uint32_t kPS20Version = 0xFFFF0200;
constexpr uint32_t kMovWithTwoParameters = 0x02000001;

bool isTemporary(uint32_t parameter) { return registerType(parameter) == kTemp; }

// Dereferences the lookup untested, so it is only for instructions the scan has recorded, whose
// table entry it has checked.
const Opcode& opcodeOf(uint32_t instruction) { return *findOpcode(instruction, PS20); }

// The registers parameter p names: a matrix instruction reads its second source as a
// run of consecutive registers, one per row of its result.
uint32_t registersNamed(const Opcode& op, uint32_t p) {
  bool matrix = op.code >= 20 && op.code <= 24;  // m4x4, m4x3, m3x4, m3x3, m3x2
  // Parameter 1 is the destination and 2 the first source, so 3 is the matrix.
  return matrix && p == 3 ? op.slots : 1;
}

bool skippedByScan(uint32_t instruction) {
  switch (instruction & 0xFFFFFF) {
    // The literal values of a def would otherwise be taken for register tokens.
    case 31: case 81: case 47: case 48: return true;  // dcl, def, defb, defi
  }
  return false;
}

// A mov whose source and destination are plain temporaries: no shift, relative
// address or modifier other than partial precision, and the identity swizzle.
bool plainTemporaryMove(uint32_t instruction, uint32_t destination, uint32_t source) {
  if (instruction != kMovWithTwoParameters) return false;
  uint32_t result = (destination >> 20) & 0xF;
  bool plainDestination = isTemporary(destination) && !(destination & kRelativeBit) &&
                          ((destination >> 24) & 0xF) == 0 && (result == 0 || result == kPartialPrecision);
  bool plainSource = isTemporary(source) && !(source & kRelativeBit) &&
                     ((source >> 16) & 0xFF) == kIdentitySwizzle && ((source >> 24) & 0xF) == kNone;
  return plainDestination && plainSource;
}

}  // namespace

bool PixelShaderOptimizer::scan(std::span<const uint32_t> code) {
  count_ = 0;
  if (code.empty() || code[0] != kPS20Version) return false;
  for (size_t i = 1; i < code.size();) {
    uint32_t t = code[i];
    // The end token does not stop the scan: whatever follows it in the span must parse too.
    if (t == kEndToken || (t & kParameterBit)) {
      ++i;
      continue;
    }
    uint32_t length = (t & 0xFFFF) == kCommentOpcode ? (t >> 16) & 0x7FFF : (t >> 24) & 0xF;
    // The last parameter sits at i + length: with 10 tokens and i = 7, length 2 fits and 3 does
    // not.
    if (length >= code.size() - i) return false;
    if ((t & 0xFFFF) != kCommentOpcode && !skippedByScan(t)) {
      const Opcode* op = findOpcode(t, PS20);
      if (count_ == kMostInstructions || !op) return false;
      for (uint32_t p = 1; p <= length; ++p) {
        // A four-row matrix at r28 ends at r31 and passes; at r29 it would reach r32, beyond
        // live_.
        uint32_t last = registerNumber(code[i + p]) + registersNamed(*op, p) - 1;
        if (isTemporary(code[i + p]) && last >= kTemporaries) return false;
      }
      instructions_[size_t(count_++)] = {uint32_t(i), length};
    }
    i += 1 + length;
  }
  return true;
}

void PixelShaderOptimizer::remove(std::span<uint32_t> code, const Entry& e) {
  code[e.at] = kCommentOpcode | e.length << 16;
  for (uint32_t p = 1; p <= e.length; ++p) code[e.at + p] = kRemovedParameter;
}

// Copy propagation on a plain temporary move; true when the move was removed.
bool PixelShaderOptimizer::propagateCopy(std::span<uint32_t> code, int index) {
  const Entry& e = instructions_[size_t(index)];
  if (e.length != 2 || !plainTemporaryMove(code[e.at], code[e.at + 1], code[e.at + 2])) return false;
  uint32_t to = registerNumber(code[e.at + 1]), from = registerNumber(code[e.at + 2]);
  // A move onto itself changes nothing, so it goes without any renaming.
  if (to != from) {
    bool fullMask = ((code[e.at + 1] >> 16) & 0xF) == 0xF;
    // live_ describes the point after the move here. If the source is still read later, exchanging
    // the names would hand that reader the wrong value.
    bool fromLive = live_[from][0] | live_[from][1] | live_[from][2] | live_[from][3];
    if (!fullMask || fromLive || index == 0 || inMatrixRun(code, index, to) || inMatrixRun(code, index, from)) {
      return false;
    }
    for (int k = 0; k < index; ++k) {
      const Entry& earlier = instructions_[size_t(k)];
      for (uint32_t p = 1; p <= earlier.length; ++p) {
        uint32_t& token = code[earlier.at + p];
        if (!isTemporary(token)) continue;
        uint32_t n = registerNumber(token);
        // Both names change, since the target may hold another value earlier; a one-way rename
        // would merge the two. Only the low 11 bits change, so mask, swizzle and modifiers stay.
        if (n == to || n == from) token = (token & ~0x7FFu) | (n == to ? from : to);
      }
    }
  }
  return true;
}

// Whether an instruction before index reads temporary n as part of a matrix's run,
// which renaming n would break apart.
bool PixelShaderOptimizer::inMatrixRun(std::span<const uint32_t> code, int index, uint32_t n) const {
  for (int k = 0; k < index; ++k) {
    const Entry& e = instructions_[size_t(k)];
    if (e.length < 3 || !isTemporary(code[e.at + 3])) continue;
    uint32_t first = registerNumber(code[e.at + 3]), rows = registersNamed(opcodeOf(code[e.at]), 3);
    if (rows > 1 && n >= first && n < first + rows) return true;
  }
  return false;
}

// Clears the liveness of the components written; true when none of them was live.
bool PixelShaderOptimizer::removeDeadWrite(std::span<const uint32_t> code, const Entry& e) {
  if (!opcodeOf(code[e.at]).destination || e.length == 0 || !isTemporary(code[e.at + 1])) return false;
  uint32_t destination = code[e.at + 1];
  uint8_t* live = live_[registerNumber(destination)];
  bool anyLive = false;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(destination & (0x10000u << c))) continue;
    anyLive |= live[c] != 0;
    // An earlier value of this component cannot get past this write. Clearing must come before
    // markSources, so that an instruction reading its own destination makes it live again.
    live[c] = 0;
  }
  return !anyLive;
}

void PixelShaderOptimizer::markSources(std::span<const uint32_t> code, const Entry& e) {
  const Opcode& op = opcodeOf(code[e.at]);
  uint32_t first = op.destination ? 2 : 1;
  // For an opcode that reads by mask, a destination .xy (0x3) with a source .yzwx marks only y and
  // z.
  uint32_t read = op.reads == Reads::Mask && op.destination && e.length ? (code[e.at + 1] >> 16) & 0xF : 0xF;
  for (uint32_t p = first; p <= e.length; ++p) {
    uint32_t source = code[e.at + p];
    if (!isTemporary(source)) continue;
    for (uint32_t r = 0; r < registersNamed(op, p); ++r) {
      for (uint32_t c = 0; c < 4; ++c) {
        if (read & (1u << c)) live_[registerNumber(source) + r][(source >> (16 + 2 * c)) & 3] = 1;
      }
    }
  }
}

int PixelShaderOptimizer::optimize(std::span<uint32_t> code) {
  if (!scan(code)) return 0;
  // Nothing is live after the last instruction, because results leave through output registers,
  // not temporaries.
  std::memset(live_, 0, sizeof live_);
  int removed = 0;
  for (int i = count_ - 1; i >= 0; --i) {
    const Entry& e = instructions_[size_t(i)];
    // The copy is tried first, and success skips removeDeadWrite, which would clear the target's
    // liveness although the renamed code before it must still supply that value.
    if (propagateCopy(code, i) || removeDeadWrite(code, e)) {
      remove(code, e);
      ++removed;
      continue;
    }
    markSources(code, e);
  }
  return removed;
}

void OptimizePixelShader(host::gfxu::Buffer* code) {
  static PixelShaderOptimizer optimizer;
  if (!code) return;
  auto* words = static_cast<uint32_t*>(code->GetBufferPointer());
  // The size is in bytes, the span in 32-bit tokens.
  optimizer.optimize({words, code->GetBufferSize() / 4});
}
