/*
 * Feeds small script sources to ScriptParser and checks what comes out: mostly the tree in its
 * compact printed form, otherwise a node's line or the text of an error. The helpers parse and
 * body build on parseTree, while failure runs its own parser and catches the FatalError that
 * stands for a fatal end here. The expected texts pin the lowering done while parsing: loops,
 * switches and conditions are already jumps and labels in the tree. The last test lets a real
 * fatal end take down a process.
 */
#include "script/compiler/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tree_printer.h"
#include "testsupport/test_support.h"

namespace {

using namespace script;
using crvn::test::FatalError;

class ParserTest : public ::testing::Test {
protected:
  // The parser dies when this returns, but the tree has been moved out of it and lives on. Its
  // identifiers are indexes into names, so the tree has to be printed with that same pool.
  // EXPECT_EQ does not leave the function on a mismatch, which is why parse and body still test
  // for a null root.
  std::unique_ptr<ATree> parseTree(const std::string& source) {
    ScriptParser parser(source, "P.java", names);
    EXPECT_EQ(parser.parse(), 0);
    return parser.takeResult();
  }

  std::string parse(const std::string& source) {
    std::unique_ptr<ATree> root = parseTree(source);
    return root ? printTree(*root, names, TreeLayout::Compact) : "";
  }

  // The body block of m in a class around the statements.
  std::string body(const std::string& statements) {
    // The statements must leave at least one node, such as the AT_EMPTY of a lone ";". A method
    // with an empty body has no AT_BLOCK, and the findChild below would then have nothing to
    // dereference.
    std::unique_ptr<ATree> root = parseTree("class A { void m() { " + statements + " } }");
    if (!root) return "";
    ATree* method = root->findChild(AT_TYPE_DECLS)->firstChild()->findChild(AT_METHOD_DECL);
    return printTree(*method->findChild(AT_BLOCK), names, TreeLayout::Compact);
  }

  // The text of the fatal compile error that parsing the source ends with.
  std::string failure(const std::string& source) {
    ScriptParser parser(source, "P.java", names);
    try {
      parser.parse();
    } catch (const FatalError& e) {
      // Compile errors must carry the level -1. A parse that returns instead of throwing ends in
      // "no error", which equals none of the expected texts.
      EXPECT_EQ(e.level, -1);
      return e.text;
    }
    return "no error";
  }

