#pragma once
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/class_file.h"
#include "script/instance.h"
#include "script/java_class.h"
#include "script/pools.h"
#include "script/script_thread.h"
#include "script/vm_hash_table.h"

// The script machine: loaded classes, the native table, the instance arena, the
// string and name pools, the root table and the locale strings. One machine exists
// at a time (JavaMachine::current); the field and slot accessors reach it there.

namespace script {

struct NativeMethod {
  JavaMachine* machine;
  NativeFunction function;
  const char* className;   // interned
  const char* methodName;  // interned
  const char* signature;   // interned descriptor
};

// 73 x (sum of the method name's bytes) + (sum of the class name's bytes), bytes
// signed, 32-bit wrap-around.
uint32_t nativeHash(const char* className, const char* methodName);
// 37 x (sum of the name's bytes, signed) + 7 x its length.
uint32_t classHash(const char* name);

// A registration function of an engine package: registers its classes' natives.
using NativePackage = void (*)(JavaMachine&);

class JavaMachine {
public:
  JavaMachine();
  ~JavaMachine();
  JavaMachine(const JavaMachine&) = delete;
  JavaMachine& operator=(const JavaMachine&) = delete;

  static JavaMachine* current() { return current_; }

  // Lets a collection under way finish its finalization and freeing, kills and
  // deletes the green threads, drops the roots, finalizes every object left (newest
  // first, on THRD-FIN), then frees every record, class and native, the locale
  // blocks and the compile list. The destructor does it when it was not done.
  void shutdown();

  // The interned type texts, java.lang.String and java.lang.Thread, the core natives,
  // then the engine packages in the order given (the machine's library cannot know
  // them), THRD-FIN and the index of java.lang.Object's "finalize" "()V".
  void init(std::span<const NativePackage> packages = {});

  // Always 1; no duplicate check (the first registration of a name stays in effect).
  int registerNative(const char* className, const char* methodName, const char* signature,
                     NativeFunction function);
  // When set, the body of every native method that no registration matches (a tool
  // running scripts without the game); else such a method is fatal when its class is built.
  NativeFunction unregisteredNative = nullptr;
  // The first registration matching the names and the interned descriptor.
  NativeFunction findNative(const char* className, const char* methodName, const char* descriptor);
  // Every registration, in the order made.
  const std::vector<std::unique_ptr<NativeMethod>>& natives() const { return natives_; }

  // Classes (loading, linking, lookups).
  Class* findClass(const char* name, bool quiet = false);
  Class* getLoadedClass(const char* name);
  Class* findClassInFolder(const char* folder, const char* simpleName);
  // Made on first request; null for a name longer than any class name.
  Class* getArrayClass(const char* name);
  Class* loadClass(const std::string& folder, const std::string& simpleName, bool compile);
  // Every class of an image; answers the first (the outer class), null when damaged.
  Class* addClass(const uint8_t* data, size_t size);
  // The folder of a class's file or source ("./a/b" for a.b.C); false when neither exists.
  bool classFolder(const char* name, std::string& folder);
  CCD* findDescriptor(const char* name);
  // The descriptor of the superclass, null for none.
  const CCD* superDescriptor(const CCD& c);
  Class* classOfEntry(ConstantPool& pool, uint32_t index);
  CCD* descriptorOfEntry(ConstantPool& pool, uint32_t index);
  // A member reference's slot (bit 30 for a static field) or method index, cached.
  int32_t resolveMember(ConstantPool& pool, uint32_t index);
  const std::vector<std::unique_ptr<Class>>& classes() const { return classes_; }

  // Class relations over descriptors (the compiler's and the loaded classes').
  int classDistance(const CCD& a, const CCD& d);
  // Between any two reference types: 0 for the same, 100 + the longest chain of
  // supertype steps from a up to d, -1 when d is not a supertype of a.
  int referenceDistance(const CCD& a, const CCD& d);
  bool implementsInterface(const CCD& c, const CCD& iface);
  // Where a method is looked for: the class chain, then every interface it
  // implements, nearest first; an interface's ends with java.lang.Object.
  std::vector<const CCD*> lookupOrder(const CCD& start);
  // Overload resolution: the best method record of that name for the requested
  // descriptor, here or up the chain; foundIn gets the class it was found in.
  const MethodRecord* getMethod(const CCD& c, const char* name, const char* requested, const CCD** foundIn);

  // Locale files and the resolution of a class's "$id|default" texts.
  void loadLocale(const char* path);
  void resolveLocale(CCD& c);
  size_t localeBlockCount() const;

  // Objects.
  InstancePool& instances() { return instances_; }
  Instance* object(Ref ref) { return instances_.get(ref); }
  Ref createObject(Class& cls, int32_t length);
  // The slot or element address, or null after a reported error.
  uint32_t* getInstanceField(Ref object, int32_t slot);
  uint32_t* getArrayElement(Ref array, int32_t index);
  void addRoot(Ref object);
  void removeRoot(Ref object);
  // The object is queued as unreachable, or the sweep runs and has yet to reach it
  // unmarked: engine code holding an object loosely must not reuse it.
  bool isDying(Ref object);
  const std::vector<Ref>& roots() const { return roots_; }

