/*
 * Builds Java source text by random descent: statements hold expressions and further statements,
 * with a depth that shrinks at each level. scope() sets which names and features the next body may
 * use, and the assignable names are filled in after it. The bodies of h0, h1 and the m methods get
 * no calls to h0, h1 or rec, which rules out endless recursion, and loop counters can be read but
 * not assigned, so loops end. compute() folds its variables into one int, text() into one string.
 */
#pragma once
// Seeded random programs in the part of the script language that javac reads the
// same way: one source file per seed (package "g", public class "G<seed>" with
// helper classes, an interface hierarchy with an abstract class, and overloads on
// its types), whose static "compute" "()I" and "text" "()Ljava.lang.String;"
// compute an int and a text. Shared by the differential test and the
// compile-speed benchmark.
//
// Kept out on purpose, because the machine's rules differ from Java's there:
// division and modulo by zero (a reported error), float-to-int outside the int
// range or of NaN, float-to-text ("%.3f"), booleans and chars in string
// concatenation (ints), long/char/byte/short arithmetic (32-bit ints), static
// initialiser blocks (compiled to nothing), string identity (texts are interned).
// Outside the compiler's language: declarations directly in a switch group, local
// final variables, octal literals, "new int[] {...}", a method named like a field.
#include <cstdint>
#include <string>
#include <vector>

namespace script::test {

class ProgramWriter {
public:
  explicit ProgramWriter(uint32_t seed) : seed_(seed), state_(seed * 2654435761u + 0x9E3779B9u) {
    for (int i = 0; i < 4; ++i) next();
  }

  std::string className() const {
    std::string name = "G";
    return name += std::to_string(seed_);
  }

  // Draws go on from the current state, so a second call on the same writer does not repeat the
  // first program.
  std::string source() {
    const std::string g = className();
    out_ = "package g;\n\npublic class " + g + " {\n";
    out_ += "  static int s0 = " + literal() + ";\n  static int s1;\n  static int[] tab = new int[16];\n\n";
    helper("h0", "a, int b", {"a", "b"});
    helper("h1", "a", {"a"});
    overloads();
    out_ += "  static int rec(int n) { return n <= 0 ? 1 : rec(n - 1) * 3 + n; }\n\n";
    compute();
    text();
    out_ += "}\n\ninterface " + g + "I {\n  int v(int x);\n}\n\n";
    out_ += "class " + g + "A implements " + g + "I {\n  int f;\n  int k = " + literal() + ";\n  " + g +
            "A(int x) { f = x; k += x; }\n";
    method({"x", "f"});
    out_ += "  int g() { return f * 3 + 1; }\n  public int v(int x) { return m(x) ^ f; }\n";
    out_ += "  static int sm(int x) { return x * 7 - 3; }\n}\n\n";
    out_ += "class " + g + "B extends " + g + "A {\n  int h;\n  " + g + "B(int x) { super(x + " + literal() +
            "); h = x; }\n";
    // leaf() pastes an entry in as it stands, so whole expressions such as "super.m(x)" serve as
    // variables here.
    method({"x", "f", "h", "super.m(x)", "this.f", "g()", "sm(x)"});
    out_ += "}\n";
    hierarchy();
    return out_;
  }

private:
  // One xorshift step on 32 bits. The random choices all come from here, so an added or dropped
  // draw changes what follows in the program.
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t pick(uint32_t n) { return next() % n; }
  bool chance(uint32_t percent) { return pick(100) < percent; }

  std::string literal() {
    // The char literal must stay last: in a text the range is one shorter, 14 of 15 entries, which
    // leaves it out.
    static const char* const kSpecial[] = {"0",      "1",          "(-1)",       "2",          "7",
                                           "31",     "255",        "65535",      "0x7FFFFFFF", "0x80000000",
                                           "0xFFFF", "0xFFFFFFFF", "1000000007", "(-2147483648)", "'a'"};
    // A char literal is an int here but a char in a Java string concatenation.
    if (chance(25)) return kSpecial[pick(sizeof kSpecial / sizeof kSpecial[0] - (inText_ ? 1 : 0))];
    int v = int(pick(200)) - 50;
    // Negative numbers are bracketed so that a minus written before them does not form "--". The
    // range is -50 to 149.
    return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
  }

  std::string leaf() {
    // The empty test comes first because pick(0) would divide by zero.
    if (vars_.empty() || chance(30)) return literal();
    return vars_[pick(uint32_t(vars_.size()))];
  }