  // One pool serves the parses of a test, and gtest builds a new fixture, so a new pool, for the
  // next test.
  ConstantPool names;
};

// A class without modifiers still gets an AT_MODIFIERS node, with the value 0, and its name is
// held in an AT_TYPE at the end.
TEST_F(ParserTest, SmallestFileHasEmptyImportsAndOneClass) {
  EXPECT_EQ(parse("class A {}"),
            R"((AT_ROOT (AT_IMPORTS) (AT_TYPE_DECLS (AT_CLASS (AT_MODIFIERS 0) )"
            R"((AT_TYPE 5 (AT_NAME (AT_IDENT "A")))))))");
  // An empty source is no error. AT_IMPORTS is there even so, but AT_TYPE_DECLS is not, so code
  // that walks a root must allow for its absence.
  EXPECT_EQ(parse(""), "(AT_ROOT (AT_IMPORTS))");
}

// What is written before the ":" becomes AT_IMPORT_PACK, placed ahead of the class or package
// name, and a "*" turns the node into AT_IMPORT_ALL. The last form names a pack alone and has no
// AT_IMPORT_NAME. The stray ";" leaves no node, and an interface's extends list is stored under
// AT_IMPLEMENTS, as a class's implements list is.
TEST_F(ParserTest, PackageAndTheFiveImportForms) {
  EXPECT_EQ(
      parse("package a.b;\nimport x.Y;\nimport x.*;\nimport p.q : x.Y;\nimport p : x.*;\n"
            "import p : *;\n;\ninterface I extends J {}\n"),
      R"((AT_ROOT (AT_NAME (AT_IDENT "a") (AT_IDENT "b")) (AT_IMPORTS )"
      R"((AT_IMPORT (AT_IMPORT_NAME (AT_IDENT "x") (AT_IDENT "Y"))) )"
      R"((AT_IMPORT_ALL (AT_IMPORT_NAME (AT_IDENT "x"))) )"
      R"((AT_IMPORT (AT_IMPORT_PACK (AT_IDENT "p") (AT_IDENT "q")) )"
      R"((AT_IMPORT_NAME (AT_IDENT "x") (AT_IDENT "Y"))) )"
      R"((AT_IMPORT_ALL (AT_IMPORT_PACK (AT_IDENT "p")) (AT_IMPORT_NAME (AT_IDENT "x"))) )"
      R"((AT_IMPORT_ALL (AT_IMPORT_PACK (AT_IDENT "p")))) )"
      R"((AT_TYPE_DECLS (AT_INTERFACE (AT_MODIFIERS 0) )"
      R"((AT_IMPLEMENTS (AT_TYPE 6 (AT_NAME (AT_IDENT "J")))) )"
      R"((AT_TYPE 5 (AT_NAME (AT_IDENT "I")))))))");
}

// Modifiers are sums of Java's access flags: static final is 8 + 16 = 24, native is 256, and
// public abstract is 1 + 1024 = 1025. The method with an empty body gets no AT_BLOCK and so has
// the same shape as the native one; only the modifiers tell them apart. The throws list leaves
// nothing in the tree. Members come before the class's own modifiers and types, so a class's
// firstChild is its first member if it has one.
TEST_F(ParserTest, ClassMembersInSourceOrderThenTheClassParts) {
  EXPECT_EQ(
      parse("public abstract class B extends C implements I, J {\n"
            "  static final int x = 1, y;\n"
            "  native void n();\n"
            "  void empty() {}\n"
            "  int full(long a, String[] b) throws E, F { ; }\n"
            "  static { }\n"
            "}"),
      R"((AT_ROOT (AT_IMPORTS) (AT_TYPE_DECLS (AT_CLASS )"
      R"((AT_FIELD_DECL (AT_DECLARATOR "x" (AT_OPERATOR 28 (INT_LITERAL 1))) )"
      R"((AT_DECLARATOR "y") (AT_MODIFIERS 24) (AT_TYPE 2)) )"
      R"((AT_METHOD_DECL "n" (AT_PARAMS) (AT_MODIFIERS 256) (AT_TYPE 7)) )"
      R"((AT_METHOD_DECL "empty" (AT_PARAMS) (AT_MODIFIERS 0) (AT_TYPE 7)) )"
      R"((AT_METHOD_DECL "full" (AT_PARAMS (AT_DECLARATOR "a" (AT_TYPE 2)) )"
      R"((AT_DECLARATOR "b" (AT_TYPE 4 (AT_NAME (AT_IDENT "String")) (AT_DIMS 1)))) )"
      R"((AT_MODIFIERS 0) (AT_TYPE 2) (AT_BLOCK (AT_EMPTY))) )"
      R"((AT_STATIC_BLOCK) )"
      R"((AT_MODIFIERS 1025) (AT_EXTENDS (AT_TYPE 5 (AT_NAME (AT_IDENT "C")))) )"
      R"((AT_IMPLEMENTS (AT_TYPE 6 (AT_NAME (AT_IDENT "I"))) (AT_TYPE 6 (AT_NAME (AT_IDENT "J")))) )"
      R"((AT_TYPE 5 (AT_NAME (AT_IDENT "B")))))))");
}

TEST_F(ParserTest, ConstructorsGetAnImplicitSuperCall) {
  std::unique_ptr<ATree> root = parseTree(
      "class B {\n"
      "  B() { this(1); }\n"
      "  B(int a) { super(a); }\n"
      "  B(float f)\n"
      "  {\n"
      "\n"
      "    x = f; }\n"
      "  B(char c) {}\n"
      "}");
  ATree* cls = root->findChild(AT_TYPE_DECLS)->firstChild();
  ATree* ctor = cls->firstChild();
  EXPECT_EQ(printTree(*ctor->findChild(AT_BLOCK), names, TreeLayout::Compact),
            R"((AT_BLOCK (AT_OPERATOR 34 (AT_OPERATOR 28 (INT_LITERAL 1)) (AT_ARGS_END 1) )"
            R"((AT_THIS_CALL) (AT_NAME (AT_EXPR)))))");
  ctor = ctor->next();
  EXPECT_EQ(printTree(*ctor->findChild(AT_BLOCK), names, TreeLayout::Compact),
            R"((AT_BLOCK (AT_OPERATOR 34 (AT_NAME (AT_IDENT "a")) (AT_ARGS_END 1) )"
            R"((AT_SUPER_CALL) (AT_NAME (AT_EXPR)))))");
  ctor = ctor->next();
  ATree* block = ctor->findChild(AT_BLOCK);
  EXPECT_EQ(printTree(*block, names, TreeLayout::Compact),
            R"((AT_BLOCK (AT_OPERATOR 34 (AT_ARGS_END 0) (AT_SUPER_CALL) (AT_NAME (AT_EXPR))) )"
            R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_NAME (AT_IDENT "f"))) )"
            R"((AT_OPERATOR 35))))");
  // The implicit call carries the line of the body's first statement, as does the block.
  ATree* call = block->firstChild();
  EXPECT_EQ(call->line(), 7);
  for (ATree* n = call->firstChild(); n; n = n->next()) EXPECT_EQ(n->line(), 7);
  // The loop above sees direct children only; this reaches the AT_EXPR inside the call's AT_NAME.
  EXPECT_EQ(call->lastChild()->firstChild()->line(), 7);
  EXPECT_EQ(block->line(), 7);
  // An empty constructor body is kept: it holds the super call.
  EXPECT_EQ(ctor->next()->findChild(AT_BLOCK)->childCount(), 1);
}

