/*
 * Manages the world script objects live in: start-up and shutdown, native registration, creation
 * of objects and arrays, roots for the collector and pooled strings, plus the buffer in which
 * fatal messages are put together. Objects are handed around as references and looked up in the
 * instance pool when used. Natives must be registered before the classes that use them are linked.
 * Shutdown goes through threads, roots, finalizers and objects before the pools and tables those
 * pointed into. Strings are shared by text, so asking again for a pooled text yields the same
 * object.
 */
#include "script/java_machine.h"

#include <cstdarg>
#include <cstring>

#include "platform/format.h"
#include "platform/messages.h"
#include "platform/utf.h"
#include "script/core_natives.h"

namespace script {

namespace {

// A script asking for more elements than this is refused rather than exhausting memory.
constexpr int32_t kMaxArrayLength = 0x4000000;

constexpr int kVmMessageSize = 256;
char gMessage[kVmMessageSize];
int gMessageLength = 0;

int32_t signedSum(const char* text) {
  int32_t sum = 0;
  // Bytes count as signed on every platform: 0xE9 adds -23, not 233.
  for (const signed char* p = reinterpret_cast<const signed char*>(text); *p; ++p) sum += *p;
  return sum;
}

}  // namespace

void vm_message_clear() {
  gMessageLength = 0;
  gMessage[0] = 0;
}

void vm_message_append(std::string_view text) {
  // One byte is kept for the terminator, and text beyond the room left is cut: with 250 characters
  // stored, 5 more fit.
  size_t room = size_t(kVmMessageSize - 1 - gMessageLength);
  size_t n = text.size() < room ? text.size() : room;
  if (n == 0) return;
  std::memcpy(gMessage + gMessageLength, text.data(), n);
  gMessageLength += int(n);
  gMessage[gMessageLength] = 0;
}

void vm_message_append_int(int value) {
  char digits[16];
  RLFormatN(digits, sizeof digits, "%d", value);
  vm_message_append(digits);
}

void vm_message_fatal() {
  char text[kVmMessageSize];
  std::memcpy(text, gMessage, size_t(gMessageLength) + 1);
  vm_message_clear();
  RLFatal("%s", text);
}

void vmFatal(std::initializer_list<std::string_view> pieces) {
  vm_message_clear();
  vm_message_append("!");
  for (std::string_view p : pieces) vm_message_append(p);
  vm_message_fatal();
}

// Sums ignore the order of characters, so "ab" and "ba" collide and findNative still has to
// compare the texts. For class "A" and method "B" the value is 73 * 66 + 65 = 4883.
uint32_t nativeHash(const char* className, const char* methodName) {
  return 73u * uint32_t(signedSum(methodName)) + uint32_t(signedSum(className));
}

uint32_t classHash(const char* name) {
  return 37u * uint32_t(signedSum(name)) + 7u * uint32_t(std::strlen(name));
}

JavaMachine::JavaMachine() : classTable_(307), nativeTable_(773) {
  grayStack_.reserve(64);
  if (current_) RLFatal("%s", "!JavaMachine: a machine exists already");
  current_ = this;
  vm_message_clear();
}

JavaMachine::~JavaMachine() {
  shutdown();
  if (current_ == this) current_ = nullptr;
}

void JavaMachine::shutdown() {
  while (gcState > 2) gcStep();
  gcMarking = false;
  grayStack_.clear();
  gcState = 0;
  shutdownThreads(false);
  for (size_t i = roots_.size(); i-- > 0;)
    if (roots_[i]) removeRoot(roots_[i]);
  roots_.clear();
  // The removals have filled this with cell numbers that no longer exist; left in place, the next
  // addRoot would write outside the emptied roots_.
  freeRootCells_ = {};
  for (uint32_t i = 0; i < instances_.handedOut(); ++i) {
    uint32_t& flags = instances_.record(i).flags;
    if ((flags & kObjLive) && !(flags & (kObjFinalized | kObjUnreachable))) {
      flags |= kObjUnreachable;
      unreachable.push_back(InstancePool::refOf(i));
    }
  }
  for (size_t i = unreachable.size(); i-- > 0;) finalize(unreachable[i]);
  unreachable.clear();
  // Finalizers may have started threads; they go with THRD-FIN.
  shutdownThreads(true);
  for (uint32_t i = 0; i < instances_.handedOut(); ++i)
    if (instances_.record(i).flags & kObjLive) destroyObject(i);
  freeQueue.clear();
  resurrectable_.clear();
  waiters = WaiterTable();
  // The string pool goes after the objects, whose native boxes point at its entries.
  strings_.clear();
  classTable_.clear();
  classes_.clear();
  // The table holds pointers to what natives_ owns, so it is emptied first.
  nativeTable_.clear();
  natives_.clear();
  localeTable_.clear();
  compileClasses_.clear();
  stringClass = threadClass = nullptr;
  finalizeIndex = -1;
}

void JavaMachine::init(std::span<const NativePackage> packages) {
  static uint64_t starts = 0;
  startSerial_ = ++starts;
  typeInt = names_.intern("I");
  typeFloat = names_.intern("F");
  typeNull = names_.intern("L;");
  typeVoid = names_.intern("V");
  typeString = names_.intern("Ljava.lang.String;");
  stringClass = findClass("Ljava.lang.String;");
  threadClass = findClass("java.lang.Thread");
  // Class::link looks natives up once, so a package has to be registered before a class it serves
  // is linked. Resolving finalize further down links java.lang.Object and therefore comes after
  // this.
  registerCoreNatives(*this);
  for (NativePackage registerPackage : packages) registerPackage(*this);
  if (!finalizerThread) startFinalizerThread();
  if (Class* object = findClass("java.lang.Object")) finalizeIndex = object->getMethodIndex("finalize", "()V");
}

int JavaMachine::registerNative(const char* className, const char* methodName, const char* signature,
                                NativeFunction function) {
  auto n = std::make_unique<NativeMethod>(
      NativeMethod{this, function, names_.intern(className), names_.intern(methodName), names_.intern(signature)});
  nativeTable_.insert(nativeHash(className, methodName), n.get());
  natives_.push_back(std::move(n));
  return 1;
}

NativeFunction JavaMachine::findNative(const char* className, const char* methodName, const char* descriptor) {
  // Equal texts intern to the same pointer, which is why the signature is compared by pointer
  // while the two names, passed in as they come, are compared by content.
  const char* interned = names_.intern(descriptor);
  NativeMethod* n = nativeTable_.findIf(nativeHash(className, methodName), [&](NativeMethod* m) {
    return !std::strcmp(m->className, className) && !std::strcmp(m->methodName, methodName) &&
           m->signature == interned;
  });
  return n ? n->function : nullptr;
}

void JavaMachine::error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatStackTrace(currentThread && (currentThread->flags & kThreadRunning) ? currentThread : nullptr, format, args);
  va_end(args);
}

