/*
 * Tests the compile of whole sources, from declarations to files on disk. The Compiler fixture
 * writes sources below the working directory, compiles them through the virtual machine and reads
 * the resulting image back into class descriptors, or catches the fatal error and gives its text.
 * The tests cover the written image and listing, declaration errors, overloads, imports, compiles
 * nested in one another, failed writes and rebuilding by file time. Two tests of support functions
 * build small trees and scopes by hand and need no machine.
 */
#include <chrono>
#include <cstring>
#include <filesystem>

#include "script/byte_io.h"
#include "script/class_source.h"
#include "script/compiler/compiler_support.h"
#include "script/script_test_fixture.h"

using namespace script;
using crvn::test::FatalError;
using script::test::MachineTest;
using script::test::timeOf;

namespace {

// Descriptors are compared exactly, and constructors have no return part: "()" finds the default
// <init>, "()V" does not. The pointer is good as long as the class it points into.
const MethodRecord* findMethod(const CCD& c, const char* name, const char* descriptor) {
  for (const auto* list : {&c.staticMethods, &c.instanceMethods})
    for (const MethodRecord& m : *list)
      if (!std::strcmp(c.text(m.name), name) && !std::strcmp(c.text(m.descriptor), descriptor)) return &m;
  return nullptr;
}

}  // namespace

class Compiler : public MachineTest {
protected:
  // Compiles p/A.java from the text, answering the classes of the image written.
  std::vector<std::unique_ptr<CCD>> compile(const std::string& source, const std::string& file = "A") {
    writeFile("p/" + file + ".java", source);
    std::vector<uint8_t> image = vm->compileSource("./p", file);
    std::vector<std::unique_ptr<CCD>> classes;
    EXPECT_TRUE(readClassImage(image.data(), image.size(), classes));
    return classes;
  }
  std::string errorOf(const std::string& source) {
    try {
      compile(source);
    } catch (const FatalError& e) {
      // Checked after each error: the machine must not keep the position of a compile that was
      // broken off.
      EXPECT_EQ(vm->compileLine, -1);
      return e.text;
    }
    return "no error";
  }
};