// When a is false the jump goes to L3, behind everything, so y() is not reached; when only b is
// false the jump goes to L1, where y() starts. Labels are numbered in the order they stand in the
// tree, which is why the outer exit is L3 although its jump is printed first.
TEST_F(ParserTest, DanglingElseBindsToTheInnerIf) {
  EXPECT_EQ(body("if (a) if (b) x(); else y();"),
            R"((AT_BLOCK (AT_GROUP (AT_NAME (AT_IDENT "a")) (JMP_NE ->L3) (AT_BLOCK )"
            R"((AT_GROUP (AT_NAME (AT_IDENT "b")) (JMP_NE ->L1) )"
            R"((AT_BLOCK (AT_OPERATOR 27 (AT_ARGS_END 0) (AT_CALL_PLAIN) (AT_NAME (AT_IDENT "x")))) )"
            R"((JMP ->L2) (AT_LABEL L1) )"
            R"((AT_BLOCK (AT_OPERATOR 27 (AT_ARGS_END 0) (AT_CALL_PLAIN) (AT_NAME (AT_IDENT "y")))) )"
            R"((AT_LABEL L2))) (AT_LABEL L3))))");
}

// A loop with a condition leaves through JMP_NE to a label behind its body; without a condition
// there is neither that jump nor that label. AT_CONTINUE_POINT appears only where something still
// has to run between the body and the next round, which is the update of a for or the condition of
// a do. The do loop jumps back with JMP_EQ while its condition holds and so needs no exit label.
// The exit label of a while is inside AT_LOOP, that of a for is behind it.
TEST_F(ParserTest, LoopsAreLoweredToJumpsAndLabels) {
  // The single statement f(); is wrapped in an AT_BLOCK of its own when it is a loop body.
  const char* call = R"((AT_BLOCK (AT_OPERATOR 27 (AT_ARGS_END 0) (AT_CALL_PLAIN) (AT_NAME (AT_IDENT "f")))))";
  struct Case {
    const char* statement;
    std::string tree;
  };
  const Case cases[] = {
      {"for (;;) f();", std::string("(AT_BLOCK (AT_BLOCK (AT_LOOP (AT_LABEL L1) ") + call +
                            " (JMP ->L1))))"},
      {"for (int i = 0; i < n; i++) f();",
       std::string(R"((AT_BLOCK (AT_BLOCK (AT_LOCAL_DECL (AT_DECLARATOR "i" )"
                   R"((AT_OPERATOR 28 (INT_LITERAL 0))) (AT_TYPE 2)) (AT_LOOP (AT_LABEL L1) )"
                   R"((AT_OPERATOR 11 (AT_NAME (AT_IDENT "i")) (AT_NAME (AT_IDENT "n"))) )"
                   R"((JMP_NE ->L2) )") +
           call +
           R"( (AT_CONTINUE_POINT) (AT_BLOCK (AT_EXPR (AT_OPERATOR 23 (AT_NAME (AT_IDENT "i"))))) )"
           R"((JMP ->L1)) (AT_LABEL L2))))"},
      {"for (i = 0, j = 1; ; ) f();",
       std::string(R"((AT_BLOCK (AT_BLOCK (AT_BLOCK (AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "i")) )"
                   R"((AT_OPERATOR 28 (INT_LITERAL 0))) (AT_OPERATOR 35)) )"
                   R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "j")) (AT_OPERATOR 28 (INT_LITERAL 1))) )"
                   R"((AT_OPERATOR 35))) (AT_LOOP (AT_LABEL L1) )") +
           call + " (JMP ->L1))))"},
      {"for (; c; ) f();",
       std::string(R"((AT_BLOCK (AT_BLOCK (AT_LOOP (AT_LABEL L1) (AT_NAME (AT_IDENT "c")) )"
                   R"((JMP_NE ->L2) )") +
           call + " (JMP ->L1)) (AT_LABEL L2)))"},
      {"while (c) f();",
       std::string(R"((AT_BLOCK (AT_LOOP (AT_LABEL L1) (AT_NAME (AT_IDENT "c")) (JMP_NE ->L2) )") +
           call + " (JMP ->L1) (AT_LABEL L2)))"},
      {"do f(); while (c);",
       std::string("(AT_BLOCK (AT_LOOP (AT_LABEL L1) ") + call +
           R"( (AT_CONTINUE_POINT) (AT_NAME (AT_IDENT "c")) (JMP_EQ ->L1))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(body(c.statement), c.tree);
  }
}

