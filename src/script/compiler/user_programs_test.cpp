// Programs as users write them: interface hierarchies, overloads on reference types,
// long and deep sources, literals at their limits. Results were checked against
// javac and java.
#include <filesystem>
#include <string>

#include "script/script_run_fixture.h"

using namespace script;
using script::test::RunTest;

namespace {

// An interface extending two others, an abstract class implementing it in part and
// calling its methods, classes implementing all three through their superclass, and
// overloads on classes and interfaces of that hierarchy.
const char* const kHierarchy =
    "package h;\n"
    "\n"
    "public class Hier {\n"
    "  static int g(Vehicle v) { return 1; }\n"
    "  static int g(Car c) { return 2; }\n"
    "  static int g(Named n) { return 3; }\n"
    "  static int k(Named n) { return 10; }\n"
    "  static int k(Object o) { return 20; }\n"
    "  static int k(Racer r) { return 30; }\n"
    "  static int m(Fast f, Vehicle v) { return 100; }\n"
    "  static int m(Racer r, Car c) { return 200; }\n"
    "\n"
    "  public static int run() {\n"
    "    RaceCar rc = new RaceCar();\n"
    "    Racer r = rc;\n"
    "    Named n = rc;\n"
    "    Fast f = r;\n"
    "    Vehicle v = rc;\n"
    "    Object o = n;\n"
    "    int x = r.speed() * 1000 + n.name().length() * 100 + f.speed() * 10 + v.wheels();\n"
    "    x = x * 10 + g(rc) + g(new Car()) * 10 + g(n) * 100 + g(v) * 1000;\n"
    "    x = x * 10 + k(rc) + k(n) + k(o) + k(r);\n"
    "    x = x + m(rc, rc) + m(f, v);\n"
    "    Racer[] all = {new Car(), rc};\n"
    "    for (int i = 0; i < all.length; i++) x = x * 3 + all[i].speed() + all[i].name().length();\n"
    "    Named back = (Named) o;\n"
    "    return x + back.name().length() + (o instanceof Fast ? 1 : 0) + (o instanceof Racer ? 2 : 0);\n"
    "  }\n"
    "}\n"
    "\n"
    "interface Named { String name(); }\n"
    "interface Fast { int speed(); }\n"
    "interface Racer extends Named, Fast { }\n"
    "\n"
    "abstract class Vehicle implements Racer {\n"
    "  public int wheels() { return speed() + 4 + name().length(); }\n"
    "}\n"
    "\n"
    "class Car extends Vehicle {\n"
    "  public String name() { return \"car\"; }\n"
    "  public int speed() { return 5; }\n"
    "}\n"
    "\n"
    "class RaceCar extends Car {\n"
    "  public int speed() { return 9; }\n"
    "  public String name() { return \"racer\"; }\n"
    "}\n"
;

}  // namespace

// The machine runs the repository's core library, whose String has the text
// methods the programs call.
class UserPrograms : public RunTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::filesystem::create_directories("java/lang");
    std::filesystem::copy(std::filesystem::path(CRVN_SAMPLE_DIR) / "java/lang", "java/lang");
    vm->init();
  }

  // The static int method "run" of t.<name> compiled from the source, or the text of
  // the compile error.
  std::string run(const std::string& name, const std::string& source) {
    writeFile("t/" + name + ".java", source);
    try {
      Class* c = vm->findClass(("t." + name).c_str());
      if (!c) return "(not loaded)";
      c->init();
      return std::to_string(int32_t(call(c, "run", "()I")));
    } catch (const crvn::test::FatalError& e) {
      return e.text;
    }
  }
  // Built by appending: "text" + std::to_string(...) trips a false -Wrestrict in g++ 12.
  static std::string numbered(const char* prefix, int i) {
    std::string name = prefix;
    return name += std::to_string(i);
  }
  static std::string classWith(const std::string& name, const std::string& body, const std::string& more = "") {
    return "package t;\n\npublic class " + name + " {\n  public static int run() {\n" + body + "\n  }\n}\n" + more;
  }
};

TEST_F(UserPrograms, InterfaceHierarchiesGiveJavasResults) {
  writeFile("h/Hier.java", kHierarchy);
  Class* c = vm->findClass("h.Hier");
  ASSERT_TRUE(c);
  c->init();
  EXPECT_EQ(int32_t(call(c, "run", "()I")), 8769736);
}

