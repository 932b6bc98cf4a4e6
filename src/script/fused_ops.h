#pragma once
#include "script/opcodes.h"

// The interpreter's fused instructions, numbered after the opcode table. Each names
// the run it replaces: LL a local load, K an int literal, LS a local store, JNE the
// JMP_NE that ends a comparison. The lists give each instruction's C++ operator.
// The CALL instructions stand for INVOKE, INVOKESPECIAL and INVOKESTATIC (in mode
// order) with the method's call site index as operand; the RETURN forms are RETURN
// for a method with a result other than void, with void, and without a return type.
// I2S_SADD joins a number's text to a string without making the number's string.
// LL_FIELD reads a field of the object in a local; LLLL_PUTFIELD stores a local
// into a field of the object in a local. LLLL_<op>_LS and LLK_<op>_LS store the
// result in a local. LLLLLL_ARRAY_STORE and LLLLK_ARRAY_STORE store a local or a
// literal into an element, with the index and the array in locals. A comparison's fused runs
// without the JMP_NE leave its result on the stack.
// LL and LS alone are the local load and store of a local below the capacity;
// LLLL loads two.
// K_<op> applies an int literal to the value on the stack. LLLL_ARRAY_ACCESS loads
// an element with the index and the array in locals.
// LL_RETURN returns a local from a method with a result, directly or through a JMP
// onto the RETURN. JMP_<run> is a JMP onto a fused compare-and-branch run, which it
// runs at once: a loop's back edge and its test are one instruction. FIELD_SLOT and
// PUTFIELD_SLOT are FIELD_REF_QUICK and PUTFIELD_QUICK once run, with the field's
// slot as operand. LL_IINC_LS_JMP and LL_IDEC_LS_JMP are a local's step followed
// by a JMP; LL_IINC_LS_JMP_<run> an increment followed by a JMP onto a fused
// compare-and-branch run: a counted loop's step, back edge and test. L_<op> applies
// a local to the value on the stack. ANDAND_JNE and OROR_JNE join two truth values
// and branch on the result, as a condition with && or || ends. <op>_RETURN returns
// the result of an operator on the stack at once. LLLL_<cmp>_AND and LLK_<cmp>_AND
// end with the SHORTCUT_AND that ends the left side of a condition's &&;
// L_<cmp>_ANDAND_JNE compares the stack's value with a local (K_: a literal) and
// joins the result with the value below, as the right side of && ends a condition
// (opcodes are bytes: || has no such forms). LLLL_ARRAY_COPY stores an element
// named by locals into the element the stack names, as LLLL_ARRAY_ACCESS and an
// ARRAY_STORE do. LLLL_CALL is an LLLL before a call: it goes on to a static call
// without a dispatch, to the others from a dispatch of its own, which predicts well.
#define CRVN_FUSED_COMPARES(X) X(ILT, <) X(ILE, <=) X(IGT, >) X(IGE, >=) X(IEQ, ==) X(INE, !=)
#define CRVN_FUSED_BINOPS(X) X(IADD, +) X(ISUB, -) X(IMUL, *) X(AND, &) X(OR, |) X(XOR, ^)

namespace script {

enum class Fused : uint8_t {
  First = kOpcodeCount - 1,
#define CRVN_FUSED_CMP_ENUM(id, cmp) LLLL_##id##_JNE, LLK_##id##_JNE,
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_ENUM)
#undef CRVN_FUSED_CMP_ENUM
#define CRVN_FUSED_BIN_ENUM(id, op) LLLL_##id, LLK_##id, K_##id##_LS,
  CRVN_FUSED_BINOPS(CRVN_FUSED_BIN_ENUM)
#undef CRVN_FUSED_BIN_ENUM
  LL_IINC_LS,
  CALL_VIRTUAL,
  CALL_SPECIAL,
  CALL_STATIC,
  RETURN_VALUE,
  RETURN_VOID,
  RETURN_NONE,
  I2S_SADD,
  LL_RETURN,
#define CRVN_FUSED_K_ENUM(id, op) K_##id,
  CRVN_FUSED_BINOPS(CRVN_FUSED_K_ENUM)
#undef CRVN_FUSED_K_ENUM
  LL_IDEC_LS,
  LLLL_ARRAY_ACCESS,
  LL,
  LS,
  LL_FIELD,
#define CRVN_FUSED_CMP_ALONE_ENUM(id, cmp) LLLL_##id, LLK_##id, K_##id,
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_ALONE_ENUM)
#undef CRVN_FUSED_CMP_ALONE_ENUM
#define CRVN_FUSED_JMP_ENUM(id, cmp) JMP_LLLL_##id##_JNE, JMP_LLK_##id##_JNE,
  CRVN_FUSED_COMPARES(CRVN_FUSED_JMP_ENUM)
#undef CRVN_FUSED_JMP_ENUM
  FIELD_SLOT,
  PUTFIELD_SLOT,
#define CRVN_FUSED_IINC_JMP_ENUM(id, cmp) LL_IINC_LS_JMP_LLLL_##id##_JNE, LL_IINC_LS_JMP_LLK_##id##_JNE,
  CRVN_FUSED_COMPARES(CRVN_FUSED_IINC_JMP_ENUM)
#undef CRVN_FUSED_IINC_JMP_ENUM
  LLLL_PUTFIELD,
#define CRVN_FUSED_BIN_LS_ENUM(id, op) LLLL_##id##_LS, LLK_##id##_LS,
  CRVN_FUSED_BINOPS(CRVN_FUSED_BIN_LS_ENUM)
#undef CRVN_FUSED_BIN_LS_ENUM
  LLLLLL_ARRAY_STORE,
  LLLLK_ARRAY_STORE,
  LLLL,
  LL_IINC_LS_JMP,
  LL_IDEC_LS_JMP,
#define CRVN_FUSED_L_ENUM(id, op) L_##id,
  CRVN_FUSED_BINOPS(CRVN_FUSED_L_ENUM)
  CRVN_FUSED_COMPARES(CRVN_FUSED_L_ENUM)
#undef CRVN_FUSED_L_ENUM
  ANDAND_JNE,
  OROR_JNE,
#define CRVN_FUSED_RETURN_ENUM(id, op) id##_RETURN,
  CRVN_FUSED_BINOPS(CRVN_FUSED_RETURN_ENUM)
#undef CRVN_FUSED_RETURN_ENUM
#define CRVN_FUSED_CMP_SHORTCUT_ENUM(id, cmp) LLLL_##id##_AND, LLK_##id##_AND, L_##id##_ANDAND_JNE, K_##id##_ANDAND_JNE,
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_SHORTCUT_ENUM)
#undef CRVN_FUSED_CMP_SHORTCUT_ENUM
  LLLL_ARRAY_COPY,
  LLLL_CALL,
  End,
};

constexpr int kRunOpcodeCount = int(Fused::End);

}  // namespace script
