/*
 * Turns a crash signal into the engine's exception record and copies the failing thread's
 * registers into a ThreadContext. contextFromUcontext has to run first, because
 * exceptionFromSignal takes the record's address from the context's rip. The signal, its si_code
 * and where the fault lies relative to the stack pick the code; exceptionName finds that code's
 * name in a table built from the same list as the enum.
 */
#include "host/crash/exception.h"

namespace host::crash {
namespace {

struct NamedCode {
  uint32_t code;
  const char* name;
};

#define CRVN_NAMED_CODE(constant, code, name) {constant, name},
constexpr NamedCode kNamedCodes[] = {CRVN_EXCEPTION_CODES(CRVN_NAMED_CODE)};
#undef CRVN_NAMED_CODE
// Adding or removing an entry in the header's code list stops the build here until this count is
// changed too.
static_assert(sizeof kNamedCodes / sizeof kNamedCodes[0] == 22);

// How far below the stack's low end a fault still counts as running off it: a
// frame with a large local array skips the guard page.
constexpr uintptr_t kOverflowReach = 64 * 1024;
constexpr uintptr_t kPageSize = 4096;

// Access-violation parameter 0: what the access was.
constexpr uint64_t kAccessRead = 0;
constexpr uint64_t kAccessWrite = 1;
constexpr uint64_t kAccessExecute = 8;

uint32_t codeOf(int signal, int code, bool stackOverflow) {
  switch (signal) {
    case SIGSEGV:
      return stackOverflow ? kStackOverflow : kAccessViolation;
    case SIGBUS:
      return code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return kIntDivideByZero;
        case FPE_INTOVF: return kIntOverflow;
        case FPE_FLTDIV: return kFltDivideByZero;
        case FPE_FLTOVF: return kFltOverflow;
        case FPE_FLTUND: return kFltUnderflow;
        case FPE_FLTRES: return kFltInexactResult;
        case FPE_FLTSUB: return kArrayBoundsExceeded;
        // FPE_FLTINV has no case of its own and lands here with any other code.
        default: return kFltInvalidOperation;
      }
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
    case SIGTRAP:
      return code == TRAP_TRACE ? kSingleStep : kBreakpoint;
    default:
      return kFatalAppExit;
  }
}

void putLe(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The register images as the fxsave layout has them: an x87 register is its four
// significand words and the exponent word; an xmm register four 32-bit lanes.
void putX87(uint8_t* out, const _libc_fpxreg& r) {
  // Fills 10 of the slot's 16 bytes; the last 6 keep the zeros that contextFromUcontext put there.
  for (int i = 0; i < 4; ++i) putLe(out + 2 * i, r.significand[i], 2);
  putLe(out + 8, r.exponent, 2);
}

void putXmm(uint8_t* out, const _libc_xmmreg& r) {
  for (int i = 0; i < 4; ++i) putLe(out + 4 * i, r.element[i], 4);
}

}  // namespace

const char* exceptionName(uint32_t code) {
  for (const NamedCode& c : kNamedCodes) {
    if (c.code == code) return c.name;
  }
  return nullptr;
}

void contextFromUcontext(const ucontext_t& uc, ThreadContext& out) {
  const greg_t* g = uc.uc_mcontext.gregs;
  // The clear matters for what is not set below: ds and es stay 0, and so does the floating-point
  // part when there is no saved state.
  out = ThreadContext{};
  out.flags = kContextControl | kContextInteger | kContextSegments;
  // gregs has its own register order; this table brings it into the order of gpr, where rsp is
  // index 4 (kRsp).
  const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 16; ++i) out.gpr[i] = static_cast<uint64_t>(g[order[i]]);
  out.rip = static_cast<uint64_t>(g[REG_RIP]);
  out.eflags = static_cast<uint32_t>(g[REG_EFL]);
  // cs, gs, fs and ss share one word, 16 bits each from the bottom.
  uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
  out.cs = static_cast<uint16_t>(segments);
  out.gs = static_cast<uint16_t>(segments >> 16);
  out.fs = static_cast<uint16_t>(segments >> 32);
  out.ss = static_cast<uint16_t>(segments >> 48);
  if (const _libc_fpstate* f = uc.uc_mcontext.fpregs) {
    out.flags |= kContextFloatingPoint;
    out.fpuControl = f->cwd;
    out.fpuStatus = f->swd;
    out.fpuTag = f->ftw;
    out.fpuOpcode = f->fop;
    out.fpuIp = f->rip;
    out.fpuDp = f->rdp;
    out.mxcsr = f->mxcsr;
    out.mxcsrMask = f->mxcr_mask;
    for (int i = 0; i < 8; ++i) putX87(out.x87[i], f->_st[i]);
    for (int i = 0; i < 16; ++i) putXmm(out.xmm[i], f->_xmm[i]);
  }
}

void exceptionFromSignal(int signal, const siginfo_t& info, uint64_t errorBits,
                         const ThreadContext& context, uintptr_t stackLow, ExceptionRecord& out) {
  out = ExceptionRecord{};
  auto fault = reinterpret_cast<uintptr_t>(info.si_addr);
  // The window runs from 64 KB below stackLow to one page above it: for stackLow 0x7f0000100000,
  // faults from 0x7f00000f0000 up to 0x7f0000100fff count. Adding the reach to the fault, not
  // subtracting it from stackLow, keeps a small stackLow from wrapping below zero.
  bool overflow = signal == SIGSEGV && stackLow != 0 && fault < stackLow + kPageSize &&
                  fault + kOverflowReach >= stackLow;
  out.code = codeOf(signal, info.si_code, overflow);
  out.address = context.rip;
  if (out.code == kAccessViolation || out.code == kStackOverflow || out.code == kInPageError) {
    out.parameterCount = 2;
    // The fetch bit is tested before the write bit: 0x14 gives execute (8), 0x6 write (1), 0x4
    // read (0).
    out.parameters[0] = (errorBits & 0x10) ? kAccessExecute : (errorBits & 0x2) ? kAccessWrite : kAccessRead;
    out.parameters[1] = fault;
  }
}

}  // namespace host::crash
