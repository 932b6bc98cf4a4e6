/*
 * Checks what the compiler makes of Java method bodies by comparing its bytecode listing, or its
 * error text, with a written expectation. code() builds the source p/A.java around the given
 * members and method, compiles it through the virtual machine and reduces the method's part of
 * p/A.bc to one line of mnemonics. The tests mostly run tables of small bodies through it. Jump
 * operands in the expectations are hexadecimal byte offsets, so a change in the size of an
 * instruction shows up as well as a change in order.
 */
#include <sstream>

#include "script/script_test_fixture.h"

using namespace script;
using crvn::test::FatalError;
using script::test::MachineTest;

namespace {

// Operands that are constant-pool indexes depend on the order of the pool, not on the
// code: the tables leave them out.
bool hasPoolOperand(const std::string& mnemonic) {
  // The entries are prefixes, so INVOKE also covers INVOKESTATIC and INVOKESPECIAL, and FIELD_REF
  // covers its QUICK, STATIC and INSTANCE forms. Number literals and jumps are left out because
  // their operands follow from the source, and the tables check them.
  for (const char* p : {"INVOKE", "FIELD_REF", "PUTFIELD", "CAST", "NEW ", "STRING LITERAL", "INSTANCEOF", "NEWARRAY"})
    if (mnemonic.rfind(p, 0) == 0) return true;
  return false;
}

}  // namespace

class BodyCompilerTest : public MachineTest {
protected:
  // The listing of p.A's method m, one instruction per line without offset and line
  // columns, joined with "; "; or the text of the compile error.
  std::string code(const std::string& members, const std::string& method) {
    writeFile("p/A.java", "package p;\nclass A {\n" + members + "\n" + method + "\n}\n");
    try {
      vm->compileSource("./p", "A");
    } catch (const FatalError& e) {
      return e.text;
    }
    std::istringstream listing(readFile("p/A.bc"));
    std::string line, out;
    bool inside = false;
    while (std::getline(listing, line)) {
      if (line.rfind("::", 0) == 0) {
        // The blank after the name keeps out methods whose name merely starts with m. Each header
        // line sets the flag anew, so collection ends at the next method.
        inside = line.rfind("::m ", 0) == 0;
        continue;
      }
      // Ten characters hold the offset and the line number: "0005    3 INT LITERAL 2" becomes "INT
      // LITERAL 2". On a line of fewer than ten characters substr would throw.
      if (!inside || line.size() < 10) continue;
      std::string instruction = line.substr(10);
      // Cuts at the last blank, because a mnemonic can hold one itself: "STRING LITERAL 7" keeps
      // "STRING LITERAL".
      if (hasPoolOperand(instruction)) instruction = instruction.substr(0, instruction.rfind(' '));
      out += (out.empty() ? "" : "; ") + instruction;
    }
    return out;
  }
};

