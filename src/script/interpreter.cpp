// The byte-code interpreter: Thread::run and its instruction loop.
//
// The loop keeps pc, the current frame, its operand stack and its locals in locals
// and writes them back (SAVE) only before something that may report, call, load a
// class or move the stack; calls, returns and class loading reload them (RELOAD).
// Code has passed the verifier before it can run, so operands lie inside the block,
// jumps land on instructions and pool operands name entries of the kind they read:
// the loop checks none of that again. The operand stack is not verified,
// so pushes test the capacity and pops of an empty stack read 0.
//
// Only instructions that call out (calls, returns, class loading) can set a stop
// bit, so only they test the thread's flags.

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/timer.h"
#include "script/accessors.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/fused_ops.h"
#include "script/opcodes.h"

namespace script {

namespace {

inline int32_t operandAt(const uint8_t* ip) {
  int32_t v;
  std::memcpy(&v, ip + 1, 4);
  return v;
}

// A member entry's slot once resolved, else -1.
inline int32_t resolvedSlot(const ConstantPool* pool, int32_t index) {
  const PoolEntry* e = pool ? pool->entry(uint32_t(index)) : nullptr;
  return e && e->kind == kPoolMember ? e->resolvedMember : -1;
}

// A QUICK field instruction of a method's run copy rewritten to carry the slot
// its entry resolved to, which never changes; code outside a run copy (a static
// initialiser's) stays as it is.
inline void quicken(Method* m, const uint8_t* ip, Fused form, int32_t slot) {
  const uintptr_t at = uintptr_t(ip), start = m ? uintptr_t(m->runCode.data()) : 0;
  if (!m || at < start || at >= start + m->runCode.size()) return;
  uint8_t* code = m->runCode.data() + (at - start);
  code[0] = uint8_t(form);
  std::memcpy(code + 1, &slot, 4);
}

// The pool entry of a rewritten instruction, from the byte code it was copied from.
inline uint32_t entryOperand(const Method& m, const uint8_t* ip) {
  return uint32_t(operandAt(m.code->code.data() + (ip - m.runCode.data())));
}

// The n arguments below `top` into the locals from `to` on, the last pushed first.
// Calls take up to three most often: those copy without a loop.
inline void copyArguments(uint32_t* to, const uint32_t* top, uint32_t n) {
  switch (n) {
    case 3: to[2] = top[-3]; [[fallthrough]];
    case 2: to[1] = top[-2]; [[fallthrough]];
    case 1: to[0] = top[-1]; [[fallthrough]];
    case 0: return;
    default:
      for (uint32_t i = 0; i < n; ++i) to[i] = top[-1 - int32_t(i)];
  }
}

// Whether an array that exists holds the index inside its length: the fast paths
// of element instructions, which leave all else to the plain ones.
inline bool holdsElement(const Instance* r, int32_t index) {
  return r && uint32_t(index) < r->elementCount && index < int32_t(r->slots[0]);
}

// Truncation toward zero; NaN and values outside the int range give INT_MIN.
inline uint32_t floatToInt(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return uint32_t(INT_MIN);
  return uint32_t(int32_t(f));
}

inline uint32_t divide(uint32_t a, uint32_t b) {
  if (int32_t(b) == -1) return 0u - a;  // INT_MIN / -1 wraps to INT_MIN
  return uint32_t(int32_t(a) / int32_t(b));
}

inline uint32_t remainder(uint32_t a, uint32_t b) {
  if (int32_t(b) == -1) return 0;
  return uint32_t(int32_t(a) % int32_t(b));
}

// The loaded class a type text names: "Lname;" or an array type text, whose class
// element is written as the bare class name in array class names.
Class* loadedClassOfType(JavaMachine& vm, const char* type) {
  if (type[0] != '[') return vm.getLoadedClass(type);
  std::string name = type;
  size_t dims = name.find_first_not_of('[');
  if (dims != std::string::npos && name[dims] == 'L' && name.back() == ';')
    name = name.substr(0, dims) + name.substr(dims + 1, name.size() - dims - 2);
  return vm.getLoadedClass(name.c_str());
}

// An object that is not of the class a cast names; arrays are not tested.
bool badCast(JavaMachine& vm, ConstantPool& pool, int32_t entry, const Instance& obj) {
  const char* name = pool.className(uint32_t(entry));
  if (!name || name[0] == '[' || obj.cls->isArray()) return false;
  Class* target = vm.classOfEntry(pool, uint32_t(entry));
  return target && !obj.cls->isInheritedFrom(target);
}

Ref wideText(JavaMachine& vm, const char16_t* format, ...) {
  char16_t text[64];
  va_list args;
  va_start(args, format);
  RLWFormat(text, 64, format, args);
  va_end(args);
  return vm.newStringW(text);
}

// The "%d" text of an int, written without the formatter backwards from `end`;
// answers its first unit. I2S runs for every number joined to a string.
constexpr size_t kIntTextUnits = 11;
char16_t* writeInt(char16_t* end, int32_t value) {
  char16_t* p = end;
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  do {
    *--p = char16_t(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--p = u'-';
  return p;
}

Ref intText(JavaMachine& vm, int32_t value) {
  char16_t text[kIntTextUnits];
  char16_t* first = writeInt(text + kIntTextUnits, value);
  return vm.newStringW(first, size_t(text + kIntTextUnits - first));
}

// SADD of l and the I2S string of the value: the same string, without the
// value's own string object.
Ref joinInt(JavaMachine& vm, Ref l, int32_t value) {
  const StringEntry* ls = vm.stringOf(l);
  if (!ls) return intText(vm, value);
  const size_t n = ls->text.size();
  char16_t small[128];
  std::u16string large;
  char16_t* joined = small;
  if (n + kIntTextUnits > sizeof small / sizeof small[0]) {
    large.resize(n + kIntTextUnits);
    joined = large.data();
  }
  char16_t* end = joined + n + kIntTextUnits;
  char16_t* digits = writeInt(end, value);
  char16_t* start = digits - n;
  std::copy(ls->text.begin(), ls->text.end(), start);
  return vm.newStringW(start, size_t(end - start));
}

}  // namespace

// The call path lives beside the loop so that the compiler can fold it in.
void FramePool::addBlock() {
  constexpr size_t kBlock = 64;
  blocks_.push_back(std::make_unique<StackFrame[]>(kBlock));
  StackFrame* block = blocks_.back().get();
  for (size_t i = kBlock; i-- > 0;) {
    block[i].nextFree = free_;
    free_ = &block[i];
  }
}

// The callee a call through the site just entered, recorded when the same call
// would enter it again without a report: a byte-code method whose frame fits the
// inline cells, taken from a built method table (for a virtual call, that of the
// receiver's class, unless an interface names the method, and with the named
// method's argument count so that the receiver is found in the same cell).
namespace {

// The class a resolved call entry names, with its method index; null while unresolved.
Class* namedClass(ConstantPool& pool, const CallSite& site, int32_t* index) {
  const PoolEntry* e = pool.entry(site.poolIndex);
  const PoolEntry* owner = e && e->resolvedMember >= 0 ? pool.entry(e->a) : nullptr;
  if (!owner) return nullptr;
  *index = e->resolvedMember;
  return owner->resolvedClass;
}

// The method at the index of a class's built table, else null.
Method* builtMethod(const Class* k, int32_t index) {
  const std::vector<Method*>& table = index & kStaticMethodBit ? k->staticMethods : k->virtualMethods;
  const uint32_t i = uint32_t(index & ~kStaticMethodBit);
  return (k->flags & kClassMethodsBuilt) && i < table.size() ? table[i] : nullptr;
}

// A native, or a method without code (Object's constructor): called without a frame.
bool framelessMethod(const Method* m) { return m->native || !m->code; }

}  // namespace

void Thread::cacheCallSite(CallSite& site, ConstantPool& pool, int mode) {
  Method* entered = frame->method;
  const uint32_t self = mode == kCallStatic ? 0 : 1;
  if (!entered || entered->localCount > CellArray::kInline || self + entered->argCount > CellArray::kInline) return;
  int32_t index = 0;
  Class* named = namedClass(pool, site, &index);
  if (!named) return;
  Instance* receiver = mode == kCallVirtual ? machine->object(frame->receiver) : nullptr;
  Method* found = builtMethod(named, index);
  if (mode == kCallVirtual) {
    if (!receiver || !found || found->argCount != entered->argCount) return;
    if (receiver->cls != named) found = named->isInterface() ? nullptr : builtMethod(receiver->cls, index);
  }
  if (found != entered) return;
  site.target = entered;
  site.argCount = entered->argCount;
  site.receiverClass = receiver ? receiver->cls : nullptr;
  site.entry = entered->runCode.data();
}

// The frameless method a call through the site is about to run, recorded before the
// call while the receiver is still on the stack: the method the call path takes for
// the receiver's class, once the entry is resolved and the tables are built.
void Thread::cacheFramelessSite(CallSite& site, ConstantPool& pool, int mode) {
  int32_t index = 0;
  Class* named = namedClass(pool, site, &index);
  Method* found = named ? builtMethod(named, index) : nullptr;
  if (!found || !framelessMethod(found)) return;
  Class* receiverClass = nullptr;
  if (mode == kCallVirtual) {
    const CellArray& ops = frame->operands;
    const Instance* receiver =
        ops.count > found->argCount ? machine->object(ops.items[ops.count - found->argCount - 1]) : nullptr;
    if (!receiver) return;
    receiverClass = receiver->cls;
    Method* own = receiverClass == named ? found : named->isInterface() ? nullptr : builtMethod(receiverClass, index);
    if (!own || !framelessMethod(own) || own->argCount != found->argCount) return;
    found = own;
  }
  site.target = found;
  site.argCount = found->argCount;
  site.receiverClass = receiverClass;
}

void FramePool::release(StackFrame* f) {
  --handedOut_;
  while (f) {
    StackFrame* next = f->above;
    f->above = nullptr;
    f->locals.reset();
    f->operands.clear();
    f->nextFree = free_;
    free_ = f;
    f = next;
  }
}

void Thread::popFrame() {
  StackFrame* done = frame;
  machine->framePool.release(done);
  frame = done->caller;
  if (frame) frame->above = nullptr;
}

int Thread::callmethod(Class* cls, int32_t index, int mode) {
  const std::vector<Method*>& table = index & kStaticMethodBit ? cls->staticMethods : cls->virtualMethods;
  const uint32_t i = uint32_t(index & ~kStaticMethodBit);
  Method* m = (cls->flags & kClassMethodsBuilt) && index >= 0 && i < table.size() ? table[i]
                                                                                  : cls->getMethodByIndex(index);
  if (!m) return 1;
  if (mode == kCallVirtual) {
    CellArray& ops = frame->operands;
    Instance* receiver = nullptr;
    if (ops.count > m->argCount) receiver = machine->object(ops.items[ops.count - m->argCount - 1]);
    if (!receiver) {
      // Dropped with a 0 result: run with a null this, the method would report
      // every use of this again.
      machine->error("Thread::callmethod: null.methodcall (%s.%s%s)", cls->name().c_str(), m->name, m->descriptor);
      discardCall(m->descriptor, mode);
      return 1;
    }
    if (receiver->cls != cls) {
      Class* k = receiver->cls;
      int32_t own = cls->isInterface() ? k->interfaceMethodIndex(cls, index) : index;
      // Without a table the call is dropped with a 0 result, never some other method.
      if (own < 0) {
        discardCall(m->descriptor, mode);
        return 1;
      }
      if (Method* over = k->getMethodByIndex(own)) m = over;
    }
  }
  return enterMethod(m, mode);
}

// A byte-code frame for a method whose run copy exists: the callee's locals take
// the receiver and the arguments, and pc its first instruction.
inline void Thread::enterCode(Method* m, int mode) {
  const bool isStatic = mode == kCallStatic;
  StackFrame* caller = frame;
  caller->savedPc = pc;
  StackFrame* f = machine->framePool.acquireAbove(caller);
  f->ownerClass = m->declaring;
  f->savedPc = m->runCode.data();
  f->method = m;
  f->methodName = m->name;
  f->sites = m->callSites.data();
  if (m->localCount > CellArray::kInline) f->locals.reserve(m->localCount);
  pushFrame(f);
  CellArray& args = caller->operands;
  CellArray& locals = f->locals;
  const uint32_t self = isStatic ? 0 : 1;
  const uint32_t n = m->argCount;
  if (self + n > locals.capacity) locals.reserve(self + n);
  // The caller pushed first to last, so the last argument lands in the first
  // argument local; missing cells read 0.
  const uint32_t have = std::min(n, args.count);
  uint32_t* top = args.items + args.count;
  for (uint32_t i = 0; i < have; ++i) locals.items[self + i] = top[-1 - int32_t(i)];
  args.count -= have;
  locals.count = self + n;
  if (!isStatic) {
    Ref receiver = args.pop();
    f->receiver = receiver;
    f->self = machine->instances().recordOf(receiver);
    storeReference(&locals.items[0], receiver);
  }
  pc = f->savedPc;
}


uint32_t Thread::runNative(Method* m, int mode) {
  CallInfo info{mode == kCallStatic ? 2 : 0, m, machine, this, frame->ownerClass, &frame->operands};
  const uint32_t result = m->native(&info);
  if (!pc && !(flags & kThreadStopMask)) flags |= kThreadFinished;
  return result;
}

int Thread::callNative(Method* m, int mode) {
  const uint32_t result = runNative(m, mode);
  if (m->returnType) push(m->returnType[0] == 'V' ? 0 : result);
  return 1;
}

int Thread::enterMethod(Method* m, int mode) {
  const bool isStatic = mode == kCallStatic;
  if (m->native) return callNative(m, mode);
  if (!m->code) {
    for (uint32_t i = m->argCount; i > 0; --i) pop();
    if (!isStatic) pop();
    if (m->returnType) push(0);
    return 1;
  }
  if (frameCount() >= kMaxFrames) {
    machine->error("Thread::callmethod: call depth above %d (%s.%s%s)", int(kMaxFrames), m->declaring->name().c_str(),
                   m->name, m->descriptor);
    discardCall(m->descriptor, mode);
    return 1;
  }
  if (m->runCode.empty()) makeRunCode(*m);
  enterCode(m, mode);
  return 0;
}

int Thread::invokeReference(uint32_t poolIndex, int mode) {
  ConstantPool& pool = frame->ownerClass->pool();
  const PoolEntry* e = pool.entry(poolIndex);
  if (e && e->resolvedMember >= 0) {
    const PoolEntry* owner = pool.entry(e->a);
    if (owner && owner->resolvedClass) return callmethod(owner->resolvedClass, e->resolvedMember, mode);
  }
  int32_t index = machine->resolveMember(pool, poolIndex);
  Class* cls = e ? machine->classOfEntry(pool, e->a) : nullptr;
  if (cls && index >= 0) return callmethod(cls, index, mode);
  if (!cls) machine->error("Thread::callmethod: no such class");
  const PoolEntry* nat = e ? pool.entry(e->b) : nullptr;
  discardCall(nat ? pool.text(nat->b) : nullptr, mode);
  return 1;
}

double Thread::run(double sliceMs) {
  if (!pc) {
    machine->error("Thread::run: empty thread!");
    return sliceMs;
  }
  if (flags & kThreadRunning) {
    machine->error("Thread::run: already running!");
    return sliceMs;
  }
  if (machine->runDepth >= kMaxNestedRuns) {
    machine->error("Thread::run: threads nested deeper than %d", kMaxNestedRuns);
    return sliceMs;
  }
  struct Running {
    Thread& t;
    Thread* saved;
    ~Running() {
      t.flags &= ~kThreadRunning;
      t.savePc();
      t.machine->currentThread = saved;
      --t.machine->runDepth;
    }
  } running{*this, machine->currentThread};
  machine->currentThread = this;
  ++machine->runDepth;
  // The slice is only reported back, never enforced: a run without one (the engine's
  // calls) reads no clock.
  const double endTime = sliceMs != 0 ? RLTimeMs() + sliceMs : 0;
  loadPc();
  flags |= kThreadRunning;
  execute();
  return sliceMs != 0 ? endTime - RLTimeMs() : 0;
}

void Thread::execute() {
  JavaMachine& vm = *machine;
  InstancePool& heap = vm.instances();
  StackFrame* f;
  const uint8_t* ip;
  uint32_t *sp, *sbase, *loc;
  // The stack's end stays in memory: a push only compares with it, and the loop
  // needs its registers for ip, the stack and the locals.
  uint32_t* volatile send;
  uint32_t fieldEntry, stored;  // for the QUICK field instructions' common paths

#define RELOAD()                                    \
  do {                                              \
    f = frame;                                      \
    sbase = f->operands.items;                      \
    sp = sbase + f->operands.count;                 \
    send = sbase + f->operands.capacity;            \
    loc = f->locals.items;                          \
  } while (0)
// Code runs only in frames of a class.
#define POOL() (f->ownerClass->pool())
#define SAVE()                                      \
  do {                                              \
    f->operands.count = uint32_t(sp - sbase);       \
    pc = ip;                                        \
    frame = f;                                      \
  } while (0)
#define RELOAD_STACK()                              \
  do {                                              \
    sbase = f->operands.items;                      \
    sp = sbase + f->operands.count;                 \
    send = sbase + f->operands.capacity;            \
  } while (0)
#define PUSH(v)                                     \
  do {                                              \
    uint32_t pushed_ = (v);                         \
    if (__builtin_expect(sp == send, 0)) {          \
      f->operands.count = uint32_t(sp - sbase);     \
      growOperands(f->operands);                    \
      RELOAD_STACK();                               \
    }                                               \
    *sp++ = pushed_;                                \
  } while (0)
#define POP() (sp > sbase ? *--sp : 0u)
#define PEEK() (sp > sbase ? sp[-1] : 0u)
#define OPERAND() operandAt(ip)
#define DISPATCH() goto* labels[*ip]
#define NEXT(n)                                     \
  do {                                              \
    ip += (n);                                      \
    DISPATCH();                                     \
  } while (0)
#define NEXT_CHECKED(n)                             \
  do {                                              \
    ip += (n);                                      \
    if (flags & kThreadStopMask) goto stop;         \
    DISPATCH();                                     \
  } while (0)
#define BINARY(expr)                                \
  do {                                              \
    if (sp - sbase >= 2) {                          \
      uint32_t b = sp[-1], a = sp[-2];              \
      --sp;                                         \
      sp[-1] = (expr);                              \
    } else {                                        \
      uint32_t b = POP(), a = POP();                \
      PUSH(expr);                                   \
    }                                               \
    NEXT(1);                                        \
  } while (0)
#define UNARY(expr)                                 \
  do {                                              \
    if (sp > sbase) {                               \
      uint32_t a = sp[-1];                          \
      sp[-1] = (expr);                              \
    } else {                                        \
      uint32_t a = 0;                               \
      PUSH(expr);                                   \
    }                                               \
    NEXT(1);                                        \
  } while (0)
#define BARRIER(v)                                  \
  do {                                              \
    if (__builtin_expect(vm.gcMarking, 0)) vm.gcShade(v); \
  } while (0)

  static const void* const labels[kRunOpcodeCount] = {
#define CRVN_OP_LABEL(n, id, name, kind, pool) &&L_##id,
      CRVN_SCRIPT_OPCODES(CRVN_OP_LABEL)
#undef CRVN_OP_LABEL
#define CRVN_FUSED_CMP_LABEL(id, cmp) &&L_LLLL_##id##_JNE, &&L_LLK_##id##_JNE,
      CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_LABEL)
#undef CRVN_FUSED_CMP_LABEL
#define CRVN_FUSED_BIN_LABEL(id, op) &&L_LLLL_##id, &&L_LLK_##id, &&L_K_##id##_LS,
      CRVN_FUSED_BINOPS(CRVN_FUSED_BIN_LABEL)
#undef CRVN_FUSED_BIN_LABEL
      &&L_LL_IINC_LS, &&L_CALL_VIRTUAL, &&L_CALL_SPECIAL, &&L_CALL_STATIC, &&L_RETURN_VALUE, &&L_RETURN_VOID,
      &&L_RETURN_NONE, &&L_I2S_SADD, &&L_LL_RETURN,
#define CRVN_FUSED_K_LABEL(id, op) &&L_K_##id,
      CRVN_FUSED_BINOPS(CRVN_FUSED_K_LABEL)
#undef CRVN_FUSED_K_LABEL
      &&L_LL_IDEC_LS, &&L_LLLL_ARRAY_ACCESS, &&L_LL, &&L_LS, &&L_LL_FIELD,
#define CRVN_FUSED_CMP_ALONE_LABEL(id, cmp) &&L_LLLL_##id, &&L_LLK_##id, &&L_K_##id,
      CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_ALONE_LABEL)
#undef CRVN_FUSED_CMP_ALONE_LABEL
#define CRVN_FUSED_JMP_LABEL(id, cmp) &&L_JMP_LLLL_##id##_JNE, &&L_JMP_LLK_##id##_JNE,
      CRVN_FUSED_COMPARES(CRVN_FUSED_JMP_LABEL)
#undef CRVN_FUSED_JMP_LABEL
      &&L_FIELD_SLOT, &&L_PUTFIELD_SLOT,
#define CRVN_FUSED_IINC_JMP_LABEL(id, cmp) &&L_LL_IINC_LS_JMP_LLLL_##id##_JNE, &&L_LL_IINC_LS_JMP_LLK_##id##_JNE,
      CRVN_FUSED_COMPARES(CRVN_FUSED_IINC_JMP_LABEL)
#undef CRVN_FUSED_IINC_JMP_LABEL
      &&L_LLLL_PUTFIELD,
#define CRVN_FUSED_BIN_LS_LABEL(id, op) &&L_LLLL_##id##_LS, &&L_LLK_##id##_LS,
      CRVN_FUSED_BINOPS(CRVN_FUSED_BIN_LS_LABEL)
#undef CRVN_FUSED_BIN_LS_LABEL
      &&L_LLLLLL_ARRAY_STORE, &&L_LLLLK_ARRAY_STORE, &&L_LLLL, &&L_LL_IINC_LS_JMP, &&L_LL_IDEC_LS_JMP,
#define CRVN_FUSED_L_LABEL(id, op) &&L_L_##id,
      CRVN_FUSED_BINOPS(CRVN_FUSED_L_LABEL)
      CRVN_FUSED_COMPARES(CRVN_FUSED_L_LABEL)
#undef CRVN_FUSED_L_LABEL
      &&L_ANDAND_JNE, &&L_OROR_JNE,
#define CRVN_FUSED_RETURN_LABEL(id, op) &&L_##id##_RETURN,
      CRVN_FUSED_BINOPS(CRVN_FUSED_RETURN_LABEL)
#undef CRVN_FUSED_RETURN_LABEL
#define CRVN_FUSED_CMP_SHORTCUT_LABEL(id, cmp) \
  &&L_LLLL_##id##_AND, &&L_LLK_##id##_AND, &&L_L_##id##_ANDAND_JNE, &&L_K_##id##_ANDAND_JNE,
      CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_SHORTCUT_LABEL)
#undef CRVN_FUSED_CMP_SHORTCUT_LABEL
      &&L_LLLL_ARRAY_COPY, &&L_LLLL_CALL,
  };