std::string JavaMachine::compilePosition() const {
  char line[16];
  RLFormatN(line, sizeof line, "%d", compileLine);
  return " in file \"" + compileFile + "\" at line " + line;
}

Ref JavaMachine::createObject(Class& cls, int32_t length) {
  uint32_t index = instances_.allocate();
  if (instances_.capacity() > unreachable.capacity()) gcReserveQueues();
  Instance& r = instances_.record(index);
  r.clear();
  r.cls = &cls;
  ++allocCount;
  r.flags = kObjLive;
  // Marking has not reached a new object; starting it marked keeps a collection under way from
  // taking it for garbage.
  if (marksNew(index)) r.flags |= kObjMarked;
  r.makeSlots(cls.slotCount);
  // Slot 0 holds the length and slot 1 is set to 1 once there is a store: length 3 gives 3, 1 and
  // three zeroed words, length 0 no store at all. A refused length is reported and the array is
  // still made, empty.
  if (cls.isArray() && r.slotCount >= 2) {
    if (length < 0) {
      error("Instance::initialize: array length negative");
      length = 0;
    } else if (length > kMaxArrayLength) {
      error("Instance::initialize: array length too large (%d)", length);
      length = 0;
    }
    r.slots[0] = uint32_t(length);
    if (length > 0) {
      r.elements = std::make_unique<uint32_t[]>(size_t(length));
      r.elementCount = uint32_t(length);
      r.slots[1] = 1;
    }
  }
  ++cls.liveObjects;
  return InstancePool::refOf(index);
}

uint32_t* JavaMachine::getInstanceField(Ref object, int32_t slot) {
  Instance* r = instances_.get(object);
  if (!r) return nullptr;
  if (uint32_t* p = r->slot(slot)) return p;
  error("Instance::getInstanceField: index (%d) out of bounds (%d)", slot, r->slotCount);
  return nullptr;
}

// A null reference or a negative index gives null without a report, while an index past the end is
// reported: on an array of 3, index 3 fails against the bound 3.
uint32_t* JavaMachine::getArrayElement(Ref array, int32_t index) {
  Instance* r = instances_.get(array);
  if (!r || index < 0 || r->slotCount < 2) return nullptr;
  int32_t length = int32_t(r->slots[0]);
  if (index >= length) {
    error("Instance::getArrayElement: index (%d) out of bounds (%d)", index, length);
    return nullptr;
  }
  if (!r->elements) {
    error("Instance::getArrayElement: null array ptr");
    return nullptr;
  }
  // The length slot is an ordinary slot; the store's own size bounds every access.
  if (uint32_t(index) >= r->elementCount) {
    error("Instance::getArrayElement: index (%d) out of bounds (%d)", index, int32_t(r->elementCount));
    return nullptr;
  }
  return &r->elements[index];
}

void JavaMachine::addRoot(Ref object) {
  Instance* r = instances_.get(object);
  // Roots are not counted: adding twice has the effect of once, and a single removal ends it.
  if (!r || (r->flags & kObjRooted)) return;
  r->flags |= kObjRooted;
  uint32_t cell = uint32_t(roots_.size());
  if (freeRootCells_.empty()) {
    roots_.push_back(object);
  } else {
    cell = freeRootCells_.top();
    freeRootCells_.pop();
    roots_[cell] = object;
  }
  rootCells_[object] = cell;
}