  std::string expr(int depth) {
    if (depth <= 0 || chance(20)) return leaf();
    // Plus, minus and times are listed twice, so each is drawn twice as often as the others.
    static const char* const kOps[] = {"+", "-", "*", "&", "|", "^", "<<", ">>", ">>>", "+", "-", "*"};
    // 0 to 9 have their own forms; the other six draws give a plain binary operator.
    switch (pick(16)) {
      case 0:
        // An odd divisor cannot be zero: 0 | 1 is 1 and 6 | 1 is 7.
        return "(" + expr(depth - 1) + " / (" + expr(depth - 1) + " | 1))";
      case 1:
        return "(" + expr(depth - 1) + " % (" + expr(depth - 1) + " | 1))";
      case 2:
        return (chance(50) ? "(-" : "(~") + expr(depth - 1) + ")";
      case 3:
        return "(" + condition(depth - 1) + " ? " + expr(depth - 1) + " : " + expr(depth - 1) + ")";
      case 4:
        // Off inside the helpers themselves, so h0 and h1 cannot call each other without end.
        if (calls_) return chance(50) ? "h0(" + expr(depth - 1) + ", " + expr(depth - 1) + ")"
                                      : "h1(" + expr(depth - 1) + ")";
        return leaf();
      case 5:
        if (!objects_) return leaf();
        switch (pick(6)) {
          case 0: return chance(50) ? "o.f" : "o.k";
          case 1: return "o.g()";
          case 2: return "((" + className() + "I) o).v(" + expr(depth - 1) + ")";
          case 3: return "(o instanceof " + className() + "B ? " + expr(depth - 1) + " : " + expr(depth - 1) + ")";
          // The mask limits n to 7, so rec goes at most eight calls deep.
          case 4: return "rec(" + expr(depth - 1) + " & 7)";
          default: return "o.m(" + expr(depth - 1) + ")";
        }
      case 6:
        // The mask keeps the index in 0 to 7 even for negative values, -1 & 7 being 7, and arr has
        // eight elements.
        if (arrays_) return "arr[" + expr(depth - 1) + " & 7]";
        return leaf();
      case 8:
        // Side effects inside an expression: Java evaluates left to right.
        if (assignable_.empty()) return leaf();
        return std::string(chance(50) ? "(++" : "(--") + assignable_[pick(uint32_t(assignable_.size()))] + ")";
      case 9:
        if (assignable_.empty()) return leaf();
        return "(" + assignable_[pick(uint32_t(assignable_.size()))] + (chance(50) ? "++)" : "--)");
      case 7: {
        static const char* const kFloat[] = {" * 0.5f", " / 3.0f", " * 1.25f + 0.5f", " - 100.75f"};
        // The operand is 0 to 65535, which a float holds exactly. The largest result is 65535 *
        // 1.25 + 0.5 = 81919.25, cut to 81919, so the cast stays within int.
        return "((int) ((float) (" + expr(depth - 1) + " & 0xFFFF)" + kFloat[pick(4)] + "))";
      }
      default:
        return "(" + expr(depth - 1) + " " + kOps[pick(12)] + " " + expr(depth - 1) + ")";
    }
  }

  std::string condition(int depth) {
    static const char* const kRel[] = {"<", "<=", ">", ">=", "==", "!="};
    std::string c = "(" + expr(depth) + " " + kRel[pick(6)] + " " + expr(depth) + ")";
    // A depth below zero is fine, as expr() then gives a leaf; the chain of conditions ends by
    // chance, one in five going on.
    if (chance(20)) c = "(" + c + (chance(50) ? " && " : " || ") + condition(depth - 1) + ")";
    if (chance(10)) c = "(!" + c + ")";
    return c;
  }

  void line(int indent, const std::string& text) { out_ += std::string(size_t(indent) * 2, ' ') + text + "\n"; }

  void block(int indent, int depth, int count) {
    for (int i = 0; i < count; ++i) statement(indent, depth);
  }

  std::string target() {
    uint32_t n = uint32_t(assignable_.size());
    // arr counts as one more target: with eight assignable names and arrays on, draw 8 falls
    // through to an element of arr.
    if (arrays_) ++n;
    uint32_t k = pick(n);
    if (k < assignable_.size()) return assignable_[k];
    return "arr[" + expr(1) + " & 7]";
  }