TEST_F(Compiler, DeclarationsBecomeTheClassImage) {
  writeFile("java/lang/Runnable.java", "package java.lang; public interface Runnable { void run(); }");
  auto classes = compile(
      "package p;\n"
      "public class A extends B implements Runnable {\n"
      "  int x = 3, y;\n"
      "  static float f = 2;\n"
      "  String s = \"hi\";\n"
      "  public native int n(int a, String[] b);\n"
      "  public void run() {}\n"
      "}\n"
      "class B { static int k = -1; }\n");
  ASSERT_EQ(classes.size(), 2u);
  std::vector<uint8_t> image;
  ASSERT_TRUE(loadFile("p/A.class", image));
  // The file on disk starts with a packed header, whereas loadFile gives the unpacked image, which
  // starts with the TUFA tag.
  EXPECT_EQ(readFile("p/A.class").substr(0, 4), "FLZD");
  ASSERT_GE(image.size(), 12u);
  EXPECT_EQ(ByteReader::load32(&image[0]), chunkTag("TUFA"));
  EXPECT_EQ(ByteReader::load32(&image[4]), 4u);
  EXPECT_EQ(ByteReader::load32(&image[8]), kClassFileVersion);
  const CCD& a = *classes[0];
  EXPECT_EQ(a.name, "p.A");
  EXPECT_STREQ(a.pool.className(a.superClass), "p.B");
  ASSERT_EQ(a.interfaces.size(), 1u);
  EXPECT_STREQ(a.pool.className(a.interfaces[0]), "java.lang.Runnable");
  ASSERT_EQ(a.instanceFields.size(), 3u);
  EXPECT_STREQ(a.text(a.instanceFields[2].type), "Ljava.lang.String;");
  ASSERT_EQ(a.staticFields.size(), 1u);
  EXPECT_STREQ(a.text(a.staticFields[0].type), "F");
  const MethodRecord* n = findMethod(a, "n", "(I[Ljava.lang.String;)I");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->codeBlock, kNone);
  // public is 0x1 and native 0x100, as in Java class files.
  EXPECT_EQ(n->flags, 0x101u);
  EXPECT_EQ(findMethod(a, "run", "()V")->codeBlock, kNone);
  const MethodRecord* init = findMethod(a, "<init>", "()");
  const MethodRecord* fields = findMethod(a, "<i>", "()");
  ASSERT_TRUE(init && fields);
  EXPECT_EQ(fields->flags, uint32_t(MOD_PRIVATE));
  EXPECT_EQ(init->localCount, 1u);
  ASSERT_NE(a.staticInit, kNone);
  std::string listing = readFile("p/A.bc");
  EXPECT_NE(listing.find("::<init> ()\n0000    0 LOCAL_LOAD 0\n0005    0 INVOKESPECIAL "), std::string::npos) << listing;
  // The first and last occurrence differ, so there are at least two such calls: one to the parent
  // constructor and one to <i>, which sets x and s.
  EXPECT_NE(listing.find("INVOKESPECIAL"), listing.rfind("INVOKESPECIAL")) << "super() and then <i>";
  EXPECT_NE(listing.find("::<i> \n0000    3 INT LITERAL 3\n0005    3 PUTFIELD_QUICK"), std::string::npos) << listing;
  // f is a float, so its initializer 2 gets an I2F at 0005, behind the five-byte literal. The
  // static initializer appears as <s> in the listing, but the class reaches it through staticInit
  // and not through a method record.
  EXPECT_NE(listing.find("::<s> \n0000    4 INT LITERAL 2\n0005    4 I2F\n0006    4 PUTFIELD_STATIC"), std::string::npos) << listing;
  EXPECT_NE(listing.find("STRING LITERAL"), std::string::npos);
  EXPECT_TRUE(fileExists("p/A.map"));
  EXPECT_TRUE(fileExists("p/B.bc"));
  // B, declared after A in the file, was found as A's parent.
  EXPECT_EQ(classes[1]->name, "p.B");
  EXPECT_NE(readFile("p/B.bc").find("INEG"), std::string::npos);
}