  RELOAD();
  ip = pc;
  DISPATCH();

L_NA0:
L_NA10:
L_DELETE:
  // Never emitted and refused by the verifier; should one run, nothing past it does.
  flags |= kThreadFinished;
  goto stop;

L_CAST: {
  // A failed cast reports and goes on with null.
  Instance* obj = heap.get(PEEK());
  if (!obj) NEXT(5);
  SAVE();
  if (badCast(vm, POOL(), OPERAND(), *obj)) {
    vm.error("Thread::run: bad cast of %s to %s", obj->cls->name().c_str(), POOL().className(uint32_t(OPERAND())));
    RELOAD_STACK();
    sp[-1] = 0;
  }
  NEXT(5);
}

L_INSTANCEOF: {
  SAVE();
  Instance* obj = heap.get(POP());
  Class* named = loadedClassOfType(vm, POOL().text(uint32_t(OPERAND())));
  PUSH(obj && named && obj->cls->isInheritedFrom(named) ? 1u : 0u);
  NEXT(5);
}

L_NULL_LITERAL:
  PUSH(0u);
  NEXT(1);

L_BOOL_LITERAL:
L_INT_LITERAL:
L_FLOAT_LITERAL:
L_CHAR_LITERAL:
  PUSH(uint32_t(OPERAND()));
  NEXT(5);

L_STRING_LITERAL: {
  SAVE();
  Ref s = vm.newLiteral(POOL(), uint32_t(OPERAND()));
  PUSH(s);
  NEXT(5);
}

L_RID_LITERAL: {
  const PoolEntry* e = POOL().entry(uint32_t(OPERAND()));
  uint32_t id = 0;
  if (e->kind == kPoolResource && vm.resourceIdHook) {
    SAVE();
    id = vm.resourceIdHook(e->a == kNone ? nullptr : POOL().text(e->a), e->b);
  }
  PUSH(id);
  NEXT(5);
}

L_LOCAL_LOAD: {
  uint32_t index = uint32_t(OPERAND());
  PUSH(index < f->locals.capacity ? loc[index] : 0u);
  NEXT(5);
}

L_LOCAL_CREATE:
  f->locals.push(0);
  loc = f->locals.items;
  NEXT(1);

L_LOCAL_STORE: {
  uint32_t index = uint32_t(OPERAND());
  uint32_t v = POP();
  if (index < f->locals.capacity) {
    loc[index] = v;
    BARRIER(v);
  }
  NEXT(5);
}

L_LOCAL_CLEAR:
  f->locals.pop();
  NEXT(1);

L_LOCAL_CLEARN:
  for (int32_t n = OPERAND(); n > 0 && f->locals.count; --n) f->locals.pop();
  NEXT(5);

L_INVOKE:
L_INVOKESPECIAL:
L_INVOKESTATIC: {
  SAVE();
  int mode = *ip - uint8_t(Op::INVOKE);
  int complete = invokeReference(uint32_t(OPERAND()), mode);
  RELOAD();
  ip = complete ? pc + 5 : pc;
  NEXT_CHECKED(0);
}