  void statement(int indent, int depth) {
    static const char* const kAssign[] = {"=", "+=", "-=", "*=", "&=", "|=", "^=", "<<=", ">>=", ">>>=", "=", "+="};
    // At depth 0 only kinds 0 to 4 remain, which have no body, so the recursion ends.
    uint32_t kind = depth > 0 ? pick(12) : pick(5);
    switch (kind) {
      case 0:
      case 1:
      case 2:
        line(indent, target() + " " + kAssign[pick(12)] + " " + expr(3) + ";");
        return;
      case 3:
        if (chance(50)) line(indent, assignable_[pick(uint32_t(assignable_.size()))] + (chance(50) ? "++;" : "--;"));
        else line(indent, target() + " = " + target() + " = " + expr(2) + ";");
        return;
      case 4:
        if (objects_) line(indent, "o = " + std::string(chance(50) ? "new " + className() + "A(" : "new " +
                                                                         className() + "B(") + expr(2) + ");");
        else line(indent, target() + " ^= " + expr(2) + ";");
        return;
      case 5:
      case 6: {
        line(indent, "if " + condition(2) + " {");
        block(indent + 1, depth - 1, 1 + int(pick(3)));
        if (chance(50)) {
          line(indent, "} else {");
          block(indent + 1, depth - 1, 1 + int(pick(2)));
        }
        line(indent, "}");
        return;
      }
      case 7:
      case 8: {
        // counter_ is not reset between loops, so nested ones never declare the same name.
        std::string i = "i" + std::to_string(counter_++);
        line(indent, "for (int " + i + " = 0; " + i + " < " + std::to_string(1 + pick(6)) + "; " + i + "++) {");
        // Readable in the body but not added to assignable_, so the body cannot change it and the
        // loop makes at most six rounds.
        vars_.push_back(i);
        block(indent + 1, depth - 1, 1 + int(pick(3)));
        if (chance(30)) line(indent + 1, "if " + condition(1) + (chance(50) ? " break;" : " continue;"));
        vars_.pop_back();
        line(indent, "}");
        return;
      }
      case 9: {
        std::string w = "w" + std::to_string(counter_++);
        // A do loop, a while loop, or an endless one left by break.
        const uint32_t form = pick(3);
        const std::string bound = std::to_string(1 + pick(5));
        line(indent, "int " + w + " = 0;");
        line(indent, form == 0 ? "do {" : form == 1 ? "while (" + w + " < " + bound + ") {" : "while (true) {");
        // Counted at the top of the body, so a round cannot skip it.
        line(indent + 1, w + "++;");
        vars_.push_back(w);
        block(indent + 1, depth - 1, 1 + int(pick(2)));
        vars_.pop_back();
        // All three forms run bound rounds; the endless one needs this test at its end to stop.
        if (form == 2) line(indent + 1, "if (" + w + " >= " + bound + ") break;");
        line(indent, form == 0 ? "} while (" + w + " < " + bound + ");" : "}");
        return;
      }
      default: {
        // A remainder's negative labels or a mask's small ones.
        bool remainder = chance(40);
        line(indent, "switch (" + expr(2) + (remainder ? " % 5) {" : " & 7) {"));
        uint32_t used = 0;
        for (int c = 0; c < 3; ++c) {
          // A remainder by 5 lies in -4 to 4 and a mask by 7 in 0 to 7, so the labels are drawn
          // from the values the selector can take.
          int label = remainder ? int(pick(9)) - 4 : int(pick(8));
          // A repeated label would not compile, so it is skipped and fewer than three cases may
          // come out. Adding 4 makes label -4 bit 0 and label 7 bit 11.
          if (used & (1u << (label + 4))) continue;
          used |= 1u << (label + 4);
          // A declaration directly in a switch body is refused by our compiler.
          line(indent + 1, "case " + std::to_string(label) + ": {");
          block(indent + 2, depth - 1, 1);
          if (chance(70)) line(indent + 2, "break;");
          line(indent + 1, "}");
        }
        line(indent + 1, "default: {");
        block(indent + 2, depth - 1, 1);
        line(indent + 1, "}");
        line(indent, "}");
        return;
      }
    }
  }

  // params goes after the first "int ", so "a, int b" declares two parameters.
  void helper(const char* name, const char* params, std::vector<std::string> vars) {
    scope(std::move(vars), false, false, false);
    out_ += std::string("  static int ") + name + "(int " + params + ") {\n";
    line(2, "return " + expr(3) + ";");
    out_ += "  }\n\n";
  }

