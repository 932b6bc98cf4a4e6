#pragma once
#include <array>
#include <cstdint>
#include <span>

// A peephole optimiser for linked ps_2_0 code, run in place: a backward walk over the
// instructions with a liveness table of 32 temporaries x 4 components removes moves
// by exchanging register numbers in the instructions before them and removes writes
// nobody reads. A removed instruction becomes a comment over its parameters, which
// read "xxxx", so the code keeps its size and every token its position.
//
// Code that cannot be scanned fully within its size, that has more instructions than
// the table or a temporary numbered beyond it, or an opcode outside the table, is left
// unchanged. texkill reads its register and is never removed.
class PixelShaderOptimizer {
public:
  static constexpr int kMostInstructions = 128;
  static constexpr uint32_t kTemporaries = 32;
  static constexpr uint32_t kRemovedParameter = 0x78787878;  // "xxxx"

  // The number of instructions removed; 0 for code left unchanged.
  int optimize(std::span<uint32_t> code);

private:
  struct Entry {
    uint32_t at;      // token position of the instruction
    uint32_t length;  // parameter tokens after it
  };
  bool scan(std::span<const uint32_t> code);
  bool propagateCopy(std::span<uint32_t> code, int index);
  bool inMatrixRun(std::span<const uint32_t> code, int index, uint32_t n) const;
  bool removeDeadWrite(std::span<const uint32_t> code, const Entry& e);
  void markSources(std::span<const uint32_t> code, const Entry& e);
  void remove(std::span<uint32_t> code, const Entry& e);

  std::array<Entry, kMostInstructions> instructions_{};
  int count_ = 0;
  uint8_t live_[kTemporaries][4] = {};
};

namespace host::gfxu {
class Buffer;
}

// The device layer's optimiser on a code buffer: one work table (a function-level
// static) serves every call, so it is for the device thread only.
void OptimizePixelShader(host::gfxu::Buffer* code);