  // The call forms of run copies: a call site that knows its callee enters it here
  // when the caller holds the receiver and arguments, the receiver (virtual calls)
  // is of the class the site saw and the depth allows; the rest takes the call path
  // of the plain instructions.
#define SITE() (f->sites[uint32_t(OPERAND())])
#define ENTER(site, hasSelf, record, have) ENTER_WITH(site, hasSelf, record, have, copyArguments(cells_ + (hasSelf), sp, n_))
  // `copy` puts the arguments into the callee's cells_ (n_ of them after the receiver);
  // `have` counts the caller's cells with the arguments.
#define ENTER_WITH(site, hasSelf, record, have, copy)                         \
  do {                                                                        \
    Method* m_ = (site).target;                                               \
    f->savedPc = ip;                                                          \
    ip = (site).entry;                                                        \
    StackFrame* nf_ = vm.framePool.takeAbove(f);                              \
    /* A kept frame last used by the same method holds its fields already, */ \
    /* for a static method also its null receiver. */                         \
    if (nf_->method != m_) {                                                  \
      nf_->ownerClass = m_->declaring;                                        \
      nf_->method = m_;                                                       \
      nf_->methodName = m_->name;                                             \
      nf_->sites = m_->callSites.data();                                      \
      if (!(hasSelf)) {                                                       \
        nf_->receiver = 0;                                                    \
        nf_->self = nullptr;                                                  \
      }                                                                       \
    }                                                                         \
    nf_->savedPc = ip;                                                        \
    const uint32_t n_ = (site).argCount;                                      \
    /* A frame from the pool holds no heap cells and its stack is empty. */   \
    uint32_t* cells_ = nf_->locals.inlineCells();                             \
    copy;                                                                     \
    nf_->locals.count = (hasSelf) + n_;                                       \
    if (hasSelf) {                                                            \
      const Ref receiver_ = sp[-1 - int32_t(n_)];                             \
      cells_[0] = receiver_;                                                  \
      BARRIER(receiver_);                                                     \
      nf_->receiver = receiver_;                                              \
      nf_->self = (record);                                                   \
    }                                                                         \
    f->operands.count = (have) - (hasSelf) - n_;                              \
    f = nf_;                                                                  \
    loc = cells_;                                                             \
    sbase = sp = nf_->operands.inlineCells();                                 \
    send = sbase + CellArray::kInline;                                        \
    DISPATCH();                                                               \
  } while (0)

