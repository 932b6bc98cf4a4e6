#include "script/core_natives.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/format.h"
#include "platform/scan.h"
#include "platform/utf.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/text_printf.h"

// Every native takes its arguments with getArgs, also when it ignores them, so that
// the caller's operand stack holds exactly the result afterwards. A receiver that is
// null, or whose engine pointer is missing or of another kind (reported by
// getNative), makes a native do nothing and answer 0 or null.

namespace script {

namespace {

// printf results are cut to this many units.
constexpr size_t kPrintfLimit = 2047;

Ref receiverOf(CallInfo* call) { return call->getArgs(nullptr); }

const std::u16string_view* textOf(JavaMachine& vm, Ref string) {
  const StringEntry* e = vm.stringOf(string);
  return e ? &e->text : nullptr;
}

Ref newText(JavaMachine& vm, std::u16string_view text) {
  return vm.newStringW(text.empty() ? u"" : text.data(), text.size());
}

// A found position, or -1.
uint32_t position(size_t index) { return index == std::u16string::npos ? uint32_t(-1) : uint32_t(index); }

Thread* threadOf(JavaMachine& vm, Ref object) { return static_cast<Thread*>(vm.getNative(object, kNativeThread)); }

Class* classOf(JavaMachine& vm, Ref object) { return static_cast<Class*>(vm.getNative(object, kNativeClass)); }

// A new java.lang.Class object for the class; every call makes another.
Ref classObject(JavaMachine& vm, Class* cls) {
  Class* classClass = vm.findClass("java.lang.Class");
  if (!cls || !classClass) return 0;
  Ref object = classClass->newInstance();
  vm.setNative(object, kNativeClass, cls);
  return object;
}

// The UTF-8 form of a string argument; false for null.
bool utf8Of(JavaMachine& vm, Ref string, Utf8Text& out) {
  const std::u16string_view* text = textOf(vm, string);
  if (!text) return false;
  out.WideToUtf8Alloc(text->data());
  return true;
}

// ---- java.lang.Object

uint32_t objectWait(CallInfo* call) {
  Ref self = receiverOf(call);
  if (call->machine->object(self)) call->thread->wait(self);
  return 0;
}

uint32_t objectNotify(CallInfo* call) {
  if (Ref self = receiverOf(call)) call->machine->waiters.notify(self);
  return 0;
}

uint32_t objectNotifyAll(CallInfo* call) {
  if (Ref self = receiverOf(call)) call->machine->waiters.notifyAll(self);
  return 0;
}

uint32_t objectGetClass(CallInfo* call) {
  Instance* self = call->machine->object(receiverOf(call));
  return self ? classObject(*call->machine, self->cls) : 0;
}

uint32_t objectToString(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  Ref self = receiverOf(call);
  Instance* r = vm.object(self);
  if (!r) return 0;
  char address[16];
  RLFormatN(address, sizeof address, "<%0x>", self);
  return vm.newString((std::string(r->cls->typeText()) + address).c_str());
}

uint32_t objectHashCode(CallInfo* call) { return receiverOf(call); }

// ---- java.lang.Class

uint32_t classForName(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t name = 0;
  call->getArgs(nullptr, &name);
  Utf8Text utf8;
  if (!utf8Of(vm, name, utf8)) return 0;
  // An array's element class is looked for quietly first: the array lookup itself
  // reports a missing one.
  std::string_view n = utf8.text();
  size_t dims = n.find_first_not_of('[');
  if (dims == n.npos) return 0;
  if (dims > 0 && n.size() - dims > 1 && !vm.findClass(std::string(n.substr(dims)).c_str(), true)) return 0;
  return classObject(vm, vm.findClass(utf8.text(), true));
}

// The constructor runs on a thread of its own; one that blocks is completed by the
// scheduler, which also deletes the thread when it ends (no system flag). A call
// that completes at once (no code) leaves nothing to run: the thread has ended.
uint32_t classNewInstance(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  Class* cls = classOf(vm, receiverOf(call));
  if (!cls) return 0;
  Ref object = cls->newInstance();
  auto* t = new Thread(vm, 10, 0, "THRD-CLASS.NEWINSTANCE");
  t->push(object);
  t->push(object);
  if (t->callmethod(cls, "<init>", "()", kCallSpecial)) t->flags |= kThreadFinished;
  else t->run(0);
  return object;
}

uint32_t classGetName(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  Class* cls = classOf(vm, receiverOf(call));
  return cls ? vm.newString(cls->name().c_str()) : 0;
}

// ---- java.lang.System

uint32_t systemGc(CallInfo* call) {
  receiverOf(call);
  call->machine->allocCount = call->machine->gcThreshold;
  return 0;
}

// The elements of an array's store; none for null or an object that is no array.
std::span<uint32_t> elementsOf(JavaMachine& vm, Ref array) {
  Instance* r = vm.object(array);
  if (!r || !r->cls->isArray() || !r->elements) return {};
  return {r->elements.get(), r->elementCount};
}

// Negative positions and counts are refused, and the bounds are compared in 64
// bits, so no sum can wrap past a test.
uint32_t systemArraycopy(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t src = 0, srcPos = 0, dst = 0, dstPos = 0, count = 0;
  call->getArgs(nullptr, &src, &srcPos, &dst, &dstPos, &count);
  if (count == 0) return 0;
  std::span<uint32_t> from = elementsOf(vm, src);
  std::span<uint32_t> to = elementsOf(vm, dst);
  if (from.empty() || to.empty()) {
    vm.error("System.arraycopy: copy out of bounds (2)");
    return 0;
  }
  int64_t n = int32_t(count), s = int32_t(srcPos), d = int32_t(dstPos);
  if (n < 0 || s < 0 || d < 0 || int64_t(from.size()) < n + s || int64_t(to.size()) < n + d) {
    vm.error("System.arraycopy: copy out of bounds");
    return 0;
  }
  // std::copy_backward keeps an overlap that moves up intact, std::copy one that
  // moves down; both equal a copy through a temporary buffer.
  uint32_t* first = from.data() + s;
  uint32_t* target = to.data() + d;
  if (target > first) std::copy_backward(first, first + n, target + n);
  else std::copy(first, first + n, target);
  if (vm.gcMarking) {
    vm.object(dst)->flags &= ~kObjMarked;
    vm.gcShade(dst);
  }
  return 0;
}

uint32_t systemCompileAll(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t folder = 0;
  call->getArgs(nullptr, &folder);
  Utf8Text utf8;
  return utf8Of(vm, folder, utf8) ? uint32_t(vm.compileAll(utf8.text())) : 0;
}

uint32_t systemInitLocales(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t file = 0;
  call->getArgs(nullptr, &file);
  Utf8Text utf8;
  if (utf8Of(vm, file, utf8)) vm.loadLocale(utf8.text());
  return 0;
}

uint32_t systemDumpStack(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t title = 0;
  call->getArgs(nullptr, &title);
  Utf8Text utf8;
  vm.dumpStack(utf8Of(vm, title, utf8) ? utf8.text() : "");
  return 0;
}

// Selector 4 and selectors outside 0..7 answer 0, as 5 does.
uint32_t systemInfo(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t selector = 0;
  call->getArgs(nullptr, &selector);
  size_t value = 0;
  switch (int32_t(selector)) {
    case 0: value = vm.readyThreads.count(); break;
    case 1: value = vm.waitingThreads.count(); break;
    case 2: value = size_t(vm.gcMarkedCount); break;
    case 3: value = size_t(vm.gcUnreachableCount); break;
    case 6: value = vm.unreachable.size(); break;
    case 7: value = vm.freeQueue.size(); break;
    default: break;
  }
  char text[24];
  RLFormatN(text, sizeof text, "%d", int(value));
  return vm.newString(text);
}

// ---- java.lang.Thread

uint32_t threadGetCurrentThread(CallInfo* call) {
  receiverOf(call);
  return call->thread->javaObject();
}

// A receiver that still has a live thread keeps it; one whose thread was killed or
// deleted gets a new one, so a stopped thread object can be started again.
uint32_t threadInit(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  Ref self = receiverOf(call);
  if (!vm.object(self) || threadOf(vm, self)) return 0;
  auto* t = new Thread(vm, 0, kThreadUnstarted, nullptr);
  t->javaThread = self;
  vm.setNative(self, kNativeThread, t);
  return 0;
}

uint32_t threadStop(CallInfo* call) {
  if (Thread* t = threadOf(*call->machine, receiverOf(call))) t->kill();
  return 0;
}

uint32_t threadIsAlive(CallInfo* call) {
  Thread* t = threadOf(*call->machine, receiverOf(call));
  return t && !(t->flags & (kThreadUnstarted | kThreadDead));
}

uint32_t threadGetPriority(CallInfo* call) {
  Thread* t = threadOf(*call->machine, receiverOf(call));
  return t ? uint32_t(t->priority) : 0;
}

// Any value is stored; the scheduler clamps it to the factor table.
uint32_t threadSetPriority(CallInfo* call) {
  uint32_t priority = 0;
  Ref self = call->getArgs(nullptr, &priority);
  if (Thread* t = threadOf(*call->machine, self)) t->priority = int32_t(priority);
  return 0;
}

uint32_t threadSleep(CallInfo* call) {
  uint32_t ms = 0;
  call->getArgs(nullptr, &ms);
  call->thread->sleep(int32_t(ms), false);
  return 0;
}

uint32_t threadSleepOnClock(CallInfo* call) {
  uint32_t ms = 0, gameClock = 0;
  call->getArgs(nullptr, &ms, &gameClock);
  call->thread->sleep(int32_t(ms), gameClock != 0);
  return 0;
}

uint32_t threadSuspend(CallInfo* call) {
  if (Thread* t = threadOf(*call->machine, receiverOf(call))) t->suspend();
  return 0;
}

uint32_t threadResume(CallInfo* call) {
  if (Thread* t = threadOf(*call->machine, receiverOf(call))) t->resume();
  return 0;
}

uint32_t threadSetDaemon(CallInfo* call) {
  uint32_t on = 0;
  Ref self = call->getArgs(nullptr, &on);
  if (Thread* t = threadOf(*call->machine, self)) t->flags = on ? t->flags | kThreadDaemon : t->flags & ~kThreadDaemon;
  return 0;
}

// ---- java.lang.String

// A copy of the string's text changed unit by unit.
template <typename Map>
uint32_t mapUnits(JavaMachine& vm, Ref string, Map map) {
  const std::u16string_view* text = textOf(vm, string);
  if (!text) return 0;
  std::u16string copy(*text);
  for (char16_t& c : copy) c = map(c);
  return newText(vm, copy);
}

uint32_t stringToLowerCase(CallInfo* call) {
  return mapUnits(*call->machine, receiverOf(call),
                  [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; });
}

uint32_t stringToUpperCase(CallInfo* call) {
  return mapUnits(*call->machine, receiverOf(call),
                  [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; });
}

uint32_t stringSubstring(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t begin = 0, end = 0;
  const std::u16string_view* text = textOf(vm, call->getArgs(nullptr, &begin, &end));
  if (!text) return 0;
  int64_t length = int64_t(text->size());
  int64_t b = std::clamp<int64_t>(int32_t(begin), 0, length);
  int64_t e = std::max(std::clamp<int64_t>(int32_t(end), 0, length), b);
  if (b == e) return 0;
  return newText(vm, std::u16string_view(*text).substr(size_t(b), size_t(e - b)));
}

uint32_t stringReplace(CallInfo* call) {
  uint32_t from = 0, to = 0;
  Ref self = call->getArgs(nullptr, &from, &to);
  return mapUnits(*call->machine, self, [&](char16_t c) { return uint32_t(c) == from ? char16_t(to) : c; });
}

uint32_t stringLastIndexOf(CallInfo* call) {
  uint32_t unit = 0;
  const std::u16string_view* text = textOf(*call->machine, call->getArgs(nullptr, &unit));
  if (!text || unit == 0 || unit > 0xFFFF) return uint32_t(-1);
  return position(text->rfind(char16_t(unit)));
}

// A start below 0 searches from the beginning; one beyond the length finds nothing.
uint32_t stringIndexOfText(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t needle = 0, start = 0;
  const std::u16string_view* text = textOf(vm, call->getArgs(nullptr, &needle, &start));
  const std::u16string_view* part = textOf(vm, needle);
  if (!text || !part || int32_t(start) > int32_t(text->size())) return uint32_t(-1);
  return position(text->find(*part, size_t(std::max(int32_t(start), 0))));
}

uint32_t stringIndexOf(CallInfo* call) {
  uint32_t unit = 0;
  const std::u16string_view* text = textOf(*call->machine, call->getArgs(nullptr, &unit));
  if (!text) return uint32_t(-1);
  if (unit == 0) return uint32_t(text->size());
  return unit > 0xFFFF ? uint32_t(-1) : position(text->find(char16_t(unit)));
}

uint32_t stringCharAt(CallInfo* call) {
  uint32_t index = 0;
  const std::u16string_view* text = textOf(*call->machine, call->getArgs(nullptr, &index));
  if (!text || int32_t(index) < 0 || index > text->size()) return uint32_t(-1);
  return index == text->size() ? 0 : (*text)[index];
}

uint32_t stringToken(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t number = 0, separators = 0;
  const std::u16string_view* text = textOf(vm, call->getArgs(nullptr, &number, &separators));
  if (!text || int32_t(number) < 0) return 0;
  const std::u16string_view* set = textOf(vm, separators);
  std::u16string_view seps = set ? std::u16string_view(*set) : std::u16string_view();
  std::u16string_view rest = *text;
  for (uint32_t i = 0;; ++i) {
    size_t begin = rest.find_first_not_of(seps);
    if (begin == rest.npos) return 0;
    rest.remove_prefix(begin);
    size_t length = std::min(rest.find_first_of(seps), rest.size());
    if (i == number) return newText(vm, rest.substr(0, length));
    rest.remove_prefix(length);
  }
}

// A text that does not begin with a number reads 0.
uint32_t stringIntValue(CallInfo* call) {
  const std::u16string_view* text = textOf(*call->machine, receiverOf(call));
  int value = 0;
  if (text) RLWScan(text->data(), u"%d", &value);
  return uint32_t(value);
}

uint32_t stringFloatValue(CallInfo* call) {
  const std::u16string_view* text = textOf(*call->machine, receiverOf(call));
  float value = 0;
  if (text) RLWScan(text->data(), u"%f", &value);
  return vmFloatBits(value);
}

// Backspace drops the last unit; units from 32 up are appended; any other value,
// one beyond a 16-bit unit included, leaves the text as it is.
uint32_t stringAppend(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t unit = 0;
  Ref self = call->getArgs(nullptr, &unit);
  const std::u16string_view* text = textOf(vm, self);
  if (!text) return 0;
  if (unit == 8) return text->empty() ? self : newText(vm, std::u16string_view(*text).substr(0, text->size() - 1));
  if (unit < 32 || unit > 0xFFFF) return self;
  return newText(vm, std::u16string(*text) + char16_t(unit));
}

uint32_t stringLength(CallInfo* call) {
  const std::u16string_view* text = textOf(*call->machine, receiverOf(call));
  return text ? uint32_t(text->size()) : 0;
}

uint32_t stringPrintf(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  uint32_t array = 0;
  Ref self = call->getArgs(nullptr, &array);
  const std::u16string_view* format = textOf(vm, self);
  std::span<uint32_t> elements = elementsOf(vm, array);
  if (!format || elements.empty()) return self;
  std::vector<const std::u16string_view*> args;
  args.reserve(elements.size());
  for (uint32_t e : elements) args.push_back(textOf(vm, e));
  return newText(vm, formatTexts(*format, args, kPrintfLimit));
}

struct CoreNative {
  const char* className;
  const char* name;
  const char* descriptor;
  NativeFunction function;
};

constexpr CoreNative kCoreNatives[] = {
    {"java.lang.Object", "wait", "()V", objectWait},
    {"java.lang.Object", "notify", "()V", objectNotify},
    {"java.lang.Object", "notifyAll", "()V", objectNotifyAll},
    {"java.lang.Object", "getClass", "()Ljava.lang.Class;", objectGetClass},
    {"java.lang.Object", "toString", "()Ljava.lang.String;", objectToString},
    {"java.lang.Object", "hashCode", "()I", objectHashCode},
    {"java.lang.Class", "forName", "(Ljava.lang.String;)Ljava.lang.Class;", classForName},
    {"java.lang.Class", "newInstance", "()Ljava.lang.Object;", classNewInstance},
    {"java.lang.Class", "getName", "()Ljava.lang.String;", classGetName},
    {"java.lang.System", "gc", "()V", systemGc},
    {"java.lang.System", "arraycopy", "(Ljava.lang.Object;ILjava.lang.Object;II)V", systemArraycopy},
    {"java.lang.System", "compileAll", "(Ljava.lang.String;)I", systemCompileAll},
    {"java.lang.System", "initLocales", "(Ljava.lang.String;)V", systemInitLocales},
    {"java.lang.System", "dumpStack", "(Ljava.lang.String;)V", systemDumpStack},
    {"java.lang.System", "info", "(I)Ljava.lang.String;", systemInfo},
    {"java.lang.Thread", "getCurrentThread", "()Ljava.lang.Thread;", threadGetCurrentThread},
    {"java.lang.Thread", "init", "()V", threadInit},
    {"java.lang.Thread", "start", "()V", vm_thread_start},
    {"java.lang.Thread", "stop", "()V", threadStop},
    {"java.lang.Thread", "isAlive", "()I", threadIsAlive},
    {"java.lang.Thread", "getPriority", "()I", threadGetPriority},
    {"java.lang.Thread", "setPriority", "(I)V", threadSetPriority},
    {"java.lang.Thread", "sleep", "(I)V", threadSleep},
    {"java.lang.Thread", "sleep", "(II)V", threadSleepOnClock},
    {"java.lang.Thread", "suspend", "()V", threadSuspend},
    {"java.lang.Thread", "resume", "()V", threadResume},
    {"java.lang.Thread", "setDaemon", "(I)V", threadSetDaemon},
    {"java.lang.String", "finalize", "()V", stringFinalize},
    {"java.lang.String", "toLowerCase", "()Ljava.lang.String;", stringToLowerCase},
    {"java.lang.String", "toUpperCase", "()Ljava.lang.String;", stringToUpperCase},
    {"java.lang.String", "substring", "(II)Ljava.lang.String;", stringSubstring},
    {"java.lang.String", "replace", "(II)Ljava.lang.String;", stringReplace},
    {"java.lang.String", "lastIndexOf", "(I)I", stringLastIndexOf},
    {"java.lang.String", "indexOf", "(Ljava.lang.String;I)I", stringIndexOfText},
    {"java.lang.String", "indexOf", "(I)I", stringIndexOf},
    {"java.lang.String", "charAt", "(I)I", stringCharAt},
    {"java.lang.String", "token", "(ILjava.lang.String;)Ljava.lang.String;", stringToken},
    {"java.lang.String", "intValue", "()I", stringIntValue},
    {"java.lang.String", "floatValue", "()F", stringFloatValue},
    {"java.lang.String", "append", "(I)Ljava.lang.String;", stringAppend},
    {"java.lang.String", "length", "()I", stringLength},
    {"java.lang.String", "printf", "([Ljava.lang.String;)Ljava.lang.String;", stringPrintf},
};

}  // namespace

uint32_t stringFinalize(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  Ref self = receiverOf(call);
  if (vm.stringOf(self)) vm.releaseString(self);
  return 0;
}

// A thread starts once: a receiver without a thread or whose thread was started
// already is left alone.
uint32_t vm_thread_start(CallInfo* call) {
  JavaMachine& vm = *call->machine;
  Ref self = receiverOf(call);
  Thread* t = threadOf(vm, self);
  if (!t || !(t->flags & kThreadUnstarted)) return 0;
  t->start(vm_get_instance_field(self, "target", "java.lang.Runnable"));
  return 0;
}

void registerCoreNatives(JavaMachine& machine) {
  for (const CoreNative& n : kCoreNatives) machine.registerNative(n.className, n.name, n.descriptor, n.function);
}

}  // namespace script