void JavaMachine::removeRoot(Ref object) {
  Instance* r = instances_.get(object);
  if (!r || !(r->flags & kObjRooted)) return;
  auto it = rootCells_.find(object);
  if (it != rootCells_.end()) {
    // The cell is emptied rather than erased because rootCells_ records positions. With no other
    // free cell, removing the second of three roots leaves cells 0 and 2 as they were and lets the
    // next addRoot reuse cell 1.
    roots_[it->second] = 0;
    freeRootCells_.push(it->second);
    rootCells_.erase(it);
  }
  r->flags &= ~kObjRooted;
}

namespace {

// The units of a UTF-8 text; false for one too long for a script string.
bool decodeText(const char* utf8, std::u16string& text) {
  size_t length = std::strlen(utf8);
  if (length > size_t(INT32_MAX)) return false;
  // One unit per byte is enough room, since UTF-16 needs no more units than UTF-8 has bytes: a
  // 2-byte letter takes 1 unit, a 4-byte character 2. The resize then cuts the rest.
  text.assign(length, u'\0');
  text.resize(size_t(Utf8ToWide(text.data(), utf8, int(length))));
  return true;
}

}  // namespace

Ref JavaMachine::newString(const char* utf8) {
  std::u16string text;
  if (!utf8 || !decodeText(utf8, text)) return 0;
  return newStringW(text.data(), text.size());
}

Ref JavaMachine::newLiteral(const ConstantPool& pool, uint32_t index) {
  const char* utf8 = pool.text(index);
  if (!utf8) return 0;
  const PoolEntry& e = *pool.entry(index);
  if (!e.wideMade) {
    if (!decodeText(utf8, e.wide)) return 0;
    e.wideHash = StringPool::hashOf(e.wide.data(), e.wide.size());
    e.wideMade = true;
  }
  // While the object made last time still owns the pooled text, it is the object
  // the pool would answer.
  Instance* r = instances_.get(e.literal);
  const auto* owned = r && r->native.tag == kNativeString ? static_cast<const StringEntry*>(r->native.pointer) : nullptr;
  // The remembered reference may since have passed to another object, so the pooled entry must
  // name it as owner and hold the same text.
  if (owned && owned->owner == e.literal && owned->text == e.wide) {
    keepString(*r, e.literal);
    return e.literal;
  }
  e.literal = newStringW(e.wide.data(), e.wide.size(), e.wideHash);
  return e.literal;
}

Ref JavaMachine::newStringW(const char16_t* text) {
  return text ? newStringW(text, std::char_traits<char16_t>::length(text)) : 0;
}

Ref JavaMachine::newStringW(const char16_t* text, size_t length) {
  return text ? newStringW(text, length, StringPool::hashOf(text, length)) : 0;
}

Ref JavaMachine::newStringW(const char16_t* text, size_t length, uint32_t hash) {
  if (StringEntry* e = strings_.find(text, length, hash)) {
    if (Instance* owner = instances_.get(e->owner)) keepString(*owner, e->owner);
    return e->owner;
  }
  // Covers calls made before init has set the class or after shutdown has cleared it.
  if (!stringClass) stringClass = findClass("java.lang.String");
  if (!stringClass) return 0;
  Ref object = stringClass->newInstance();
  setNative(object, kNativeString, strings_.add(text, length, hash, object));
  return object;
}

// A string asked for again by its text lives on, also when the collector had found
// it unreachable.
void JavaMachine::keepString(Instance& owner, Ref object) {
  owner.flags &= ~kObjUnreachable;
  // Clearing the flag alone would not carry the string through a collection in progress, so it is
  // marked just as a new object would be.
  if (marksNew(uint32_t(instances_.indexOf(object)))) owner.flags |= kObjMarked;
}

const StringEntry* JavaMachine::stringOf(Ref string) {
  return static_cast<const StringEntry*>(getNative(string, kNativeString));
}

// A null pointer clears the box together with its tag. Slot 0 mirrors whether a pointer is set,
// except in arrays, whose slot 0 is the length.
void JavaMachine::setNative(Ref object, uint32_t tag, void* pointer) {
  Instance* r = instances_.get(object);
  if (!r) return;
  r->native = pointer ? NativeBox{tag, pointer} : NativeBox{};
  if (r->slotCount > 0 && !r->cls->isArray()) r->slots[0] = pointer ? 1 : 0;
}

void* JavaMachine::reportWrongNative(const Instance& r) {
  error("native object of %s is not of the kind asked for", r.cls->name().c_str());
  return nullptr;
}

// Newer lists go in front, so findCompiling meets them first. Only the pointer is kept: a list
// must be removed before its vector is destroyed.
void JavaMachine::addCompileList(std::vector<CCD*>* list) { compileClasses_.insert(compileClasses_.begin(), list); }

void JavaMachine::removeCompileList(std::vector<CCD*>* list) {
  std::erase(compileClasses_, list);
}

CCD* JavaMachine::findCompiling(const char* name) {
  for (std::vector<CCD*>* list : compileClasses_)
    for (CCD* c : *list)
      if (c->name == name) return c;
  return nullptr;
}

}  // namespace script
