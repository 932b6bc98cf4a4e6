#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/intrusive_list.h"
#include "script/cell_array.h"
#include "script/pools.h"

// Green threads: the thread record, its call frames and the frame pool.
//
// Every thread sits in exactly one of the machine's two lists: readyThreads holds
// running, runnable, sleeping, finished and dead threads; waitingThreads holds the
// threads that wait for a notify or are suspended. Only the functions here move a
// thread between the lists, so the scheduler's look-ahead stays valid.
//
// Cells are untyped 32-bit words (an int, a float's bits or a reference). A frame's
// locals and operands keep 16 cells inline, so a call allocates nothing in the
// common case; vacated cells read 0.

namespace script {

class Class;
class ConstantPool;
class JavaMachine;
struct Instance;
struct CallSite;
struct Method;

constexpr uint32_t kThreadSystem = 0x001;
constexpr uint32_t kThreadUnstarted = 0x002;
constexpr uint32_t kThreadRunning = 0x004;
constexpr uint32_t kThreadSleeping = 0x008;
constexpr uint32_t kThreadWaiting = 0x010;
constexpr uint32_t kThreadSuspended = 0x020;
constexpr uint32_t kThreadFinished = 0x040;
constexpr uint32_t kThreadDead = 0x080;
constexpr uint32_t kThreadDaemon = 0x100;
constexpr uint32_t kThreadGameClockWake = 0x200;
// Thread::run returns as soon as one of these is set.
constexpr uint32_t kThreadStopMask = 0xFA;

// Call modes.
constexpr int kCallVirtual = 0;
constexpr int kCallSpecial = 1;
constexpr int kCallStatic = 2;

// Bounds that keep a runaway script from exhausting the host: call depth of one
// thread, nesting of Thread::run inside natives, dimensions of one NEWARRAY and the
// cells one NEWARRAY may create.
constexpr size_t kMaxFrames = 20000;
constexpr int kMaxNestedRuns = 200;
constexpr int kMaxArrayDimensions = 256;
constexpr uint64_t kMaxArrayCells = uint64_t(1) << 26;

// Frames start on a cache line, so that a call touches the same lines wherever the
// pool's block lies.
struct alignas(64) StackFrame {
  CellArray locals;
  CellArray operands;
  // Where this frame continues: its first instruction when new, the calling
  // instruction while a callee runs.
  const uint8_t* savedPc = nullptr;
  Ref receiver = 0;
  // The receiver's record (live or not), null when the receiver names none: the
  // QUICK field instructions read it instead of looking the receiver up.
  Instance* self = nullptr;
  Class* ownerClass = nullptr;
  const char* methodName = nullptr;
  Method* method = nullptr;
  // The call sites of the method's run copy.
  CallSite* sites = nullptr;
  // The frame below, null for a thread's bottom frame.
  StackFrame* caller = nullptr;
  // The frames from the thread's bottom up to this one.
  uint32_t depth = 0;
  // The frame the last call from this one used: in use while that call runs, else
  // kept with clear cells for the next call, so that a call and its return touch
  // no list but the thread's own.
  StackFrame* above = nullptr;
  StackFrame* nextFree = nullptr;
};

// Blocks of 64 frames that never move, a free list and the count handed out (in
// use on some thread's stack; a frame kept above a thread's top is not).
class FramePool {
public:
  // A frame with every field clear, for the bottom of a thread.
  StackFrame* acquire() { return clearFields(take()); }
  // The frame for a call from `below`, linked to it: the one kept above it (whose
  // caller and depth are those already), else one from the free list, with cells
  // clear and empty; the caller sets every other field.
  StackFrame* takeAbove(StackFrame* below) {
    StackFrame* f = below->above;
    if (__builtin_expect(!f, 0)) {
      f = take();
      below->above = f;
      f->caller = below;
      f->depth = below->depth + 1;
    } else {
      ++handedOut_;
    }
    return f;
  }
  // takeAbove with every field clear.
  StackFrame* acquireAbove(StackFrame* below) { return clearFields(takeAbove(below)); }
  // A returning frame, kept above its caller with its cells cleared.
  void leave(StackFrame* f) {
    if (__builtin_expect(f->locals.holdsHeapCells() || f->operands.holdsHeapCells(), 0)) {
      f->locals.reset();
      f->operands.clear();
    } else {
      f->locals.resetInline();
      f->operands.count = 0;
    }
    --handedOut_;
  }
  // A frame in use and the frames kept above it go back to the free list.
  void release(StackFrame* f);
  size_t handedOut() const { return handedOut_; }

private:
  StackFrame* take() {
    if (!free_) addBlock();
    StackFrame* f = free_;
    free_ = f->nextFree;
    ++handedOut_;
    return f;
  }
  static StackFrame* clearFields(StackFrame* f) {
    f->savedPc = nullptr;
    f->receiver = 0;
    f->self = nullptr;
    f->ownerClass = nullptr;
    f->methodName = nullptr;
    f->method = nullptr;
    f->sites = nullptr;
    return f;
  }
  void addBlock();
  std::vector<std::unique_ptr<StackFrame[]>> blocks_;
  StackFrame* free_ = nullptr;
  size_t handedOut_ = 0;
};

class Thread : public IntrusiveListNode {
public:
  // Ready at the tail of readyThreads with its bottom frame (no class, no code).
  Thread(JavaMachine& machine, int32_t priority, uint32_t flags, const char* name);
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void kill();
  void sleep(double ms, bool onGameClock);
  void wait(Ref object);
  void notify();
  void suspend();
  void resume();
  // java.lang.Thread.start: enters the target's "run" "()V"; a null target or a
  // call that completes at once is reported or ends the thread (killed).
  void start(Ref target);