// A class converts to an interface only when it implements it, and a class that is
// not abstract implements every method of its interfaces (not their initialisers).
TEST_F(UserPrograms, ClassesAndTheInterfacesTheyImplement) {
  const std::string named = "interface Named { String name(); }\n";
  struct Case {
    std::string more;
    std::string body;
    std::string text;
  } cases[] = {
      {named + "class Bike { }\n", "    Named n = new Bike();\n    return 1;",
       "!no cast allowed between incompatible types in file \"t.R0\" at line 5"},
      {named + "class Bike { }\n", "    return f(new Bike());\n  }\n  static int f(Named n) { return 1;",
       "!Method call error: f(Lt.Bike;) in file \"t.R1\" at line 5"},
      {named + "class Bike implements Named { }\n", "    return 1;",
       "!Unimplemented interface method in class Lt.Bike;: Lt.Named;name()Ljava.lang.String; in file \"t.Bike\" "
       "at line 9"},
      {"interface Limits { int limit = 5; int k(); }\nclass Bike implements Limits { public int k() { return 7; } }\n",
       "    Limits l = new Bike();\n    return l.k();", "7"},
  };
  int i = 0;
  for (const Case& k : cases) {
    std::string name = numbered("R", i++);
    EXPECT_EQ(run(name, classWith(name, k.body, k.more)), k.text);
  }
}

namespace {

// Classes and interfaces of the cast tests: Kart implements Weighted, Bus implements
// nothing, NamedKart both interfaces; Cone is final.
const char* const kCastTypes =
    "interface Weighted { int weight(); }\n"
    "interface Named { String name(); }\n"
    "class Vehicle { }\n"
    "class Kart extends Vehicle implements Weighted { public int weight() { return 90; } }\n"
    "class Bus extends Vehicle { }\n"
    "class NamedKart extends Kart implements Named { public String name() { return \"fast\"; } }\n"
    "final class Cone { }\n";

}  // namespace

// An explicit cast between a class and an interface, either way round, or between
// two interfaces compiles to a run-time test as a downcast does; without a cast such
// a conversion is refused, and so is a cast that no object can pass.
TEST_F(UserPrograms, CastsBetweenClassesAndInterfaces) {
  const std::string refused = "!no cast allowed between incompatible types at line ";
  struct Case {
    std::string body;
    std::string expected;  // a compile error's text goes on with the class and line
  } cases[] = {
      {"    Vehicle v = new Kart();\n    int x = 1;\n    if (v instanceof Weighted) x = ((Weighted) v).weight();\n"
       "    return x;",
       "90"},
      {"    Vehicle v = new Bus();\n    int x = 1;\n    if (v instanceof Weighted) x = ((Weighted) v).weight();\n"
       "    return x;",
       "1"},
      {"    return (new Bus() instanceof Weighted ? 1 : 0) + (new Cone() instanceof Named ? 2 : 0);", "0"},
      {"    Weighted w = new NamedKart();\n    Vehicle v = (Vehicle) w;\n    return v instanceof Kart ? 1 : 0;", "1"},
      {"    Weighted w = new NamedKart();\n    return ((Named) w).name().length() + ((Kart) w).weight();", "94"},
      {"    Named n = new NamedKart();\n    return ((Weighted) n).weight();", "90"},
      {"    Vehicle v = null;\n    return (Weighted) v == null ? 3 : 4;", "3"},
      {"    Vehicle v = new Kart();\n    Weighted w = v;\n    return 1;", refused + "6"},
      {"    Weighted w = new NamedKart();\n    Named n = w;\n    return 1;", refused + "6"},
      {"    Weighted w = new Kart();\n    Vehicle v = null;\n    v = w;\n    return 1;", refused + "7"},
      {"    return f(new Kart()).weight();\n  }\n  static Weighted f(Vehicle v) { return v;", refused + "7"},
      {"    Weighted w = (Weighted) new Cone();\n    return 1;", refused + "5"},
      {"    Weighted w = null;\n    Cone c = (Cone) w;\n    return 1;", refused + "6"},
      {"    Bus b = (Bus) new Cone();\n    return 1;", refused + "5"},
      {"    Weighted w = (Weighted) new int[1];\n    return 1;", refused + "5"},
  };
  int i = 0;
  for (const Case& k : cases) {
    std::string name = numbered("C", i++);
    std::string expected = k.expected;
    if (expected[0] == '!') expected.insert(expected.find(" at line "), " in file \"t." + name + "\"");
    EXPECT_EQ(run(name, classWith(name, k.body, kCastTypes)), expected) << k.body;
  }
}