  void method(std::vector<std::string> vars) {
    scope(std::move(vars), false, false, false);
    out_ += "  int m(int x) {\n";
    line(2, "return " + expr(3) + ";");
    out_ += "  }\n";
  }

  // P and Q, R extending both, the abstract C implementing R in part and calling
  // all of it, D completing it and E overriding.
  void hierarchy() {
    const std::string g = className();
    out_ += "\ninterface " + g + "P {\n  int p(int x);\n}\n\ninterface " + g + "Q {\n  int q(int x);\n}\n\n";
    out_ += "interface " + g + "R extends " + g + "P, " + g + "Q {\n  int r(int x);\n}\n\n";
    out_ += "abstract class " + g + "C implements " + g + "R {\n  int base;\n  " + g + "C(int b) { base = b; }\n";
    hierarchyMethod("p");
    out_ += "  int both(int x) { return p(x) + q(x) * 3 + r(x) * 7; }\n}\n\n";
    out_ += "class " + g + "D extends " + g + "C {\n  " + g + "D(int b) { super(b + " + literal() + "); }\n";
    hierarchyMethod("q");
    hierarchyMethod("r");
    out_ += "}\n\nclass " + g + "E extends " + g + "D {\n  " + g + "E(int b) { super(b); }\n";
    hierarchyMethod("r");
    if (chance(50)) hierarchyMethod("p");
    out_ += "}\n";
  }

  void hierarchyMethod(const char* name) {
    scope({"x", "base"}, false, false, false);
    out_ += std::string("  public int ") + name + "(int x) {\n";
    line(2, "return " + expr(2) + ";");
    out_ += "  }\n";
  }

  // Overloads of "ov" on a random part of the chain E < D < C < R < P < Object, so
  // that Java's most specific choice always exists.
  void overloads() {
    const std::string g = className();
    out_ += "  static int ov(Object v) { return 1; }\n";
    // Q is left out: R extends both P and Q, so with ov(P) and ov(Q) but no ov(R) a call with an R
    // would be ambiguous. Each version returns its own tens, 20 for P up to 60 for E, plus a
    // call's result.
    const char* const kinds[] = {"P", "R", "C", "D", "E"};
    const char* const calls[] = {"v.p(2)", "v.r(3)", "v.both(4)", "v.q(5)", "v.r(6)"};
    for (int i = 0; i < 5; ++i)
      if (chance(60))
        out_ += "  static int ov(" + g + kinds[i] + " v) { return " + std::to_string(10 * (i + 2)) + " + " + calls[i] +
                "; }\n";
    out_ += "\n";
  }

  void hierarchyUse() {
    const std::string g = className();
    line(2, g + "E ve = new " + g + "E(" + literal() + ");");
    line(2, g + "D vd = new " + g + "D(" + literal() + ");");
    line(2, g + "R vr = " + (chance(50) ? "ve;" : "vd;"));
    line(2, g + "P vp = " + (chance(50) ? "ve;" : "vd;"));
    line(2, g + "Q vq = " + (chance(50) ? "ve;" : "vd;"));
    line(2, g + "C vc = " + (chance(50) ? "ve;" : "vd;"));
    line(2, "Object vo = vq;");
    // Overloads go by the declared type, so ov(vq) and ov(vo) land on the Object version and give
    // 1; the unequal weights help to tell swapped results apart.
    line(2, "r = r * 3 + ov(ve) + ov(vd) * 5 + ov(vr) * 7 + ov(vp) * 11 + ov(vq) * 13 + ov(vc) * 17 + ov(vo) * 19;");
    line(2, "r = r * 3 + vr.p(a) + vr.q(b) + vr.r(c) + vp.p(d) + vq.q(a) + vc.both(b) + ve.both(c);");
    line(2, "r += (vo instanceof " + g + "R ? 1 : 0) + (vo instanceof " + g + "E ? 2 : 0) + (vp instanceof " + g +
                "Q ? 4 : 0);");
    line(2, g + "P[] ps = {ve, vd, vr};");
    line(2, "for (int q = 0; q < ps.length; q++) r = r * 3 + ps[q].p(q) + ((" + g + "R) ps[q]).q(q);");
  }