  // A frameless method the site knows runs as the call path runs it: a native takes
  // its arguments from the saved stack; without code, the arguments and receiver go
  // and 0 comes back if the method has a return type. As at RETURN_VOID, the 0 of a
  // void native whose result is dropped is never pushed, unless the thread stops
  // before the POP.
#define CALL_FRAMELESS(callee, hasSelf, mode)                                      \
  do {                                                                           \
    Method* m_ = (callee);                                                       \
    if (!m_->native) {                                                           \
      sp -= std::min(m_->argCount + (hasSelf), uint32_t(sp - sbase));            \
      if (m_->returnType) PUSH(0u);                                              \
      NEXT_CHECKED(5);                                                           \
    }                                                                            \
    SAVE();                                                                      \
    const uint32_t result_ = runNative(m_, (mode));                              \
    RELOAD();                                                                    \
    ip = pc + 5;                                                                 \
    if (m_->returnType) {                                                        \
      const bool void_ = m_->returnType[0] == 'V';                               \
      if (void_ && !(flags & kThreadStopMask) && *ip == uint8_t(Op::POP)) NEXT(1); \
      PUSH(void_ ? 0u : result_);                                                \
    }                                                                            \
    NEXT_CHECKED(0);                                                             \
  } while (0)

L_CALL_STATIC: {
  const CallSite& site = SITE();
  if (site.entry) {
    const uint32_t have = uint32_t(sp - sbase);
    if (have >= site.argCount && f->depth < kMaxFrames) ENTER(site, 0, nullptr, have);
  } else if (site.target) {
    CALL_FRAMELESS(site.target, 0, kCallStatic);
  }
  goto call;
}

L_CALL_SPECIAL: {
  const CallSite& site = SITE();
  if (site.entry) {
    const uint32_t n = site.argCount, have = uint32_t(sp - sbase);
    if (have > n && f->depth < kMaxFrames) {
      Instance* r = heap.recordOf(sp[-1 - int32_t(n)]);
      ENTER(site, 1, r, have);
    }
  } else if (site.target) {
    CALL_FRAMELESS(site.target, 1, kCallSpecial);
  }
  goto call;
}

L_CALL_VIRTUAL: {
  const CallSite& site = SITE();
  Method* m = site.target;
  const uint32_t have = uint32_t(sp - sbase);
  if (m && have > site.argCount && f->depth < kMaxFrames) {
    Instance* r = heap.get(sp[-1 - int32_t(site.argCount)]);
    if (r && r->cls == site.receiverClass) {
      if (!site.entry) CALL_FRAMELESS(m, 1, kCallVirtual);
      ENTER(site, 1, r, have);
    }
  }
  goto call;
}

call: {
  SAVE();
  const int mode = *ip - uint8_t(Fused::CALL_VIRTUAL);
  CallSite& site = SITE();
  if (!site.target) cacheFramelessSite(site, POOL(), mode);
  int complete = invokeReference(site.poolIndex, mode);
  if (!complete) cacheCallSite(site, POOL(), mode);
  RELOAD();
  ip = complete ? pc + 5 : pc;
  NEXT_CHECKED(0);
}

