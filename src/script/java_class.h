#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/cell_array.h"
#include "script/class_file.h"
#include "script/instance.h"

namespace script {

class JavaMachine;
class Thread;
struct Method;

// The block every native receives. A native returns one 32-bit word (an int, a
// float's bits or a reference); a void native returns 0.
struct CallInfo {
  int isStatic;
  Method* method;
  JavaMachine* machine;
  Thread* thread;
  Class* callerClass;
  CellArray* operands;  // the caller's stack, which holds the arguments

  // Pops the method's arguments (one out-pointer each to a 32-bit word, in
  // declaration order, at most 256) and, unless static, the receiver; stores the
  // receiver (null for a static call) when its out-pointer is given and returns it.
  // Arguments beyond the out-pointers given are popped and dropped. Inline for the
  // usual call, whose stack holds every word the native takes.
  template <class... Out>
  Ref getArgs(Ref* receiver, Out*... outs);

private:
  // The word goes, cleared as pops clear it.
  template <class T>
  static void takeWord(uint32_t* cell, T* out) {
    std::memcpy(out, cell, sizeof *cell);
    *cell = 0;
  }
  Ref takeArgs(Ref* receiver, void* const* outs, uint32_t given);
};
using NativeFunction = uint32_t (*)(CallInfo*);

// A call instruction of a method's run copy: its pool reference and, once a call
// through it entered byte code with no report on the way, the method it enters
// (for a virtual call only while the receiver's class is receiverClass) with that
// method's first instruction; a target run without a frame (a native, a method
// without code) has none.
struct CallSite {
  uint32_t poolIndex = 0;
  // The target's argument count, beside it so that a call reads one line.
  uint32_t argCount = 0;
  Method* target = nullptr;
  Class* receiverClass = nullptr;
  const uint8_t* entry = nullptr;
};

// The run-time method record, one per method table entry.
struct Method {
  const CodeBlock* code = nullptr;  // null: no byte code (a native, or a method without code)
  NativeFunction native = nullptr;
  uint32_t codeBlockIndex = kNone;
  uint32_t localCount = 0;
  const char* name = nullptr;        // interned
  const char* descriptor = nullptr;  // interned
  uint32_t flags = 0;
  Class* declaring = nullptr;
  uint32_t argCount = 0;
  const char* returnType = nullptr;  // after ")", null when nothing follows
  // The interpreter's copy of the code, with fused instructions, and the call sites
  // its call instructions name (made on first entry).
  std::vector<uint8_t> runCode;
  std::vector<CallSite> callSites;
};

template <class... Out>
Ref CallInfo::getArgs(Ref* receiver, Out*... outs) {
  static_assert(((sizeof(Out) == 4) && ...), "arguments are 32-bit words");
  constexpr uint32_t given = sizeof...(Out);
  const uint32_t words = given + (isStatic ? 0 : 1);
  if (method->argCount != given || operands->count < words) {
    void* const pointers[] = {outs..., nullptr};
    return takeArgs(receiver, pointers, given);
  }
  uint32_t* cell = operands->items + (operands->count -= given);
  (takeWord(cell++, outs), ...);
  const Ref self = isStatic ? 0 : operands->pop();
  if (receiver) *receiver = self;
  return self;
}

// Bit 30 of a method index selects the static methods table.
constexpr int32_t kStaticMethodBit = 0x40000000;
// Class flags.
constexpr uint32_t kClassLinked = 0x01;
constexpr uint32_t kClassStaticsReady = 0x02;
constexpr uint32_t kClassMethodsBuilt = 0x04;

class Class {
public:
  Class(JavaMachine& machine, std::unique_ptr<CCD> descriptor, const char* typeText);
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  const std::string& name() const { return descriptor_->name; }
  CCD& descriptor() { return *descriptor_; }
  const CCD& descriptor() const { return *descriptor_; }
  ConstantPool& pool() { return descriptor_->pool; }
  const char* typeText() const { return typeText_; }
  JavaMachine& machine() const { return machine_; }
  bool isArray() const { return name()[0] == '['; }
  bool isInterface() const { return kind == 1; }

  // Links the class and initialises its statics when not yet done.
  void init();
  // Linking alone (superclass, interfaces, slots, method tables, natives).
  void link();

  uint32_t* getStaticSlot(int32_t index);
  uint32_t* getStaticField(const char* name);
  // The field of that name here or up the chain (static fields first, each list
  // last to first), with its declaring class and slot; null when there is none.
  const FieldRecord* findField(const char* name);
  int32_t countFields(bool statics);
  // By exact name and descriptor: virtual methods last to first, then static ones.
  int32_t getMethodIndex(const char* name, const char* descriptor);
  Method* getMethodByIndex(int32_t index);
  // The own method index for a method index of an interface this class implements,
  // through the interface tables; -1 after a report when it implements no such one.
  int32_t interfaceMethodIndex(Class* iface, int32_t index);
  // O when this class is O or inherits from it (interfaces included), else null.
  Class* isInheritedFrom(Class* other);

  Ref newInstance();
  Ref newArray(int32_t length);

  uint32_t flags = 0;
  uint32_t kind = 0;
  int32_t slotCount = 0;
  bool noFinalizer = false;
  int32_t liveObjects = 0;
  Class* superClass = nullptr;
  // Every interface implemented: listed, through superclasses and super-interfaces.
  std::vector<Class*> interfaces;
  Class* outerClass = nullptr;
  std::vector<uint32_t> staticSlots;
  std::vector<Method*> staticMethods;
  std::vector<Method*> virtualMethods;
  struct InterfaceTable {
    std::vector<int32_t> staticList;
    std::vector<int32_t> instanceList;
  };
  std::vector<InterfaceTable> interfaceTables;

private:
  int32_t searchTables(const char* name, const char* descriptor) const;
  Class* inheritsFrom(Class* other, int depth);
  void addMethods(const std::vector<MethodRecord>& list, bool statics);
  void addInterfaces(const std::vector<Class*>& more);
  void buildInterfaceTables();
  void initStatics();

  // Recent look-ups by name and descriptor, by the addresses of the caller's texts (the
  // engine passes the same literals every frame). An entry counts only while its
  // method's name and descriptor equal the texts, so reused text buffers are safe;
  // the tables never change once built.
  struct Lookup {
    const char* name = nullptr;
    const char* descriptor = nullptr;
    int32_t index = -1;
  };
  std::array<Lookup, 8> lookups_;

  JavaMachine& machine_;
  std::unique_ptr<CCD> descriptor_;
  const char* typeText_;
  std::vector<std::unique_ptr<Method>> ownMethods_;
};

// The number of parameters of a method descriptor (a run of "[" and its element is
// one) and its return type (after ")", null when nothing follows).
uint32_t descriptorArgCount(const char* descriptor);
const char* descriptorReturnType(const char* descriptor);

}  // namespace script