  void compute() {
    scope({"a", "b", "c", "d", "s0", "s1", className() + ".s1", "tab[3]"}, true, true, true);
    // Must follow scope(), which empties this list. s1 and its qualified name reach the same field
    // in two ways.
    assignable_ = {"a", "b", "c", "d", "s0", className() + ".s1", "tab[5]", "o.f"};
    out_ += "  public static int compute() {\n";
    line(2, "int a = " + literal() + ", b = " + literal() + ";");
    line(2, "int c = " + literal() + ";");
    line(2, "int d = " + literal() + ";");
    line(2, "int[] arr = new int[8];");
    line(2, className() + "A o = new " + className() + "B(" + literal() + ");");
    block(2, 2, 3 + int(pick(4)));
    const std::string a = className() + "A", b = className() + "B";
    line(2, "int r = a * 31 + b * 17 + c * 7 + d + s0 * 3 + s1 + o.f + o.m(a) + tab[5];");
    line(2, "for (int q = 0; q < 8; q++) r = r * 5 + arr[q];");
    line(2, a + "[] all = {o, new " + a + "(b), new " + b + "(c)};");
    line(2, className() + "I[] views = new " + className() + "I[2];");
    line(2, "views[0] = all[1];");
    line(2, "views[1] = all[2];");
    // all holds o, an A and a B; the instanceof test guards the cast, since h exists only in B.
    line(2, "for (int q = 0; q < all.length; q++) r = r * 3 + all[q].m(q) + (all[q] instanceof " + b + " ? ((" + b +
                ") all[q]).h : 0);");
    line(2, "r += views[0].v(a) - views[1].v(d) + " + a + ".sm(r & 255);");
    line(2, "int[][] grid = new int[3][4];");
    line(2, "for (int q = 0; q < 3; q++) for (int p = 0; p < grid[q].length; p++) grid[q][p] = q * a + p * b;");
    line(2, "r += grid[2][3] * 5 + grid[1].length;");
    line(2, "String w = \"k\" + r + \"/\" + a;");
    line(2, "for (int q = 0; q < w.length(); q++) r = r * 31 + w.charAt(q);");
    // For w = "k12/-3" this adds 3 * 13 + 3 + 0 + 5 = 47.
    line(2, "r += w.indexOf(\"/\", 0) * 13 + w.lastIndexOf('/') + w.indexOf('k') + w.substring(1, w.length()).length();");
    hierarchyUse();
    line(2, "return r;");
    out_ += "  }\n\n";
  }

  void text() {
    scope({"a", "b", "n"}, true, false, false, true);
    assignable_ = {"a", "b"};
    out_ += "  public static String text() {\n";
    // n is left out of assignable_, so the loop below runs n + 2, that is 2 to 6, rounds.
    line(2, "int a = " + literal() + ", b = " + literal() + ", n = " + std::to_string(pick(5)) + ";");
    line(2, "String s = \"t\";");
    line(2, "for (int i = 0; i < n + 2; i++) {");
    line(3, "s = s + " + expr(2) + " + \",\";");
    line(3, "if " + condition(1) + " s += \"x\" + " + expr(2) + " + " + expr(1) + ";");
    line(3, "a = " + expr(2) + ";");
    line(2, "}");
    // Java adds from the left, so the first two values are summed as ints before "|" makes a text:
    // 2 and 3 give "5|". After a leading text, as with "x" above, they are joined as digits.
    line(2, "String u = " + expr(2) + " + " + expr(2) + " + \"|\" + s;");
    // u has at least a digit, "|" and "t", so a start of 0 to 2 is within its length.
    line(2, "u = u.substring(" + std::to_string(pick(3)) + ", u.length()).toUpperCase() + s.toLowerCase();");
    line(2, "return u + (" + expr(2) + ") + \"\";");
    out_ += "  }\n\n";
  }

  // assignable_ ends up empty, so a body that may change variables must fill it afterwards; while
  // it is empty, the increment forms give way to a leaf.
  void scope(std::vector<std::string> vars, bool calls, bool objects, bool arrays, bool inText = false) {
    vars_ = std::move(vars);
    assignable_.clear();
    inText_ = inText;
    calls_ = calls;
    objects_ = objects;
    arrays_ = arrays;
  }

  uint32_t seed_;
  uint32_t state_;
  std::string out_;
  std::vector<std::string> vars_;
  std::vector<std::string> assignable_;
  bool calls_ = false;
  bool objects_ = false;
  bool arrays_ = false;
  bool inText_ = false;
  int counter_ = 0;
};

}  // namespace script::test