// A cast the object does not pass is the machine's bad-cast error at the cast's line;
// with runtime errors not fatal, as in the game, the program goes on with null.
TEST_F(UserPrograms, AFailedCastToOrFromAnInterfaceIsTheBadCastError) {
  vm->nonFatalErrors = 1;
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"    Vehicle v = new Bus();\n    Weighted w = (Weighted) v;\n    return w == null ? 7 : 8;",
       "Thread::run: bad cast of t.Bus to t.Weighted"},
      {"    Weighted w = new Kart();\n    Bus b = (Bus) w;\n    return b == null ? 7 : 8;",
       "Thread::run: bad cast of t.Kart to t.Bus"},
      {"    Weighted w = new Kart();\n    Named n = (Named) w;\n    return n == null ? 7 : 8;",
       "Thread::run: bad cast of t.Kart to t.Named"},
  };
  int i = 0;
  for (const Case& k : cases) {
    std::string name = numbered("F", i++);
    crvn::test::MessageCapture capture;
    EXPECT_EQ(run(name, classWith(name, k.body, kCastTypes)), "7") << k.body;
    ASSERT_EQ(capture.messages.size(), 1u) << k.body;
    const std::string& text = capture.messages[0].text;
    EXPECT_NE(text.find(k.error), std::string::npos) << text;
    EXPECT_NE(text.find("t." + name + ":run (line:6)"), std::string::npos) << text;
  }
}

// Long and deep sources compile and run, or end in a compile error at the line of
// the expression; none may overflow the host stack (also under the sanitizers).
TEST_F(UserPrograms, LongAndDeepSources) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  auto sum = [&](int n) { return "    return a" + repeat(" + a", n - 1) + ";"; };
  auto parens = [&](int n) { return "    return " + repeat("(", n) + "a" + repeat(")", n) + ";"; };
  auto elseIfs = [&](int n) {
    std::string s = "    if (a == 0) return 0;\n";
    for (int i = 1; i < n; ++i) s += "    else if (a == " + std::to_string(i) + ") return " + std::to_string(i * 2) + ";\n";
    return s + "    return -1;";
  };
  auto blocks = [&](int n) { return "    " + repeat("{", n) + " a++; " + repeat("}", n) + "\n    return a;"; };
  auto calls = [&](int n) { return "    return " + repeat("f(", n) + "a" + repeat(")", n) + ";\n  }\n  static int f(int x) { return x + 1;"; };
  const std::string tooDeep = "!nesting too deep (more than 1000 levels of expressions and statements) in file ";
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {sum(990), "990"},
      {sum(100000), tooDeep + "\"./t/D1.java\" at line 6"},
      {parens(3000), "1"},
      {parens(10000), "!yacc stack overflow in file \"./t/D3.java\" at line 6"},
      {elseIfs(300), "2"},
      {elseIfs(5000), "!yacc stack overflow in file \"./t/D5.java\" at line 1670"},
      {blocks(900), "2"},
      {blocks(3000), tooDeep + "\"./t/D7.java\" at line 6"},
      {calls(300), "301"},
  };
  int i = 0;
  for (const Case& k : cases) {
    std::string name = numbered("D", i++);
    EXPECT_EQ(run(name, classWith(name, "    int a = 1;\n" + k.body)), k.expected) << name;
  }
}

// Java's limits: a decimal literal above 2147483647 (2147483648 only right after a
// unary minus) and a hexadecimal literal of more than 32 bits are refused.
TEST_F(UserPrograms, IntegerLiteralsKeepToJavasRange) {
  const std::string tooLarge = "!integer number too large: ";
  struct Case {
    const char* literal;
    std::string expected;
  } cases[] = {
      {"2147483647", "2147483647"},
      {"-2147483648", "-2147483648"},
      {"(-2147483648)", "-2147483648"},
      {"- 2147483648 + 1", "-2147483647"},
      {"0x7FFFFFFF", "2147483647"},
      {"0x80000000", "-2147483648"},
      {"0xFFFFFFFF", "-1"},
      {"0x00000000FFFFFFFF", "-1"},
      {"0x1FL", "31"},
      {"0", "0"},
      {"2147483648", tooLarge + "2147483648"},
      {"1 - 2147483648", tooLarge + "2147483648"},
      {"99999999999", tooLarge + "99999999999"},
      {"-99999999999", tooLarge + "99999999999"},
      {"4294967296", tooLarge + "4294967296"},
      {"0x1FFFFFFFF", tooLarge + "0x1FFFFFFFF"},
      {"0x100000000L", tooLarge + "0x100000000"},
  };
  int i = 0;
  for (const Case& k : cases) {
    std::string name = numbered("L", i++);
    std::string expected = k.expected[0] == '!' ? k.expected + " in file \"./t/" + name + ".java\" at line 5" : k.expected;
    EXPECT_EQ(run(name, classWith(name, std::string("    return ") + k.literal + ";")), expected) << k.literal;
  }
}