  // The return forms of run copies: the frame goes back to the pool without a call.
  // The result is pushed against the caller's stack end while that is at hand.
#define LEAVE(pushResult)                                     \
  do {                                                        \
    StackFrame* caller_ = f->caller;                          \
    if (__builtin_expect(!caller_, 0)) goto finished;         \
    vm.framePool.leave(f);                                    \
    f = caller_;                                              \
    sbase = f->operands.items;                                \
    sp = sbase + f->operands.count;                           \
    uint32_t* const end_ = sbase + f->operands.capacity;      \
    send = end_;                                              \
    loc = f->locals.items;                                    \
    ip = f->savedPc;                                          \
    pushResult;                                               \
    if (__builtin_expect(!ip, 0)) goto finished;              \
    NEXT_CHECKED(5);                                          \
  } while (0)
#define RESULT(v)                                             \
  do {                                                        \
    const uint32_t result_ = (v);                             \
    if (__builtin_expect(sp == end_, 0)) {                    \
      f->operands.count = uint32_t(sp - sbase);               \
      growOperands(f->operands);                              \
      RELOAD_STACK();                                         \
    }                                                         \
    *sp++ = result_;                                          \
  } while (0)

L_RETURN_VALUE: {
  uint32_t result = POP();
  LEAVE(RESULT(result));
}
L_LL_RETURN: {
  uint32_t result = loc[operandAt(ip)];
  LEAVE(RESULT(result));
}
#define CRVN_FUSED_RETURN_CODE(id, op)               \
  L_##id##_RETURN:                                   \
  if (sp - sbase >= 2) {                             \
    const uint32_t result = sp[-2] op sp[-1];        \
    sp -= 2;                                         \
    LEAVE(RESULT(result));                           \
  }                                                  \
  goto L_##id;
  CRVN_FUSED_BINOPS(CRVN_FUSED_RETURN_CODE)
#undef CRVN_FUSED_RETURN_CODE
L_RETURN_VOID:
  // The 0 result of a call whose result is dropped is never pushed, unless the
  // thread stops before the POP.
  LEAVE(if (ip && !(flags & kThreadStopMask) && ip[5] == uint8_t(Op::POP)) NEXT(6); RESULT(0u));
L_RETURN_NONE:
  LEAVE((void)0);
finished:
  flags |= kThreadFinished;
  goto stop;

L_FIELD_REF_INSTANCE: {
  // A resolved slot of a live object is read in place; all else (resolving,
  // errors) takes the machine's path.
  if (sp > sbase) {
    Instance* r = heap.get(sp[-1]);
    int32_t slot = resolvedSlot(&POOL(), OPERAND());
    if (r && slot >= 0 && slot < r->slotCount) {
      sp[-1] = r->slots[slot];
      NEXT(5);
    }
  }
  SAVE();
  int32_t slot = vm.resolveMember(POOL(), uint32_t(OPERAND()));
  Ref obj = POP();
  uint32_t v = 0;
  if (!heap.get(obj)) vm.error("Thread::run: nullPointerException (field access)");
  else if (uint32_t* p = vm.getInstanceField(obj, slot)) v = *p;
  PUSH(v);
  NEXT(5);
}

