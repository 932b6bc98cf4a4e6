/*
 * Drives JavaMachine::compileSource with a hook in place of the compiler and checks when it reuses
 * a class file, rebuilds it or gives up. The fixture writes p/A.java, and its hook counts runs in
 * compiles, so an unchanged count means that the file on disk was used. Fatal errors arrive as
 * FatalError exceptions, whose text is compared. The last test leaves the driver out and reads
 * back what writeClassFiles wrote.
 */
#include <chrono>
#include <filesystem>

#include "script/class_source.h"
#include "script/line_map.h"
#include "script/script_test_fixture.h"

using namespace script;
using script::test::ClassAssembler;
using script::test::MachineTest;
using script::test::timeOf;
using crvn::test::FatalError;

namespace {

// Gives a file a last-write time a day before now, in whatever unit the file layer
// keeps times.
void ageFile(const std::string& path) {
  namespace fs = std::filesystem;
  // An older source serves as well as a newer one, because compileSource rebuilds whenever the two
  // times differ, whichever is later.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

}  // namespace

// A compiler stand-in: writes the class named after the source, unless told to fail.
class CompileDriver : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    writeFile("p/A.java", "class A {}");
    // compileSource sets the position and folder before it calls the hook, so they can be checked
    // from inside.
    vm->compileHook = [this](JavaMachine& m, const std::string& source, const std::string& folder) {
      ++compiles;
      EXPECT_EQ(m.compileFile, source);
      EXPECT_EQ(m.compileLine, 0);
      EXPECT_EQ(m.compileFolder, folder);
      JavaMachine::CompileResult r;
      r.line = 17;
      if (writeNothing) return r;
      ClassAssembler a("p.A");
      writeClassFiles(folder, "A", {&a.ccd()});
      // Reading the image back from disk makes it comparable with the one a later, up-to-date call
      // loads.
      loadFile(folder + "/A.class", r.image);
      return r;
    };
  }
  int compiles = 0;
  bool writeNothing = false;
};

TEST_F(CompileDriver, CompilesWhenMissingAndKeepsTheSourceTime) {
  std::vector<uint8_t> image = vm->compileSource("./p", "A");
  EXPECT_EQ(compiles, 1);
  EXPECT_FALSE(image.empty());
  // CompileScope restores the line that stood before the call, so -1 is also the value the machine
  // had when idle.
  EXPECT_EQ(vm->compileLine, -1);
  EXPECT_EQ(timeOf("p/A.class"), timeOf("p/A.java"));
  EXPECT_TRUE(fileExists("p/A.map"));
  EXPECT_TRUE(fileExists("p/A.bc"));
  // Up to date: not compiled again, even when the text changed without its time.
  int64_t t = timeOf("p/A.java");
  writeFile("p/A.java", "class A { int changed; }");
  setFileTime("p/A.java", t);
  EXPECT_EQ(vm->compileSource("./p", "A"), image);
  EXPECT_EQ(compiles, 1);
  // Another source time forces a rebuild, after which both carry it.
  ageFile("p/A.java");
  ASSERT_NE(timeOf("p/A.java"), t);
  vm->compileSource("./p", "A");
  EXPECT_EQ(compiles, 2);
  EXPECT_EQ(timeOf("p/A.class"), timeOf("p/A.java"));
}

TEST_F(CompileDriver, ShortOrForeignClassFilesAreRebuilt) {
  std::vector<uint8_t> image = vm->compileSource("./p", "A");
  // The bytes on disk differ from the loaded image, which has the version chunk in front; loadFile
  // turns one into the other.
  EXPECT_EQ(readFile("p/A.class").substr(0, 4), "FLZD");
  std::string good(image.begin(), image.end());
  int64_t t = timeOf("p/A.java");
  std::string wrongVersion = good;
  // The version starts at byte 8, low byte first: 83230 is 0x1451E, so 0x1F makes it 83231.
  wrongVersion[8] = 0x1F;
  // Twelve bytes are one short of the 13 that startsWithVersion demands, so the first case fails
  // before a field is read.
  for (const std::string& bytes : {good.substr(0, 12), wrongVersion, std::string("TUFA\5\0\0\0") + good.substr(8)}) {
    writeFile("p/A.class", bytes);
    // With equal times, only the content check can cause the rebuild.
    setFileTime("p/A.class", t);
    int before = compiles;
    vm->compileSource("./p", "A");
    EXPECT_EQ(compiles, before + 1);
  }
  writeFile("p/A.class", good.substr(0, 13));
  setFileTime("p/A.class", t);
  int before = compiles;
  vm->compileSource("./p", "A");
  EXPECT_EQ(compiles, before);  // 13 bytes holding the version chunk pass the check
}

TEST_F(CompileDriver, ClassWithoutSource) {
  ClassAssembler b("q.B");
  install(b);
  EXPECT_FALSE(vm->compileSource("./q", "B").empty());
  // Four bytes fail the version check, and without a source there is nothing to rebuild from.
  writeFile("q/B.class", "TUFA");
  try {
    vm->compileSource("./q", "B");
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "!JVM::compileSource: recompilation needed of \"./q/B.java\" but source not exists");
  }
  EXPECT_EQ(compiles, 0);
}

TEST_F(CompileDriver, NoClassWrittenIsASyntaxError) {
  writeNothing = true;
  try {
    vm->compileSource("./p", "A");
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.level, -1);
    EXPECT_EQ(e.text, "JVM::compileSource: Syntax error in \"./p/A.java\" at line 17");
  }
  // The scope has closed before the error is raised, so the position is restored on failure too.
  EXPECT_EQ(vm->compileLine, -1);
}

TEST_F(CompileDriver, FindingAClassCompilesItsSource) {
  vm->init();
  Class* a = vm->findClass("p.A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name(), "p.A");
  EXPECT_EQ(compiles, 1);
  EXPECT_EQ(vm->findClass("p.A"), a);
  EXPECT_EQ(compiles, 1);
}

TEST_F(CompileDriver, ClassFilesMapsAndListingsReadBackAlike) {
  ClassAssembler a("r.Lst");
  a.method(kFlagStatic, "f", "()I").line(4).op(Op::INT_LITERAL, 3).line(6).op(Op::RETURN);
  a.staticInit().line(2).op(Op::RETURN);
  ClassAssembler inner("r.Lst$1");
  inner.method(0, "g", "()V").line(9).op(Op::RETURN);
  std::filesystem::create_directories("r");
  ASSERT_TRUE(writeClassFiles("r", "Lst", {&a.ccd(), &inner.ccd()}));
  std::vector<uint8_t> image, map;
  ASSERT_TRUE(loadFile("r/Lst.class", image));
  std::vector<std::unique_ptr<CCD>> classes;
  ASSERT_TRUE(readClassImage(image.data(), image.size(), classes));
  ASSERT_EQ(classes.size(), 2u);
  for (auto& c : classes) {
    std::string base = "r/" + simpleName(c->name);
    ASSERT_TRUE(loadFile(base + ".map", map));
    ASSERT_TRUE(readLineMap(map.data(), map.size(), *c));
    EXPECT_EQ(writeCodeListing(*c), readFile(base + ".bc"));
  }
  // The 9 is the source line given to g above.
  EXPECT_EQ(readFile("r/Lst$1.bc"), "::g ()V\n0000    9 RETURN\n\n");
}