  void push(uint32_t value) { frame->operands.push(value); }
  uint32_t pop() { return frame->operands.pop(); }
  uint32_t peek() const { return frame->operands.peek(); }
  int pushValues(const std::vector<uint32_t>* values);
  Class* currentClass() const { return frame->ownerClass; }
  void savePc() { frame->savedPc = pc; }
  void loadPc() { pc = frame->savedPc; }
  // The write barrier: every reference store into a local, field, static or element.
  void storeReference(uint32_t* slot, uint32_t value);

  // 0 when a byte-code frame was entered (Thread::run executes it), 1 when the call
  // is complete.
  int callmethod(Class* cls, const char* name, const char* signature, int mode);
  int callmethod(Class* cls, int32_t methodIndex, int mode);
  int enterMethod(Method* method, int mode);
  int invokeReference(uint32_t poolIndex, int mode);
  // Runs until a stop bit is set; answers the slice's end time minus the time at
  // return, in milliseconds (0 for a run without a slice: no clock is read).
  double run(double sliceMs);

  // The frame for a class's static initialiser block.
  void pushInitFrame(Class& cls, const uint8_t* code);

  // The java.lang.Thread object bound to this thread, made when first asked for (most
  // threads are the engine's short calls, which never ask); null once killed.
  Ref javaObject();

  // The frames on the thread's stack, its bottom frame included.
  size_t frameCount() const { return frame ? frame->depth : 0; }

  JavaMachine* machine;
  Ref javaThread = 0;
  const char* name;
  StackFrame* frame = nullptr;
  const uint8_t* pc = nullptr;
  int32_t priority;
  uint32_t flags;
  int32_t wakeTime = 0;
  Ref monitor = 0;
  IntrusiveList* list = nullptr;

private:
  friend class JavaMachine;
  // Called when the thread leaves the machine: neither list nor scheduler names it.
  void leaveLists();
  // A spare call thread taken up again: what the constructor sets, on the kept record.
  void restart(int32_t priority, uint32_t flags, const char* name);
  void pushFrame(StackFrame* f) {
    f->caller = frame;
    f->depth = frame ? frame->depth + 1 : 1;
    frame = f;
  }
  void popFrame();
  void cacheCallSite(CallSite& site, ConstantPool& pool, int mode);
  void cacheFramelessSite(CallSite& site, ConstantPool& pool, int mode);
  // Calls a native and answers its result; the thread finishes when the native left
  // it without code.
  uint32_t runNative(Method* method, int mode);
  // runNative with the result pushed; always 1 (the call is complete).
  int callNative(Method* method, int mode);
  // A call that enters nothing: the arguments and receiver go, 0 comes back unless
  // the descriptor has no return type.
  void discardCall(const char* descriptor, int mode);
  void execute();
  void enterCode(Method* method, int mode);
  static void growOperands(CellArray& operands);
  uint32_t* staticSlot(uint32_t poolIndex);
  // NEWARRAY: pops the dimensions (the first pushed first) and builds the arrays.
  Ref newArray(const char* type);
  void moveTo(IntrusiveList& target);
};

// The waiters of script objects (Instance::wait and notify): newest last; a killed
// waiter leaves an empty entry that notify skips. An object's list goes when it has
// no entry left or when the object is destroyed.
class WaiterTable {
public:
  void add(Ref object, Thread* thread);
  // Empties the thread's entry, searching from the newest; false when it was not there.
  bool remove(Ref object, Thread* thread);
  // Wakes the most recently added live waiter; false when there was none.
  bool notify(Ref object);
  void notifyAll(Ref object);
  size_t waiting(Ref object) const;
  void forget(Ref object);

private:
  struct Entry {
    Ref object;
    std::vector<Thread*> threads;
  };
  Entry* find(Ref object);
  std::vector<Entry> entries_;
};

// The interpreter's copy of a method's verified code block: the same offsets, with
// the first opcode of common instruction runs replaced by a fused opcode that does
// the whole run (the run's own operands stay where they are, so jumps into a run
// still find its plain instructions). Fused runs only name locals below the
// frame's capacity. Calls become CALL forms naming a call site of the method
// (its callSites, made anew here); returns take the form of the method's result.
void makeRunCode(Method& method);

// Runs a class's static initialiser on its own thread "THRD-CLASSVAR-INI".
void runStaticInitialiser(Class& cls, const uint8_t* code);

}  // namespace script