// Slot 0 is `this`, so the first local of m is LOCAL_STORE 1. DUP before IINC saves the old value
// for x++, after it the new one for ++x. For a[k] += 2 the index is pushed before the array, and
// DUP2 keeps both for the ARRAY_STORE at the end. In k = a[1] = 3, DUP_X2 leaves a copy of the 3
// below index and array, where the outer assignment finds it.
TEST_F(BodyCompilerTest, StatementsBecomeInstructionSequences) {
  // Here an instruction with an operand takes five bytes, the others one. So `while (k < 3) k++;`
  // has JMP_NE at 000B, its body from 0010 and JMP 0000 at 001B; the exit target is 0020, the
  // RETURN. JMP_NE is taken when the condition is false, JMP_EQ in do-while when it is true.
  struct Case {
    // A break or continue drops the locals of the blocks it leaves before it jumps: in the nested
    // while case two are open, hence LOCAL_CLEARN 2 ahead of both JMP 0051 and JMP 0000. The two
    // LOCAL_CLEAR after them belong to the normal end of the blocks.
    const char* body;
    // For && and || the JMP after SHORTCUT_AND or SHORTCUT_OR passes over the right operand
    // together with its ANDAND or OROR: in the boolean case the first one lands on 001F, just
    // behind ANDAND.
    const char* code;
  } cases[] = {
      {"int x = 1; int y = x++;",
       "LOCAL_CREATE; INT LITERAL 1; LOCAL_STORE 1; LOCAL_CREATE; LOCAL_LOAD 1; DUP; IINC; LOCAL_STORE 1; "
       "LOCAL_STORE 2; RETURN"},
      {"int x = 1; int y = ++x;",
       "LOCAL_CREATE; INT LITERAL 1; LOCAL_STORE 1; LOCAL_CREATE; LOCAL_LOAD 1; IINC; DUP; LOCAL_STORE 1; "
       "LOCAL_STORE 2; RETURN"},
      {"int x = 1; x += 2;",
       "LOCAL_CREATE; INT LITERAL 1; LOCAL_STORE 1; LOCAL_LOAD 1; INT LITERAL 2; IADD; LOCAL_STORE 1; RETURN"},
      {"float f = 1; int i = 1.5f;",
       "LOCAL_CREATE; INT LITERAL 1; I2F; LOCAL_STORE 1; LOCAL_CREATE; FLOAT LITERAL 1.5; F2I; LOCAL_STORE 2; "
       "RETURN"},
      {"String s = 5;", "LOCAL_CREATE; INT LITERAL 5; I2S; LOCAL_STORE 1; RETURN"},
      {"float f = 2 * 1.5f + k;",
       "LOCAL_CREATE; INT LITERAL 2; I2F; FLOAT LITERAL 1.5; FMUL; FIELD_REF_QUICK; I2F; FADD; LOCAL_STORE 1; "
       "RETURN"},
      {"String s = \"n\" + k + 1.5f;",
       "LOCAL_CREATE; STRING LITERAL; FIELD_REF_QUICK; I2S; SADD; FLOAT LITERAL 1.5; F2S; SADD; LOCAL_STORE 1; "
       "RETURN"},
      {"k = k << 2 | 1 & ~k;",
       "FIELD_REF_QUICK; INT LITERAL 2; ASL; INT LITERAL 1; FIELD_REF_QUICK; NOT; AND; OR; PUTFIELD_QUICK; "
       "RETURN"},
      {"int[] a = null; a[k] += 2;",
       "LOCAL_CREATE; NULL LITERAL; LOCAL_STORE 1; FIELD_REF_QUICK; LOCAL_LOAD 1; DUP2; ARRAY_ACCESS; "
       "INT LITERAL 2; IADD; ARRAY_STORE; RETURN"},
      {"int[] a = null; k = a[1] = 3;",
       "LOCAL_CREATE; NULL LITERAL; LOCAL_STORE 1; INT LITERAL 1; LOCAL_LOAD 1; INT LITERAL 3; DUP_X2; "
       "ARRAY_STORE; PUTFIELD_QUICK; RETURN"},
      {"A o = this; o.k *= 2; o.k++;",
       "LOCAL_CREATE; LOCAL_LOAD 0; LOCAL_STORE 1; LOCAL_LOAD 1; DUP; FIELD_REF_INSTANCE; INT LITERAL 2; IMUL; "
       "PUTFIELD_INSTANCE; LOCAL_LOAD 1; DUP; FIELD_REF_INSTANCE; IINC; PUTFIELD_INSTANCE; RETURN"},
      {"s = 1; A.s--; this.s = 2;",
       "INT LITERAL 1; PUTFIELD_STATIC; FIELD_REF_STATIC; IDEC; PUTFIELD_STATIC; INT LITERAL 2; "
       "PUTFIELD_STATIC; RETURN"},
      {"boolean b = k > 1.5f && k != 2 || !(k <= 3);",
       "LOCAL_CREATE; FIELD_REF_QUICK; I2F; FLOAT LITERAL 1.5; FGT; SHORTCUT_AND; JMP 001F; FIELD_REF_QUICK; "
       "INT LITERAL 2; INE; ANDAND; SHORTCUT_OR; JMP 0032; FIELD_REF_QUICK; INT LITERAL 3; ILE; EXCLAMATION; "
       "OROR; LOCAL_STORE 1; RETURN"},
      {"k = k > 0 ? 1 : 2;",
       "FIELD_REF_QUICK; INT LITERAL 0; IGT; JMP_NE 001A; INT LITERAL 1; JMP 001F; INT LITERAL 2; "
       "PUTFIELD_QUICK; RETURN"},
      {"if (k == 0) k = 1; else { int t = 2; k = t; }",
       "FIELD_REF_QUICK; INT LITERAL 0; IEQ; JMP_NE 001F; INT LITERAL 1; PUTFIELD_QUICK; JMP 0035; LOCAL_CREATE; "
       "INT LITERAL 2; LOCAL_STORE 1; LOCAL_LOAD 1; PUTFIELD_QUICK; LOCAL_CLEAR; RETURN"},
      {"while (k < 3) k++;",
       "FIELD_REF_QUICK; INT LITERAL 3; ILT; JMP_NE 0020; FIELD_REF_QUICK; IINC; PUTFIELD_QUICK; JMP 0000; "
       "RETURN"},
      {"for (int i = 0; i < 2; i++) { int a = i, b = a, c = b; }",
       "LOCAL_CREATE; INT LITERAL 0; LOCAL_STORE 1; LOCAL_LOAD 1; INT LITERAL 2; ILT; JMP_NE 0051; "
       "LOCAL_CREATE; LOCAL_LOAD 1; LOCAL_STORE 2; LOCAL_CREATE; LOCAL_LOAD 2; LOCAL_STORE 3; LOCAL_CREATE; "
       "LOCAL_LOAD 3; LOCAL_STORE 4; LOCAL_CLEARN 3; LOCAL_LOAD 1; IINC; LOCAL_STORE 1; JMP 000B; LOCAL_CLEAR; "
       "RETURN"},
      {"while (k > 0) { int a = 1; { int b = 2; if (k == a) break; continue; } }",
       "FIELD_REF_QUICK; INT LITERAL 0; IGT; JMP_NE 0051; LOCAL_CREATE; INT LITERAL 1; LOCAL_STORE 1; "
       "LOCAL_CREATE; INT LITERAL 2; LOCAL_STORE 2; FIELD_REF_QUICK; LOCAL_LOAD 1; IEQ; JMP_NE 0040; "
       "LOCAL_CLEARN 2; JMP 0051; LOCAL_CLEARN 2; JMP 0000; LOCAL_CLEAR; LOCAL_CLEAR; JMP 0000; RETURN"},
      {"do k--; while (k > 0);",
       "FIELD_REF_QUICK; IDEC; PUTFIELD_QUICK; FIELD_REF_QUICK; INT LITERAL 0; IGT; JMP_EQ 0000; RETURN"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(code("int k; static int s;", std::string("void m() { ") + c.body + " }"), c.code) << c.body;
}

// INVOKE leaves a value even for the void v(), so a call used as a statement ends in POP. A
// constructor call uses up its receiver instead: `new A();` needs neither DUP nor POP, while `A a
// = new A()` duplicates the reference to have one left to store. A static method reached through
// an object, o.g(...), does not load o.
TEST_F(BodyCompilerTest, CallsObjectsAndArrays) {
  const char* members =
      "int k; static int s;\n"
      "int f(int a) { return a; }\n"
      "static float g(float x, String t) { return x; }\n"
      "void v() { return; }\n";
  // EMPTYDIMS 1 accounts for the one dimension left open in new int[k][]. For {1, 2} the elements
  // go on the stack first, then the length 2, and ARRAY_INIT 2 comes after NEWARRAY. Assigning an
  // Object to an A emits the same CAST as the written cast.
  struct Case {
    const char* body;
    const char* code;
  } cases[] = {
      {"v(); this.v();", "LOCAL_LOAD 0; INVOKE; POP; LOCAL_LOAD 0; INVOKE; POP; RETURN"},
      {"f(1);", "LOCAL_LOAD 0; INT LITERAL 1; INVOKE; POP; RETURN"},
      {"k = f(2) + 1;", "LOCAL_LOAD 0; INT LITERAL 2; INVOKE; INT LITERAL 1; IADD; PUTFIELD_QUICK; RETURN"},
      {"float x = g(1, \"a\");", "LOCAL_CREATE; INT LITERAL 1; I2F; STRING LITERAL; INVOKESTATIC; LOCAL_STORE 1; RETURN"},
      {"A o = this; o.f(k);", "LOCAL_CREATE; LOCAL_LOAD 0; LOCAL_STORE 1; LOCAL_LOAD 1; FIELD_REF_QUICK; INVOKE; POP; RETURN"},
      {"A o = this; o.g(1.5f, null); A.g(2.5f, null);",
       "LOCAL_CREATE; LOCAL_LOAD 0; LOCAL_STORE 1; FLOAT LITERAL 1.5; NULL LITERAL; INVOKESTATIC; POP; "
       "FLOAT LITERAL 2.5; NULL LITERAL; INVOKESTATIC; POP; RETURN"},
      {"A a = new A(); new A();", "LOCAL_CREATE; NEW; DUP; INVOKESPECIAL; LOCAL_STORE 1; NEW; INVOKESPECIAL; RETURN"},
      {"int[][] a = new int[k][]; int[] b = {1, 2};",
       "LOCAL_CREATE; FIELD_REF_QUICK; EMPTYDIMS 1; NEWARRAY; LOCAL_STORE 1; LOCAL_CREATE; INT LITERAL 1; "
       "INT LITERAL 2; INT LITERAL 2; NEWARRAY; ARRAY_INIT 2; LOCAL_STORE 2; RETURN"},
      {"Object o = this; A a = (A) o; boolean b = o instanceof A; a = o;",
       "LOCAL_CREATE; LOCAL_LOAD 0; LOCAL_STORE 1; LOCAL_CREATE; LOCAL_LOAD 1; CAST; LOCAL_STORE 2; "
       "LOCAL_CREATE; LOCAL_LOAD 1; INSTANCEOF; LOCAL_STORE 3; LOCAL_LOAD 1; CAST; LOCAL_STORE 2; RETURN"},
      {"int[][] a = new int[2][3]; k = a.length + a[1].length;",
       "LOCAL_CREATE; INT LITERAL 2; INT LITERAL 3; NEWARRAY; LOCAL_STORE 1; LOCAL_LOAD 1; FIELD_REF_INSTANCE; "
       "INT LITERAL 1; LOCAL_LOAD 1; ARRAY_ACCESS; FIELD_REF_INSTANCE; IADD; PUTFIELD_QUICK; RETURN"},
      {"String t = \"x\"; t += k; k = t == null ? 1 : 0;",
       "LOCAL_CREATE; STRING LITERAL; LOCAL_STORE 1; LOCAL_LOAD 1; FIELD_REF_QUICK; I2S; SADD; LOCAL_STORE 1; "
       "LOCAL_LOAD 1; NULL LITERAL; IEQ; JMP_NE 0032; INT LITERAL 1; JMP 0037; INT LITERAL 0; PUTFIELD_QUICK; "
       "RETURN"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(code(members, std::string("void m() { ") + c.body + " }"), c.code) << c.body;
}

// Statements of a switch body leave nothing on the stack, and continue inside a switch
// goes on with the loop around it.
TEST_F(BodyCompilerTest, SwitchBodiesAreStatements) {
  // The selector stays on the stack between the case tests: 0 is tried with JMP_EQ2 002F, then 1
  // with JMP_EQ2 004F, and if neither fits, the POP removes it before JMP 0054 reaches default.
  // The case bodies have no such POP, so a taken JMP_EQ2 must have dropped it. The break becomes
  // JMP 005F, where the loop's own JMP 0000 stands; the continue is the JMP 0000 at 004F.
  EXPECT_EQ(code("int k; int f() { return 1; }",
                 "void m() { while (k > 0) switch (k) { case 0: f(); k = k + 1; break; case 1: continue; "
                 "default: k--; } }"),
            "FIELD_REF_QUICK; INT LITERAL 0; IGT; JMP_NE 0064; FIELD_REF_QUICK; INT LITERAL 0; JMP_EQ2 002F; "
            "INT LITERAL 1; JMP_EQ2 004F; POP; JMP 0054; LOCAL_LOAD 0; INVOKE; POP; FIELD_REF_QUICK; INT LITERAL 1; "
            "IADD; PUTFIELD_QUICK; JMP 005F; JMP 0000; FIELD_REF_QUICK; IDEC; PUTFIELD_QUICK; JMP 0000; RETURN");
  // Its creation would be jumped over by the other cases.
  EXPECT_EQ(code("int k;", "void m() { switch (k) { case 0: int t = 1; } }"),
            "!local variable declaration directly in a switch body (put the case into a block) in file "
            "\"p.A\" at line 4");
  // Reported at the declaration, not at its case.
  EXPECT_EQ(code("int k;", "void m() { switch (k) {\n case 0:\n\n int t = 1; } }"),
            "!local variable declaration directly in a switch body (put the case into a block) in file "
            "\"p.A\" at line 7");
  // With no default the jump after POP goes to 0021, past the block's LOCAL_CLEAR, so a local that
  // was not created is not cleared either.
  EXPECT_EQ(code("int k;", "void m() { switch (k) { case 0: { int t = 1; } } }"),
            "FIELD_REF_QUICK; INT LITERAL 0; JMP_EQ2 0015; POP; JMP 0021; LOCAL_CREATE; INT LITERAL 1; "
            "LOCAL_STORE 1; LOCAL_CLEAR; RETURN");
}

// The texts are compared whole, position included. Some errors name the method, such as p.A.g, or
// give no place at all. A return in both branches of a closing if does not count as the final
// return that g() needs.
TEST_F(BodyCompilerTest, BodyErrors) {
  const char* members = "int k; int f(int a) { return a; } void v() { return; }";
  const std::string at = " in file \"p.A\" at line 4";
  struct Case {
    const char* method;
    std::string text;
  } cases[] = {
      {"void m() { int x; int x; }", "!local variable redefinition (x)" + at},
      {"void m(int x) { int x; }", "!local variable redefinition (x)" + at},
      {"void m() { break; }", "!illegal 'break'" + at},
      {"void m() { continue; }", "!illegal 'break'" + at},
      {"void m() { if (k > 0) return 1; }", "!void method returning a value!" + at},
      {"int g() { if (k > 0) return; return 1; }", "!missing 'return (expr)'" + at},
      {"int g() { if (k > 0) return 1; else return 2; }", "!missing 'return (expr)' at p.A.g"},
      {"A() { if (k > 0) return 1; }", "!'return (expr)' statement in constructor"},
      {"void m() { Object o = 5; }", "!cannot cast int to non-string refrence" + at},
      {"void m() { String s = this; }", "!no cast allowed between incompatible types" + at},
      {"void m() { k = v(); }", "!trying to use a void value" + at},
      {"void m() { boolean b = \"a\" == 1; }",
       "!Relation expression error: cannot compare primitive against reference" + at},
      {"void m() { boolean b = 1 < this; }", "!Relation expression error: cannot compare integer against reference" + at},
      {"void m() { boolean b = 1.5f == this; }",
       "!Relation expression error: cannot compare float against reference" + at},
      {"void m() { boolean b = this < this; }",
       "!Relation expression error: invalid relation type for references" + at},
      {"void m() { k = 1.5f % 2; }", "!non-integral operands" + at},
      {"void m() { k = 1.5f << 2; }", "!non-integral operand" + at},
      {"void m() { float f = 1; f %= 2; }", "!non-integral operands" + at},
      {"void m() { float f = 1; f >>= 2; }", "!non-integral operand" + at},
      {"void m() { k = k + this; }", "!JVM::numericPromotion: cannot promote int to Lp.A;" + at},
      {"void m() { String s = \"a\" + this; }",
       "!JVM::stringConversion: cannot convert Lp.A; to Ljava.lang.String;" + at},
      {"void m() { k = -this; }", "!Cannot NEG type Lp.A;" + at},
      {"void m() { k = ~1.5f; }", "!Cannot NOT type F" + at},
      {"void m() { String s = null; s++; }", "!Cannot INC/DEC type Ljava.lang.String;" + at},
      {"void m() { k = k > 0 ? 1 : 1.5f; }", "!Conditional expression: result branches must be of same type" + at},
      {"void m() { f(1.5f, 2); }", "!Method call error: f(FI)" + at},
      {"void m() { q = 1; }", "!Cannot parse \"q\"" + at},
      {"void m() { this.q = 1; }", "!Unknown field name \"p.A.q\"" + at},
      {"void m() { k.q = 1; }", "!Field access on primitive variable" + at},
      {"void m() { r.q = 1; }", "!Unknown class or name \"r.q\"" + at},
      {"static void m() { k = 1; }", "!Invalid static access to instance field p.A.k" + at},
      {"static void m() { v(); }", "!Invalid static access to instance method p.A.v()" + at},
      {"void m() { Thread t = null; t.name = null; }",
       "!Cannot access non-public field from another package java.lang.Thread.name" + at},
      {"void m() { super.finalize(); }",
       "!Cannot access non-public method from another package java.lang.Object.finalize()" + at},
      {"void m() { int[] a = {1, {2}}; }", "!array initializer outside a declaration" + at},
      {"void m() { Object o = java.lang.Thread; }", "!Cannot parse \"java.lang.Thread\"" + at},
      {"void m() { Object o = super.k; }", "!Unknown field name \"java.lang.Object.k\"" + at},
  };
  for (const Case& c : cases) EXPECT_EQ(code(members, c.method), c.text) << c.method;
  EXPECT_EQ(code("int[][] t = {{1}};", "void m() {}"), "!array initializer outside a declaration in file \"p.A\" at line 3");
  // The parameter holds slot 1. LOCAL_CLEAR at the end of the first block frees slot 2, so the
  // second x is stored there too.
  EXPECT_EQ(code(members, "void m(int x) { { int x = 1; } { float x = 2; } }"),
            "LOCAL_CREATE; INT LITERAL 1; LOCAL_STORE 2; LOCAL_CLEAR; LOCAL_CREATE; INT LITERAL 2; I2F; "
            "LOCAL_STORE 2; LOCAL_CLEAR; RETURN")
      << "inner blocks may hide a parameter, and siblings may reuse a name";
}

TEST_F(BodyCompilerTest, FieldInitializersTakeTheFieldsType) {
  // The code under test lies in the initializers, outside m, so the listing is read directly
  // afterwards.
  EXPECT_EQ(code("int[] a = {1, 2}; static float[][] b = {null}; String s = \"v\" + 1;", "void m() {}"), "") << "an empty body has no code";
  std::string listing = readFile("p/A.bc");
  EXPECT_NE(listing.find("INT LITERAL 1\n0005    3 INT LITERAL 2\n000A    3 INT LITERAL 2\n000F    3 NEWARRAY"),
            std::string::npos)
      << listing;
  // NULL LITERAL takes one byte, so the length 1 follows at 0001. The -1 after it stands for the
  // inner dimension of float[][], which the initializer leaves open.
  EXPECT_NE(listing.find("NULL LITERAL\n0001    3 INT LITERAL 1\n0006    3 INT LITERAL -1\n000B    3 NEWARRAY"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("I2S\n"), std::string::npos) << listing;
}
