/*
 * Checks that the java.lang sources compile, load and initialise in the machine, and that their
 * native declarations match the tables registered here. The sources are copied into the working
 * directory, stub natives are registered, and only then is the tree compiled and the machine
 * initialised. The loaded classes are then examined through their descriptors: first the number of
 * native methods, then the handling of finalize in Object. The natives' behaviour plays no part,
 * since no native here does real work.
 */
#include <filesystem>

#include "script/script_test_fixture.h"

using namespace script;
using script::test::MachineTest;

namespace {

// One stub serves every core native whatever its descriptor; the 0 stands for any result, and for
// none.
uint32_t noNative(CallInfo*) { return 0; }

// The core natives as the machine registers them.
struct CoreNative {
  const char* className;
  const char* method;
  // Tells overloads apart: Thread.sleep is listed with both (I)V and (II)V, and String.indexOf has
  // two rows as well. Class names inside it are written with dots.
  const char* descriptor;
};
// The length of this table enters the native count checked below, so a native method added to or
// removed from the java.lang sources needs the same change here.
const CoreNative kCoreNatives[] = {
    {"java.lang.Object", "wait", "()V"},
    {"java.lang.Object", "notify", "()V"},
    {"java.lang.Object", "notifyAll", "()V"},
    {"java.lang.Object", "getClass", "()Ljava.lang.Class;"},
    {"java.lang.Object", "toString", "()Ljava.lang.String;"},
    {"java.lang.Object", "hashCode", "()I"},
    {"java.lang.Class", "forName", "(Ljava.lang.String;)Ljava.lang.Class;"},
    {"java.lang.Class", "newInstance", "()Ljava.lang.Object;"},
    {"java.lang.Class", "getName", "()Ljava.lang.String;"},
    {"java.lang.System", "gc", "()V"},
    {"java.lang.System", "arraycopy", "(Ljava.lang.Object;ILjava.lang.Object;II)V"},
    {"java.lang.System", "compileAll", "(Ljava.lang.String;)I"},
    {"java.lang.System", "initLocales", "(Ljava.lang.String;)V"},
    {"java.lang.System", "dumpStack", "(Ljava.lang.String;)V"},
    {"java.lang.System", "info", "(I)Ljava.lang.String;"},
    {"java.lang.Thread", "getCurrentThread", "()Ljava.lang.Thread;"},
    {"java.lang.Thread", "init", "()V"},
    {"java.lang.Thread", "start", "()V"},
    {"java.lang.Thread", "stop", "()V"},
    {"java.lang.Thread", "isAlive", "()I"},
    {"java.lang.Thread", "getPriority", "()I"},
    {"java.lang.Thread", "setPriority", "(I)V"},
    {"java.lang.Thread", "sleep", "(I)V"},
    {"java.lang.Thread", "sleep", "(II)V"},
    {"java.lang.Thread", "suspend", "()V"},
    {"java.lang.Thread", "resume", "()V"},
    {"java.lang.Thread", "setDaemon", "(I)V"},
    {"java.lang.String", "finalize", "()V"},
    {"java.lang.String", "toLowerCase", "()Ljava.lang.String;"},
    {"java.lang.String", "toUpperCase", "()Ljava.lang.String;"},
    {"java.lang.String", "substring", "(II)Ljava.lang.String;"},
    {"java.lang.String", "replace", "(II)Ljava.lang.String;"},
    {"java.lang.String", "lastIndexOf", "(I)I"},
    {"java.lang.String", "indexOf", "(Ljava.lang.String;I)I"},
    {"java.lang.String", "indexOf", "(I)I"},
    {"java.lang.String", "charAt", "(I)I"},
    {"java.lang.String", "token", "(ILjava.lang.String;)Ljava.lang.String;"},
    {"java.lang.String", "intValue", "()I"},
    {"java.lang.String", "floatValue", "()F"},
    {"java.lang.String", "append", "(I)Ljava.lang.String;"},
    {"java.lang.String", "length", "()I"},
    {"java.lang.String", "printf", "([Ljava.lang.String;)Ljava.lang.String;"},
};

}  // namespace

// The repository's java.lang sources replace the assembled core classes.
TEST_F(MachineTest, CoreLibrarySourcesCompileAndLoad) {
  namespace fs = std::filesystem;
  // Clears the core classes already in the working directory, so that only the copied sources are
  // compiled. It also matters for the copy, because copy_file by default fails when its target
  // exists.
  fs::remove_all("java");
  fs::create_directories("java/lang");
  for (const auto& e : fs::directory_iterator(fs::path(CRVN_SAMPLE_DIR) / "java/lang"))
    fs::copy_file(e.path(), fs::path("java/lang") / e.path().filename());
  for (const CoreNative& n : kCoreNatives) vm->registerNative(n.className, n.method, n.descriptor, &noNative);
  // The engine's own natives on System come from a separate table, whose size is added to the
  // expected count further down.
  test::standInEngineSystemNatives(*vm);
  // 13 is the number of classes named in the loop below; a source added to java/lang changes both.
  EXPECT_EQ(vm->compileAll("java"), 13);
  vm->init();
  for (const char* name : {"java.lang.Object", "java.lang.Class", "java.lang.System", "java.lang.Thread",
                           "java.lang.String", "java.lang.Runnable", "java.lang.Vector3", "java.lang.Ypr",
                           "java.lang.Float", "java.lang.Integer", "java.lang.Integer64", "java.lang.Math",
                           "java.lang.Matrix"}) {
    Class* c = vm->findClass(name);
    ASSERT_TRUE(c) << name;
    c->init();
  }
  // Static and instance methods sit in separate lists, so both are scanned for every class the
  // machine holds. A native method of any loaded class counts, not just those of the 13 named
  // above.
  int natives = 0;
  for (const auto& c : vm->classes())
    for (const auto* list : {&c->descriptor().staticMethods, &c->descriptor().instanceMethods})
      for (const MethodRecord& m : *list) natives += (m.flags & kFlagNative) != 0;
  EXPECT_EQ(natives, int(std::size(kCoreNatives) + std::size(test::kEngineSystemNatives)))
      << "every native declared is a core native or the engine's";
  EXPECT_TRUE(vm->findClass("java.lang.Runnable")->isInterface());
  Class* object = vm->findClass("java.lang.Object");
  EXPECT_GE(vm->finalizeIndex, 0);
  const CCD& d = object->descriptor();
  for (const MethodRecord& m : d.instanceMethods) {
    // strcmp gives 0 for equal names, hence the negation. The loop makes no check if Object
    // declares no finalize; the index test above it covers the machine's side.
    if (!std::strcmp(d.text(m.name), "finalize")) {
      EXPECT_EQ(m.codeBlock, kNone) << "finalize has no code";
    }
  }
  // An Object whose finalize has no code block is marked as needing no finalizer.
  EXPECT_TRUE(object->noFinalizer);
}
