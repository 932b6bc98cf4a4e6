/*
 * Runs a script method for the engine from a C++ argument list. The callers pick the class, set or
 * strip the static flag and pass on to RunVMMethod, which looks the method up by name; the
 * ScriptMethod overload brings a kept index and goes straight to runMethod. There a call thread is
 * taken from the class's machine, receiver and arguments are pushed, the method is entered and
 * run, and the answer is popped. An index below 0 ends a call before a thread is taken.
 */
#include "game/script_calls.h"

#include "game/game_nodes.h"
#include "script/accessors.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/script_thread.h"

namespace {

constexpr int32_t kCallPriority = 10;

// The first tag is a named parameter, so `args` starts at its value: after a first kVMArgInt, the
// list 40, kVMArgInt, 2, kVMArgEnd pushes 40, then 2. A tag that does not fit its value puts the
// rest of the list out of step.
void pushArguments(script::Thread& thread, int tag, va_list args) {
  for (; tag != kVMArgEnd; tag = va_arg(args, int)) {
    switch (tag) {
      case kVMArgInt:
        thread.push(uint32_t(va_arg(args, int32_t)));
        break;
      case kVMArgDouble:
        thread.push(script::vmFloatBits(float(va_arg(args, double))));
        break;
      case kVMArgObject:
        thread.push(va_arg(args, script::Ref));
        break;
      default:
        // The value is read and dropped so that the next read finds a tag.
        va_arg(args, int);
        break;
    }
  }
}

script::Class* classOf(script::Ref object) {
  script::JavaMachine* machine = script::JavaMachine::current();
  script::Instance* record = machine ? machine->object(object) : nullptr;
  return record ? record->cls : nullptr;
}

// The class of a game object's script object, after locking the object's game-type node.
script::Class* lockedScriptClass(GameObjectPart& object) {
  if (res::ResourceNode* type = object.typeRef.target()) type->lock(res::LOCK_DEFAULT);
  return classOf(object.scriptObject);
}

// The method that a receiver of the class itself enters without dispatch; null when
// the call must dispatch.
script::Method* directMethod(script::Class* cls, script::Ref receiver, int32_t index, bool isStatic) {
  // A static call has no receiver to compare. A receiver of another class than `cls`, such as a
  // subclass, gives null, and runMethod then dispatches through callmethod.
  script::Instance* record = isStatic ? nullptr : cls->machine().object(receiver);
  return isStatic || (record && record->cls == cls) ? cls->getMethodByIndex(index) : nullptr;
}

// The call itself, on a method found in the class (index >= 0): `direct` when the
// receiver needs no dispatch, else through the class's tables.
uint32_t runMethod(script::Class* cls, script::Ref receiver, int32_t index, script::Method* direct, int flags,
                   int firstTag, va_list args) {
  const bool isStatic = flags & kVMStatic;
  script::JavaMachine& machine = cls->machine();
  const bool wait = flags & kVMWait;
  script::Thread* thread = machine.takeCallThread(kCallPriority, wait ? script::kThreadSystem : 0, "<unnamed>");
  // The receiver must lie below the arguments.
  if (!isStatic) thread->push(receiver);
  pushArguments(*thread, firstTag, args);
  const int mode = isStatic ? script::kCallStatic : script::kCallVirtual;
  const bool entered = (direct ? thread->enterMethod(direct, mode) : thread->callmethod(cls, index, mode)) == 0;
  if (entered) thread->run(0);
  const bool finished = thread->flags & script::kThreadFinished;
  // The thread is not given back here, because its method is still under way and the scheduler
  // goes on with it.
  if (!wait && entered && !finished) return 0;
  uint32_t result = 0;
  // A method that could not be entered also comes this way, so the error below is left for a
  // waiting call whose method is still live.
  if (!entered || finished) {
    result = thread->pop();
  } else {
    machine.threadError(thread, "RunVMMethod/wait: live thread terminated forcibly (vmm calls that return value "
                                "must not wait or sleep!)");
  }
  // Last, since both the pop and the error still need the thread.
  machine.returnCallThread(thread);
  return result;
}

}  // namespace

int32_t ScriptMethod::indexIn(script::Class* cls) {
  if (cls != cls_) {
    cls_ = cls;
    // A miss is kept too: a class without the method costs one look-up, not one for each object.
    index_ = cls ? cls->getMethodIndex(name, signature) : -1;
    method_ = index_ >= 0 ? cls->getMethodByIndex(index_) : nullptr;
  }
  return index_;
}

uint32_t RunVMMethod(script::Class* cls, script::Ref receiver, const char* name, const char* signature, int flags,
                     int firstTag, va_list args) {
  const int32_t index = cls && ((flags & kVMStatic) || receiver) ? cls->getMethodIndex(name, signature) : -1;
  if (index < 0) return 0;
  return runMethod(cls, receiver, index, directMethod(cls, receiver, index, flags & kVMStatic), flags, firstTag, args);
}

uint32_t callScriptMethod(script::Ref object, const char* name, const char* signature, int flags, int firstTag, ...) {
  va_list args;
  va_start(args, firstTag);
  // With the static flag stripped, a null receiver is refused in RunVMMethod.
  uint32_t result = RunVMMethod(classOf(object), object, name, signature, flags & ~kVMStatic, firstTag, args);
  va_end(args);
  return result;
}

uint32_t callScriptStatic(script::Class* cls, const char* name, const char* signature, int flags, int firstTag, ...) {
  va_list args;
  va_start(args, firstTag);
  uint32_t result = RunVMMethod(cls, 0, name, signature, flags | kVMStatic, firstTag, args);
  va_end(args);
  return result;
}

uint32_t callGameScriptMethod(GameObjectPart* object, const char* name, const char* signature, int flags,
                              int firstTag, ...) {
  if (!object) return 0;
  script::Class* cls = lockedScriptClass(*object);
  va_list args;
  va_start(args, firstTag);
  uint32_t result = RunVMMethod(cls, object->scriptObject, name, signature, flags & ~kVMStatic, firstTag, args);
  va_end(args);
  return result;
}

uint32_t callGameScriptMethod(GameObjectPart* object, ScriptMethod& method, int flags, int firstTag, ...) {
  if (!object) return 0;
  script::Class* cls = lockedScriptClass(*object);
  // An object without a script object does not reach indexIn, so the kept class survives it.
  const int32_t index = object->scriptObject ? method.indexIn(cls) : -1;
  if (index < 0) return 0;
  // The class is the receiver's own: the method is entered without dispatch.
  va_list args;
  va_start(args, firstTag);
  uint32_t result = runMethod(cls, object->scriptObject, index, method.method(), flags & ~kVMStatic, firstTag, args);
  va_end(args);
  return result;
}
