/*
 * Keeps green threads in the machine's ready or waiting list and records which of them wait on
 * which object. A thread goes back to the ready list once neither its waiting nor its suspended
 * bit is set, so notify and resume each test the other's bit. Waiting also needs an entry in
 * WaiterTable, which is taken out before the thread itself is notified. The rest prepares calls:
 * it resolves a method, pushes or takes the receiver and arguments, and finds interface methods.
 */
#include "script/script_thread.h"

#include <algorithm>
#include <cstring>

#include "platform/timer.h"
#include "script/java_class.h"
#include "script/java_machine.h"

namespace script {

// Can shrink as well as grow. A wanted size within kInline returns to the inline cells and cuts
// count to kInline, not to wanted: with 16 inline cells, 20 in use and 4 wanted, 16 stay.
void CellArray::reserve(uint32_t wanted) {
  if (wanted <= kInline) {
    if (items != inline_) {
      std::memcpy(inline_, items, std::min(count, kInline) * sizeof(uint32_t));
      release();
      count = std::min(count, kInline);
    }
    return;
  }
  uint32_t* cells = new uint32_t[wanted]();
  std::memcpy(cells, items, std::min(count, wanted) * sizeof(uint32_t));
  if (items != inline_) delete[] items;
  items = cells;
  capacity = wanted;
  count = std::min(count, wanted);
}

Thread::Thread(JavaMachine& m, int32_t prio, uint32_t flagBits, const char* threadName)
    : machine(&m), name(threadName), priority(prio), flags(flagBits) {
  // frame is still null here, so this becomes the bottom frame with depth 1; restart leaves the
  // frames alone and can serve a kept record as well.
  pushFrame(m.framePool.acquire());
  restart(prio, flagBits, threadName);
}

void Thread::restart(int32_t prio, uint32_t flagBits, const char* threadName) {
  name = threadName;
  priority = prio;
  flags = flagBits;
  wakeTime = 0;
  monitor = 0;
  pc = nullptr;
  moveTo(machine->readyThreads);
}

Ref Thread::javaObject() {
  if (!javaThread && machine->threadClass && !(flags & kThreadDead)) {
    javaThread = machine->threadClass->newInstance();
    // Binds the object back to this thread; kill and the destructor reset that slot, so the object
    // does not go on naming a dead thread.
    machine->setNative(javaThread, kNativeThread, this);
  }
  return javaThread;
}

Thread::~Thread() {
  if (!(flags & (kThreadDead | kThreadUnstarted))) machine->error("Thread::~Thread: thread still alive");
  if (flags & kThreadWaiting) {
    machine->error("Thread::~Thread: thread still waiting (not terminated?)");
    // Without this the table would keep a pointer to a freed thread, and a later notify would call
    // through it.
    machine->waiters.remove(monitor, this);
  }
  if (javaThread) machine->setNative(javaThread, kNativeThread, nullptr);
  while (frame) popFrame();
  leaveLists();
}

void Thread::leaveLists() {
  if (machine->currentThread == this) machine->currentThread = list == &machine->readyThreads ?
      static_cast<Thread*>(machine->readyThreads.next(this)) : nullptr;
  if (machine->schedulerNext == this)
    machine->schedulerNext = static_cast<Thread*>(machine->readyThreads.next(this));
  unlink();
  list = nullptr;
}

void Thread::moveTo(IntrusiveList& target) {
  // The look-ahead steps on first, because pushBack rewrites the links that next(this) reads.
  if (list == &machine->readyThreads && machine->schedulerNext == this)
    machine->schedulerNext = static_cast<Thread*>(machine->readyThreads.next(this));
  target.pushBack(this);
  list = &target;
}

void Thread::kill() {
  // The waiter entry and the waiting bit go before the dead bit is set: notify reports an error
  // for a thread already dead.
  if (flags & kThreadWaiting) {
    if (!machine->waiters.remove(monitor, this)) machine->error("Instance::notify(Thread*): inconsistency");
    notify();
  }
  flags |= kThreadDead;
  if (javaThread) machine->setNative(javaThread, kNativeThread, nullptr);
  javaThread = 0;
}

void Thread::sleep(double ms, bool onGameClock) {
  // Written as a negation so that NaN is turned away together with zero and negative times.
  if (!(ms > 0)) return;
  // Fractions of a millisecond are dropped, then the sum is cut to 32 bits: now 2147483640 plus 10
  // gives a wake time of -2147483646.
  int64_t now = onGameClock ? int64_t(GameTimeMs()) : int64_t(RLTimeMs());
  // The wake time wraps like the clocks it is compared with.
  wakeTime = int32_t(uint32_t(uint64_t(now) + uint64_t(int64_t(ms))));
  if (onGameClock) flags |= kThreadGameClockWake;
  else flags &= ~kThreadGameClockWake;
  flags |= kThreadSleeping;
}

void Thread::wait(Ref object) {
  if (flags & kThreadDead) machine->error("Thread::wait: thread already died");
  if (flags & kThreadWaiting) machine->error("Thread::wait: already waiting");
  flags |= kThreadWaiting;
  moveTo(machine->waitingThreads);
  monitor = object;
  machine->waiters.add(object, this);
}

void Thread::notify() {
  if (flags & kThreadDead) machine->error("Thread::notify: thread already died");
  if (!(flags & kThreadWaiting)) machine->error("Thread::notify: not waiting");
  flags &= ~kThreadWaiting;
  monitor = 0;
  // A suspended thread stays in the waiting list until resume, which in turn leaves a waiting one
  // there until notify.
  if (!(flags & kThreadSuspended)) moveTo(machine->readyThreads);
}

void Thread::suspend() {
  if (flags & kThreadSuspended) return;
  flags |= kThreadSuspended;
  if (!(flags & kThreadWaiting)) moveTo(machine->waitingThreads);
}

void Thread::resume() {
  if (!(flags & kThreadSuspended)) return;
  flags &= ~kThreadSuspended;
  if (!(flags & kThreadWaiting)) moveTo(machine->readyThreads);
}

void Thread::start(Ref target) {
  if (!(flags & kThreadUnstarted)) return;
  flags &= ~kThreadUnstarted;
  Instance* t = machine->object(target);
  if (!t) {
    machine->threadError(this, "Thread::start: null target");
    kill();
    return;
  }
  push(target);
  // A result of 1 means no byte-code frame was entered, as for a missing method, so nothing is
  // left to run.
  if (callmethod(t->cls, "run", "()V", kCallVirtual)) kill();
}

int Thread::pushValues(const std::vector<uint32_t>* values) {
  if (!values) return 0;
  for (uint32_t v : *values) push(v);
  return int(values->size());
}

void Thread::storeReference(uint32_t* slot, uint32_t value) {
  *slot = value;
  if (__builtin_expect(machine->gcMarking, 0)) machine->gcShade(value);
}

// Arguments lie above the receiver, so they are popped first. For "(II)I" in a virtual call three
// cells go and one 0 is pushed.
void Thread::discardCall(const char* descriptor, int mode) {
  for (uint32_t i = descriptorArgCount(descriptor); i > 0; --i) pop();
  if (mode != kCallStatic) pop();
  if (descriptorReturnType(descriptor)) push(0);
}

int Thread::callmethod(Class* cls, const char* methodName, const char* signature, int mode) {
  int32_t index = cls ? cls->getMethodIndex(methodName, signature) : -1;
  if (index < 0) {
    machine->error("Thread::callmethod: no such method (%s.%s%s)", cls ? cls->name().c_str() : "null", methodName,
                   signature);
    discardCall(signature, mode);
    return 1;
  }
  return callmethod(cls, index, mode);
}

void Thread::pushInitFrame(Class& cls, const uint8_t* code) {
  frame->savedPc = pc;
  StackFrame* f = machine->framePool.acquireAbove(frame);
  f->ownerClass = &cls;
  f->savedPc = code;
  f->methodName = "<static field init>";
  pushFrame(f);
  pc = code;
}

void runStaticInitialiser(Class& cls, const uint8_t* code) {
  JavaMachine& m = cls.machine();
  auto* t = new Thread(m, 10, kThreadSystem, "THRD-CLASSVAR-INI");
  t->pushInitFrame(cls, code);
  t->run(0);
  // Deleting a thread that is neither dead nor unstarted reports an error, so it is killed first.
  t->kill();
  delete t;
}

WaiterTable::Entry* WaiterTable::find(Ref object) {
  for (Entry& e : entries_)
    if (e.object == object) return &e;
  return nullptr;
}

void WaiterTable::add(Ref object, Thread* thread) {
  Entry* e = find(object);
  if (!e) e = &entries_.emplace_back(Entry{object, {}});
  e->threads.push_back(thread);
}

bool WaiterTable::remove(Ref object, Thread* thread) {
  Entry* e = find(object);
  if (!e) return false;
  auto it = std::find(e->threads.rbegin(), e->threads.rend(), thread);
  if (it == e->threads.rend()) return false;
  *it = nullptr;
  return true;
}

void WaiterTable::forget(Ref object) {
  if (Entry* e = entries_.empty() ? nullptr : find(object)) entries_.erase(entries_.begin() + (e - entries_.data()));
}

bool WaiterTable::notify(Ref object) {
  Entry* e = find(object);
  if (!e) return false;
  Thread* woken = nullptr;
  // Skips entries left empty by remove: with {A, null} the null is popped, then A, and the emptied
  // list is dropped before A is woken.
  while (!e->threads.empty() && !woken) {
    woken = e->threads.back();
    e->threads.pop_back();
  }
  if (e->threads.empty()) entries_.erase(entries_.begin() + (e - entries_.data()));
  if (woken) woken->notify();
  return woken != nullptr;
}

void WaiterTable::notifyAll(Ref object) {
  while (notify(object)) {
  }
}

size_t WaiterTable::waiting(Ref object) const {
  for (const Entry& e : entries_)
    if (e.object == object) return size_t(std::count_if(e.threads.begin(), e.threads.end(), [](Thread* t) { return t; }));
  return 0;
}

Ref CallInfo::takeArgs(Ref* receiverOut, void* const* outs, uint32_t given) {
  // The words are taken in place, cleared as pops clear them; with too few on the
  // stack the first arguments read 0, as pops of an empty stack do.
  CellArray& ops = thread->frame->operands;
  const uint32_t n = std::min<uint32_t>(method->argCount, 256);
  const uint32_t missing = n - std::min(n, ops.count);
  // Points at the first argument present. With three arguments declared and two words on the
  // stack, missing is 1 and the outputs read 0, first word, second word.
  uint32_t* cell = ops.items + ops.count - (n - missing);
  ops.count -= n - missing;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t word = 0;
    if (i >= missing) {
      word = *cell;
      *cell++ = 0;
    }
    if (i < given) std::memcpy(outs[i], &word, sizeof word);
  }
  Ref receiver = isStatic ? 0 : thread->pop();
  if (receiverOut) *receiverOut = receiver;
  return receiver;
}

}  // namespace script

namespace script {

int32_t Class::interfaceMethodIndex(Class* iface, int32_t index) {
  link();
  for (size_t i = interfaces.size(); i-- > 0;) {
    if (interfaces[i] != iface || i >= interfaceTables.size()) continue;
    Method* m = iface->getMethodByIndex(index);
    if (!m) return -1;
    const CCD& d = iface->descriptor();
    bool statics = index & kStaticMethodBit;
    const std::vector<MethodRecord>& list = statics ? d.staticMethods : d.instanceMethods;
    const std::vector<int32_t>& table = statics ? interfaceTables[i].staticList : interfaceTables[i].instanceList;
    // Position j in the interface's own method list is also the position in this class's table, so
    // name and descriptor are matched in the former and the index is read from the latter.
    for (size_t j = 0; j < list.size() && j < table.size(); ++j) {
      if (std::strcmp(d.text(list[j].name), m->name) || std::strcmp(d.text(list[j].descriptor), m->descriptor))
        continue;
      if (table[j] < 0)
        machine().error("Unimplemented interface method in class %s: %s%s%s", typeText(), iface->typeText(), m->name,
                        m->descriptor);
      return table[j];
    }
    break;
  }
  machine().error("nincs ilyen interface benne");
  return -1;
}

}  // namespace script
