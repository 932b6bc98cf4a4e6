#include <algorithm>

#include "script/java_class.h"
#include "script/java_machine.h"

namespace script {

namespace {

// Work of one step per phase; phase 1 is done in one step.
constexpr size_t kGrayPerStep = 800;
constexpr uint32_t kSweepPerStep = 10000;
constexpr uint32_t kFinalizePerStep = 500;
constexpr uint32_t kFreePerStep = 500;

constexpr uint32_t kNotWhite = kObjMarked | kObjUnreachable;

// Arrays of objects or of arrays; arrays of ints and floats are only marked.
bool holdsReferences(const Class& c) {
  const char* type = c.typeText();
  return type[0] == '[' && (type[1] == 'L' || type[1] == '[');
}

}  // namespace

void JavaMachine::gcShade(Ref value) {
  if (!gcMarking) return;
  Instance* r = instances_.get(value);
  if (!r || (r->flags & kNotWhite)) return;
  r->flags |= kObjMarked;
  if (!r->cls->isArray()) {
    grayStack_.push_back(value);
    return;
  }
  if (!holdsReferences(*r->cls)) return;
  // Nested arrays take a work stack of their own, never host recursion.
  arrayWork_.push_back(value);
  while (!arrayWork_.empty()) {
    Instance* a = instances_.get(arrayWork_.back());
    arrayWork_.pop_back();
    for (uint32_t i = a->elementCount; i-- > 0;) {
      Ref element = a->elements[i];
      Instance* e = instances_.get(element);
      if (!e || (e->flags & kNotWhite)) continue;
      e->flags |= kObjMarked;
      if (!e->cls->isArray()) grayStack_.push_back(element);
      else if (holdsReferences(*e->cls)) arrayWork_.push_back(element);
    }
  }
}

void JavaMachine::gcScanRoots() {
  for (IntrusiveList* list : {&readyThreads, &waitingThreads}) {
    for (IntrusiveListNode* n = list->first(); n; n = list->next(n)) {
      const Thread* t = static_cast<const Thread*>(n);
      gcShade(t->javaThread);
      gcShade(t->monitor);
      for (const StackFrame* s = t->frame; s; s = s->caller) {
        const StackFrame& f = *s;
        gcShade(f.receiver);
        for (uint32_t c = f.operands.count; c-- > 0;) gcShade(f.operands.items[c]);
        // Stores may name any local below the capacity, counted or not.
        for (uint32_t c = f.locals.capacity; c-- > 0;) gcShade(f.locals.items[c]);
      }
    }
  }
  for (const std::unique_ptr<Class>& c : classes_)
    for (size_t i = c->staticSlots.size(); i-- > 0;) gcShade(c->staticSlots[i]);
  for (Ref r : roots_) gcShade(r);
}

void JavaMachine::gcPropagate(size_t limit) {
  for (size_t n = 0; n < limit && !grayStack_.empty(); ++n) {
    Instance* r = instances_.get(grayStack_.back());
    grayStack_.pop_back();
    if (!r) continue;
    for (int32_t i = r->slotCount; i-- > 0;) gcShade(r->slots[i]);
  }
}

void JavaMachine::gcReserveQueues() {
  reserveResident(unreachable, instances_.capacity());
  reserveResident(freeQueue, instances_.capacity());
}

void JavaMachine::gcEndMarking() {
  // Whatever the threads loaded onto their stacks since the roots were scanned is
  // found now, and marking finishes before any script runs again.
  gcScanRoots();
  gcPropagate(SIZE_MAX);
  gcMarking = false;
  gcSweepCursor = 0;
  gcUnreachableCount = 0;
  gcMarkedCount = 0;
  gcState = 3;
}

void JavaMachine::gcSweep() {
  const uint32_t end = std::min(instances_.handedOut(), gcSweepCursor + kSweepPerStep);
  while (gcSweepCursor < end) {
    const uint32_t first = gcSweepCursor - gcSweepCursor % kPoolBlockRecords;
    const uint32_t stop = std::min(end, first + kPoolBlockRecords);
    Instance* block = &instances_.record(first);
    for (uint32_t i = gcSweepCursor; i < stop; ++i) {
      uint32_t& flags = block[i - first].flags;
      if (!(flags & kObjLive)) continue;
      if (flags & kObjMarked) {
        flags = (flags & ~kObjMarked) | kObjSurvived;
        ++gcMarkedCount;
      } else {
        flags |= kObjUnreachable;
        unreachable.push_back(InstancePool::refOf(i));
        ++gcUnreachableCount;
        if (runsFinalizerCode(block[i - first])) resurrectable_.push_back(InstancePool::refOf(i));
      }
    }
    gcSweepCursor = stop;
  }
  if (gcSweepCursor < instances_.handedOut()) return;
  gcFindResurrectable();
  gcSweepCursor = uint32_t(unreachable.size());
  gcState = 4;
}

bool JavaMachine::runsFinalizerCode(Instance& r) {
  if ((r.flags & kObjFinalized) || r.cls->noFinalizer || finalizeIndex < 0) return false;
  const Method* m = r.cls->getMethodByIndex(finalizeIndex);
  return m && m->code;
}

void JavaMachine::gcFinalizeQueued() {
  for (uint32_t n = 0; n < kFinalizePerStep && gcSweepCursor > 0; ++n) {
    Ref object = unreachable[--gcSweepCursor];
    // A string taken back by its text has lost the flag and lives on.
    Instance* r = instances_.get(object);
    if (r && (r->flags & kObjUnreachable)) finalize(object);
  }
  if (gcSweepCursor > 0) return;
  unreachable.clear();
  // The spared records leave the queue (the free phase passes over them) and meet
  // the next collection finalized.
  for (Ref object : resurrectable_)
    if (Instance* r = instances_.get(object)) r->flags &= ~(kObjUnreachable | kObjSpared);
  resurrectable_.clear();
  gcSweepCursor = uint32_t(freeQueue.size());
  gcState = 5;
}

void JavaMachine::gcFindResurrectable() {
  // No script reaches a queued record, so a finalizer's code reaches only what its
  // object reaches now; it may store any of that anywhere, also after moving it out
  // of its object, and scripts may take it from there between finalize steps. So
  // the closure is taken before any finalizer runs. The walk costs what those
  // objects reach, never the queue's length; resurrectable_ ends up holding it
  // (the sweep's entries once more).
  const size_t candidates = resurrectable_.size();
  auto spare = [&](Ref word) {
    Instance* r = instances_.get(word);
    if (!r || (r->flags & (kObjUnreachable | kObjSpared)) != kObjUnreachable) return;
    r->flags |= kObjSpared;
    resurrectable_.push_back(word);
    arrayWork_.push_back(word);
  };
  for (size_t i = 0; i < candidates; ++i) spare(resurrectable_[i]);
  while (!arrayWork_.empty()) {
    Instance* r = instances_.get(arrayWork_.back());
    arrayWork_.pop_back();
    for (int32_t i = r->slotCount; i-- > 0;) spare(r->slots[i]);
    for (uint32_t i = r->elementCount; i-- > 0;) spare(r->elements[i]);
  }
}

void JavaMachine::gcFree() {
  for (uint32_t n = 0; n < kFreePerStep && gcSweepCursor > 0; ++n) {
    int32_t index = instances_.indexOf(freeQueue[--gcSweepCursor]);
    --gcMarkedCount;
    if (index < 0) continue;
    const uint32_t flags = instances_.record(uint32_t(index)).flags;
    if ((flags & kObjLive) && (flags & kObjUnreachable)) destroyObject(uint32_t(index));
  }
  if (gcSweepCursor > 0) return;
  freeQueue.clear();
  gcState = 0;
}

void JavaMachine::gcStep() {
  switch (gcState) {
    case 0:
      if (allocCount < gcThreshold) return;
      allocCount = 0;
      gcState = 1;
      [[fallthrough]];
    case 1:
      grayStack_.clear();
      gcMarking = true;
      gcScanRoots();
      gcState = 2;
      return;
    case 2:
      gcPropagate(kGrayPerStep);
      if (grayStack_.empty()) gcEndMarking();
      return;
    case 3:
      gcSweep();
      return;
    case 4:
      gcFinalizeQueued();
      return;
    case 5:
      gcFree();
      return;
    default:
      gcState = 0;
  }
}

bool JavaMachine::isDying(Ref object) {
  int32_t index = instances_.indexOf(object);
  if (index < 0) return false;
  uint32_t flags = instances_.record(uint32_t(index)).flags;
  if (!(flags & kObjLive)) return false;
  // Queued records stay dying through finalization and freeing, not only while the
  // sweep runs: reusing one then would leave its holder with a freed record.
  if (flags & kObjUnreachable) return true;
  return gcState == 3 && uint32_t(index) >= gcSweepCursor && !(flags & kObjMarked);
}

void JavaMachine::finalize(Ref object) {
  Instance* r = instances_.get(object);
  if (!r) return;
  // A record finalized in an earlier collection is freed without a second run.
  if (!(r->flags & kObjFinalized)) {
    r->flags |= kObjFinalized;
    runFinalizer(object, *r->cls);
    releaseString(object);
  }
  freeQueue.push_back(object);
}

void JavaMachine::startFinalizerThread() {
  delete finalizerThread;
  finalizerThread = new Thread(*this, 10, kThreadSystem, "THRD-FIN");
  finalizerThread->suspend();
}

void JavaMachine::runFinalizer(Ref object, Class& cls) {
  if (cls.noFinalizer || !finalizerThread || finalizeIndex < 0) return;
  Method* m = cls.getMethodByIndex(finalizeIndex);
  if (!m) return;
  // A script that kept THRD-FIN's Thread object may have stopped it.
  if (finalizerThread->flags & kThreadDead) startFinalizerThread();
  Thread* t = finalizerThread;
  t->resume();
  t->push(object);
  if (!t->callmethod(&cls, finalizeIndex, kCallVirtual) && t->pc) t->run(0);
  if (t->frameCount() > 1 || (t->flags & (kThreadSleeping | kThreadWaiting))) {
    threadError(t, "Instance::finalize: the finalizer of %s did not complete", cls.name().c_str());
    unwindFinalizer(*t);
  }
  t->pop();
  t->suspend();
  t->flags &= ~kThreadFinished;
  if (t->flags & kThreadDead) startFinalizerThread();
}

void JavaMachine::unwindFinalizer(Thread& t) {
  while (t.frameCount() > 1) t.popFrame();
  t.frame->operands.clear();
  t.frame->savedPc = nullptr;
  t.pc = nullptr;
  if (t.flags & kThreadWaiting) waiters.remove(t.monitor, &t);
  t.monitor = 0;
  t.flags &= ~(kThreadSleeping | kThreadWaiting | kThreadGameClockWake);
}

void JavaMachine::destroyObject(uint32_t index) {
  Instance& r = instances_.record(index);
  Ref object = InstancePool::refOf(index);
  waiters.forget(object);
  releaseString(object);
  Class& cls = *r.cls;
  // The last object of a class takes its static storage along: the statics are
  // initialised again, static initialiser included, at the class's next use.
  if (--cls.liveObjects == 0 && (cls.flags & kClassStaticsReady)) {
    std::vector<uint32_t>().swap(cls.staticSlots);
    cls.flags &= ~kClassStaticsReady;
  }
  instances_.release(index);
}

void JavaMachine::releaseString(Ref string) {
  Instance* r = instances_.get(string);
  if (!r || r->native.tag != kNativeString || !r->native.pointer) return;
  auto* entry = static_cast<StringEntry*>(r->native.pointer);
  setNative(string, kNativeString, nullptr);
  strings_.release(entry);
}

}  // namespace script
