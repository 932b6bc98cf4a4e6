#pragma once
#include <cstdarg>
#include <cstdint>

#include "script/pools.h"

class GameObjectPart;
namespace script {
class Class;
struct Method;
}

// The engine's calls of script methods. Each runs the method at once on a short-lived
// green thread (priority 10, "<unnamed>"). With kVMWait the engine needs the result: a
// method that then waits or sleeps is ended with a thread error and answers 0. Without
// it such a method stays with the scheduler and finishes in a later JavaMachine::step;
// the call answers 0. A method that the class does not define, or a call without a
// receiver, answers 0 without a message.
//
// Argument lists are (tag, value) pairs ended by kVMArgEnd: kVMArgInt an int, kVMArgDouble
// a double (passed on as a float), kVMArgObject a script reference; any other tag skips
// an int-sized value.

constexpr int kVMWait = 1;
constexpr int kVMStatic = 4;

constexpr int kVMArgInt = 2;
constexpr int kVMArgDouble = 3;
constexpr int kVMArgObject = 4;
constexpr int kVMArgEnd = 255;

uint32_t RunVMMethod(script::Class* cls, script::Ref receiver, const char* name, const char* signature, int flags,
                     int firstTag, va_list args);
// On the object's class, the object as receiver.
uint32_t callScriptMethod(script::Ref object, const char* name, const char* signature, int flags, int firstTag, ...);
// A static method (kVMStatic added, no receiver).
uint32_t callScriptStatic(script::Class* cls, const char* name, const char* signature, int flags, int firstTag, ...);
// On a game object's script object, after locking its game-type node.
uint32_t callGameScriptMethod(GameObjectPart* object, const char* name, const char* signature, int flags,
                              int firstTag, ...);

// A method an engine loop calls on many script objects: its index is kept for the last
// class asked, so objects of one class share one look-up. It must not outlive the
// classes it met (a pass's local, not a static: a class goes with its machine).
class ScriptMethod {
public:
  ScriptMethod(const char* methodName, const char* methodSignature) : name(methodName), signature(methodSignature) {}
  // The method's index in the class, -1 when it has none (or for no class).
  int32_t indexIn(script::Class* cls);
  // The method of that index in the class last asked, entered without dispatch on a
  // receiver of exactly that class.
  script::Method* method() const { return method_; }

  const char* const name;
  const char* const signature;

private:
  script::Class* cls_ = nullptr;
  int32_t index_ = -1;
  script::Method* method_ = nullptr;
};

// The same with the method kept by the caller.
uint32_t callGameScriptMethod(GameObjectPart* object, ScriptMethod& method, int flags, int firstTag, ...);