  // this.field: the first access that finds the slot writes it into the run copy
  // (FIELD_SLOT, PUTFIELD_SLOT); all else takes the machine's path with the pool
  // entry, which the byte code keeps.
L_FIELD_REF_QUICK: {
  fieldEntry = uint32_t(OPERAND());
  Instance* r = f->self;
  const int32_t slot = POOL().entry(fieldEntry)->resolvedMember;
  if (r && (r->flags & kObjLive) && slot >= 0 && slot < r->slotCount) {
    quicken(f->method, ip, Fused::FIELD_SLOT, slot);
    PUSH(r->slots[slot]);
    NEXT(5);
  }
  goto field_quick;
}

L_FIELD_SLOT: {
  Instance* r = f->self;
  const int32_t slot = OPERAND();
  if (r && (r->flags & kObjLive) && slot < r->slotCount) {
    PUSH(r->slots[slot]);
    NEXT(5);
  }
  fieldEntry = entryOperand(*f->method, ip);
  goto field_quick;
}

field_quick: {
  Instance* r = heap.get(f->receiver);
  SAVE();
  const int32_t slot = vm.resolveMember(POOL(), fieldEntry);
  uint32_t v = 0;
  if (!r) vm.error("Thread::run: nullPointerException (quick field access)");
  else if (uint32_t* p = vm.getInstanceField(f->receiver, slot)) v = *p;
  PUSH(v);
  NEXT(5);
}

L_FIELD_REF_STATIC: {
  SAVE();
  uint32_t* p = staticSlot(uint32_t(OPERAND()));
  RELOAD();
  PUSH(p ? *p : 0u);
  NEXT_CHECKED(5);
}

L_PUTFIELD_INSTANCE: {
  if (sp - sbase >= 2) {
    Instance* r = heap.get(sp[-2]);
    int32_t slot = resolvedSlot(&POOL(), OPERAND());
    if (r && slot >= 0 && slot < r->slotCount) {
      uint32_t v = sp[-1];
      sp -= 2;
      r->slots[slot] = v;
      BARRIER(v);
      NEXT(5);
    }
  }
  SAVE();
  int32_t slot = vm.resolveMember(POOL(), uint32_t(OPERAND()));
  uint32_t v = POP();
  Ref obj = POP();
  if (!heap.get(obj)) vm.error("Thread::run: nullPointerException (field access)");
  else if (uint32_t* p = vm.getInstanceField(obj, slot)) storeReference(p, v);
  NEXT(5);
}

L_PUTFIELD_QUICK: {
  fieldEntry = uint32_t(OPERAND());
  Instance* r = f->self;
  const int32_t slot = POOL().entry(fieldEntry)->resolvedMember;
  stored = POP();
  if (r && (r->flags & kObjLive) && slot >= 0 && slot < r->slotCount) {
    quicken(f->method, ip, Fused::PUTFIELD_SLOT, slot);
    r->slots[slot] = stored;
    BARRIER(stored);
    NEXT(5);
  }
  goto putfield_quick;
}

L_PUTFIELD_SLOT: {
  Instance* r = f->self;
  const int32_t slot = OPERAND();
  stored = POP();
  if (r && (r->flags & kObjLive) && slot < r->slotCount) {
    r->slots[slot] = stored;
    BARRIER(stored);
    NEXT(5);
  }
  fieldEntry = entryOperand(*f->method, ip);
  goto putfield_quick;
}

putfield_quick: {
  Instance* r = heap.get(f->receiver);
  SAVE();
  const int32_t slot = vm.resolveMember(POOL(), fieldEntry);
  if (!r) vm.error("Thread::run: nullPointerException (field access 2)");
  else if (uint32_t* p = vm.getInstanceField(f->receiver, slot)) storeReference(p, stored);
  NEXT(5);
}

L_PUTFIELD_STATIC: {
  uint32_t v = POP();
  SAVE();
  uint32_t* p = staticSlot(uint32_t(OPERAND()));
  RELOAD();
  if (p) storeReference(p, v);
  NEXT_CHECKED(5);
}

L_RETURN: {
  Method* m = f->method;
  bool hasResult = m && m->returnType;
  uint32_t result = hasResult && m->returnType[0] != 'V' ? POP() : 0u;
  if (!f->caller) {
    flags |= kThreadFinished;
    goto stop;
  }
  frame = f;
  popFrame();
  RELOAD();
  ip = f->savedPc;
  if (hasResult) PUSH(result);
  if (!ip) {
    flags |= kThreadFinished;
    goto stop;
  }
  NEXT_CHECKED(5);
}

L_JMP:
  NEXT(OPERAND());

L_JMP_NE:
  NEXT(POP() == 0 ? OPERAND() : 5);

L_JMP_EQ:
  NEXT(POP() != 0 ? OPERAND() : 5);

L_JMP_EQ2: {
  uint32_t c = POP();
  if (PEEK() == c) {
    (void)POP();
    NEXT(OPERAND());
  }
  NEXT(5);
}

L_F2I:
  UNARY(floatToInt(vmBitsFloat(a)));

L_I2F:
  UNARY(vmFloatBits(float(int32_t(a))));

L_I2S: {
  SAVE();
  Ref s = intText(vm, int32_t(POP()));
  PUSH(s);
  NEXT(1);
}

L_F2S: {
  SAVE();
  Ref s = wideText(vm, u"%.3f", double(vmBitsFloat(POP())));
  PUSH(s);
  NEXT(1);
}

L_NEWARRAY: {
  SAVE();
  Ref array = newArray(POOL().text(uint32_t(OPERAND())));
  RELOAD_STACK();
  PUSH(array);
  NEXT(5);
}

L_ARRAY_STORE: {
  if (sp - sbase >= 3) {
    Instance* r = heap.get(sp[-2]);
    const int32_t index = int32_t(sp[-3]);
    if (holdsElement(r, index)) {
      const uint32_t v = sp[-1];
      sp -= 3;
      r->elements[index] = v;
      BARRIER(v);
      NEXT(1);
    }
  }
  uint32_t v = POP();
  Ref array = POP();
  int32_t index = int32_t(POP());
  Instance* r = heap.get(array);
  if (holdsElement(r, index)) {
    r->elements[index] = v;
    BARRIER(v);
    NEXT(1);
  }
  SAVE();
  if (index < 0) vm.error("Thread::run: (JT_ARRAYACCESS) negative array index");
  else if (!r) vm.error("ARRAY STORE: null array");
  else if (uint32_t* p = vm.getArrayElement(array, index)) storeReference(p, v);
  NEXT(1);
}

L_ARRAY_ACCESS: {
  if (sp - sbase >= 2) {
    Instance* r = heap.get(sp[-1]);
    const int32_t index = int32_t(sp[-2]);
    if (holdsElement(r, index)) {
      --sp;
      sp[-1] = r->elements[index];
      NEXT(1);
    }
  }
  Ref array = POP();
  int32_t index = int32_t(POP());
  Instance* r = heap.get(array);
  if (holdsElement(r, index)) {
    PUSH(r->elements[index]);
    NEXT(1);
  }
  SAVE();
  uint32_t v = 0;
  if (index < 0) {
    vm.error("Thread::run: (JT_ARRAYACCESS) negative array index");
  } else if (!r) {
    vm.error("ARRAY ACCESS: null array");
  } else if (uint32_t* p = vm.getArrayElement(array, index)) {
    v = *p;
  } else if (r->slotCount < 2) {
    // The element lookup has reported every other failure itself.
    vm.error("ARRAY ACCESS: null element");
  }
  PUSH(v);
  NEXT(1);
}

L_ARRAY_INIT: {
  SAVE();
  Ref array = POP();
  for (int32_t i = OPERAND() - 1; i >= 0; --i) {
    uint32_t v = POP();
    if (uint32_t* p = vm.getArrayElement(array, i)) storeReference(p, v);
  }
  PUSH(array);
  NEXT(5);
}

L_EMPTYDIMS:
  for (int32_t n = std::min(OPERAND(), kMaxArrayDimensions); n > 0; --n) PUSH(uint32_t(-1));
  NEXT(5);

L_NEW: {
  SAVE();
  Class* cls = vm.classOfEntry(POOL(), uint32_t(OPERAND()));
  Ref obj = cls ? cls->newInstance() : 0;
  RELOAD();
  PUSH(obj);
  NEXT_CHECKED(5);
}

L_POP:
  if (sp > sbase) --sp;
  NEXT(1);

L_DUP: {
  uint32_t a = PEEK();
  PUSH(a);
  NEXT(1);
}

L_DUP_X1: {
  uint32_t a = POP(), b = POP();
  PUSH(a);
  PUSH(b);
  PUSH(a);
  NEXT(1);
}

L_DUP_X2: {
  uint32_t a = POP(), b = POP(), c = POP();
  PUSH(a);
  PUSH(c);
  PUSH(b);
  PUSH(a);
  NEXT(1);
}

L_DUP2: {
  uint32_t a = POP(), b = POP();
  PUSH(b);
  PUSH(a);
  PUSH(b);
  PUSH(a);
  NEXT(1);
}

L_SADD: {
  SAVE();
  Ref r = POP(), l = POP();
  const StringEntry* ls = vm.stringOf(l);
  const StringEntry* rs = vm.stringOf(r);
  Ref result = l;
  if (ls && rs) {
    // Short joins are composed on the stack; the pool copies the text anyway.
    const size_t n = ls->text.size() + rs->text.size();
    char16_t small[128];
    std::u16string large;
    char16_t* joined = small;
    if (n > sizeof small / sizeof small[0]) {
      large.resize(n);
      joined = large.data();
    }
    std::copy(ls->text.begin(), ls->text.end(), joined);
    std::copy(rs->text.begin(), rs->text.end(), joined + ls->text.size());
    result = vm.newStringW(joined, n);
  } else if (rs) {
    result = r;
  }
  PUSH(result);
  NEXT(1);
}

L_IADD:
  BINARY(a + b);
L_FADD:
  BINARY(vmFloatBits(vmBitsFloat(a) + vmBitsFloat(b)));
L_ISUB:
  BINARY(a - b);
L_FSUB:
  BINARY(vmFloatBits(vmBitsFloat(a) - vmBitsFloat(b)));
L_IMUL:
  BINARY(a * b);
L_FMUL:
  BINARY(vmFloatBits(vmBitsFloat(a) * vmBitsFloat(b)));

L_IDIV:
  if (PEEK() != 0) BINARY(divide(a, b));
  SAVE();
  vm.error("Division by zero");
  BINARY(b ? divide(a, b) : 0u);

L_MOD:
  if (PEEK() != 0) BINARY(remainder(a, b));
  SAVE();
  vm.error("Modulo by zero");
  BINARY(b ? remainder(a, b) : 0u);

L_FDIV:
  if (PEEK() != 0) BINARY(vmFloatBits(vmBitsFloat(a) / vmBitsFloat(b)));
  SAVE();
  vm.error("Division by zero");
  BINARY(vmFloatBits(vmBitsFloat(a) / vmBitsFloat(b)));

L_INEG:
  UNARY(0u - a);
L_FNEG:
  UNARY(vmFloatBits(0.0f - vmBitsFloat(a)));
L_IINC:
  UNARY(a + 1);
L_FINC:
  UNARY(vmFloatBits(vmBitsFloat(a) + 1.0f));
L_IDEC:
  UNARY(a - 1);
L_FDEC:
  UNARY(vmFloatBits(vmBitsFloat(a) - 1.0f));

L_SHORTCUT_AND:
  NEXT(PEEK() != 0 ? 6 : 1);
L_SHORTCUT_OR:
  NEXT(PEEK() == 0 ? 6 : 1);

L_ANDAND:
  BINARY(uint32_t(a != 0 && b != 0));
L_OROR:
  BINARY(uint32_t(a != 0 || b != 0));
L_AND:
  BINARY(a & b);
L_OR:
  BINARY(a | b);
L_XOR:
  BINARY(a ^ b);
L_NOT:
  UNARY(~a);
L_EXCLAMATION:
  UNARY(uint32_t(a == 0));
L_ASR:
  BINARY(uint32_t(int32_t(a) >> (b & 31)));
L_ASL:
  BINARY(a << (b & 31));
L_LSR:
  BINARY(a >> (b & 31));

L_IEQ:
  BINARY(uint32_t(a == b));
L_INE:
  BINARY(uint32_t(a != b));
L_IGT:
  BINARY(uint32_t(int32_t(a) > int32_t(b)));
L_IGE:
  BINARY(uint32_t(int32_t(a) >= int32_t(b)));
L_ILT:
  BINARY(uint32_t(int32_t(a) < int32_t(b)));
L_ILE:
  BINARY(uint32_t(int32_t(a) <= int32_t(b)));
L_FEQ:
  BINARY(uint32_t(vmBitsFloat(a) == vmBitsFloat(b)));
L_FNE:
  BINARY(uint32_t(vmBitsFloat(a) != vmBitsFloat(b)));
L_FGT:
  BINARY(uint32_t(vmBitsFloat(a) > vmBitsFloat(b)));
L_FGE:
  BINARY(uint32_t(vmBitsFloat(a) >= vmBitsFloat(b)));
L_FLT:
  BINARY(uint32_t(vmBitsFloat(a) < vmBitsFloat(b)));
L_FLE:
  BINARY(uint32_t(vmBitsFloat(a) <= vmBitsFloat(b)));

  // Fused runs (fused_ops.h): the locals they name lie below the frame's capacity.
#define CRVN_FUSED_CMP_CODE(id, cmp)                                              \
  L_LLLL_##id##_JNE:                                                              \
  if (int32_t(loc[operandAt(ip)]) cmp int32_t(loc[operandAt(ip + 5)])) NEXT(16); \
  NEXT(11 + operandAt(ip + 11));                                                  \
  L_LLK_##id##_JNE:                                                               \
  if (int32_t(loc[operandAt(ip)]) cmp operandAt(ip + 5)) NEXT(16);                \
  NEXT(11 + operandAt(ip + 11));
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_CODE)
#undef CRVN_FUSED_CMP_CODE

  // A JMP onto a compare-and-branch run runs it without a dispatch.
#define CRVN_FUSED_JMP_CODE(id, cmp) \
  L_JMP_LLLL_##id##_JNE:             \
  ip += operandAt(ip);               \
  goto L_LLLL_##id##_JNE;            \
  L_JMP_LLK_##id##_JNE:              \
  ip += operandAt(ip);               \
  goto L_LLK_##id##_JNE;
  CRVN_FUSED_COMPARES(CRVN_FUSED_JMP_CODE)
#undef CRVN_FUSED_JMP_CODE