// The quoted name tells the stage: "./p/A.java" while declarations are resolved and collected,
// "p.A" once the bodies are compiled. Some checks give a method such as p.A.f instead, or no
// position.
TEST_F(Compiler, DeclarationErrors) {
  struct Case {
    const char* source;
    const char* text;
  } cases[] = {
      {"package p; class A extends A {}", "!class is parent of itself in file \"./p/A.java\" at line 1"},
      {"package p; class A extends Missing {}", "!cannot find parent class in file \"./p/A.java\" at line 1"},
      {"package p;\nclass A implements Missing {}", "!cannot find parent interface in file \"./p/A.java\" at line 2"},
      {"package p; class A {\n int x;\n float x; }", "!field name reused (x) in file \"./p/A.java\" at line 3"},
      {"package p; class A { int x; void x() {} }", "!field name reused for method (x) in file \"./p/A.java\" at line 1"},
      {"package p; class A { void m(int a) {} void m(int b) {} }",
       "!field name reused for method (m) in file \"./p/A.java\" at line 1"},
      {"package p; class A { B() {} }", "!method \"A::B\" has no return type"},
      {"package p; class A {\n Missing m; }", "!no such class Missing in file \"./p/A.java\" at line 2"},
      {"package p; class A { int f() { g(); } }", "!missing 'return (expr)' at p.A.f"},
      {"package p; class A { int f() { return; } }", "!method not returning a value at p.A.f"},
      {"package p; class A { void f() { return 1; } }", "!void method returning a value in file \"p.A\" at line 1"},
      {"package p; class A { void f(int a, float a) { return; } }",
       "!parameter name redefinition (a) in file \"p.A\" at line 1"},
      {"package p; class A { int finalize() { return 1; } }",
       "!Overriding method has different return type p.A.finalize()I<->()V"},
      {"package p; class A { static void finalize() { return; } }",
       "!Overriding method has different staticness p.A.finalize()V"},
      {"package p; class A { public void finalize() { return; } }",
       "!finalize() misses to call super.finalize()! in file \"p.A\" at line 1"},
      {"package java.lang; class Object extends Thread {}",
       "!parentclass cannot be specified for java.lang.Object in file \"./p/A.java\" at line 1"},
      {"package p; class Nowhere {}",
       "!the first class of a file must be the class it is named after: Nowhere in A.java in file \"./p/A.java\" at "
       "line 1"},
      {"package q; class A {}", "!package cannot be determined in file \"./p/A.java\" at line 1"},
      {"package p; class A { Object o = 5; }", "!cannot cast int to non-string refrence in file \"p.A\" at line 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.source), c.text) << c.source;
  EXPECT_FALSE(fileExists("p/A.class"));
}

// An int method with an empty body passes without a return, as nothing is compiled for it. The
// error table has the counterpart, int f() { g(); }, where a body with a statement is checked.
TEST_F(Compiler, OverloadsConstructorsAndEmptyBodies) {
  auto classes = compile(
      "package p; class A { int m(int a) {} int m(float a) {} void v() { return; }\n"
      " static { v(); }\n"
      " A(int a, float b) {} }");
  const CCD& a = *classes[0];
  EXPECT_EQ(findMethod(a, "m", "(I)I")->codeBlock, kNone);
  EXPECT_EQ(findMethod(a, "m", "(F)I")->codeBlock, kNone);
  const MethodRecord* v = findMethod(a, "v", "()V");
  EXPECT_EQ(a.codeBlocks[v->codeBlock].code, std::vector<uint8_t>{0x16});
  EXPECT_EQ(a.staticInit, kNone) << "a static block compiles to nothing";
  EXPECT_FALSE(findMethod(a, "<init>", "()")) << "no default constructor beside a declared one";
  const MethodRecord* init = findMethod(a, "<init>", "(IF)");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->localCount, 3u);
  const std::vector<uint8_t>& code = a.codeBlocks[init->codeBlock].code;
  // Even an empty constructor gets code, the call of super(): LOCAL_LOAD and INVOKESPECIAL take
  // five bytes each and RETURN one, so 5 + 5 + 1 = 11, with the operand of the call at byte 6.
  ASSERT_EQ(code.size(), 11u);
  EXPECT_EQ(code[0], uint8_t(Op::LOCAL_LOAD));
  EXPECT_EQ(code[5], uint8_t(Op::INVOKESPECIAL));
  EXPECT_EQ(code[10], uint8_t(Op::RETURN));
  const PoolEntry* target = a.pool.entry(ByteReader::load32(&code[6]));
  ASSERT_TRUE(target && target->kind == kPoolMember);
  EXPECT_STREQ(a.pool.className(target->a), "java.lang.Object");
}

// The extended interface lands in the list of interfaces, not in superClass. <init> does have a
// code block here, only without code in it, unlike f, whose codeBlock is kNone.
TEST_F(Compiler, InterfacesHaveNoParentAndAnEmptyConstructor) {
  writeFile("p/I.java", "package p; interface I {}");
  auto classes = compile("package p; interface A extends I { void f(); }");
  const CCD& a = *classes[0];
  EXPECT_EQ(a.kind, 1u);
  EXPECT_EQ(a.superClass, kNone);
  ASSERT_EQ(a.interfaces.size(), 1u);
  EXPECT_STREQ(a.pool.className(a.interfaces[0]), "p.I");
  EXPECT_EQ(findMethod(a, "f", "()V")->codeBlock, kNone);
  const MethodRecord* init = findMethod(a, "<init>", "()");
  ASSERT_TRUE(init);
  EXPECT_TRUE(a.codeBlocks[init->codeBlock].code.empty());
}

// The same import written twice is no ambiguity, since both lead to q.X. With two packages that
// have an X, the later import is listed first in the message. The qualified r.X is taken as
// written, whatever is imported.
TEST_F(Compiler, ImportResolution) {
  writeFile("q/X.java", "package q; class X {}");
  writeFile("r/X.java", "package r; class X {}");
  struct Case {
    const char* source;
    const char* type;  // of the field x, or the error text
  } cases[] = {
      {"package p; class A { String x; }", "Ljava.lang.String;"},
      {"package p; import q.*; import q.*; class A { X x; }", "Lq.X;"},
      {"package p; import r.X; class A { X[][] x; }", "[[Lr.X;"},
      {"package p; import q.*; class A { r.X x; }", "Lr.X;"},
      {"package p; import q.*; import r.*; class A { X x; }",
       "!ambiguous class name, multiple choices possible:\nr.X\r\nq.X in file \"./p/A.java\" at line 1"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      auto classes = compile(c.source);
      got = classes[0]->text(classes[0]->instanceFields[0].type);
    } catch (const FatalError& e) {
      got = e.text;
    }
    EXPECT_EQ(got, c.type) << c.source;
  }
}

TEST_F(Compiler, ANestedCompileKeepsThePositionOfTheOuterOne) {
  writeFile("p/B.java", "package p; class B { A back; }");
  EXPECT_EQ(errorOf("package p; class A extends B {\n void f() { return 1; } }"),
            "!void method returning a value in file \"p.A\" at line 2");
  // B was compiled to check A's overriding, finding A on the compile list.
  EXPECT_TRUE(fileExists("p/B.class"));
  EXPECT_EQ(vm->compileFolder, "");
}

TEST_F(Compiler, ReentryIntoAFileBeingCompiledIsRefused) {
  // Foo.java declares Bar, and p/Bar.java exists so that this name resolves. The compile list then
  // holds p.Bar but not p.Foo, so when S, compiled as the parent of Bar, asks for its own parent
  // Foo, the search leads back to Foo.java, which is still being compiled.
  writeFile("p/Bar.java", "package p; class Bar {}");
  writeFile("p/S.java", "package p; class S extends Foo { void g() { return; } }");
  try {
    compile("package p; class Bar extends S { void f() { return; } }", "Foo");
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "!JVM::compileSource: recursive compilation of \"./p/Foo.java\" in file \"p.S\" at line 1");
  }
}

