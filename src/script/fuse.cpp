#include <algorithm>
#include <cstring>

#include "script/byte_io.h"
#include "script/fused_ops.h"
#include "script/java_class.h"
#include "script/script_thread.h"

namespace script {

namespace {

struct Run {
  const std::vector<uint8_t>& code;
  uint32_t at;
  uint32_t localCapacity;

  bool has(uint32_t offset, Op op) const { return at + offset < code.size() && code[at + offset] == uint8_t(op); }
  uint32_t operand(uint32_t offset) const { return ByteReader::load32(&code[at + offset + 1]); }
  bool local(uint32_t offset, Op op) const { return has(offset, op) && operand(offset) < localCapacity; }
};

int compareIndex(uint8_t op) {
  int i = 0;
#define CRVN_FUSED_CMP_INDEX(id, cmp) \
  if (op == uint8_t(Op::id)) return i; \
  ++i;
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_INDEX)
#undef CRVN_FUSED_CMP_INDEX
  return -1;
}

int binopIndex(uint8_t op) {
  int i = 0;
#define CRVN_FUSED_BIN_INDEX(id, o) \
  if (op == uint8_t(Op::id)) return i; \
  ++i;
  CRVN_FUSED_BINOPS(CRVN_FUSED_BIN_INDEX)
#undef CRVN_FUSED_BIN_INDEX
  return -1;
}

// The return form for a RETURN, or 0 for none.
uint8_t returnForm(const Method& m) {
  if (!m.returnType) return uint8_t(Fused::RETURN_NONE);
  return uint8_t(m.returnType[0] == 'V' ? Fused::RETURN_VOID : Fused::RETURN_VALUE);
}

// Whether the instruction at the offset returns: a RETURN, or a JMP onto one.
bool returnsAt(const Run& r, uint32_t offset) {
  if (r.has(offset, Op::RETURN)) return true;
  if (!r.has(offset, Op::JMP)) return false;
  const uint32_t target = r.at + offset + r.operand(offset);
  return target < r.code.size() && r.code[target] == uint8_t(Op::RETURN);
}

// Whether a load and a comparison (6 bytes) are followed by the ANDAND and JMP_NE
// that end a condition's &&.
bool joinsAnd(const Run& r) { return r.has(6, Op::ANDAND) && r.has(7, Op::JMP_NE); }

bool callsAt(const Run& r, uint32_t offset) {
  return r.has(offset, Op::INVOKE) || r.has(offset, Op::INVOKESPECIAL) || r.has(offset, Op::INVOKESTATIC);
}

// Two plain local loads are one LLLL unless `pairs` is false.
uint8_t fusedAt(const Method& m, const Run& r, bool pairs = true);

// The JMP form for a JMP onto a fused compare-and-branch run, or 0 for none.
uint8_t jumpFormAt(const Method& m, const Run& r) {
  const uint8_t first = uint8_t(Fused::First) + 1;
  const Run target{r.code, r.at + r.operand(0), r.localCapacity};
  if (target.at >= r.code.size() || !target.has(0, Op::LOCAL_LOAD)) return 0;
  const uint8_t fused = fusedAt(m, target);
  if (fused < first || fused >= uint8_t(Fused::LLLL_IADD)) return 0;
  return uint8_t(uint8_t(Fused::JMP_LLLL_ILT_JNE) + (fused - first));
}

// The form of a local's increment or decrement, joined with a JMP after it (the
// increment's onto a fused compare-and-branch run runs that run too).
uint8_t stepFormAt(const Method& m, const Run& r, bool up) {
  const Run next{r.code, r.at + 11, r.localCapacity};
  if (!next.has(0, Op::JMP)) return uint8_t(up ? Fused::LL_IINC_LS : Fused::LL_IDEC_LS);
  const uint8_t back = up ? jumpFormAt(m, next) : 0;
  if (!back) return uint8_t(up ? Fused::LL_IINC_LS_JMP : Fused::LL_IDEC_LS_JMP);
  return uint8_t(uint8_t(Fused::LL_IINC_LS_JMP_LLLL_ILT_JNE) + (back - uint8_t(Fused::JMP_LLLL_ILT_JNE)));
}

// The fused opcode for the run starting here, or 0 for none. Every instruction of
// a run has been checked by the verifier, so reading its operands is in bounds.
uint8_t fusedAt(const Method& m, const Run& r, bool pairs) {
  const uint8_t first = uint8_t(Fused::First) + 1;
  if (r.has(0, Op::JMP)) return jumpFormAt(m, r);
  if (r.local(0, Op::LOCAL_LOAD)) {
    bool secondLocal = r.local(5, Op::LOCAL_LOAD);
    bool secondLiteral = r.has(5, Op::INT_LITERAL);
    if ((secondLocal || secondLiteral) && r.at + 10 < r.code.size()) {
      uint8_t op = r.code[r.at + 10];
      int c = compareIndex(op);
      if (c >= 0 && r.has(11, Op::JMP_NE)) return uint8_t(first + 2 * c + (secondLocal ? 0 : 1));
      if (c >= 0 && r.has(11, Op::SHORTCUT_AND))
        return uint8_t(uint8_t(Fused::LLLL_ILT_AND) + 4 * c + (secondLocal ? 0 : 1));
      if (c >= 0) return uint8_t(uint8_t(Fused::LLLL_ILT) + 3 * c + (secondLocal ? 0 : 1));
      int b = binopIndex(op);
      if (b >= 0 && r.local(11, Op::LOCAL_STORE)) return uint8_t(uint8_t(Fused::LLLL_IADD_LS) + 2 * b + (secondLocal ? 0 : 1));
      if (b >= 0) return uint8_t(first + 12 + 3 * b + (secondLocal ? 0 : 1));
    }
    if (secondLocal && r.has(10, Op::ARRAY_ACCESS))
      return uint8_t(r.has(11, Op::ARRAY_STORE) ? Fused::LLLL_ARRAY_COPY : Fused::LLLL_ARRAY_ACCESS);
    if (secondLocal && r.has(10, Op::PUTFIELD_INSTANCE)) return uint8_t(Fused::LLLL_PUTFIELD);
    if (secondLocal && r.has(15, Op::ARRAY_STORE)) {
      if (r.local(10, Op::LOCAL_LOAD)) return uint8_t(Fused::LLLLLL_ARRAY_STORE);
      if (r.has(10, Op::INT_LITERAL)) return uint8_t(Fused::LLLLK_ARRAY_STORE);
    }
    if (r.has(5, Op::FIELD_REF_INSTANCE)) return uint8_t(Fused::LL_FIELD);
    if (r.local(6, Op::LOCAL_STORE) && r.operand(6) == r.operand(0)) {
      if (r.has(5, Op::IINC)) return stepFormAt(m, r, true);
      if (r.has(5, Op::IDEC)) return stepFormAt(m, r, false);
    }
    if (returnForm(m) == uint8_t(Fused::RETURN_VALUE) && returnsAt(r, 5)) return uint8_t(Fused::LL_RETURN);
    if (r.at + 5 < r.code.size()) {
      if (int b = binopIndex(r.code[r.at + 5]); b >= 0) return uint8_t(uint8_t(Fused::L_IADD) + b);
      if (int c = compareIndex(r.code[r.at + 5]); c >= 0)
        return joinsAnd(r) ? uint8_t(uint8_t(Fused::L_ILT_ANDAND_JNE) + 4 * c) : uint8_t(uint8_t(Fused::L_ILT) + c);
    }
    // The second load joins the first only if it starts no run of its own.
    const Run next{r.code, r.at + 5, r.localCapacity};
    if (pairs && secondLocal && fusedAt(m, next, false) == uint8_t(Fused::LL))
      return uint8_t(callsAt(r, 10) ? Fused::LLLL_CALL : Fused::LLLL);
    return uint8_t(Fused::LL);
  }
  if (r.local(0, Op::LOCAL_STORE)) return uint8_t(Fused::LS);
  if (int b = binopIndex(r.code[r.at]); b >= 0 && r.has(1, Op::RETURN) && returnForm(m) == uint8_t(Fused::RETURN_VALUE))
    return uint8_t(uint8_t(Fused::IADD_RETURN) + b);
  if (r.has(0, Op::ANDAND) && r.has(1, Op::JMP_NE)) return uint8_t(Fused::ANDAND_JNE);
  if (r.has(0, Op::OROR) && r.has(1, Op::JMP_NE)) return uint8_t(Fused::OROR_JNE);
  if (r.has(0, Op::I2S) && r.has(1, Op::SADD)) return uint8_t(Fused::I2S_SADD);
  if (r.has(0, Op::INT_LITERAL) && r.at + 5 < r.code.size()) {
    int b = binopIndex(r.code[r.at + 5]);
    if (b >= 0 && r.local(6, Op::LOCAL_STORE)) return uint8_t(first + 12 + 3 * b + 2);
    if (b >= 0) return uint8_t(uint8_t(Fused::K_IADD) + b);
    int c = compareIndex(r.code[r.at + 5]);
    if (c >= 0 && joinsAnd(r)) return uint8_t(uint8_t(Fused::K_ILT_ANDAND_JNE) + 4 * c);
    if (c >= 0) return uint8_t(uint8_t(Fused::LLLL_ILT) + 3 * c + 2);
  }
  return 0;
}

// The form of a single call or return instruction, or 0 for none; a JMP onto a
// RETURN returns at once.
uint8_t callFormAt(const Method& m, const Run& r) {
  switch (Op(r.code[r.at])) {
    case Op::INVOKE: return uint8_t(Fused::CALL_VIRTUAL);
    case Op::INVOKESPECIAL: return uint8_t(Fused::CALL_SPECIAL);
    case Op::INVOKESTATIC: return uint8_t(Fused::CALL_STATIC);
    case Op::RETURN: return returnForm(m);
    case Op::JMP: return returnsAt(r, 0) ? returnForm(m) : 0;
    default: return 0;
  }
}

}  // namespace

void makeRunCode(Method& m) {
  const std::vector<uint8_t>& code = m.code->code;
  const uint32_t localCapacity = std::max(m.localCount, CellArray::kInline);
  std::vector<uint8_t> out = code;
  m.callSites.clear();
  for (uint32_t at = 0; at < code.size(); at += instructionLength(code[at])) {
    const Run run{code, at, localCapacity};
    if (uint8_t fused = fusedAt(m, run)) {
      out[at] = fused;
    } else if (uint8_t form = callFormAt(m, run)) {
      out[at] = form;
      if (form > uint8_t(Fused::CALL_STATIC)) continue;
      m.callSites.push_back(CallSite{ByteReader::load32(&code[at + 1])});
      ByteWriter(out).patch32(at + 1, uint32_t(m.callSites.size() - 1));
    }
  }
  m.runCode = std::move(out);
}

}  // namespace script
