#include <filesystem>

#include "script/script_run_fixture.h"

using namespace script;
using script::test::RunTest;

namespace {

const char* const kProgram =
    "package p;\n"
    "class Calc extends Base {\n"
    "  static int made;\n"
    "  int[] squares = {0, 1, 4};\n"
    "  float scale = 2;\n"
    "  Calc(int n) { base = n; made++; }\n"
    "  int twice(int x) { return x * 2; }\n"
    "  int value() { return base + squares[2]; }\n"
    "  static int sum(int n) {\n"
    "    int total = 0;\n"
    "    for (int i = 1; i <= n; i++) { if (i % 2 == 0) continue; total += i; }\n"
    "    return total;\n"
    "  }\n"
    "  static int classify(int v) {\n"
    "    int r = 0;\n"
    "    int i = 0;\n"
    "    while (i < 3) {\n"
    "      switch (v + i) { case 1: r = r * 10 + 1; break; case 2: i++; continue; default: r = r * 10 + 9; }\n"
    "      i++;\n"
    "    }\n"
    "    return r;\n"
    "  }\n"
    "  static int objects() {\n"
    "    Calc a = new Calc(3);\n"
    "    Calc b = new Calc(4);\n"
    "    a.squares[1] += 10;\n"
    "    int[][] grid = new int[2][3];\n"
    "    grid[1][2] = a.twice(b.value());\n"
    "    return grid[1][2] * 100 + a.squares[1] + made * 1000;\n"
    "  }\n"
    "  static float mixed(int n) { Calc c = new Calc(n); return c.scale * n / 4 + (n > 2 && n < 10 ? 0.5f : 0.25f); }\n"
    "  static String text(int n) { String s = \"n=\"; s += n; return s + \",\" + (n > 1); }\n"
    "}\n"
    "class Base { int base; int value() { return base; } }\n";

}  // namespace

class CompiledCode : public RunTest {};

TEST_F(CompiledCode, ProgramRunsWithTheExpectedResults) {
  writeFile("p/Calc.java", kProgram);
  Class* c = vm->findClass("p.Calc");
  ASSERT_TRUE(c);
  c->init();
  EXPECT_EQ(call(c, "sum", "(I)I", {7}), 16u);
  EXPECT_EQ(call(c, "classify", "(I)I", {0}), 91u);
  EXPECT_EQ(call(c, "objects", "()I", {}), 16u * 100 + 11 + 2000);
  EXPECT_EQ(real(call(c, "mixed", "(I)F", {3})), 2.0f);
  EXPECT_EQ(text(call(c, "text", "(I)Ljava.lang.String;", {5})), u"n=5,1");
}

// Two packages: inheritance across them, overriding with super calls, protected and
// public members, an interface, statics reached through class names.
TEST_F(CompiledCode, ClassesOfTwoPackagesWorkTogether) {
  writeFile("q/Named.java", "package q;\npublic interface Named { String name(); }\n");
  writeFile("q/Animal.java",
            "package q;\n"
            "public class Animal implements Named {\n"
            "  public static int created;\n"
            "  public int legs;\n"
            "  protected int secret;\n"
            "  private int hidden;\n"
            "  public Animal(int legs) { this.legs = legs; created++; }\n"
            "  public String name() { return \"animal\"; }\n"
            "  protected int weight() { return legs * 10; }\n"
            "  public int describe() { return weight() + legs; }\n"
            "}\n");
  writeFile("p/Zoo.java",
            "package p;\n"
            "import q.*;\n"
            "class Zoo {\n"
            "  static int run() {\n"
            "    Animal[] all = {new Dog(), new Animal(2)};\n"
            "    int sum = 0;\n"
            "    for (int i = 0; i < 2; i++) sum += all[i].describe();\n"
            "    Named n = all[0];\n"
            "    if (n.name() == \"dog\") sum += 1000;\n"
            "    sum += ((Dog) all[0]).hidden() * 100000;\n"
            "    return sum + Animal.created * 10000 + q.Animal.created;\n"
            "  }\n"
            "}\n"
            "class Dog extends Animal {\n"
            "  int legs = 7;\n"
            "  Dog() { super(4); }\n"
            "  int hidden() { return super.legs * 10 + legs; }\n"
            "  public String name() { return \"dog\"; }\n"
            "  protected int weight() { return super.weight() + 5; }\n"
            "}\n");
  Class* c = vm->findClass("p.Zoo");
  ASSERT_TRUE(c);
  c->init();
  // Dog: 45 + 4, its own legs hiding Animal's; Animal: 20 + 2; strings of one text
  // are one object.
  EXPECT_EQ(call(c, "run", "()I", {}), 49u + 22 + 1000 + 4700000 + 20000 + 2);
  // Unlike its protected methods, a protected field stays inside its package.
  // A protected method is closed to a class that does not derive from its class.
  const char* const derived = "class Cat extends q.Animal {\n Cat() { super(4); }\n";
  struct Case {
    const char* head;
    const char* member;
    const char* text;
  } cases[] = {
      {derived, "secret",
       "!Cannot access non-public field from another package q.Animal.secret in file \"p.Cat\" at line 4"},
      {derived, "hidden", "!Cannot access private field q.Animal.hidden in file \"p.Cat\" at line 4"},
      {"class Cat {\n Cat() {}\n", "weight()",
       "!Cannot access protected method q.Animal.weight() in file \"p.Cat\" at line 4"},
  };
  for (const Case& k : cases) {
    writeFile("p/Cat.java", std::string("package p;\n") + k.head + " int w(q.Animal a) { return a." + k.member +
                                "; } }\n");
    try {
      vm->findClass("p.Cat");
      ADD_FAILURE() << "compiled";
    } catch (const crvn::test::FatalError& e) {
      EXPECT_EQ(e.text, k.text);
    }
  }
}