TEST_F(Compiler, AClassFileThatCannotBeWrittenIsAWriteError) {
  // A non-empty directory stands where the .map file should go, so the file can neither be opened
  // nor take the directory's place.
  std::filesystem::create_directories("p/A.map/full");
  EXPECT_EQ(errorOf("package p; class A {}"), "!JVM::compileHook: cannot write the class files of \"./p/A.class\"");
}

TEST_F(Compiler, ASourceWhoseFirstClassIsOtherwiseNamedIsASyntaxError) {
  // p/Bar.java makes the name Bar resolvable, so Foo.java passes the name check on its first
  // class. The output is then named after that class, Bar.class, and not after the Foo that was
  // asked for.
  writeFile("p/Bar.java", "package p; class Bar {}");
  try {
    compile("package p; class Bar {}", "Foo");
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "JVM::compileSource: Syntax error in \"./p/Foo.java\" at line 1");
  }
  EXPECT_TRUE(fileExists("p/Bar.class"));
}

// compileAll answers the number of sources it found, subdirectories included, and not the number
// rebuilt: the second run returns 2 as well. A class file takes over the time of its source, so
// equal times mean that it is up to date.
TEST_F(Compiler, CompileAllBringsSourcesUpToDate) {
  writeFile("w/A.java", "package w; class A {}");
  writeFile("w/B.txt", "not a source");
  writeFile("w/sub/C.java", "package w.sub; class C extends w.A {}");
  EXPECT_EQ(vm->compileAll("w"), 2);
  int64_t a = timeOf("w/A.class");
  EXPECT_EQ(a, timeOf("w/A.java"));
  int64_t c = timeOf("w/sub/C.class");
  EXPECT_EQ(vm->compileAll("w/"), 2);
  EXPECT_EQ(timeOf("w/sub/C.class"), c) << "nothing rebuilt";
  // An edit within the same second still rebuilds, and both carry the new time.
  std::filesystem::last_write_time("w/A.java", std::filesystem::last_write_time("w/A.java") +
                                                   std::chrono::milliseconds(3));
  EXPECT_EQ(vm->compileAll("w"), 2);
  EXPECT_NE(timeOf("w/A.class"), a);
  EXPECT_EQ(timeOf("w/A.class"), timeOf("w/A.java"));
  EXPECT_EQ(timeOf("w/sub/C.class"), c);
  // A stale class file without its source.
  std::filesystem::remove("w/A.java");
  std::filesystem::last_write_time("w/A.class", std::filesystem::last_write_time("w/A.class") -
                                                    std::chrono::hours(1));
  // Five bytes cannot be a class image, and with the source gone there is nothing to compile, so a
  // fatal error is the only way out.
  writeFile("w/A.class", "short");
  try {
    vm->compileSource("w", "A");
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "!JVM::compileSource: recompilation needed of \"w/A.java\" but source not exists");
  }
}