  // The one java.lang.String object of a text; null for a null text.
  Ref newString(const char* utf8);
  Ref newStringW(const char16_t* text);
  Ref newStringW(const char16_t* text, size_t length);
  // The string of a text entry of the pool, as newString of its text.
  Ref newLiteral(const ConstantPool& pool, uint32_t index);
  // A string object's text, null when it has none.
  const StringEntry* stringOf(Ref string);
  // Gives a string object's pooled text back and empties its native box, so that an
  // object that lives on never points at freed text; nothing when it holds none.
  // java.lang.String's finalizer and the collector both use it.
  void releaseString(Ref string);

  // What the engine keeps behind an object, checked by tag on the way back. While
  // the object has a slot 0, it reads non-zero exactly while a pointer is held.
  void setNative(Ref object, uint32_t tag, void* pointer);
  // Inline: every native with a receiver asks it.
  void* getNative(Ref object, uint32_t tag) {
    Instance* r = instances_.get(object);
    if (!r || !r->native.pointer) return nullptr;
    if (r->native.tag != tag) return reportWrongNative(*r);
    return r->native.pointer;
  }

  NamePool& names() { return names_; }
  StringPool& strings() { return strings_; }

  // A runtime error: fatal until nonFatalErrors is set, a warning afterwards. The
  // text names the running green thread and carries its script stack trace.
  void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void threadError(Thread* thread, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void formatStackTrace(Thread* thread, const char* format, va_list values);
  // The stacks of every green thread, at the warning level.
  void dumpStack(const char* title);

  // Green threads (script_thread.h). step: one collector step, then the scheduler
  // with the frame's budget, then the track-change hook; runThreads answers 0 when no
  // thread is ready.
  void step(double budgetMs);
  // Installed by the sound bindings.
  void (*trackChangeHook)(JavaMachine& machine) = nullptr;
  int runThreads(double budgetMs, int minPriority);
  // Kills and deletes every thread but the finalizer thread, and that one last when
  // asked.
  void shutdownThreads(bool withFinalizer);
  // Threads for the engine's calls into scripts: a finished call's record goes back
  // to the spares (out of both lists, dead, with only its bottom frame) and the next
  // call takes it up again as if new.
  Thread* takeCallThread(int32_t priority, uint32_t flags, const char* name);
  void returnCallThread(Thread* thread);
  IntrusiveList readyThreads;
  IntrusiveList waitingThreads;
  // The thread in Thread::run, and the scheduler's cursor between its calls.
  Thread* currentThread = nullptr;
  Thread* finalizerThread = nullptr;
  // The scheduler's look-ahead: kept valid when that thread leaves readyThreads.
  Thread* schedulerNext = nullptr;
  int runDepth = 0;
  FramePool framePool;
  std::vector<Thread*> spareCallThreads;
  WaiterTable waiters;
  // The resource engine's id of a resource constant (pack name or null, number);
  // RID LITERAL gives 0 while none is installed.
  uint32_t (*resourceIdHook)(const char* pack, uint32_t number) = nullptr;
  // " in file \"F\" at line L" of the compilation in progress.
  std::string compilePosition() const;

  // Classes being compiled (newest first), consulted before the loaded classes.
  void addCompileList(std::vector<CCD*>* list);
  void removeCompileList(std::vector<CCD*>* list);
  CCD* findCompiling(const char* name);

  // When set, stands in for the compiler (parse and compile a source into its class
  // file in the folder, answering the image written and the scanner's line at the end).
  struct CompileResult {
    std::vector<uint8_t> image;
    int32_t line = 0;
  };
  std::function<CompileResult(JavaMachine&, const std::string& source, const std::string& folder)> compileHook;
  // Replaces the interpreter for static initialiser blocks (tests of loading alone).
  std::function<void(Class&)> staticInitHook;
  // The class image of folder/name (recompiled when stale); empty when none came back.
  std::vector<uint8_t> compileSource(const std::string& folder, const std::string& name);
  // Brings every source below the folder up to date; answers the number of sources.
  int compileAll(const std::string& folder);

  uint8_t nonFatalErrors = 0;
  // Renewed by every init: what natives cache per machine start is valid while it
  // stays the same.
  uint64_t startSerial() const { return startSerial_; }
  int32_t compileLine = -1;
  std::string compileFile;
  std::string compileFolder;
  int32_t finalizeIndex = -1;
  Class* stringClass = nullptr;
  Class* threadClass = nullptr;
  // The collector (collector.cpp): incremental mark and sweep, one bounded step per
  // frame, in phases 0 idle, 1 roots, 2 propagate, 3 sweep, 4 finalize, 5 free.
  //
  // While marking, an object is white (unmarked), gray (marked, on the gray stack,
  // its slots not yet scanned) or black (marked and scanned); arrays are never gray,
  // shading one follows its reference elements at once. The invariant: no black
  // object holds the only reference to a white one. Stores keep it through the write
  // barrier (Thread::storeReference and the interpreter's BARRIER shade every value
  // stored while gcMarking, the one branch of their fast path), allocation keeps it
  // by creating objects marked, and because loads onto operand stacks pass no
  // barrier the threads, statics and the root table are scanned again when the gray
  // stack runs empty, and marking finishes in that step. Every cell is scanned
  // conservatively: a word that is a live record is a reference.
  //
  // A finalizer with code may make its object reachable again, and with it what the
  // object reaches: those queued records are not freed in that collection but live
  // on finalized, and are freed by a later one without a second finalization.
  void gcStep();
  // Shades a value while marking: a live unmarked record is marked; an object goes
  // on the gray stack, an array of references has its elements shaded.
  void gcShade(Ref value);
  // The colour of an object created, or a string taken back, at this pool index:
  // marked while marking goes on or while the sweep has yet to reach it.
  bool marksNew(uint32_t index) const { return gcMarking || (gcState == 3 && index >= gcSweepCursor); }
  // Instance::finalize: runs the class's finalizer (on THRD-FIN unless it has no
  // code) once, and queues the record to be freed.
  void finalize(Ref object);
  int32_t gcState = 0;
  int32_t allocCount = 0;
  int32_t gcThreshold = 10000;
  // The gray stack exists: allocation, stores and System.arraycopy mark.
  bool gcMarking = false;
  uint32_t gcSweepCursor = 0;
  int32_t gcMarkedCount = 0;
  int32_t gcUnreachableCount = 0;
  std::vector<Ref> unreachable;
  std::vector<Ref> freeQueue;

  const char* typeInt = nullptr;
  const char* typeFloat = nullptr;
  const char* typeNull = nullptr;
  const char* typeVoid = nullptr;
  const char* typeString = nullptr;

private:
  // getNative's report of a box of another kind; null.
  void* reportWrongNative(const Instance& r);
  // One section of a locale file, kept until its class is loaded. Ids are kept at
  // 32 bits; the file format's index holds 16, so an id above 0xFFFF never matches.
  struct LocaleBlock {
    std::string name;
    struct Text {
      uint32_t id;
      std::string text;
    };
    std::vector<Text> texts;
  };
  Class* enterClass(std::unique_ptr<CCD> c);
  void gcScanRoots();
  // Pops up to `limit` gray objects and shades their slots, last to first.
  void gcPropagate(size_t limit);
  // Room in the sweep's and the free queue for every record of the pool, made when
  // the pool grows rather than inside a step.
  void gcReserveQueues();
  void gcEndMarking();
  void gcSweep();
  void gcFinalizeQueued();
  void gcFree();
  // The queued records whose finalizer runs code, and all queued records they reach.
  void gcFindResurrectable();
  bool runsFinalizerCode(Instance& r);
  // Replaces THRD-FIN (deleting the one there is) by a new one, suspended.
  void startFinalizerThread();
  void runFinalizer(Ref object, Class& cls);
  // Ends a finalizer that blocked: its frames go, its sleep or wait ends.
  void unwindFinalizer(Thread& t);
  void destroyObject(uint32_t index);
  int supertypeDistance(const CCD& a, const CCD& d);
  int chainDistance(const CCD& a, const CCD& d);
  int longestPath(const CCD& a, const CCD& d, std::map<const CCD*, int>& known, int depth);
  std::vector<const CCD*> directSupertypes(const CCD& c);
  int parameterScore(const std::string& declared, const std::string& requested);

  VmHashTable<Class> classTable_;
  VmHashTable<NativeMethod> nativeTable_;
  std::vector<std::unique_ptr<Class>> classes_;
  std::vector<std::unique_ptr<NativeMethod>> natives_;
  // The one live machine; inline, as natives reach it on every field read.
  static inline JavaMachine* current_ = nullptr;
  uint64_t startSerial_ = 0;
  InstancePool instances_;
  NamePool names_;
  StringPool strings_;
  Ref newStringW(const char16_t* text, size_t length, uint32_t hash);
  void keepString(Instance& owner, Ref object);
  // The root table's cells; an object's cell, and the empty cells lowest first, so that
  // a new root takes the first empty cell without a scan.
  std::vector<Ref> roots_;
  std::unordered_map<Ref, uint32_t> rootCells_;
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> freeRootCells_;
  std::vector<std::unique_ptr<LocaleBlock>> localeTable_;
  std::vector<std::vector<CCD*>*> compileClasses_;
  std::vector<Ref> grayStack_;
  // Arrays whose elements are still to be shaded, and the spare pass's work.
  std::vector<Ref> arrayWork_;
  // The queued records of this collection that a finalizer's code may reach
  // (flagged kObjSpared): finalized, but not freed.
  std::vector<Ref> resurrectable_;
};

// The machine-wide buffer of 256 characters in which fatal texts are composed; a
// text that does not fit is cut.
void vm_message_clear();
void vm_message_append(std::string_view text);
void vm_message_append_int(int value);
// Hands the buffer to RLFatal as text and clears it.
[[noreturn]] void vm_message_fatal();
// Composes "!" + the pieces and ends there.
[[noreturn]] void vmFatal(std::initializer_list<std::string_view> pieces);

}  // namespace script