TEST_F(ParserTest, ConditionJumpsCarryTheirLines) {
  std::unique_ptr<ATree> root = parseTree(
      "class A { void m() {\n"
      "  if (a)\n"
      "    f();\n"
      "  for (i = 0;\n"
      "       i < n;\n"
      "       i++)\n"
      "    g();\n"
      "  for (;\n"
      "       c;)\n"
      "    h();\n"
      "} }");
  ATree* block =
      root->findChild(AT_TYPE_DECLS)->firstChild()->findChild(AT_METHOD_DECL)->findChild(AT_BLOCK);
  ATree* ifGroup = block->firstChild();
  // The group of an if holds the condition, the jump and then the block, so the node behind the
  // first child is the jump.
  EXPECT_EQ(ifGroup->firstChild()->next()->type(), AI_JMP_NE);
  EXPECT_EQ(ifGroup->firstChild()->next()->line(), ifGroup->firstChild()->line());
  // The for is wrapped in a block that holds the start statement and the loop, hence the findChild
  // on the sibling of the if.
  ATree* loop = ifGroup->next()->findChild(AT_LOOP);
  ATree* jumpOut = loop->findChild(AI_JMP_NE);
  // findChild returns the first AT_BLOCK, which is the body; the two steps from there pass the
  // continue point and land on the block of the update.
  EXPECT_EQ(jumpOut->line(), loop->findChild(AT_BLOCK)->next()->next()->line());  // the update's
  // With no update to take a line from, the jump has the line of the condition. That is the loop's
  // second child, behind the AT_LABEL.
  ATree* bare = ifGroup->next()->next()->findChild(AT_LOOP);
  EXPECT_EQ(bare->findChild(AI_JMP_NE)->line(), bare->firstChild()->next()->line());  // the condition's
  // The wrapping block takes the line of its first child, the start statement.
  EXPECT_EQ(ifGroup->next()->line(), ifGroup->next()->firstChild()->line());
}

