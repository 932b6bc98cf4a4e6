/*
 * Makes a class descriptor runnable: it resolves the superclass and interfaces, lays out slots,
 * fills the method tables, binds natives and runs the static initialiser. Linking builds the
 * layout and tables, initialising links first and then prepares the statics, and flag bits make
 * each happen once. The accessors call whichever step they depend on. A class starts from a copy
 * of its superclass's tables, which is why the superclass is linked first. One bit of a method
 * index tells the static table from the virtual one.
 */
#include "script/java_class.h"

#include <algorithm>
#include <cstring>

#include "platform/messages.h"
#include "script/code_verifier.h"
#include "script/core_natives.h"
#include "script/java_machine.h"

namespace script {

// An array's brackets are skipped together with its element, and an object type runs to its
// semicolon, so "(I[[FLjava.lang.String;)V" counts I, [[F and the string type and gives 3. Text
// that ends inside a type leaves that type uncounted; null or text without the opening bracket
// gives 0.
uint32_t descriptorArgCount(const char* d) {
  uint32_t count = 0;
  if (!d || *d != '(') return 0;
  for (++d; *d && *d != ')'; ++d) {
    while (*d == '[') ++d;
    if (*d == 'L')
      while (*d && *d != ';') ++d;
    if (!*d) break;
    ++count;
  }
  return count;
}

const char* descriptorReturnType(const char* d) {
  const char* close = d ? std::strchr(d, ')') : nullptr;
  return close && close[1] ? close + 1 : nullptr;
}

Class::Class(JavaMachine& machine, std::unique_ptr<CCD> descriptor, const char* typeText)
    : kind(descriptor->kind), machine_(machine), descriptor_(std::move(descriptor)), typeText_(typeText) {}

void Class::init() {
  link();
  if (!(flags & kClassStaticsReady)) initStatics();
}

void Class::link() {
  if (flags & kClassLinked) return;
  // Set before the work, so that a call coming back to this class while it links returns at once
  // instead of recursing.
  flags |= kClassLinked;
  CCD& c = *descriptor_;
  if (c.superClass != kNone) superClass = machine_.classOfEntry(c.pool, c.superClass);
  // A damaged set of files can make a class its own ancestor; the chain is cut there
  // so that every walk up it ends.
  for (Class* k = superClass; k; k = k->superClass)
    if (k == this) {
      RLError("Class::init: %s is its own superclass", name().c_str());
      superClass = nullptr;
      break;
    }
  for (uint32_t entry : c.interfaces) {
    Class* iface = machine_.classOfEntry(c.pool, entry);
    if (!iface) continue;
    if (!iface->isInterface())
      vmFatal({"Class::Class: Interface ", typeText_, " extends Class ", iface->typeText()});
    interfaces.push_back(iface);
  }
  if (superClass) superClass->link();
  // Needs the superclass linked by now. The array's extra slot goes on top: over a superclass with
  // 1 slot, an array class without fields gets 2, the least with which JavaMachine::createObject
  // stores a length and elements.
  slotCount = (superClass ? superClass->slotCount : 0) + int32_t(c.instanceFields.size()) + (isArray() ? 1 : 0);
  for (Class* iface : interfaces) iface->link();
  if (superClass) {
    // Copying keeps each inherited method at its superclass index, so an index looked up on the
    // superclass also fits this class.
    staticMethods = superClass->staticMethods;
    virtualMethods = superClass->virtualMethods;
  }
  addMethods(c.staticMethods, true);
  addMethods(c.instanceMethods, false);
  if (superClass) addInterfaces(superClass->interfaces);
  // Each interface's list already holds its super-interfaces (it is linked first), so
  // one pass over the growing list reaches every interface implemented indirectly.
  for (size_t i = 0; i < interfaces.size(); ++i) addInterfaces(std::vector<Class*>(interfaces[i]->interfaces));
  if (!isInterface()) buildInterfaceTables();
  // The machine's index is -1 until its init has resolved it; classes linked before then search by
  // name. If that fails too, the fin >= 0 test below keeps the slot computed from -1 out of use.
  int32_t fin = machine_.finalizeIndex >= 0 ? machine_.finalizeIndex : searchTables("finalize", "()V");
  const std::vector<Method*>& finTable = fin & kStaticMethodBit ? staticMethods : virtualMethods;
  size_t finSlot = size_t(fin & ~kStaticMethodBit);
  Method* finalizer = fin >= 0 && finSlot < finTable.size() ? finTable[finSlot] : nullptr;
  // A string's own finalizer only lets go of its text, which the collector does for
  // every string anyway.
  noFinalizer = !finalizer || (!finalizer->code && !finalizer->native) || finalizer->native == stringFinalize;
  flags |= kClassMethodsBuilt;
}

void Class::addInterfaces(const std::vector<Class*>& more) {
  for (Class* iface : more)
    if (iface != this && std::find(interfaces.begin(), interfaces.end(), iface) == interfaces.end())
      interfaces.push_back(iface);
}

// A static method at position 3 comes back as 0x40000003, a virtual one as plain 3. Virtual
// methods are tried first, so they win when both tables hold the same name and descriptor.
int32_t Class::searchTables(const char* name, const char* descriptor) const {
  for (size_t i = virtualMethods.size(); i-- > 0;)
    if (!std::strcmp(virtualMethods[i]->name, name) && !std::strcmp(virtualMethods[i]->descriptor, descriptor))
      return int32_t(i);
  for (size_t i = staticMethods.size(); i-- > 0;)
    if (!std::strcmp(staticMethods[i]->name, name) && !std::strcmp(staticMethods[i]->descriptor, descriptor))
      return int32_t(i) | kStaticMethodBit;
  return -1;
}

void Class::addMethods(const std::vector<MethodRecord>& list, bool statics) {
  CCD& c = *descriptor_;
  NamePool& names = machine_.names();
  std::vector<Method*>& table = statics ? staticMethods : virtualMethods;
  for (const MethodRecord& r : list) {
    auto m = std::make_unique<Method>();
    m->name = names.intern(c.text(r.name));
    m->descriptor = names.intern(c.text(r.descriptor));
    m->flags = r.flags;
    m->localCount = r.localCount;
    m->declaring = this;
    m->argCount = descriptorArgCount(m->descriptor);
    m->returnType = descriptorReturnType(m->descriptor);
    if (r.flags & kFlagNative) {
      m->native = machine_.findNative(name().c_str(), m->name, m->descriptor);
      if (!m->native) m->native = machine_.unregisteredNative;
      if (!m->native)
        vmFatal({"Class::init: native implementation missing for ", name(), ".", m->name, m->descriptor});
    } else if (r.codeBlock < c.codeBlocks.size() && !c.codeBlocks[r.codeBlock].code.empty()) {
      const CodeBlock& block = c.codeBlocks[r.codeBlock];
      // A method whose code fails verification still takes its place in the table, without code,
      // so the indices of the others do not depend on it.
      if (const char* fault = verifyCodeBlock(block.code, c.pool))
        RLError("Class::init: %s.%s%s not run: %s", name().c_str(), m->name, m->descriptor, fault);
      else
        m->code = &block, m->codeBlockIndex = r.codeBlock;
    }
    int32_t found = searchTables(m->name, m->descriptor);
    bool sameTable = found >= 0 && bool(found & kStaticMethodBit) == statics;
    // An override takes over the inherited position and anything else goes to the end: with 5
    // inherited virtual methods, overriding number 2 leaves 5 entries, while a new method gets
    // index 5. A match in the other table does not count as an override.
    if (sameTable) table[found & ~kStaticMethodBit] = m.get();
    else table.push_back(m.get());
    // The tables hold plain pointers, those copied into subclasses too, so the methods must live
    // as long as any table naming them.
    ownMethods_.push_back(std::move(m));
  }
}

// Stores indices into the class's own tables, so those must be complete. Table i belongs to
// interfaces[i], and an entry's position is that of the method record in the interface's own
// descriptor; neither order may change afterwards. A method not found here is -1.
void Class::buildInterfaceTables() {
  interfaceTables.clear();
  for (Class* iface : interfaces) {
    InterfaceTable t;
    const CCD& d = iface->descriptor();
    for (int pass = 0; pass < 2; ++pass) {
      for (const MethodRecord& r : pass == 0 ? d.staticMethods : d.instanceMethods) {
        const char* mname = d.text(r.name);
        const char* mdesc = d.text(r.descriptor);
        // An abstract class leaves methods to its subclasses, and the class file does
        // not say whether a class is abstract: the compiler refuses the other classes,
        // and a call that reaches a missing entry is a runtime error.
        (pass == 0 ? t.staticList : t.instanceList).push_back(searchTables(mname, mdesc));
      }
    }
    interfaceTables.push_back(std::move(t));
  }
}

void Class::initStatics() {
  // Set before the initialiser runs, because its code may reach this class again through init;
  // such a call sees the slots as they stand, zero where nothing has been stored yet.
  flags |= kClassStaticsReady;
  staticSlots.assign(descriptor_->staticFields.size(), 0);
  if (descriptor_->staticInit == kNone) return;
  const std::vector<uint8_t>& code = descriptor_->codeBlocks[descriptor_->staticInit].code;
  if (code.empty()) return;
  if (const char* fault = verifyCodeBlock(code, descriptor_->pool)) {
    RLError("Class::init: static initialiser of %s not run: %s", name().c_str(), fault);
    return;
  }
  if (machine_.staticInitHook) machine_.staticInitHook(*this);
  else runStaticInitialiser(*this, code.data());
}

uint32_t* Class::getStaticSlot(int32_t index) {
  init();
  return index >= 0 && size_t(index) < staticSlots.size() ? &staticSlots[index] : nullptr;
}

// An inherited static lives in the slots of the class that declares it, so the look-up moves there
// and initialises that class. An instance field found first under the name gives null.
uint32_t* Class::getStaticField(const char* fieldName) {
  init();
  const FieldRecord* f = findField(fieldName);
  if (!f || !(f->flags & kFlagStatic)) return nullptr;
  return const_cast<Class*>(f->declaring)->getStaticSlot(f->slot);
}

const FieldRecord* Class::findField(const char* fieldName) {
  link();
  for (Class* k = this; k; k = k->superClass) {
    CCD& d = k->descriptor();
    for (size_t i = d.staticFields.size(); i-- > 0;)
      if (!std::strcmp(d.text(d.staticFields[i].name), fieldName)) {
        d.staticFields[i].declaring = k;
        d.staticFields[i].slot = int32_t(i);
        return &d.staticFields[i];
      }
    for (size_t i = d.instanceFields.size(); i-- > 0;)
      if (!std::strcmp(d.text(d.instanceFields[i].name), fieldName)) {
        d.instanceFields[i].declaring = k;
        // Inherited fields come first: with 3 in the superclasses, the second field declared here
        // has slot 4.
        d.instanceFields[i].slot = int32_t(i) + (k->superClass ? k->superClass->countFields(false) : 0);
        return &d.instanceFields[i];
      }
  }
  return nullptr;
}

int32_t Class::countFields(bool statics) {
  link();
  int32_t n = 0;
  for (Class* k = this; k; k = k->superClass)
    n += int32_t(statics ? k->descriptor().staticFields.size() : k->descriptor().instanceFields.size());
  return n;
}

int32_t Class::getMethodIndex(const char* methodName, const char* descriptor) {
  init();
  Lookup& last = lookups_[((uintptr_t(methodName) >> 3) ^ (uintptr_t(descriptor) >> 5)) % lookups_.size()];
  if (last.name == methodName && last.descriptor == descriptor) {
    const Method* m = (last.index & kStaticMethodBit ? staticMethods : virtualMethods)[last.index & ~kStaticMethodBit];
    if (!std::strcmp(m->name, methodName) && !std::strcmp(m->descriptor, descriptor)) return last.index;
  }
  int32_t index = searchTables(methodName, descriptor);
  // Failed look-ups are not kept, nor are results found while the tables are still being built.
  if (index >= 0 && (flags & kClassMethodsBuilt)) last = {methodName, descriptor, index};
  return index;
}

Method* Class::getMethodByIndex(int32_t index) {
  link();
  const std::vector<Method*>& table = index & kStaticMethodBit ? staticMethods : virtualMethods;
  int32_t i = index & ~kStaticMethodBit;
  // The sign is tested on the whole index, since -1 also has the static bit set.
  if (index < 0 || size_t(i) >= table.size()) {
    machine_.error("invalid method index %d (%s) ", index, typeText_);
    return nullptr;
  }
  return table[i];
}

Class* Class::isInheritedFrom(Class* other) { return inheritsFrom(other, 0); }

// Two classes are compared by identity up the superclass chain, two interfaces by recursion
// through the listed ones, and a class against an interface by the machine from the two
// descriptors.
Class* Class::inheritsFrom(Class* other, int depth) {
  // Interfaces of damaged files may extend each other in a circle.
  constexpr int kMaxInterfaceDepth = 64;
  if (!other || depth > kMaxInterfaceDepth) return nullptr;
  link();
  if (!isInterface() && !other->isInterface()) {
    for (Class* k = this; k; k = k->superClass)
      if (k == other) return other;
    return nullptr;
  }
  if (isInterface() && other->isInterface()) {
    if (this == other) return this;
    for (size_t i = interfaces.size(); i-- > 0;) {
      if (interfaces[i] == other) return interfaces[i];
      if (interfaces[i]->inheritsFrom(other, depth + 1)) return other;
    }
    return nullptr;
  }
  if (!isInterface()) return machine_.implementsInterface(descriptor(), other->descriptor()) ? this : nullptr;
  // What is left is an interface asked about a class, which is fatal rather than a plain no.
  vmFatal({"Class::isInheritedFrom: class/interface mismatch error"});
}

Ref Class::newInstance() {
  init();
  return machine_.createObject(*this, 0);
}

Ref Class::newArray(int32_t length) {
  init();
  return machine_.createObject(*this, length);
}

}  // namespace script