TEST(CompilerSupport, ConstantPoolOperandsMoveOnce) {
  ConstantPool names;
  uint32_t pack = uint32_t(names.addText("cars.rpk", 8));
  uint32_t rid = uint32_t(names.addResource(pack, 12));
  uint32_t hello = uint32_t(names.addText("hello", 5));
  ATree root(AT_ROOT);
  root.appendChild(new ATree(AI_RID_LITERAL, int32_t(rid)));
  root.appendChild(new ATree(AI_RID_LITERAL, int32_t(rid)));
  root.appendChild(new ATree(AI_STRING_LITERAL, int32_t(hello)));
  root.appendChild(new ATree(AI_STRING_LITERAL, -1));
  ConstantPool pool;
  pool.addText("first", 5);
  moveOperands(pool, root, names);
  ATree* n = root.firstChild();
  // Two nodes with the same resource must share one entry, and the text index inside that entry
  // has to be moved as well.
  EXPECT_EQ(n->value(), n->next()->value());
  ASSERT_TRUE(pool.isKind(uint32_t(n->value()), kPoolResource));
  EXPECT_STREQ(pool.text(pool.entry(uint32_t(n->value()))->a), "cars.rpk");
  EXPECT_STREQ(pool.text(uint32_t(n->next()->next()->value())), "hello");
  EXPECT_EQ(root.lastChild()->value(), -1);
}

TEST(CompilerSupport, LocalsBySlotAndProductiveValues) {
  std::vector<LocalScope> scopes(2);
  EXPECT_TRUE(scopes[0].add({"I", 0, "a"}));
  EXPECT_FALSE(scopes[0].add({"F", 0, "a"}));
  EXPECT_TRUE(scopes[1].add({"F", 0, "a"}));
  EXPECT_STREQ(localBySlot(1, scopes).type, "F");
  EXPECT_THROW(localBySlot(2, scopes), FatalError);

  ATree block(AT_BLOCK);
  // Directly in a block the sum is left unused; as an operand of ILT, further down, the same
  // instruction counts as productive.
  ATree* add = new ATree(instructionNode(Op::IADD));
  block.appendChild(add);
  EXPECT_FALSE(isProductive(*add));
  ATree loop(AT_LOOP);
  ATree* compare = new ATree(instructionNode(Op::ILT));
  loop.appendChild(compare);
  ATree* inner = new ATree(instructionNode(Op::IADD));
  compare->appendChild(inner);
  EXPECT_TRUE(isProductive(*inner));
  ATree* label = new ATree(AT_LABEL);
  loop.appendChild(label);
  // A node type that isProductive does not know is fatal, not answered with false.
  try {
    isProductive(*label);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "!JavaMachine::isProductive: unknown node type: 4272");
  }
}

TEST_F(Compiler, LoadingAClassCompilesItAndItsParent) {
  writeFile("p/B.java", "package p; public class B { public static int k = 7; }");
  writeFile("p/A.java", "package p; public class A extends B { float f = 1.5; }");
  // Asking for A by name is enough: no compile call is made here, and the parent B is compiled on
  // the way.
  Class* a = vm->findClass("p.A");
  ASSERT_TRUE(a);
  a->init();
  EXPECT_EQ(a->name(), "p.A");
  EXPECT_TRUE(fileExists("p/B.class"));
  EXPECT_EQ(timeOf("p/B.class"), timeOf("p/B.java"));
  EXPECT_EQ(vm->compileLine, -1);
}