// The switch value is evaluated once and compared with each constant in source order; the POP is
// reached only when no case matched. The jump behind it goes to the default label, or to a label
// at the end if cases exist without a default. With case 1 and case 2 in a row, each keeps its own
// label, L1 and L2, at the same spot, and the end becomes L3. An empty switch still evaluates its
// value and drops it.
TEST_F(ParserTest, SwitchLabelsBecomeTheDispatch) {
  // Unlike a loop body, statements under a case stand directly in AT_SWITCH, with no AT_BLOCK
  // around them.
  const char* s = R"((AT_OPERATOR 27 (AT_ARGS_END 0) (AT_CALL_PLAIN) (AT_NAME (AT_IDENT "s"))))";
  struct Case {
    const char* statement;
    std::string tree;
  };
  const Case cases[] = {
      {"switch (v) { case 1: case 2: s(); }",
       std::string(R"((AT_BLOCK (AT_SWITCH (AT_NAME (AT_IDENT "v")) (AT_OPERATOR 28 (INT_LITERAL 1)) )"
                   R"((JMP_EQ2 ->L1) (AT_OPERATOR 28 (INT_LITERAL 2)) (JMP_EQ2 ->L2) (POP) )"
                   R"((JMP ->L3) (AT_LABEL L1) (AT_LABEL L2) )") +
           s + " (AT_LABEL L3)))"},
      {"switch (v) { case 1: s(); default: s(); }",
       std::string(R"((AT_BLOCK (AT_SWITCH (AT_NAME (AT_IDENT "v")) (AT_OPERATOR 28 (INT_LITERAL 1)) )"
                   R"((JMP_EQ2 ->L1) (POP) (JMP ->L2) (AT_LABEL L1) )") +
           s + " (AT_LABEL L2) " + s + "))"},
      {"switch (v) { case 1: s(); default: }",
       std::string(R"((AT_BLOCK (AT_SWITCH (AT_NAME (AT_IDENT "v")) (AT_OPERATOR 28 (INT_LITERAL 1)) )"
                   R"((JMP_EQ2 ->L1) (POP) (JMP ->L2) (AT_LABEL L1) )") +
           s + " (AT_LABEL L2)))"},
      {"switch (v) {}", R"((AT_BLOCK (AT_SWITCH (AT_NAME (AT_IDENT "v")) (POP))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(body(c.statement), c.tree);
  }
}

TEST_F(ParserTest, SimpleStatements) {
  // A return with a value is a group that computes the value and then ends in AT_RETURN_VALUE; a
  // bare return is one RETURN node. An empty block among statements is kept, unlike an empty
  // method body.
  EXPECT_EQ(body("break outer; continue outer; return; return 1; {} ;"),
            "(AT_BLOCK (AT_BREAK) (AT_CONTINUE) (RETURN) (AT_GROUP (AT_OPERATOR 28 (INT_LITERAL 1)) "
            "(AT_RETURN_VALUE)) (AT_BLOCK) (AT_EMPTY))");
  // The types fold together: long and char both give AT_TYPE 2, the value int has in the tests
  // above, and double and float both give 3. Names declared together share one AT_LOCAL_DECL,
  // whose type comes last.
  EXPECT_EQ(body("long x; double d; boolean b; char c; float f, g;"),
            R"((AT_BLOCK (AT_LOCAL_DECL (AT_DECLARATOR "x") (AT_TYPE 2)) )"
            R"((AT_LOCAL_DECL (AT_DECLARATOR "d") (AT_TYPE 3)) )"
            R"((AT_LOCAL_DECL (AT_DECLARATOR "b") (AT_TYPE 1)) )"
            R"((AT_LOCAL_DECL (AT_DECLARATOR "c") (AT_TYPE 2)) )"
            R"((AT_LOCAL_DECL (AT_DECLARATOR "f") (AT_DECLARATOR "g") (AT_TYPE 3))))");
}

TEST_F(ParserTest, ResourceConstantsAreQualifiedByTheirPack) {
  // In c ? cars : 12r : w the first ":" belongs to the resource, since a resource number follows
  // it, and the second one to the conditional. The number may be hexadecimal, so 0x10r gives 16,
  // and the pack name a.b becomes a\b.rpk, which the printer shows with its backslash doubled.
  EXPECT_EQ(body("x = cars : 12r; y = a.b : 0x10r; z = c ? cars : 12r : w;"),
            R"((AT_BLOCK (AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) )"
            R"((AT_OPERATOR 28 (RID_LITERAL "cars.rpk":12))) (AT_OPERATOR 35)) )"
            R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "y")) )"
            R"((AT_OPERATOR 28 (RID_LITERAL "a\\b.rpk":16))) (AT_OPERATOR 35)) )"
            R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "z")) (AT_OPERATOR 0 (AT_NAME (AT_IDENT "c")) )"
            R"((JMP_NE ->L1) (AT_OPERATOR 28 (RID_LITERAL "cars.rpk":12)) (JMP ->L2) (AT_LABEL L1) )"
            R"((AT_NAME (AT_IDENT "w")) (AT_LABEL L2))) (AT_OPERATOR 35))))");
  // Both uses of cars : 12r share one resource entry.
  uint32_t before = names.size();
  names.addResource(static_cast<uint32_t>(names.findText("cars.rpk")), 12);
  EXPECT_EQ(names.size(), before);
  // A resource number with no pack name in front is rejected by the grammar.
  EXPECT_EQ(failure("class A { int f() { return 12r; } }"),
            "!syntax error in file \"P.java\" at line 1");
  // A plain conditional still works beside the resource form.
  EXPECT_EQ(body("x = c ? a : b;"),
            R"((AT_BLOCK (AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 0 )"
            R"((AT_NAME (AT_IDENT "c")) (JMP_NE ->L1) (AT_NAME (AT_IDENT "a")) (JMP ->L2) )"
            R"((AT_LABEL L1) (AT_NAME (AT_IDENT "b")) (AT_LABEL L2))) (AT_OPERATOR 35))))");
}

