#pragma once
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

namespace host::crash {

// The engine's exception codes with the names its crash report prints; the 22
// standard codes are the only named ones.
#define CRVN_EXCEPTION_CODES(X)                                               \
  X(kAccessViolation, 0xC0000005u, "EXCEPTION_ACCESS_VIOLATION")              \
  X(kDatatypeMisalignment, 0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT")    \
  X(kBreakpoint, 0x80000003u, "EXCEPTION_BREAKPOINT")                         \
  X(kSingleStep, 0x80000004u, "EXCEPTION_SINGLE_STEP")                        \
  X(kArrayBoundsExceeded, 0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED")     \
  X(kFltDenormalOperand, 0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND")       \
  X(kFltDivideByZero, 0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO")            \
  X(kFltInexactResult, 0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT")           \
  X(kFltInvalidOperation, 0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION")     \
  X(kFltOverflow, 0xC0000091u, "EXCEPTION_FLT_OVERFLOW")                      \
  X(kFltStackCheck, 0xC0000092u, "EXCEPTION_FLT_STACK_CHECK")                 \
  X(kFltUnderflow, 0xC0000093u, "EXCEPTION_FLT_UNDERFLOW")                    \
  X(kIntDivideByZero, 0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO")            \
  X(kIntOverflow, 0xC0000095u, "EXCEPTION_INT_OVERFLOW")                      \
  X(kPrivInstruction, 0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION")              \
  X(kInPageError, 0xC0000006u, "EXCEPTION_IN_PAGE_ERROR")                     \
  X(kIllegalInstruction, 0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION")        \
  X(kNoncontinuableException, 0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION") \
  X(kStackOverflow, 0xC00000FDu, "EXCEPTION_STACK_OVERFLOW")                  \
  X(kInvalidDisposition, 0xC0000026u, "EXCEPTION_INVALID_DISPOSITION")        \
  X(kGuardPage, 0x80000001u, "EXCEPTION_GUARD_PAGE")                          \
  X(kInvalidHandle, 0xC0000008u, "EXCEPTION_INVALID_HANDLE")

#define CRVN_EXCEPTION_ENUM(constant, code, name) constant = code,
enum ExceptionCode : uint32_t {
  CRVN_EXCEPTION_CODES(CRVN_EXCEPTION_ENUM)
  // An abort (an exception nothing caught, a failed assertion): no standard name.
  kFatalAppExit = 0x40000015u,
  // The software exception of a requested dump.
  kSoftware = 0,
};
#undef CRVN_EXCEPTION_ENUM

// The standard name of a code, nullptr for any other.
const char* exceptionName(uint32_t code);

constexpr int kMaxExceptionParameters = 15;

struct ExceptionRecord {
  uint32_t code = 0;
  uint32_t flags = 0;
  uint64_t address = 0;
  uint32_t parameterCount = 0;
  uint64_t parameters[kMaxExceptionParameters] = {};
};

// The failing thread's registers (x86-64), by the groups its flags name.
constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;

struct ThreadContext {
  uint32_t flags = 0;
  // Control: rip, rsp, rbp, eflags, cs, ss. Integer: the others of gpr.
  // gpr order: rax rcx rdx rbx rsp rbp rsi rdi r8..r15.
  uint64_t gpr[16] = {};
  uint64_t rip = 0;
  uint32_t eflags = 0;
  uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
  // Floating point: the fxsave image's fields.
  uint16_t fpuControl = 0, fpuStatus = 0, fpuTag = 0, fpuOpcode = 0;
  uint64_t fpuIp = 0, fpuDp = 0;
  uint32_t mxcsr = 0, mxcsrMask = 0;
  uint8_t x87[8][16] = {};
  uint8_t xmm[16][16] = {};
};

enum Gpr { kRax, kRcx, kRdx, kRbx, kRsp, kRbp, kRsi, kRdi, kR8 };

struct ExceptionPointers {
  const ExceptionRecord* record = nullptr;
  const ThreadContext* context = nullptr;
};

// The registers of a signal's or getcontext's ucontext.
void contextFromUcontext(const ucontext_t& uc, ThreadContext& out);

// The engine's exception for a crash signal. errorBits is the fault's page-fault
// error word (bit 1 write, bit 4 instruction fetch). A SIGSEGV counts as a stack
// overflow when the fault lies at the low end of the failing thread's stack
// (stackLow, 0 when unknown).
void exceptionFromSignal(int signal, const siginfo_t& info, uint64_t errorBits,
                         const ThreadContext& context, uintptr_t stackLow, ExceptionRecord& out);

}  // namespace host::crash
