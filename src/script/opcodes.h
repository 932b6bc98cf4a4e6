/*
 * Defines the script machine's instruction set once, as a macro list, and derives everything else
 * from it. The list is expanded with a different X each time: into the enum Op, into the operand
 * table kOpcodeInfo and into the mnemonic table opcodeNames. The enum takes its values from the
 * numbers in the list, but the tables are filled by position, so the entries must stay in number
 * order without gaps. Code that holds a raw opcode byte can ask instructionLength how far to step
 * and isRunnableOpcode whether the byte may be executed.
 */
#pragma once
#include <cstdint>

namespace script {

// How an instruction's 4-byte operand is read. Instructions without one are 1 byte.
enum class OperandKind : uint8_t { None, Int, Float, Pool, Jump };

// The instruction set, one line per opcode: number, enum name, mnemonic (the code
// listing's text), operand kind, and the constant kind a pool operand must name
// (-1 any entry, -2 no pool operand).
#define CRVN_SCRIPT_OPCODES(X)                                   \
  X(0, NA0, "N/A", None, -2)                                      \
  X(1, CAST, "CAST", Pool, -1)                                    \
  X(2, INSTANCEOF, "INSTANCEOF", Pool, 0)                         \
  X(3, NULL_LITERAL, "NULL LITERAL", None, -2)                    \
  X(4, BOOL_LITERAL, "BOOL LITERAL", Int, -2)                     \
  X(5, INT_LITERAL, "INT LITERAL", Int, -2)                       \
  X(6, FLOAT_LITERAL, "FLOAT LITERAL", Float, -2)                 \
  X(7, CHAR_LITERAL, "CHAR LITERAL", Int, -2)                     \
  X(8, STRING_LITERAL, "STRING LITERAL", Pool, 0)                 \
  X(9, RID_LITERAL, "RID LITERAL", Pool, -1)                      \
  X(10, NA10, "N/A", None, -2)                                    \
  X(11, LOCAL_LOAD, "LOCAL_LOAD", Int, -2)                        \
  X(12, LOCAL_CREATE, "LOCAL_CREATE", None, -2)                   \
  X(13, LOCAL_STORE, "LOCAL_STORE", Int, -2)                      \
  X(14, LOCAL_CLEAR, "LOCAL_CLEAR", None, -2)                     \
  X(15, LOCAL_CLEARN, "LOCAL_CLEARN", Int, -2)                    \
  X(16, INVOKE, "INVOKE", Pool, 5)                                \
  X(17, INVOKESPECIAL, "INVOKESPECIAL", Pool, 5)                  \
  X(18, INVOKESTATIC, "INVOKESTATIC", Pool, 5)                    \
  X(19, FIELD_REF_INSTANCE, "FIELD_REF_INSTANCE", Pool, 5)        \
  X(20, FIELD_REF_STATIC, "FIELD_REF_STATIC", Pool, 5)            \
  X(21, FIELD_REF_QUICK, "FIELD_REF_QUICK", Pool, 5)              \
  X(22, RETURN, "RETURN", None, -2)                               \
  X(23, JMP, "JMP", Jump, -2)                                     \
  X(24, JMP_NE, "JMP_NE", Jump, -2)                               \
  X(25, JMP_EQ, "JMP_EQ", Jump, -2)                               \
  X(26, JMP_EQ2, "JMP_EQ2", Jump, -2)                             \
  X(27, F2I, "F2I", None, -2)                                     \
  X(28, I2F, "I2F", None, -2)                                     \
  X(29, I2S, "I2S", None, -2)                                     \
  X(30, F2S, "F2S", None, -2)                                     \
  X(31, PUTFIELD_INSTANCE, "PUTFIELD_INSTANCE", Pool, 5)          \
  X(32, PUTFIELD_STATIC, "PUTFIELD_STATIC", Pool, 5)              \
  X(33, PUTFIELD_QUICK, "PUTFIELD_QUICK", Pool, 5)                \
  X(34, NEWARRAY, "NEWARRAY", Pool, 0)                            \
  X(35, ARRAY_STORE, "ARRAY_STORE", None, -2)                     \
  X(36, ARRAY_INIT, "ARRAY_INIT", Int, -2)                        \
  X(37, EMPTYDIMS, "EMPTYDIMS", Int, -2)                          \
  X(38, ARRAY_ACCESS, "ARRAY_ACCESS", None, -2)                   \
  X(39, NEW, "NEW", Pool, 4)                                      \
  X(40, DELETE, "DELETE", None, -2)                               \
  X(41, POP, "POP", None, -2)                                     \
  X(42, DUP, "DUP", None, -2)                                     \
  X(43, DUP_X1, "DUP_X1", None, -2)                               \
  X(44, DUP_X2, "DUP_X2", None, -2)                               \
  X(45, DUP2, "DUP2", None, -2)                                   \
  X(46, SADD, "SADD", None, -2)                                   \
  X(47, IADD, "IADD", None, -2)                                   \
  X(48, FADD, "FADD", None, -2)                                   \
  X(49, ISUB, "ISUB", None, -2)                                   \
  X(50, FSUB, "FSUB", None, -2)                                   \
  X(51, IDIV, "IDIV", None, -2)                                   \
  X(52, FDIV, "FDIV", None, -2)                                   \
  X(53, IMUL, "IMUL", None, -2)                                   \
  X(54, FMUL, "FMUL", None, -2)                                   \
  X(55, INEG, "INEG", None, -2)                                   \
  X(56, FNEG, "FNEG", None, -2)                                   \
  X(57, IINC, "IINC", None, -2)                                   \
  X(58, FINC, "FINC", None, -2)                                   \
  X(59, IDEC, "IDEC", None, -2)                                   \
  X(60, FDEC, "FDEC", None, -2)                                   \
  X(61, MOD, "MOD", None, -2)                                     \
  X(62, SHORTCUT_AND, "SHORTCUT_AND", None, -2)                   \
  X(63, SHORTCUT_OR, "SHORTCUT_OR", None, -2)                     \
  X(64, ANDAND, "ANDAND", None, -2)                               \
  X(65, OROR, "OROR", None, -2)                                   \
  X(66, AND, "AND", None, -2)                                     \
  X(67, OR, "OR", None, -2)                                       \
  X(68, XOR, "XOR", None, -2)                                     \
  X(69, NOT, "NOT", None, -2)                                     \
  X(70, EXCLAMATION, "EXCLAMATION", None, -2)                     \
  X(71, ASR, "ASR", None, -2)                                     \
  X(72, ASL, "ASL", None, -2)                                     \
  X(73, LSR, "LSR", None, -2)                                     \
  X(74, IEQ, "IEQ", None, -2)                                     \
  X(75, INE, "INE", None, -2)                                     \
  X(76, IGT, "IGT", None, -2)                                     \
  X(77, IGE, "IGE", None, -2)                                     \
  X(78, ILT, "ILT", None, -2)                                     \
  X(79, ILE, "ILE", None, -2)                                     \
  X(80, FEQ, "FEQ", None, -2)                                     \
  X(81, FNE, "FNE", None, -2)                                     \
  X(82, FGT, "FGT", None, -2)                                     \
  X(83, FGE, "FGE", None, -2)                                     \
  X(84, FLT, "FLT", None, -2)                                     \
  X(85, FLE, "FLE", None, -2)

// One byte wide, as the opcode is in the code, with values from 0 to 85.
enum class Op : uint8_t {
// The value is written out and not left to counting, so a list out of order would keep the enum
// right while the tables went wrong. The id must be unique: entries 0 and 10 share the mnemonic
// N/A but need the separate names NA0 and NA10.
#define CRVN_OP_ENUM(n, id, name, kind, pool) id = n,
  CRVN_SCRIPT_OPCODES(CRVN_OP_ENUM)
#undef CRVN_OP_ENUM
};

// The last number in the list plus one, 85 + 1, and to be raised with each new entry. If it is too
// small the tables do not compile; if it is too large they end in zeroed rows, with a null name
// and operand kind None, which the range checks below would accept as opcodes.
constexpr int kOpcodeCount = 86;

// One row of the operand table: what a reader of the code must know to decode an instruction,
// apart from what the instruction does.
struct OpcodeInfo {
  // Points to a string literal, so nothing has to free it.
  const char* name;
  // Decides the length too: with None the instruction is the opcode byte alone, with the other
  // kinds four operand bytes follow.
  OperandKind operand;
  // Signed because of the two negative markers. NEW, for instance, has 4 and so accepts a pool
  // entry of that one kind, CAST has -1 and accepts any, and JMP has -2 because its operand does
  // not name a pool entry.
  int8_t poolKind;
};

// Indexed by the opcode number. The macro puts the list's bare kind behind OperandKind::, so Pool
// in the list becomes OperandKind::Pool, and a misspelt kind fails to compile. Being constexpr,
// the table is ready before any code runs at start-up.
constexpr OpcodeInfo kOpcodeInfo[kOpcodeCount] = {
#define CRVN_OP_INFO(n, id, name, kind, pool) {name, OperandKind::kind, pool},
    CRVN_SCRIPT_OPCODES(CRVN_OP_INFO)
#undef CRVN_OP_INFO
};

// The mnemonics indexed by opcode (the code listing's texts).
extern const char* const opcodeNames[kOpcodeCount];

// The step from one instruction to the next: 1 opcode byte + 4 operand bytes = 5, or 1 without an
// operand. JMP (23) gives 5 and POP (41) gives 1. A byte outside the set also gives 1, so a loop
// that walks the code still moves forward; the length alone does not show that an opcode is valid.
inline int instructionLength(uint8_t opcode) {
  // The range test must come first, since a byte can be as high as 255 and the table ends at 85.
  return opcode < kOpcodeCount && kOpcodeInfo[opcode].operand != OperandKind::None ? 5 : 1;
}

// Opcodes that have a name but no action: the compiler never emits them, so code
// holding them is refused before it can run.
inline bool isRunnableOpcode(uint8_t opcode) {
  // Turns down the two N/A entries, 0 and 10, DELETE, 40, and the bytes from 86 to 255. These
  // numbers are written out here and do not follow the list, so a change to the numbering has to
  // be made in this line as well.
  return opcode < kOpcodeCount && opcode != 0 && opcode != 10 && opcode != 40;
}

}  // namespace script