// The nodes stand in the order in which they are worked off: operands before their operator,
// arguments before AT_ARGS_END with their count, then the kind of call and the name. An element
// access puts the index before the array. An assignment is a group of target and value followed by
// the assigning operator, so x >>>= 2 differs from x = 2 only in the number of that last operator.
// For && and || the second operand stands between a jump and its label L1, so it can be passed
// over.
TEST_F(ParserTest, ExpressionShapes) {
  struct Case {
    const char* statement;
    const char* tree;  // the statement's node
  };
  // Some rows guard a choice that is easy to break. (T) y is a cast, but (T) -y is a subtraction,
  // since T could be a variable. In new int[n][] the EMPTYDIMS 1 counts the unsized dimensions and
  // AT_DIMS 2 all of them. In {1, {}} the inner ARRAY_INIT counts 0 elements and the outer one 2.
  // A unary plus leaves no node. The rows of mixed operators pin precedence and grouping from the
  // left: a << 1 >> 2 >>> 3 has the << innermost.
  const Case cases[] = {
      {"x = a && b;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 2 (AT_NAME (AT_IDENT "a")) )"
       R"((SHORTCUT_AND) (JMP ->L1) (AT_NAME (AT_IDENT "b")) (AT_LABEL L1))) (AT_OPERATOR 35)))"},
      {"x = a || b;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 1 (AT_NAME (AT_IDENT "a")) )"
       R"((SHORTCUT_OR) (JMP ->L1) (AT_NAME (AT_IDENT "b")) (AT_LABEL L1))) (AT_OPERATOR 35)))"},
      {"x >>>= 2;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 28 (INT_LITERAL 2))) )"
       R"((AT_OPERATOR 43)))"},
      {"x = (int[][]) y;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 33 (AT_NAME (AT_IDENT "y")) )"
       R"((AT_TYPE 2 (AT_DIMS 2)))) (AT_OPERATOR 35)))"},
      {"x = (String[]) y;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_NAME (AT_IDENT "y"))) (AT_OPERATOR 35)))"},
      {"x = (T) y;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 33 (AT_NAME (AT_IDENT "y")) )"
       R"((AT_TYPE 4 (AT_NAME (AT_IDENT "T"))))) (AT_OPERATOR 35)))"},
      {"x = (T) -y;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 15 (AT_NAME (AT_IDENT "T")) )"
       R"((AT_NAME (AT_IDENT "y")))) (AT_OPERATOR 35)))"},
      {"x = new int[n][];",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_GROUP (AT_NAME (AT_IDENT "n")) )"
       R"((EMPTYDIMS 1) (AT_OPERATOR 31 (AT_TYPE 2 (AT_DIMS 2))))) (AT_OPERATOR 35)))"},
      {"x = new T[2][3];",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_GROUP (AT_OPERATOR 28 (INT_LITERAL 2)) )"
       R"((AT_OPERATOR 28 (INT_LITERAL 3)) (AT_OPERATOR 31 (AT_TYPE 5 (AT_NAME (AT_IDENT "T")) )"
       R"((AT_DIMS 2))))) (AT_OPERATOR 35)))"},
      {"int[] a = {1, {}};",
       R"((AT_LOCAL_DECL (AT_DECLARATOR "a" (AT_GROUP (AT_OPERATOR 28 (INT_LITERAL 1)) )"
       R"((AT_GROUP (ARRAY_INIT 0)) (ARRAY_INIT 2))) (AT_TYPE 2 (AT_DIMS 1))))"},
      {"a[i] = b.c[j];",
       R"((AT_EXPR (AT_GROUP (AT_GROUP (AT_NAME (AT_IDENT "i")) (AT_NAME (AT_IDENT "a")) )"
       R"((ARRAY_ACCESS)) (AT_GROUP (AT_NAME (AT_IDENT "j")) (AT_NAME (AT_IDENT "b") )"
       R"((AT_IDENT "c")) (ARRAY_ACCESS))) (AT_OPERATOR 35)))"},
      {"f(1).g = super.h;",
       R"((AT_EXPR (AT_GROUP (AT_GROUP (AT_OPERATOR 27 (AT_OPERATOR 28 (INT_LITERAL 1)) )"
       R"((AT_ARGS_END 1) (AT_CALL_PLAIN) (AT_NAME (AT_IDENT "f"))) (AT_EXPR_MEMBER )"
       R"((AT_NAME (AT_IDENT "g")))) (AT_GROUP (AT_SUPER_MEMBER (AT_NAME (AT_IDENT "h"))))) )"
       R"((AT_OPERATOR 35)))"},
      {"super.f(a, b);",
       R"((AT_OPERATOR 27 (AT_NAME (AT_IDENT "a")) (AT_NAME (AT_IDENT "b")) (AT_ARGS_END 2) )"
       R"((AT_CALL_SUPER) (AT_NAME (AT_IDENT "f"))))"},
      {"this.g(1);",
       R"((AT_OPERATOR 27 (AT_OPERATOR 28 (INT_LITERAL 1)) (AT_ARGS_END 1) )"
       R"((AT_NAME (AT_IDENT "this")) (AT_CALL_MEMBER) (AT_NAME (AT_IDENT "g"))))"},
      {"new T(1);",
       R"((AT_OPERATOR 30 (AT_OPERATOR 28 (INT_LITERAL 1)) (AT_ARGS_END 1) (AT_NEW_CALL) )"
       R"((AT_NAME (AT_IDENT "T"))))"},
      {"++x;", R"((AT_EXPR (AT_OPERATOR 25 (AT_NAME (AT_IDENT "x")))))"},
      {"x--;", R"((AT_EXPR (AT_OPERATOR 24 (AT_NAME (AT_IDENT "x")))))"},
      {"x = -a + +b - ~c * !d / e % f;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 15 (AT_OPERATOR 16 )"
       R"((AT_OPERATOR 22 (AT_NAME (AT_IDENT "a"))) (AT_NAME (AT_IDENT "b"))) (AT_OPERATOR 17 )"
       R"((AT_OPERATOR 18 (AT_OPERATOR 19 (AT_OPERATOR 20 (AT_NAME (AT_IDENT "c"))) )"
       R"((AT_OPERATOR 21 (AT_NAME (AT_IDENT "d")))) (AT_NAME (AT_IDENT "e"))) )"
       R"((AT_NAME (AT_IDENT "f"))))) (AT_OPERATOR 35)))"},
      {"x = a << 1 >> 2 >>> 3;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 12 (AT_OPERATOR 13 )"
       R"((AT_OPERATOR 14 (AT_NAME (AT_IDENT "a")) (AT_OPERATOR 28 (INT_LITERAL 1))) )"
       R"((AT_OPERATOR 28 (INT_LITERAL 2))) (AT_OPERATOR 28 (INT_LITERAL 3)))) (AT_OPERATOR 35)))"},
      {"x = a < b == c > d != e <= f;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 6 (AT_OPERATOR 7 )"
       R"((AT_OPERATOR 11 (AT_NAME (AT_IDENT "a")) (AT_NAME (AT_IDENT "b"))) (AT_OPERATOR 10 )"
       R"((AT_NAME (AT_IDENT "c")) (AT_NAME (AT_IDENT "d")))) (AT_OPERATOR 9 )"
       R"((AT_NAME (AT_IDENT "e")) (AT_NAME (AT_IDENT "f"))))) (AT_OPERATOR 35)))"},
      {"x = a >= b & c ^ d | e;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 3 (AT_OPERATOR 4 )"
       R"((AT_OPERATOR 5 (AT_OPERATOR 8 (AT_NAME (AT_IDENT "a")) (AT_NAME (AT_IDENT "b"))) )"
       R"((AT_NAME (AT_IDENT "c"))) (AT_NAME (AT_IDENT "d"))) (AT_NAME (AT_IDENT "e")))) )"
       R"((AT_OPERATOR 35)))"},
      {"x = o instanceof T[];",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 32 (AT_NAME (AT_IDENT "o")) )"
       R"((AT_TYPE 4 (AT_NAME (AT_IDENT "T")) (AT_DIMS 1)))) (AT_OPERATOR 35)))"},
      {"x = 'a' + \"s\" + 1.5f + true + null;",
       R"((AT_EXPR (AT_GROUP (AT_NAME (AT_IDENT "x")) (AT_OPERATOR 16 (AT_OPERATOR 16 )"
       R"((AT_OPERATOR 16 (AT_OPERATOR 16 (AT_OPERATOR 28 (CHAR_LITERAL 97)) )"
       R"((AT_OPERATOR 28 (STRING_LITERAL "s"))) (AT_OPERATOR 28 (FLOAT_LITERAL 1.5f))) )"
       R"((AT_OPERATOR 28 (BOOL_LITERAL 1))) (AT_OPERATOR 28 (NULL_LITERAL)))) (AT_OPERATOR 35)))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(body(c.statement), std::string("(AT_BLOCK ") + c.tree + ")");
  }
}

