#pragma once
// A machine in its own working folder, with the core classes written as class files
// by the test assembler.
#include <memory>
#include <string>

#include "platform/flzd.h"
#include "script/class_output.h"
#include "script/class_source.h"
#include "script/java_machine.h"
#include "script/test_class_assembler.h"
#include "testsupport/test_support.h"

namespace script::test {

// A file's last-write time; the file is expected to be there.
inline int64_t timeOf(const std::string& path) {
  // Starts at 0 because a failed EXPECT_TRUE only records the failure and goes on to the return.
  int64_t t = 0;
  EXPECT_TRUE(fileTime(path, t)) << path;
  return t;
}

// The natives that the engine declares in the sample's java.lang (registered by the
// engine's packages, which this library does not link): the sample's sources load in
// these tests once they are stood in for.
struct EngineSystemNative {
  const char* className;
  const char* method;
  // Part of a native's identity, as overloads share class and method: System.exit is listed once
  // with "()V" and once with a string argument.
  const char* descriptor;
};
inline constexpr EngineSystemNative kEngineSystemNatives[] = {
    {"java.lang.System", "exit", "()V"},
    {"java.lang.System", "exit", "(Ljava.lang.String;)V"},
    {"java.lang.System", "timeWarp", "(F)F"},
    {"java.lang.System", "setLdPriority", "(I)V"},
    {"java.lang.System", "simTime", "()F"},
    {"java.lang.System", "diag", "(Ljava.lang.String;)V"},
    {"java.lang.Float", "toString", "(FLjava.lang.String;)Ljava.lang.String;"},
    {"java.lang.Integer", "toString", "(I)Ljava.lang.String;"},
    {"java.lang.Integer", "toHexString", "(I)Ljava.lang.String;"},
    {"java.lang.Integer64", "newNative", "()V"},
    {"java.lang.Integer64", "newNative", "(II)V"},
    {"java.lang.Integer64", "finalize", "()V"},
    {"java.lang.Integer64", "toString", "()Ljava.lang.String;"},
    {"java.lang.Integer64", "equals", "(Ljava.lang.Integer64;)I"},
    {"java.lang.Integer64", "getLow", "()I"},
    {"java.lang.Integer64", "getHigh", "()I"},
    {"java.lang.Math", "random", "()F"},
    {"java.lang.Math", "sqrt", "(F)F"},
    {"java.lang.Math", "sin", "(F)F"},
    {"java.lang.Math", "cos", "(F)F"},
    {"java.lang.Math", "randomize", "()V"},
    {"java.lang.Math", "setrandseed", "(I)V"},
    {"java.lang.System", "exitNoDump", "(Ljava.lang.String;)V"},
    {"java.lang.System", "currentTime", "()F"},
    {"java.lang.System", "zuluTime", "()I"},
    {"java.lang.System", "dateTime", "()[I"},
    {"java.lang.System", "buildNumber", "()I"},
    {"java.lang.System", "getCommandLineParameters", "()[Ljava.lang.String;"},
    {"java.lang.System", "syncGameTime", "(F)V"},
    {"java.lang.System", "setMeasure", "(F)V"},
    {"java.lang.System", "openLib", "(Ljava.lang.String;)I"},
    {"java.lang.System", "isLoadingReset", "()V"},
    {"java.lang.System", "isLoading", "()I"},
    {"java.lang.System", "getConfigOptions", "()V"},
    {"java.lang.System", "execute", "(Ljava.lang.String;Ljava.lang.String;I)I"},
    {"java.lang.System", "abort", "(I)I"},
    {"java.lang.System", "log_", "(Ljava.lang.String;)V"},
    {"java.lang.System", "profileStartTimer", "(Ljava.lang.String;)V"},
    {"java.lang.System", "profileStopTimer", "(Ljava.lang.String;)V"},
    {"java.lang.System", "profileAddToCounter", "(Ljava.lang.String;I)V"},
    {"java.lang.System", "listMemAllocators", "()V"},
    {"java.lang.System", "listMemoryUsage", "()V"},
    {"java.lang.Vector3", "toYpr", "()Ljava.lang.Ypr;"},
    {"java.lang.Vector3", "rotate", "(Ljava.lang.Ypr;)Ljava.lang.Vector3;"},
    {"java.lang.Vector3", "rotate", "(Ljava.lang.Vector3;F)Ljava.lang.Vector3;"},
    {"java.lang.Vector3", "length", "()F"},
    {"java.lang.Vector3", "sqrlength", "()F"},
    {"java.lang.Vector3", "distance", "(Ljava.lang.Vector3;)F"},
    {"java.lang.Vector3", "normalize", "()V"},
    {"java.lang.Ypr", "toVector3", "()Ljava.lang.Vector3;"},
    {"java.lang.Ypr", "mul", "(Ljava.lang.Ypr;)V"},
    {"java.lang.Matrix", "newNative", "()V"},
    {"java.lang.Matrix", "finalize", "()V"},
    {"java.lang.Matrix", "set", "(Ljava.lang.Vector3;Ljava.lang.Vector3;Ljava.lang.Ypr;)Ljava.lang.Matrix;"},
};
// Never called: the tests only load the classes.
inline uint32_t engineSystemStandIn(CallInfo*) { return 0; }
// Registers on the machine it is given, so a test calls it after SetUp and again for any further
// machine it creates. SetUp does not call it.
inline void standInEngineSystemNatives(JavaMachine& vm) {
  for (const EngineSystemNative& n : kEngineSystemNatives)
    vm.registerNative(n.className, n.method, n.descriptor, &engineSystemStandIn);
}

class MachineTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    // Comes first because install writes to paths relative to the working folder, which must be
    // the temporary one by then.
    TempFolderTest::SetUp();
    InitLZW();
    ClassAssembler object("java.lang.Object", nullptr);
    // The constructor only returns and finalize below gets no instructions, so creating plain
    // objects has no effects that a test would have to allow for.
    object.method(0x0001, "<init>", "()").op(Op::RETURN);
    object.method(0, "finalize", "()V");
    install(object);
    ClassAssembler string("java.lang.String");
    install(string);
    ClassAssembler thread("java.lang.Thread");
    thread.field(0, "name", "Ljava.lang.String;");
    install(thread);
    // Created after the class files are written, so the core classes are on disk whenever the
    // machine first looks for them.
    vm = std::make_unique<JavaMachine>();
  }
  void TearDown() override {
    // The machine goes while its folder still exists; the base class's TearDown comes after it, in
    // the reverse order of SetUp.
    vm.reset();
    TempFolderTest::TearDown();
  }

  // Writes the classes as one class file named after the first, in its package folder.
  static void install(ClassAssembler& first, std::vector<ClassAssembler*> inner = {}) {
    std::string name = first.ccd().name;
    // Expects a name with a package: "a.b.C" gives "./a.b" here and "./a/b" after the loop. The
    // loop passes over the first character, which is the dot of "./".
    std::string folder = "./" + name.substr(0, name.rfind('.'));
    for (char& c : folder)
      if (c == '.' && &c != &folder[0]) c = '/';
    // Succeeds when the folder is already there, so several classes can be installed into one
    // package.
    std::filesystem::create_directories(folder);
    // Holds pointers into the assemblers, which therefore have to live until the write is done.
    // The first class leads the list and gives the file its name.
    std::vector<const CCD*> list{&first.ccd()};
    for (ClassAssembler* a : inner) list.push_back(&a->ccd());
    // A failed ASSERT leaves only this function, which is why it returns void; the calling test
    // carries on without the class file.
    ASSERT_TRUE(writeClassFiles(folder, simpleName(name), list));
  }

  // Null before SetUp and after TearDown. Tests that create threads on it have to be done with
  // them before it is reset.
  std::unique_ptr<JavaMachine> vm;
};

}  // namespace script::test