#define CRVN_FUSED_BIN_CODE(id, op)                                 \
  L_LLLL_##id:                                                      \
  PUSH(loc[operandAt(ip)] op loc[operandAt(ip + 5)]);               \
  NEXT(11);                                                         \
  L_LLK_##id:                                                       \
  PUSH(loc[operandAt(ip)] op uint32_t(operandAt(ip + 5)));          \
  NEXT(11);                                                         \
  L_K_##id##_LS : {                                                 \
    uint32_t v = POP() op uint32_t(operandAt(ip));                  \
    loc[operandAt(ip + 6)] = v;                                     \
    BARRIER(v);                                                     \
    NEXT(11);                                                       \
  }
  CRVN_FUSED_BINOPS(CRVN_FUSED_BIN_CODE)
#undef CRVN_FUSED_BIN_CODE

#define CRVN_FUSED_BIN_LS_CODE(id, op)                             \
  L_LLLL_##id##_LS : {                                            \
    const uint32_t v = loc[operandAt(ip)] op loc[operandAt(ip + 5)]; \
    loc[operandAt(ip + 11)] = v;                                  \
    BARRIER(v);                                                   \
    NEXT(16);                                                     \
  }                                                               \
  L_LLK_##id##_LS : {                                             \
    const uint32_t v = loc[operandAt(ip)] op uint32_t(operandAt(ip + 5)); \
    loc[operandAt(ip + 11)] = v;                                  \
    BARRIER(v);                                                   \
    NEXT(16);                                                     \
  }
  CRVN_FUSED_BINOPS(CRVN_FUSED_BIN_LS_CODE)
#undef CRVN_FUSED_BIN_LS_CODE

#define CRVN_FUSED_L_BIN_CODE(id, op)                \
  L_L_##id:                                          \
  if (sp > sbase) {                                  \
    sp[-1] = sp[-1] op loc[operandAt(ip)];           \
    NEXT(6);                                         \
  }                                                  \
  PUSH(0u op loc[operandAt(ip)]);                    \
  NEXT(6);
  CRVN_FUSED_BINOPS(CRVN_FUSED_L_BIN_CODE)
#undef CRVN_FUSED_L_BIN_CODE

#define CRVN_FUSED_L_CMP_CODE(id, cmp)                                 \
  L_L_##id:                                                            \
  if (sp > sbase) {                                                    \
    sp[-1] = uint32_t(int32_t(sp[-1]) cmp int32_t(loc[operandAt(ip)])); \
    NEXT(6);                                                           \
  }                                                                    \
  PUSH(uint32_t(0 cmp int32_t(loc[operandAt(ip)])));                   \
  NEXT(6);
  CRVN_FUSED_COMPARES(CRVN_FUSED_L_CMP_CODE)
#undef CRVN_FUSED_L_CMP_CODE

  // The JMP_NE after the join branches from its own offset, one past the join.
#define CRVN_FUSED_JOIN_JNE_CODE(id, join)                  \
  L_##id##_JNE:                                             \
  if (sp - sbase >= 2) {                                    \
    const bool holds = (sp[-2] != 0) join (sp[-1] != 0);    \
    sp -= 2;                                                \
    NEXT(holds ? 6 : 1 + operandAt(ip + 1));                \
  }                                                         \
  goto L_##id;
  CRVN_FUSED_JOIN_JNE_CODE(ANDAND, &&)
  CRVN_FUSED_JOIN_JNE_CODE(OROR, ||)
#undef CRVN_FUSED_JOIN_JNE_CODE

  // The left side of && ends: its value stays below the right side's, which a
  // false value skips.
#define CRVN_FUSED_CMP_AND_CODE(id, cmp)                                                      \
  L_LLLL_##id##_AND : {                                                                       \
    const uint32_t v = uint32_t(int32_t(loc[operandAt(ip)]) cmp int32_t(loc[operandAt(ip + 5)])); \
    PUSH(v);                                                                                  \
    NEXT(v ? 17 : 12);                                                                        \
  }                                                                                           \
  L_LLK_##id##_AND : {                                                                        \
    const uint32_t v = uint32_t(int32_t(loc[operandAt(ip)]) cmp operandAt(ip + 5));            \
    PUSH(v);                                                                                  \
    NEXT(v ? 17 : 12);                                                                        \
  }
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_AND_CODE)
#undef CRVN_FUSED_CMP_AND_CODE

  // The right side of && ends and the condition branches; the JMP_NE is 7 bytes on.
#define CRVN_FUSED_CMP_ANDAND_CODE(id, cmp)                                                 \
  L_L_##id##_ANDAND_JNE:                                                                    \
  if (sp - sbase >= 2) {                                                                    \
    const bool holds = sp[-2] != 0 && (int32_t(sp[-1]) cmp int32_t(loc[operandAt(ip)]));    \
    sp -= 2;                                                                                \
    NEXT(holds ? 12 : 7 + operandAt(ip + 7));                                               \
  }                                                                                         \
  goto L_L_##id;                                                                            \
  L_K_##id##_ANDAND_JNE:                                                                    \
  if (sp - sbase >= 2) {                                                                    \
    const bool holds = sp[-2] != 0 && (int32_t(sp[-1]) cmp operandAt(ip));                  \
    sp -= 2;                                                                                \
    NEXT(holds ? 12 : 7 + operandAt(ip + 7));                                               \
  }                                                                                         \
  goto L_K_##id;
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_ANDAND_CODE)
#undef CRVN_FUSED_CMP_ANDAND_CODE

#define CRVN_FUSED_K_CODE(id, op)                    \
  L_K_##id:                                          \
  if (sp > sbase) {                                  \
    sp[-1] = sp[-1] op uint32_t(operandAt(ip));      \
    NEXT(6);                                         \
  }                                                  \
  PUSH(0u op uint32_t(operandAt(ip)));               \
  NEXT(6);
  CRVN_FUSED_BINOPS(CRVN_FUSED_K_CODE)
#undef CRVN_FUSED_K_CODE

#define STEP_LOCAL(step)                       \
  do {                                         \
    uint32_t v_ = loc[operandAt(ip)] + (step); \
    loc[operandAt(ip)] = v_;                   \
    BARRIER(v_);                               \
  } while (0)
#define INCREMENT_LOCAL() STEP_LOCAL(1u)

L_LL_IINC_LS:
  INCREMENT_LOCAL();
  NEXT(11);

L_LL_IINC_LS_JMP:
  INCREMENT_LOCAL();
  ip += 11;
  NEXT(operandAt(ip));

L_LL_IDEC_LS_JMP:
  STEP_LOCAL(~0u);
  ip += 11;
  NEXT(operandAt(ip));

  // The step, back edge and test of a counted loop.
#define CRVN_FUSED_IINC_JMP_CODE(id, cmp) \
  L_LL_IINC_LS_JMP_LLLL_##id##_JNE:       \
  INCREMENT_LOCAL();                      \
  ip += 11;                               \
  ip += operandAt(ip);                    \
  goto L_LLLL_##id##_JNE;                 \
  L_LL_IINC_LS_JMP_LLK_##id##_JNE:        \
  INCREMENT_LOCAL();                      \
  ip += 11;                               \
  ip += operandAt(ip);                    \
  goto L_LLK_##id##_JNE;
  CRVN_FUSED_COMPARES(CRVN_FUSED_IINC_JMP_CODE)
#undef CRVN_FUSED_IINC_JMP_CODE

L_LL:
  PUSH(loc[operandAt(ip)]);
  NEXT(5);

#define LOAD_TWO_LOCALS()                            \
  do {                                               \
    if (__builtin_expect(send - sp >= 2, 1)) {       \
      sp[0] = loc[operandAt(ip)];                    \
      sp[1] = loc[operandAt(ip + 5)];                \
      sp += 2;                                       \
    } else {                                         \
      PUSH(loc[operandAt(ip)]);                      \
      PUSH(loc[operandAt(ip + 5)]);                  \
    }                                                \
  } while (0)
L_LLLL:
  LOAD_TWO_LOCALS();
  NEXT(10);
  // A static call whose last two arguments are the locals takes them from the
  // locals; all else pushes them and goes on to the call.