TEST_F(ParserTest, ErrorsAreFatalWithTheirTexts) {
  struct Case {
    const char* source;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"class A { void f() {\n x = ;\n } }", "syntax error", 2},
      {"class A {\n void f() {\n\n outer: while (a) f(); } }", "labeled statements not supported yet!", 4},
      {"class A {\n void f() {\n outer:\n\n while (a)\n f(); } }", "labeled statements not supported yet!", 3},
      {"class A { void f() { throw x; } }", "throw statements not supported yet!", 1},
      {"class A { void f() { synchronized (x) { } } }", "synchonized statements not supported yet!", 1},
      {"class A { void f() { try { } catch (E e) { } } }", "catch statements not supported yet!", 1},
      {"class A { void f() { try { } finally { } } }", "finally statements not supported yet!", 1},
      {"class A { void f() { switch (x) { default: f();\n case 1: g(); } } }",
       "'case:' label found after 'default:' in switch expression", 2},
      {"class A { void f() {\n\n x = 017; } }", "lexer: octal values not supported", 3},
      {"class A { void f() { x = (a + b) c; } }", "syntax error", 1},
      {"class A { void f() { int x[]; } }", "syntax error", 1},
      {"class A { class B {} }", "syntax error", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string expected = std::string("!").append(c.message).append(" in file \"P.java\" at line ");
    EXPECT_EQ(failure(c.source), expected.append(std::to_string(c.line)));
  }
}

// Parentheses leave no nodes, so 3000 of them load the parser's stacks while the tree stays flat
// and far below kMaxTreeDepth. The limit of the stacks lies between the 3000 levels that pass and
// the 12000 that fail, so a change to it must stay in that range or change this test.
TEST_F(ParserTest, StacksGrowUpToTheirLimit) {
  std::string deep = std::string(3000, '(') + "1" + std::string(3000, ')');
  EXPECT_EQ(body("return " + deep + ";"),
            "(AT_BLOCK (AT_GROUP (AT_OPERATOR 28 (INT_LITERAL 1)) (AT_RETURN_VALUE)))");
  std::string tooDeep = std::string(12000, '(') + "1" + std::string(12000, ')');
  // This error ends a parse with the stacks at their fullest. They are kept between parses, which
  // is why another parse follows.
  EXPECT_EQ(failure("class A { int f() { return " + tooDeep + "; } }"),
            "!yacc stack overflow in file \"P.java\" at line 1");
  // The parser still works after the overflow.
  EXPECT_EQ(body(";"), "(AT_BLOCK (AT_EMPTY))");
}

