/*
 * Vets a code block in two passes over its instructions. The first checks opcodes, lengths and
 * pool operands and marks where each instruction starts; the second tests jumps against those
 * marks, which forward targets need complete. The first fault met ends the check.
 */
#include "script/code_verifier.h"

#include "script/byte_io.h"
#include "script/opcodes.h"

namespace script {

namespace {

const char* checkPoolOperand(uint8_t op, uint32_t operand, const ConstantPool& pool) {
  // A negative poolKind leaves only the range to check.
  int kind = kOpcodeInfo[op].poolKind;
  if (operand >= pool.size()) return "constant index outside the pool";
  if (kind >= 0 && !pool.isKind(operand, uint8_t(kind))) return "constant of the wrong kind";
  return nullptr;
}

}  // namespace

const char* verifyCodeBlock(const std::vector<uint8_t>& code, const ConstantPool& pool) {
  const uint32_t size = uint32_t(code.size());
  if (size == 0) return "empty code block";
  std::vector<uint8_t> boundary(size + 1, 0);
  uint8_t last = 0;
  for (uint32_t at = 0; at < size;) {
    uint8_t op = code[at];
    if (!isRunnableOpcode(op)) return "unknown opcode";
    uint32_t length = instructionLength(op);
    // Subtracting from size cannot wrap, since at is below it here.
    if (size - at < length) return "operand past the end of the block";
    if (length == 5 && kOpcodeInfo[op].operand == OperandKind::Pool) {
      if (const char* e = checkPoolOperand(op, ByteReader::load32(&code[at + 1]), pool)) return e;
    }
    boundary[at] = 1;
    last = op;
    at += length;
  }
  for (uint32_t at = 0; at < size; at += instructionLength(code[at])) {
    uint8_t op = code[at];
    if (kOpcodeInfo[op].operand == OperandKind::Jump) {
      // Unsigned wraparound carries backward jumps: at 10, operand 0xFFFFFFFA gives target 4.
      uint32_t target = at + ByteReader::load32(&code[at + 1]);
      if (target >= size || !boundary[target]) return "jump target not on an instruction";
    }
    if (op == uint8_t(Op::SHORTCUT_AND) || op == uint8_t(Op::SHORTCUT_OR)) {
      uint32_t next = at + 1;
      if (next >= size || code[next] != uint8_t(Op::JMP)) return "shortcut without its jump";
    }
  }
  // last holds an opcode, never an operand byte that happens to equal one.
  if (last != uint8_t(Op::RETURN) && last != uint8_t(Op::JMP)) return "code runs off the end of the block";
  return nullptr;
}

}  // namespace script