L_LLLL_CALL:
  if (ip[10] == uint8_t(Fused::CALL_STATIC)) {
    const CallSite& site = f->sites[uint32_t(operandAt(ip + 10))];
    const uint32_t have = uint32_t(sp - sbase) + 2;
    if (site.entry && site.argCount >= 2 && have >= site.argCount && f->depth < kMaxFrames) {
      const uint32_t last = loc[operandAt(ip + 5)], before = loc[operandAt(ip)];
      ip += 10;
      ENTER_WITH(site, 0, nullptr, have, {
        cells_[0] = last;
        cells_[1] = before;
        copyArguments(cells_ + 2, sp, n_ - 2);
      });
    }
  }
  LOAD_TWO_LOCALS();
  ip += 10;
  DISPATCH();

  // A resolved field of an object that exists; all else runs the plain instructions.
L_LL_FIELD: {
  Instance* r = heap.get(loc[operandAt(ip)]);
  const int32_t slot = resolvedSlot(&POOL(), operandAt(ip + 5));
  if (r && slot >= 0 && slot < r->slotCount) {
    PUSH(r->slots[slot]);
    NEXT(10);
  }
  goto L_LOCAL_LOAD;
}

  // A resolved field of an object that exists takes the value; all else runs the
  // plain instructions.
L_LLLL_PUTFIELD: {
  Instance* r = heap.get(loc[operandAt(ip)]);
  const int32_t slot = resolvedSlot(&POOL(), operandAt(ip + 10));
  if (r && slot >= 0 && slot < r->slotCount) {
    const uint32_t v = loc[operandAt(ip + 5)];
    r->slots[slot] = v;
    BARRIER(v);
    NEXT(15);
  }
  goto L_LOCAL_LOAD;
}

#define CRVN_FUSED_CMP_ALONE_CODE(id, cmp)                                                  \
  L_LLLL_##id:                                                                              \
  PUSH(uint32_t(int32_t(loc[operandAt(ip)]) cmp int32_t(loc[operandAt(ip + 5)])));          \
  NEXT(11);                                                                                 \
  L_LLK_##id:                                                                               \
  PUSH(uint32_t(int32_t(loc[operandAt(ip)]) cmp operandAt(ip + 5)));                        \
  NEXT(11);                                                                                 \
  L_K_##id:                                                                                 \
  if (sp > sbase) {                                                                         \
    sp[-1] = uint32_t(int32_t(sp[-1]) cmp operandAt(ip));                                   \
    NEXT(6);                                                                                \
  }                                                                                         \
  PUSH(uint32_t(0 cmp operandAt(ip)));                                                      \
  NEXT(6);
  CRVN_FUSED_COMPARES(CRVN_FUSED_CMP_ALONE_CODE)
#undef CRVN_FUSED_CMP_ALONE_CODE

L_LS: {
  uint32_t v = POP();
  loc[operandAt(ip)] = v;
  BARRIER(v);
  NEXT(5);
}

L_LL_IDEC_LS:
  STEP_LOCAL(~0u);
  NEXT(11);

  // An element of an array that exists; all else runs the plain instructions,
  // which report.
L_LLLL_ARRAY_ACCESS: {
  Instance* r = heap.get(loc[operandAt(ip + 5)]);
  const int32_t index = int32_t(loc[operandAt(ip)]);
  if (holdsElement(r, index)) {
    PUSH(r->elements[index]);
    NEXT(11);
  }
  goto L_LOCAL_LOAD;
}

  // An element copied between arrays that exist, the target's index and array on
  // the stack; all else runs the plain instructions.
L_LLLL_ARRAY_COPY: {
  Instance* from = heap.get(loc[operandAt(ip + 5)]);
  const int32_t index = int32_t(loc[operandAt(ip)]);
  if (holdsElement(from, index) && sp - sbase >= 2) {
    Instance* to = heap.get(sp[-1]);
    const int32_t at = int32_t(sp[-2]);
    if (holdsElement(to, at)) {
      const uint32_t v = from->elements[index];
      sp -= 2;
      to->elements[at] = v;
      BARRIER(v);
      NEXT(12);
    }
  }
  goto L_LOCAL_LOAD;
}

  // An element of an array that exists takes the value; all else runs the plain
  // instructions, which report.
#define STORE_ELEMENT(value)                                                         \
  do {                                                                               \
    Instance* r = heap.get(loc[operandAt(ip + 5)]);                                  \
    const int32_t index = int32_t(loc[operandAt(ip)]);                               \
    if (holdsElement(r, index)) {                                                    \
      const uint32_t v = (value);                                                    \
      r->elements[index] = v;                                                        \
      BARRIER(v);                                                                    \
      NEXT(16);                                                                      \
    }                                                                                \
    goto L_LOCAL_LOAD;                                                               \
  } while (0)
L_LLLLLL_ARRAY_STORE:
  STORE_ELEMENT(loc[operandAt(ip + 10)]);
L_LLLLK_ARRAY_STORE:
  STORE_ELEMENT(uint32_t(operandAt(ip + 10)));

L_I2S_SADD: {
  SAVE();
  int32_t value = int32_t(POP());
  Ref l = POP();
  Ref s = joinInt(vm, l, value);
  PUSH(s);
  NEXT(2);
}

stop:
  SAVE();

#undef RELOAD
#undef POOL
#undef SAVE
#undef PUSH
#undef RELOAD_STACK
#undef POP
#undef PEEK
#undef OPERAND
#undef DISPATCH
#undef NEXT
#undef NEXT_CHECKED
#undef BINARY
#undef UNARY
#undef BARRIER
#undef SITE
#undef ENTER
#undef ENTER_WITH
#undef CALL_FRAMELESS
#undef LEAVE
#undef RESULT
#undef INCREMENT_LOCAL
#undef STEP_LOCAL
#undef STORE_ELEMENT
#undef LOAD_TWO_LOCALS
}

void Thread::growOperands(CellArray& ops) { ops.reserve(ops.capacity + ops.count + 1); }

uint32_t* Thread::staticSlot(uint32_t poolIndex) {
  ConstantPool& pool = frame->ownerClass->pool();
  int32_t slot = machine->resolveMember(pool, poolIndex);
  PoolEntry* e = pool.entry(poolIndex);
  if (slot < 0 || !e) return nullptr;
  // A static field reached through a subclass lives in its declaring class; the
  // member entry keeps that class once found.
  if (!e->resolvedClass) {
    Class* owner = machine->classOfEntry(pool, e->a);
    const PoolEntry* nat = pool.entry(e->b);
    const FieldRecord* field = owner && nat ? owner->findField(pool.text(nat->a)) : nullptr;
    if (!field) return nullptr;
    e->resolvedClass = const_cast<Class*>(field->declaring);
  }
  return e->resolvedClass->getStaticSlot(slot & ~kStaticMethodBit);
}

Ref Thread::newArray(const char* type) {
  int k = 0;
  while (type[k] == '[') ++k;
  auto popDim = [&]() -> int32_t { return int32_t(frame->operands.pop()); };
  if (k < 1 || k > kMaxArrayDimensions) {
    for (int i = 0; i < k; ++i) popDim();
    machine->error(k < 1 ? "Thread::run: null-dimensional array" : "Thread::run: more than 256 array dimensions");
    return 0;
  }
  int32_t dims[kMaxArrayDimensions];
  for (int i = k; i > 0; --i) dims[i - 1] = popDim();
  if (dims[0] < 0) {
    // Reported once here; the empty array keeps later uses from reporting again.
    machine->error("Thread::run: negative array size (%d)", dims[0]);
    return machine->getArrayClass(type)->newArray(0);
  }
  uint64_t cells = 0, arrays = 1;
  for (int j = 0; j < k && dims[j] >= 0 && cells <= kMaxArrayCells; ++j) {
    cells += arrays * uint64_t(dims[j]);
    arrays *= uint64_t(dims[j]);
  }
  if (cells > kMaxArrayCells) {
    machine->error("Thread::run: array of more than %d cells", int(kMaxArrayCells));
    return 0;
  }
  Class* cls = machine->getArrayClass(type);
  Ref result = cls->newArray(dims[0]);
  if (k == 1 || dims[1] < 0) return result;
  std::vector<Ref> level{result};
  for (int j = 1; j < k && dims[j] >= 0; ++j) {
    Class* element = machine->getArrayClass(type + j);
    std::vector<Ref> next;
    next.reserve(level.size() * size_t(dims[j - 1]));
    for (Ref parent : level) {
      Instance* p = machine->object(parent);
      for (uint32_t i = 0; p && i < p->elementCount; ++i) {
        Ref child = element->newArray(dims[j]);
        storeReference(&machine->object(parent)->elements[i], child);
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  return result;
}

}  // namespace script