// The sample program: two packages of classes over every construct the compiler
// takes, compiled from the test tree on first use.
TEST_F(CompiledCode, SampleProgramComputesItsResult) {
  std::filesystem::copy(CRVN_COMPILER_SAMPLE_DIR, ".", std::filesystem::copy_options::recursive);
  Class* c = vm->findClass("race.Main");
  ASSERT_TRUE(c);
  c->init();
  // Part scores 85 + 51 + 220, kinds 10 + 200 + 10 and 1000 for the interface test,
  // three vehicles built.
  EXPECT_EQ(call(c, "vehicles", "()I", {}), 356u * 10000 + 1220 + 3);
  // gcd 12, 3^4, a clamp to 12, the table's 66, its lengths, 1.5 * 4, the constant.
  EXPECT_EQ(call(c, "numbers", "()I", {}), 12u + 81 + 12 + 66 + 4000 + 300 + 6 + 1000);
  // Steps 4, even sum 20, all three grades, 'Z' as 26, the counter's 36, one counter.
  EXPECT_EQ(call(c, "flow", "()I", {}), 4u + 20 + 700 + 26 + 360000 + 1);
  EXPECT_EQ(text(call(c, "text", "()Ljava.lang.String;", {})), u"red:285/1.500/11");
  // The statics go on counting: seven vehicles and two counters by now.
  EXPECT_EQ(call(c, "run", "()I", {}), 561227u + 5477 + 360752);
}

// The array class of a class declared further down the file being compiled is made
// before that class has a class file.
TEST_F(CompiledCode, ArrayOfAClassOfTheFileBeingCompiled) {
  writeFile("p/Holder.java",
            "package p;\n"
            "class Holder {\n"
            "  static int run() { Item[] all = {new Item(), null}; Face[] faces = new Face[3];\n"
            "    return all.length * 10 + faces.length; }\n"
            "}\n"
            "interface Face { }\n"
            "class Item implements Face { }\n");
  Class* c = vm->findClass("p.Holder");
  ASSERT_TRUE(c);
  c->init();
  EXPECT_EQ(call(c, "run", "()I", {}), 23u);
}

// Conditions joined with && and ||, in loops and branches: each side ends an
// insertion sort's inner loop, every pair of truth values takes its branch, and a
// false or true left side keeps the right side from running (a null array's element
// would be reported).
TEST_F(CompiledCode, JoinedConditionsBranchAsTheyRead) {
  writeFile("p/Logic.java",
            "package p;\n"
            "class Logic {\n"
            "  static int sorted(int n) {\n"
            "    int[] a = new int[n];\n"
            "    for (int i = 0; i < n; i++) a[i] = (i * 7) % n;\n"
            "    for (int i = 1; i < n; i++) {\n"
            "      int v = a[i];\n"
            "      int j = i - 1;\n"
            "      while (j >= 0 && a[j] > v) { a[j + 1] = a[j]; j--; }\n"
            "      a[j + 1] = v;\n"
            "    }\n"
            "    int check = 0;\n"
            "    for (int i = 0; i < n; i++) check = check * 3 + a[i];\n"
            "    return check;\n"
            "  }\n"
            "  static int table() {\n"
            "    int bits = 0;\n"
            "    for (int a = 0; a < 2; a++)\n"
            "      for (int b = 0; b < 2; b++) {\n"
            "        bits = bits * 4;\n"
            "        if (a == 1 && b == 1) bits += 1;\n"
            "        if (a == 1 || b == 1) bits += 2;\n"
            "      }\n"
            "    int[] none = null;\n"
            "    if (none != null && none[0] > 0) bits += 100;\n"
            "    if (none == null || none[0] > 0) bits += 1000;\n"
            "    return bits;\n"
            "  }\n"
            "}\n");
  Class* c = vm->findClass("p.Logic");
  ASSERT_TRUE(c);
  c->init();
  EXPECT_EQ(call(c, "sorted", "(I)I", {10}), 14757u);  // 0, 1, ..., 9 in base 3
  EXPECT_EQ(call(c, "table", "()I", {}), 1043u);        // 0, 2, 2, 3 in base 4, and 1000
}

// A void call's 0 result is dropped: a loop of script and native void calls leaves the
// caller's operand stack as it was.
TEST_F(CompiledCode, LoopOfVoidCallsKeepsTheOperandStackFlat) {
  writeFile("p/Voids.java",
            "package p;\n"
            "class Voids {\n"
            "  static native void mark();\n"
            "  static native int depth();\n"
            "  static void bump() { }\n"
            "  static int run(int n) { for (int i = 0; i < n; i++) { bump(); mark(); } return depth(); }\n"
            "}\n");
  auto none = [](CallInfo*) -> uint32_t { return 0; };
  auto depth = [](CallInfo* call) -> uint32_t { return call->thread->frame->operands.count; };
  vm->registerNative("p.Voids", "mark", "()V", none);
  vm->registerNative("p.Voids", "depth", "()I", depth);
  Class* c = vm->findClass("p.Voids");
  ASSERT_TRUE(c);
  c->init();
  EXPECT_EQ(call(c, "run", "(I)I", {100}), 0u);
}