TEST_F(ParserTest, LinesPastSixteenBits) {
  std::unique_ptr<ATree> root = parseTree(std::string(70000, '\n') + "class A {}");
  EXPECT_EQ(root->findChild(AT_TYPE_DECLS)->firstChild()->findChild(AT_TYPE)->line(), 70001);
}

// Damaged sources end in one fatal error or in a tree, never in a crash or a leak.
TEST_F(ParserTest, MutatedSourcesFailCleanly) {
  // The undamaged text is meant to touch many rules at once: imports, array initializers, a super
  // call, loops, a switch, a resource constant, a cast and a conditional. One changed byte can
  // then break the parse in many different states, with half-built subtrees of many kinds.
  const std::string source =
      "package p; import q : r.*;\n"
      "class A extends B implements C {\n"
      "  int[] a = {1, 2}; A() { super(1); }\n"
      "  int m(int v, String s) {\n"
      "    for (int i = 0; i < v; i++) { if (a[i] > 0 && s != null) break; else continue; }\n"
      "    switch (v) { case 1: case 2: return cars : 12r; default: v = (int) 1.5f; }\n"
      "    do v--; while (v > 0 ? true : false);\n"
      "    return new int[v][].length + \"x\\n\".length() + 'c';\n"
      "  }\n"
      "}\n";
  // These are bytes that carry meaning for the scanner or the grammar, such as brackets, quotes, a
  // backslash and digits, so that an edit is likely to change the token stream.
  const char kBytes[] = "(){}[];:,.?!~=<>&|^+-*/%'\"\\rx0 \n12";
  // The seed is fixed, so each run makes the same 400 sources and a failing round can be repeated.
  uint32_t seed = 12345;
  auto random = [&](uint32_t n) {
    // The unsigned product wraps, which is well defined. The lowest bits of such a generator
    // repeat after short cycles, so the result leaves out the bottom eight. n must not be 0.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int parsed = 0, failed = 0;
  for (int round = 0; round < 400; ++round) {
    std::string damaged = source;
    // One to three edits are made. Each one removes at most a single byte, so the text cannot
    // become empty and random gets a size above 0.
    for (int edits = 1 + random(3); edits > 0; --edits) {
      // The position is drawn from the current size, because an earlier edit may have made the
      // text shorter or longer.
      size_t at = random(static_cast<uint32_t>(damaged.size()));
      // The - 1 leaves out the zero byte that ends the literal.
      char byte = kBytes[random(sizeof kBytes - 1)];
      switch (random(3)) {
        case 0: damaged.erase(at, 1); break;
        case 1: damaged.insert(at, 1, byte); break;
        default: damaged[at] = byte; break;
      }
    }
    // The pool and the parser are new in each round, so names from one damaged source cannot
    // affect the next. Both are also destroyed when parse throws, which is when a subtree left
    // behind would show up as a leak in a leak-checking run.
    ConstantPool pool;
    ScriptParser parser(damaged, "M.java", pool);
    try {
      // parse has two proper endings here, 0 or a FatalError. A returned 1 would mean that an
      // error was reported without being fatal, and it fails the test.
      EXPECT_EQ(parser.parse(), 0);
      EXPECT_NE(parser.takeResult(), nullptr);
      ++parsed;
    } catch (const FatalError& e) {
      // rfind with position 0 can only match at the very start, so this checks that the text
      // begins with "!".
      EXPECT_EQ(e.text.rfind('!', 0), 0u) << e.text;
      ++failed;
    }
  }
  // Both counts must be above 0, otherwise the rounds would have exercised only success or only
  // failure.
  EXPECT_GT(parsed, 0);
  EXPECT_GT(failed, 0);
}

// The real fatal end writes its crash dump into the working folder: a temporary one.
class ParserDeathTest : public crvn::test::TempFolderTest {};

TEST_F(ParserDeathTest, SyntaxErrorEndsTheProcess) {
  // EXPECT_EXIT runs the block in a process of its own, so the fatal end does not stop the test
  // run, and matches the message against what that process wrote to stderr. RealFatalScope is
  // created inside the block, so the other tests keep getting the exception. 255 is -1 in eight
  // bits, the level that failure checks.
  EXPECT_EXIT(
      {
        crvn::test::RealFatalScope real;
        ConstantPool names;
        ScriptParser parser("class {", "Bad.java", names);
        parser.parse();
      },
      ::testing::ExitedWithCode(255), "syntax error in file \"Bad.java\" at line 1");
}

}  // namespace
