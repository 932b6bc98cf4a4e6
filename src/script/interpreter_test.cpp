#include <algorithm>
#include <climits>

#include "gtest/gtest.h"
#include "script/fused_ops.h"
#include "script/script_run_fixture.h"

namespace script::test {
namespace {

using crvn::test::MessageCapture;

Method* method(Class* c, const char* name, const char* descriptor) {
  return c->getMethodByIndex(c->getMethodIndex(name, descriptor));
}

class Interpreter : public RunTest {};

struct Case {
  const char* what;
  std::vector<std::pair<Op, uint32_t>> code;  // operand ignored for 1-byte instructions
  uint32_t expected;
  const char* warning = nullptr;
};

Case binary(const char* what, Op op, uint32_t a, uint32_t b, uint32_t expected, const char* warning = nullptr) {
  return {what, {{Op::INT_LITERAL, a}, {Op::INT_LITERAL, b}, {op, 0}}, expected, warning};
}
Case unary(const char* what, Op op, uint32_t a, uint32_t expected) {
  return {what, {{Op::INT_LITERAL, a}, {op, 0}}, expected};
}

uint32_t f(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

TEST_F(Interpreter, InstructionSemantics) {
  const uint32_t nan = 0x7FC00000, intMin = 0x80000000;
  std::vector<Case> cases = {
      unary("F2I 2.9", Op::F2I, f(2.9f), 2),
      unary("F2I -2.9", Op::F2I, f(-2.9f), uint32_t(-2)),
      unary("F2I NaN", Op::F2I, nan, intMin),
      unary("F2I 3e9", Op::F2I, f(3e9f), intMin),
      unary("F2I -3e9", Op::F2I, f(-3e9f), intMin),
      unary("I2F ties to even", Op::I2F, 16777217, f(16777216.0f)),
      binary("FEQ NaN", Op::FEQ, nan, nan, 0),
      binary("FNE NaN", Op::FNE, nan, f(1), 1),
      binary("FLT NaN", Op::FLT, nan, f(1), 0),
      binary("FGE NaN", Op::FGE, f(1), nan, 0),
      binary("FLE", Op::FLE, f(1), f(1), 1),
      binary("IADD wraps", Op::IADD, INT_MAX, 1, intMin),
      binary("IMUL low bits", Op::IMUL, 0x10000, 0x10001, 0x10000),
      binary("ISUB wraps", Op::ISUB, intMin, 1, INT_MAX),
      binary("IDIV truncates", Op::IDIV, 7, uint32_t(-2), uint32_t(-3)),
      binary("MOD sign of a", Op::MOD, uint32_t(-7), 2, uint32_t(-1)),
      binary("IDIV INT_MIN/-1", Op::IDIV, intMin, uint32_t(-1), intMin),
      binary("MOD INT_MIN%-1", Op::MOD, intMin, uint32_t(-1), 0),
      binary("IDIV by zero", Op::IDIV, 5, 0, 0, "Division by zero"),
      binary("MOD by zero", Op::MOD, 5, 0, 0, "Modulo by zero"),
      binary("FDIV by +0", Op::FDIV, f(1), 0, 0x7F800000, "Division by zero"),
      binary("FDIV by -0 is silent", Op::FDIV, f(1), 0x80000000, 0xFF800000),
      binary("ASL masks", Op::ASL, 1, 33, 2),
      binary("ASR", Op::ASR, uint32_t(-8), 1, uint32_t(-4)),
      binary("LSR", Op::LSR, uint32_t(-1), 28, 15),
      binary("ILT signed", Op::ILT, uint32_t(-1), 0, 1),
      binary("ANDAND", Op::ANDAND, 2, 3, 1),
      binary("OROR", Op::OROR, 0, 0, 0),
      unary("INEG INT_MIN", Op::INEG, intMin, intMin),
      unary("NOT", Op::NOT, 0, 0xFFFFFFFF),
      unary("EXCLAMATION", Op::EXCLAMATION, 5, 0),
      unary("IINC", Op::IINC, INT_MAX, intMin),
      unary("FNEG", Op::FNEG, f(0), f(0)),
      {"LOCAL_LOAD beyond capacity", {{Op::LOCAL_LOAD, 16}}, 0},
      {"LOCAL_LOAD negative", {{Op::LOCAL_LOAD, uint32_t(-1)}}, 0},
      {"LOCAL_STORE beyond capacity stores nothing",
       {{Op::INT_LITERAL, 9}, {Op::LOCAL_STORE, 99}, {Op::LOCAL_LOAD, 99}}, 0},
      {"DUP of an empty stack", {{Op::DUP, 0}}, 0},
      {"DUP_X1", {{Op::INT_LITERAL, 1}, {Op::INT_LITERAL, 2}, {Op::DUP_X1, 0}, {Op::ISUB, 0}, {Op::ISUB, 0}}, 3},
      {"DUP2", {{Op::INT_LITERAL, 5}, {Op::INT_LITERAL, 2}, {Op::DUP2, 0}, {Op::ISUB, 0}, {Op::IMUL, 0}, {Op::IADD, 0}},
       11},
  };
  vm->nonFatalErrors = 1;
  for (const Case& c : cases) {
    MessageCapture capture;
    uint32_t got = runOne([&](ClassAssembler&, CodeBuilder& b) {
      for (auto [op, operand] : c.code) {
        if (instructionLength(uint8_t(op)) == 5) b.op(op, int32_t(operand));
        else b.op(op);
      }
      b.op(Op::RETURN);
    });
    EXPECT_EQ(got, c.expected) << c.what;
    if (!c.warning) {
      EXPECT_TRUE(capture.messages.empty()) << c.what;
    } else if (capture.messages.size() == 1) {
      EXPECT_NE(capture.messages[0].text.find(c.warning), std::string::npos) << c.what;
    } else {
      ADD_FAILURE() << c.what << ": " << capture.messages.size() << " messages";
    }
  }
}

TEST_F(Interpreter, ShortCircuitAndSwitch) {
  // a && b (or a || b) where b stores 7 into local 0 first: local0 * 10 + result.
  auto logic = [&](Op shortcut, Op combine, uint32_t a) {
    return runOne([&](ClassAssembler&, CodeBuilder& b) {
      int done = b.label();
      b.op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 0);
      b.op(Op::INT_LITERAL, int32_t(a)).op(shortcut).jump(Op::JMP, done);
      b.op(Op::INT_LITERAL, 7).op(Op::LOCAL_STORE, 0).op(Op::INT_LITERAL, 1).op(combine);
      b.bind(done).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 10).op(Op::IMUL).op(Op::IADD).op(Op::RETURN);
    });
  };
  EXPECT_EQ(logic(Op::SHORTCUT_AND, Op::ANDAND, 0), 0u);
  EXPECT_EQ(logic(Op::SHORTCUT_AND, Op::ANDAND, 3), 71u);
  EXPECT_EQ(logic(Op::SHORTCUT_OR, Op::OROR, 1), 1u);
  EXPECT_EQ(logic(Op::SHORTCUT_OR, Op::OROR, 0), 71u);

  // switch (v) { case 1: 10; case 2: 20; case 3: 30; default: depth of the stack }
  auto dispatch = [&](int v) {
    return runOne([&](ClassAssembler&, CodeBuilder& b) {
      int c1 = b.label(), c2 = b.label(), c3 = b.label();
      b.op(Op::INT_LITERAL, 99).op(Op::INT_LITERAL, v);
      b.op(Op::INT_LITERAL, 1).jump(Op::JMP_EQ2, c1);
      b.op(Op::INT_LITERAL, 2).jump(Op::JMP_EQ2, c2);
      b.op(Op::INT_LITERAL, 3).jump(Op::JMP_EQ2, c3);
      b.op(Op::POP).op(Op::RETURN);  // the value stayed through every miss
      b.bind(c1).op(Op::POP).op(Op::INT_LITERAL, 10).op(Op::RETURN);
      b.bind(c2).op(Op::POP).op(Op::INT_LITERAL, 20).op(Op::RETURN);
      b.bind(c3).op(Op::POP).op(Op::INT_LITERAL, 30).op(Op::RETURN);
    });
  };
  EXPECT_EQ(dispatch(2), 20u);
  EXPECT_EQ(dispatch(3), 30u);
  EXPECT_EQ(dispatch(5), 99u);
}

TEST_F(Interpreter, ArraysAndStrings) {
  // int[2][3]: a[1].length * 10 + a.length
  auto dims = [&](bool empty) {
    return runOne([&](ClassAssembler& k, CodeBuilder& b) {
      b.op(Op::INT_LITERAL, 2);
      if (empty) b.op(Op::EMPTYDIMS, 1);
      else b.op(Op::INT_LITERAL, 3);
      b.op(Op::NEWARRAY, int32_t(k.text("[[I"))).op(Op::LOCAL_STORE, 0);
      b.op(Op::INT_LITERAL, 1).op(Op::LOCAL_LOAD, 0).op(Op::ARRAY_ACCESS).op(Op::LOCAL_STORE, 1);
      b.op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 0).op(Op::IEQ).op(Op::RETURN);
    });
  };
  size_t before = vm->instances().handedOut();
  EXPECT_EQ(dims(false), 0u);  // the inner array exists
  EXPECT_EQ(vm->instances().handedOut() - before, 3u);  // three arrays; the thread made no object
  before = vm->instances().handedOut();
  EXPECT_EQ(dims(true), 1u);  // the inner element stays null
  EXPECT_EQ(vm->instances().handedOut() - before, 1u);

  // ARRAY_INIT takes the elements from the top down: {4, 5, 6}[0] * 100 + [2]
  EXPECT_EQ(runOne([&](ClassAssembler& k, CodeBuilder& b) {
              b.op(Op::INT_LITERAL, 4).op(Op::INT_LITERAL, 5).op(Op::INT_LITERAL, 6);
              b.op(Op::INT_LITERAL, 3).op(Op::NEWARRAY, int32_t(k.text("[I"))).op(Op::ARRAY_INIT, 3);
              b.op(Op::LOCAL_STORE, 0).op(Op::INT_LITERAL, 0).op(Op::LOCAL_LOAD, 0).op(Op::ARRAY_ACCESS);
              b.op(Op::INT_LITERAL, 100).op(Op::IMUL).op(Op::INT_LITERAL, 2).op(Op::LOCAL_LOAD, 0);
              b.op(Op::ARRAY_ACCESS).op(Op::IADD).op(Op::RETURN);
            }),
            406u);

  vm->nonFatalErrors = 1;
  MessageCapture capture;
  std::string deep(300, '[');
  EXPECT_EQ(runOne([&](ClassAssembler& k, CodeBuilder& b) {
              b.op(Op::INT_LITERAL, 1).op(Op::NEWARRAY, int32_t(k.text(deep + "I"))).op(Op::RETURN);
            }),
            0u);
  EXPECT_EQ(runOne([&](ClassAssembler& k, CodeBuilder& b) {
              b.op(Op::INT_LITERAL, 70000).op(Op::INT_LITERAL, 70000);
              b.op(Op::NEWARRAY, int32_t(k.text("[[I"))).op(Op::RETURN);
            }),
            0u);
  EXPECT_EQ(runOne([&](ClassAssembler& k, CodeBuilder& b) {
              b.op(Op::INT_LITERAL, -1).op(Op::INT_LITERAL, 0).op(Op::INT_LITERAL, 2);
              b.op(Op::NEWARRAY, int32_t(k.text("[I"))).op(Op::ARRAY_STORE);
              b.op(Op::INT_LITERAL, 5).op(Op::NULL_LITERAL).op(Op::ARRAY_ACCESS).op(Op::RETURN);
            }),
            0u);
  ASSERT_EQ(capture.messages.size(), 4u);
  EXPECT_NE(capture.messages[0].text.find("Thread::run: more than 256 array dimensions"), std::string::npos);
  EXPECT_NE(capture.messages[1].text.find("Thread::run: array of more than"), std::string::npos);
  EXPECT_NE(capture.messages[2].text.find("Thread::run: (JT_ARRAYACCESS) negative array index"), std::string::npos);
  EXPECT_NE(capture.messages[3].text.find("ARRAY ACCESS: null array"), std::string::npos);

  // INSTANCEOF names loaded classes only, arrays in their type-text form.
  vm->getArrayClass("[Ljava.lang.String;");
  EXPECT_EQ(runOne([&](ClassAssembler& k, CodeBuilder& b) {
              b.op(Op::INT_LITERAL, 1).op(Op::NEWARRAY, int32_t(k.text("[Ljava.lang.String;")));
              b.op(Op::INSTANCEOF, int32_t(k.text("[Ljava.lang.String;")));
              b.op(Op::STRING_LITERAL, int32_t(k.text("s"))).op(Op::INSTANCEOF, int32_t(k.text("Ljava.lang.Object;")));
              b.op(Op::INT_LITERAL, 10).op(Op::IMUL).op(Op::IADD);
              b.op(Op::NULL_LITERAL).op(Op::INSTANCEOF, int32_t(k.text("Ljava.lang.Object;"))).op(Op::IADD);
              b.op(Op::STRING_LITERAL, int32_t(k.text("s"))).op(Op::INSTANCEOF, int32_t(k.text("Lt.NotLoaded;")));
              b.op(Op::IADD).op(Op::RETURN);
            }),
            11u);

  Ref joined = runOne([&](ClassAssembler& k, CodeBuilder& b) {
    b.op(Op::STRING_LITERAL, int32_t(k.text("ab"))).op(Op::NULL_LITERAL).op(Op::SADD);
    b.op(Op::STRING_LITERAL, int32_t(k.text("cd"))).op(Op::SADD).op(Op::RETURN);
  });
  EXPECT_EQ(text(joined), u"abcd");
  EXPECT_EQ(joined, vm->newString("abcd"));  // interned
  EXPECT_EQ(text(runOne([](ClassAssembler&, CodeBuilder& b) {
              b.opf(Op::FLOAT_LITERAL, 1.5f).op(Op::F2S).op(Op::RETURN);
            })),
            u"1.500");
  EXPECT_EQ(text(runOne([](ClassAssembler&, CodeBuilder& b) {
              b.op(Op::INT_LITERAL, -7).op(Op::I2S).op(Op::RETURN);
            })),
            u"-7");
}

uint32_t nativeCombine(CallInfo* ci) {
  uint32_t a, b, c;
  Ref self = ci->getArgs(nullptr, &a, &b, &c);
  return a * 100 + b * 10 + c + (self ? 1000 : 0);
}

uint32_t nativeHalf(CallInfo* ci) {
  uint32_t a;
  Ref self = 1;
  ci->getArgs(&self, &a);
  float v;
  std::memcpy(&v, &a, 4);
  v = v / 2 + (self ? 100.0f : 0.0f);
  std::memcpy(&a, &v, 4);
  return a;
}

uint32_t nativeVoid(CallInfo*) { return 77; }

// Calls back into t.Calls.twice (I)I from inside a native, on a thread of its own.
uint32_t nativeNested(CallInfo* ci) {
  uint32_t n;
  ci->getArgs(nullptr, &n);
  auto* t = new Thread(*ci->machine, 10, kThreadSystem, "NESTED");
  t->push(n);
  if (!t->callmethod(ci->machine->findClass("t.Calls"), "twice", "(I)I", kCallStatic)) t->run(0);
  uint32_t r = t->pop();
  t->kill();
  delete t;
  return r + 1;
}

TEST_F(Interpreter, CallsAndDispatch) {
  vm->registerNative("t.Calls", "combine", "(III)I", nativeCombine);
  vm->registerNative("t.Calls", "half", "(F)F", nativeHalf);
  vm->registerNative("t.Calls", "nothing", "()V", nativeVoid);
  vm->registerNative("t.Calls", "nested", "(I)I", nativeNested);

  ClassAssembler base("t.Base");
  base.method(0, "v", "()I").op(Op::INT_LITERAL, 1).op(Op::RETURN);
  base.method(0, "<init>", "()").op(Op::RETURN);
  ClassAssembler iface("t.Shape", "java.lang.Object", 1);
  iface.method(0, "area", "()I");
  install(iface);
  ClassAssembler derived("t.Derived", "t.Base");
  derived.implement("t.Shape");
  derived.method(0, "v", "()I").op(Op::INT_LITERAL, 2).op(Op::RETURN);
  derived.method(0, "area", "()I").op(Op::INT_LITERAL, 12).op(Op::RETURN);
  install(base);
  install(derived);

  ClassAssembler k("t.Calls");
  k.native(kFlagStatic, "combine", "(III)I").native(kFlagStatic, "half", "(F)F");
  k.native(kFlagStatic, "nothing", "()V").native(kFlagStatic, "nested", "(I)I");
  // digits(a, b, c): the last argument is in the first local.
  k.method(kFlagStatic, "digits", "(III)I", 3)
      .op(Op::LOCAL_LOAD, 2).op(Op::INT_LITERAL, 100).op(Op::IMUL)
      .op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 10).op(Op::IMUL).op(Op::IADD)
      .op(Op::LOCAL_LOAD, 0).op(Op::IADD).op(Op::RETURN);
  k.method(kFlagStatic, "twice", "(I)I", 1).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 2).op(Op::IMUL).op(Op::RETURN);
  k.method(kFlagStatic, "callDigits", "()I")
      .op(Op::INT_LITERAL, 1).op(Op::INT_LITERAL, 2).op(Op::INT_LITERAL, 3)
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Calls", "digits", "(III)I"))).op(Op::RETURN);
  k.method(kFlagStatic, "callNative", "()I")
      .op(Op::INT_LITERAL, 1).op(Op::INT_LITERAL, 2).op(Op::INT_LITERAL, 3)
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Calls", "combine", "(III)I"))).op(Op::RETURN);
  k.method(kFlagStatic, "callHalf", "()F")
      .opf(Op::FLOAT_LITERAL, 3.0f).op(Op::INVOKESTATIC, int32_t(k.member("t.Calls", "half", "(F)F"))).op(Op::RETURN);
  k.method(kFlagStatic, "callVoid", "()I")
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Calls", "nothing", "()V"))).op(Op::RETURN);
  // voids(): 7 stays under three dropped void results and three used ones (0 each),
  // the later calls taking their known sites.
  {
    CodeBuilder& b = k.method(kFlagStatic, "voids", "()I", 1);
    const int32_t nothing = int32_t(k.member("t.Calls", "nothing", "()V"));
    int test = b.label(), end = b.label();
    b.op(Op::INT_LITERAL, 7).op(Op::INT_LITERAL, 3).op(Op::LOCAL_STORE, 0);
    b.bind(test).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 0).op(Op::IGT).jump(Op::JMP_NE, end);
    b.op(Op::INVOKESTATIC, nothing).op(Op::POP).op(Op::INVOKESTATIC, nothing).op(Op::IADD);
    b.op(Op::LOCAL_LOAD, 0).op(Op::IDEC).op(Op::LOCAL_STORE, 0).jump(Op::JMP, test);
    b.bind(end).op(Op::RETURN);
  }
  k.method(kFlagStatic, "callNested", "()I")
      .op(Op::INT_LITERAL, 20).op(Op::INVOKESTATIC, int32_t(k.member("t.Calls", "nested", "(I)I")))
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Calls", "nested", "(I)I"))).op(Op::RETURN);
  // new Derived(), then Base.v() virtually and Shape.area() through the interface.
  k.method(kFlagStatic, "virtuals", "()I", 1)
      .op(Op::NEW, int32_t(k.cls("t.Derived"))).op(Op::DUP)
      .op(Op::INVOKESPECIAL, int32_t(k.member("t.Base", "<init>", "()"))).op(Op::LOCAL_STORE, 0)
      .op(Op::LOCAL_LOAD, 0).op(Op::INVOKE, int32_t(k.member("t.Base", "v", "()I")))
      .op(Op::LOCAL_LOAD, 0).op(Op::INVOKE, int32_t(k.member("t.Shape", "area", "()I")))
      .op(Op::IADD).op(Op::RETURN);
  k.method(kFlagStatic, "nullCall", "()I")
      .op(Op::NULL_LITERAL).op(Op::INVOKE, int32_t(k.member("t.Base", "v", "()I"))).op(Op::RETURN);
  k.method(kFlagStatic, "forever", "()I")
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Calls", "forever", "()I"))).op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Calls");

  EXPECT_EQ(call(c, "digits", "(III)I", {1, 2, 3}), 123u);
  EXPECT_EQ(call(c, "callDigits", "()I"), 123u);
  EXPECT_EQ(call(c, "callNative", "()I"), 123u);
  EXPECT_EQ(real(call(c, "callHalf", "()F")), 1.5f);
  EXPECT_EQ(call(c, "callVoid", "()I"), 0u);
  EXPECT_EQ(call(c, "voids", "()I"), 7u);
  EXPECT_EQ(call(c, "callNested", "()I"), 83u);
  EXPECT_EQ(call(c, "virtuals", "()I"), 14u);
  EXPECT_EQ(call(c, "combine", "(III)I", {4, 5, 6}), 456u);

  vm->nonFatalErrors = 1;
  MessageCapture capture;
  EXPECT_EQ(call(c, "nullCall", "()I"), 0u);
  EXPECT_EQ(call(c, "forever", "()I"), 0u);
  EXPECT_EQ(call(c, "missing", "(I)I", {5}), 0xDEADBEEFu);
  ASSERT_EQ(capture.messages.size(), 3u);
  EXPECT_NE(capture.messages[0].text.find("Thread::callmethod: null.methodcall (t.Base.v()I)"), std::string::npos);
  EXPECT_NE(capture.messages[1].text.find("Thread::callmethod: call depth above 20000 (t.Calls.forever()I)"),
            std::string::npos);
  EXPECT_NE(capture.messages[2].text.find("Thread::callmethod: no such method (t.Calls.missing(I)I)"),
            std::string::npos);
  EXPECT_EQ(vm->framePool.handedOut(), 1u);  // only the finalizer's bottom frame is out
}

uint32_t nativeOne(CallInfo* call) {
  call->getArgs(nullptr);
  return 1;
}
uint32_t nativeTwo(CallInfo* call) {
  call->getArgs(nullptr);
  return 2;
}

// One INVOKE instruction meets receivers of two classes and null in turn: every
// call takes the receiver's own method, and every null receiver is reported and
// gives 0; byte code and natives alike, and mixed.
TEST_F(Interpreter, CallSitesFollowTheReceiver) {
  struct Variant {
    const char* base;
    const char* derived;
    bool baseNative, derivedNative;
  };
  for (const Variant& v : {Variant{"t.Base", "t.Derived", false, false}, Variant{"t.NBase", "t.NDerived", true, true},
                           Variant{"t.NBase2", "t.Derived2", true, false},
                           Variant{"t.Base3", "t.NDerived3", false, true}}) {
    SCOPED_TRACE(v.derived);
    vm->registerNative(v.base, "v", "()I", nativeOne);
    vm->registerNative(v.derived, "v", "()I", nativeTwo);
    ClassAssembler base(v.base);
    if (v.baseNative) base.native(0, "v", "()I");
    else base.method(0, "v", "()I").op(Op::INT_LITERAL, 1).op(Op::RETURN);
    base.method(0, "<init>", "()").op(Op::RETURN);
    ClassAssembler derived(v.derived, v.base);
    if (v.derivedNative) derived.native(0, "v", "()I");
    else derived.method(0, "v", "()I").op(Op::INT_LITERAL, 2).op(Op::RETURN);
    install(base);
    install(derived);
    Class* c = oneMethod([&v](ClassAssembler& k, CodeBuilder& b) {
      // locals: 0 the receivers {Derived, Base, Derived, Base, null}, 1 i, 2 digits
      const uint32_t init = k.member(v.base, "<init>", "()");
      const std::string array = std::string("[L") + v.base + ";";
      b.op(Op::INT_LITERAL, 5).op(Op::NEWARRAY, int32_t(k.text(array.c_str()))).op(Op::LOCAL_STORE, 0);
      for (int j = 0; j < 4; ++j) {
        b.op(Op::INT_LITERAL, j).op(Op::LOCAL_LOAD, 0).op(Op::NEW, int32_t(k.cls(j % 2 ? v.base : v.derived)));
        b.op(Op::DUP).op(Op::INVOKESPECIAL, int32_t(init)).op(Op::ARRAY_STORE);
      }
      int top = b.label(), end = b.label();
      b.op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 1).op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 2);
      b.bind(top).op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 10).op(Op::ILT).jump(Op::JMP_NE, end);
      b.op(Op::LOCAL_LOAD, 2).op(Op::INT_LITERAL, 10).op(Op::IMUL);
      b.op(Op::LOCAL_LOAD, 1).op(Op::INT_LITERAL, 5).op(Op::MOD).op(Op::LOCAL_LOAD, 0).op(Op::ARRAY_ACCESS);
      b.op(Op::INVOKE, int32_t(k.member(v.base, "v", "()I"))).op(Op::IADD).op(Op::LOCAL_STORE, 2);
      b.op(Op::LOCAL_LOAD, 1).op(Op::IINC).op(Op::LOCAL_STORE, 1).jump(Op::JMP, top);
      b.bind(end).op(Op::LOCAL_LOAD, 2).op(Op::RETURN);
    });
    vm->nonFatalErrors = 1;
    MessageCapture capture;
    EXPECT_EQ(call(c, "f", "()I"), 2121021210u);
    ASSERT_EQ(capture.messages.size(), 2u);
    const std::string report = std::string("Thread::callmethod: null.methodcall (") + v.base + ".v()I)";
    for (const auto& m : capture.messages) EXPECT_NE(m.text.find(report), std::string::npos);
    EXPECT_EQ(vm->framePool.handedOut(), 1u);
  }
}

// A receiver whose class has no table for the called interface: reported, 0, and
// none of the class's methods runs.
TEST_F(Interpreter, InterfaceCallWithoutATableGivesZero) {
  ClassAssembler face("t.Face", "java.lang.Object", 1);
  face.method(0, "run", "()I");
  install(face);
  ClassAssembler plain("t.Plain");
  plain.method(0, "<init>", "()").op(Op::RETURN);
  plain.method(0, "run", "()I").op(Op::INT_LITERAL, 5).op(Op::RETURN);
  install(plain);
  Class* c = oneMethod([](ClassAssembler& k, CodeBuilder& b) {
    b.op(Op::NEW, int32_t(k.cls("t.Plain"))).op(Op::DUP);
    b.op(Op::INVOKESPECIAL, int32_t(k.member("t.Plain", "<init>", "()")));
    b.op(Op::INVOKE, int32_t(k.member("t.Face", "run", "()I"))).op(Op::RETURN);
  });
  vm->nonFatalErrors = 1;
  MessageCapture capture;
  EXPECT_EQ(call(c, "f", "()I"), 0u);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_NE(capture.messages[0].text.find("nincs ilyen interface benne"), std::string::npos);
}

TEST_F(Interpreter, StaticInitialiserRunsOnItsOwnThread) {
  ClassAssembler k("t.Init");
  k.field(kFlagStatic, "a", "I");
  uint32_t a = k.member("t.Init", "a", "I");
  k.staticInit().op(Op::INT_LITERAL, 42).op(Op::PUTFIELD_STATIC, int32_t(a)).op(Op::RETURN);
  k.method(kFlagStatic, "get", "()I").op(Op::FIELD_REF_STATIC, int32_t(a)).op(Op::INT_LITERAL, 1).op(Op::IADD)
      .op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Init");
  EXPECT_EQ(call(c, "get", "()I"), 43u);
  EXPECT_TRUE(vm->readyThreads.empty());
}

TEST_F(Interpreter, FieldsAndNullReceivers) {
  ClassAssembler k("t.Point");
  k.field(0, "x", "I").field(0, "y", "I");
  uint32_t x = k.member("t.Point", "x", "I"), y = k.member("t.Point", "y", "I");
  k.method(0, "<init>", "()").op(Op::RETURN);
  k.method(0, "sum", "()I").op(Op::INT_LITERAL, 5).op(Op::PUTFIELD_QUICK, int32_t(y))
      .op(Op::FIELD_REF_QUICK, int32_t(x)).op(Op::FIELD_REF_QUICK, int32_t(y)).op(Op::IADD).op(Op::RETURN);
  k.method(kFlagStatic, "make", "()I", 1)
      .op(Op::NEW, int32_t(k.cls("t.Point"))).op(Op::LOCAL_STORE, 0)
      .op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 30).op(Op::PUTFIELD_INSTANCE, int32_t(x))
      .op(Op::LOCAL_LOAD, 0).op(Op::INVOKE, int32_t(k.member("t.Point", "sum", "()I")))
      .op(Op::LOCAL_LOAD, 0).op(Op::FIELD_REF_INSTANCE, int32_t(x)).op(Op::IADD).op(Op::RETURN);
  k.method(kFlagStatic, "nulls", "()I")
      .op(Op::NULL_LITERAL).op(Op::FIELD_REF_INSTANCE, int32_t(x))
      .op(Op::NULL_LITERAL).op(Op::INT_LITERAL, 1).op(Op::PUTFIELD_INSTANCE, int32_t(x)).op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Point");
  EXPECT_EQ(call(c, "make", "()I"), 65u);
  // A run that finds a resolved slot writes it into the run copy (the store to y
  // resolves it on the first run, so it is rewritten on the second); the null
  // receiver below takes the rewritten instructions' report path.
  const std::vector<uint8_t>& run = method(c, "sum", "()I")->runCode;
  EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(Fused::FIELD_SLOT)), 2);
  EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(Fused::PUTFIELD_SLOT)), 0);
  EXPECT_EQ(call(c, "make", "()I"), 65u);
  EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(Fused::PUTFIELD_SLOT)), 1);
  vm->nonFatalErrors = 1;
  MessageCapture capture;
  EXPECT_EQ(call(c, "nulls", "()I"), 0u);
  EXPECT_EQ(call(c, "sum", "()I", {0}, kCallSpecial), 0u);
  ASSERT_EQ(capture.messages.size(), 5u);
  EXPECT_NE(capture.messages[0].text.find("nullPointerException (field access)\n"), std::string::npos);
  EXPECT_NE(capture.messages[1].text.find("nullPointerException (field access)\n"), std::string::npos);
  EXPECT_NE(capture.messages[2].text.find("nullPointerException (field access 2)"), std::string::npos);
  EXPECT_NE(capture.messages[3].text.find("nullPointerException (quick field access)"), std::string::npos);
}

}  // namespace
}  // namespace script::test

namespace script::test {
namespace {

// Every fused run gives what its plain instructions give, also when a jump lands
// inside it; and the runs are fused in the interpreter's copy of the code.
TEST_F(Interpreter, FusedRunsMatchTheirInstructions) {
  struct Pair {
    int32_t a, b;
  };
  const std::vector<Pair> pairs = {{3, 5}, {5, 3}, {-4, -4}, {INT_MIN, 1}, {INT_MAX, -1}};
  const std::vector<std::pair<Op, bool (*)(int32_t, int32_t)>> compares = {
      {Op::ILT, [](int32_t a, int32_t b) { return a < b; }}, {Op::ILE, [](int32_t a, int32_t b) { return a <= b; }},
      {Op::IGT, [](int32_t a, int32_t b) { return a > b; }}, {Op::IGE, [](int32_t a, int32_t b) { return a >= b; }},
      {Op::IEQ, [](int32_t a, int32_t b) { return a == b; }}, {Op::INE, [](int32_t a, int32_t b) { return a != b; }}};
  const std::vector<std::pair<Op, uint32_t (*)(uint32_t, uint32_t)>> binops = {
      {Op::IADD, [](uint32_t a, uint32_t b) { return a + b; }}, {Op::ISUB, [](uint32_t a, uint32_t b) { return a - b; }},
      {Op::IMUL, [](uint32_t a, uint32_t b) { return a * b; }}, {Op::AND, [](uint32_t a, uint32_t b) { return a & b; }}};
  auto locals = [](CodeBuilder& b, Pair p) {
    b.op(Op::INT_LITERAL, p.a).op(Op::LOCAL_STORE, 0).op(Op::INT_LITERAL, p.b).op(Op::LOCAL_STORE, 1);
  };
  int fusedSeen = 0;
  auto count = [&](Class* c) {
    for (uint8_t op : c->staticMethods.back()->runCode) fusedSeen += op >= kOpcodeCount;
  };
  for (Pair p : pairs) {
    for (auto [op, expect] : compares) {
      for (int shape = 0; shape < 4; ++shape) {
        const bool literal = shape & 1;
        Class* c = oneMethod([&](ClassAssembler&, CodeBuilder& b) {
          int no = b.label(), test = b.label();
          locals(b, p);
          if (shape >= 2) b.jump(Op::JMP, test);  // a JMP onto the run runs it
          b.bind(test).op(Op::LOCAL_LOAD, 0);
          if (literal) b.op(Op::INT_LITERAL, p.b);
          else b.op(Op::LOCAL_LOAD, 1);
          b.op(op).jump(Op::JMP_NE, no).op(Op::INT_LITERAL, 1).op(Op::RETURN);
          b.bind(no).op(Op::INT_LITERAL, 0).op(Op::RETURN);
        });
        EXPECT_EQ(call(c, "f", "()I"), uint32_t(expect(p.a, p.b))) << int(op) << " " << p.a << " " << p.b;
        count(c);
      }
    }
    for (auto [op, expect] : binops) {
      uint32_t want = expect(uint32_t(p.a), uint32_t(p.b));
      for (int shape = 0; shape < 4; ++shape) {
        Class* c = oneMethod([&](ClassAssembler&, CodeBuilder& b) {
          int mid = b.label();
          locals(b, p);
          if (shape == 0) b.op(Op::LOCAL_LOAD, 0).op(Op::LOCAL_LOAD, 1).op(op).op(Op::RETURN);
          if (shape == 1) b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, p.b).op(op).op(Op::RETURN);
          if (shape == 2)
            b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, p.b).op(op).op(Op::LOCAL_STORE, 2).op(Op::LOCAL_LOAD, 2)
                .op(Op::RETURN);
          if (shape == 3)  // a jump into the middle of a fused run runs its plain instructions
            b.op(Op::LOCAL_LOAD, 0).jump(Op::JMP, mid).op(Op::LOCAL_LOAD, 0).bind(mid).op(Op::LOCAL_LOAD, 1).op(op)
                .op(Op::RETURN);
        });
        EXPECT_EQ(call(c, "f", "()I"), want) << int(op) << " shape " << shape;
        count(c);
      }
    }
  }
  Class* inc = oneMethod([&](ClassAssembler&, CodeBuilder& b) {
    locals(b, {INT_MAX, 0});
    b.op(Op::LOCAL_LOAD, 0).op(Op::IINC).op(Op::LOCAL_STORE, 0).op(Op::LOCAL_LOAD, 0).op(Op::RETURN);
  });
  EXPECT_EQ(call(inc, "f", "()I"), uint32_t(INT_MIN));
  count(inc);
  EXPECT_GT(fusedSeen, 5 * (24 + 4 * 4));
  // Locals beyond the frame's capacity are never fused (they read 0 at run time).
  Class* far = oneMethod([&](ClassAssembler&, CodeBuilder& b) {
    b.op(Op::LOCAL_LOAD, 40).op(Op::LOCAL_LOAD, 0).op(Op::IADD).op(Op::RETURN);
  });
  EXPECT_EQ(call(far, "f", "()I"), 0u);
  EXPECT_LT(far->staticMethods.back()->runCode[0], kOpcodeCount);
}

// I2S followed by SADD is one run: the joined text is the string SADD would give,
// also with no text on the left, a long left text, and a jump onto the SADD.
TEST_F(Interpreter, NumberJoinedToAStringIsOneRun) {
  const std::string longText(200, 'w');
  struct Case {
    const char* left;  // null: a null reference
    int32_t value;
    bool jumpToSadd;
    std::string expected;
  } cases[] = {
      {"item", 12345, false, "item12345"},
      {"x", INT_MIN, false, "x-2147483648"},
      {"", 0, false, "0"},
      {nullptr, -7, false, "-7"},
      {longText.c_str(), 42, false, longText + "42"},
      {"p", 5, true, "pq"},
  };
  for (const Case& k : cases) {
    Class* c = oneMethod([&](ClassAssembler& a, CodeBuilder& b) {
      int sadd = b.label();
      if (k.left) b.op(Op::STRING_LITERAL, int32_t(a.text(k.left)));
      else b.op(Op::NULL_LITERAL);
      if (k.jumpToSadd) b.op(Op::STRING_LITERAL, int32_t(a.text("q"))).jump(Op::JMP, sadd);
      b.op(Op::INT_LITERAL, k.value).op(Op::I2S).bind(sadd).op(Op::SADD).op(Op::RETURN);
    });
    Ref joined = call(c, "f", "()I");
    EXPECT_EQ(joined, vm->newString(k.expected.c_str())) << k.expected;
    const std::vector<uint8_t>& run = c->staticMethods.back()->runCode;
    EXPECT_TRUE(std::count(run.begin(), run.end(), uint8_t(Fused::I2S_SADD)) == 1) << k.expected;
  }
}

}  // namespace
}  // namespace script::test

namespace script::test {
namespace {

uint32_t gRunAgain(CallInfo* ci) {
  ci->thread->run(0);  // already running: reported, nothing runs
  return 0;
}

TEST_F(Interpreter, HooksAndRunGuards) {
  // The write barrier shades stored references while the collector marks; the
  // resource constant asks the resource engine's lookup.
  vm->resourceIdHook = [](const char* pack, uint32_t number) { return (pack ? 0x10000u : 0u) + number; };
  Ref existing = vm->newString("x");
  vm->gcMarking = true;
  Ref stored = runOne([](ClassAssembler& k, CodeBuilder& b) {
    b.op(Op::STRING_LITERAL, int32_t(k.text("x"))).op(Op::LOCAL_STORE, 0).op(Op::LOCAL_LOAD, 0).op(Op::RETURN);
  });
  vm->gcMarking = false;
  EXPECT_EQ(stored, existing);
  EXPECT_TRUE(vm->object(stored)->flags & kObjMarked);
  EXPECT_EQ(runOne([](ClassAssembler& k, CodeBuilder& b) {
              uint32_t packed = uint32_t(k.ccd().pool.addResource(k.text("system"), 7));
              b.op(Op::RID_LITERAL, int32_t(packed)).op(Op::RETURN);
            }),
            0x10007u);

  vm->nonFatalErrors = 1;
  vm->registerNative("t.Again", "again", "()V", gRunAgain);
  ClassAssembler k("t.Again");
  k.native(kFlagStatic, "again", "()V");
  k.method(kFlagStatic, "callAgain", "()I").op(Op::INVOKESTATIC, int32_t(k.member("t.Again", "again", "()V")))
      .op(Op::RETURN);
  install(k);
  MessageCapture capture;
  auto* idle = new Thread(*vm, 0, kThreadSystem, "IDLE");
  idle->run(0);
  EXPECT_EQ(call(vm->findClass("t.Again"), "callAgain", "()I"), 0u);
  idle->kill();
  delete idle;
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, "Runtime error\nThread::run: empty thread!");
  EXPECT_EQ(capture.messages[1].text.find("Runtime error in thread 'T'\nThread::run: already running!"), 0u);
}

}  // namespace
}  // namespace script::test

namespace script::test {
namespace {

// The first call through a site loads and initialises the callee's class; later
// calls enter the remembered callee. A machine made anew over the same class files
// resolves everything again: nothing remembered outlives the classes it names.
TEST_F(Interpreter, CallSitesResolveOnFirstUseAndAgainInANewMachine) {
  ClassAssembler lazy("t.Lazy");
  lazy.field(kFlagStatic, "base", "I");
  const uint32_t base = lazy.member("t.Lazy", "base", "I");
  lazy.staticInit().op(Op::INT_LITERAL, 40).op(Op::PUTFIELD_STATIC, int32_t(base)).op(Op::RETURN);
  // add(a, b, c) = base + a - b * c: the last argument lands in local 0.
  lazy.method(kFlagStatic, "add", "(III)I", 3)
      .op(Op::FIELD_REF_STATIC, int32_t(base)).op(Op::LOCAL_LOAD, 2).op(Op::IADD)
      .op(Op::LOCAL_LOAD, 1).op(Op::LOCAL_LOAD, 0).op(Op::IMUL).op(Op::ISUB).op(Op::RETURN);
  install(lazy);
  ClassAssembler caller("t.Caller");
  caller.method(kFlagStatic, "f", "(I)I", 1)
      .op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 3).op(Op::INT_LITERAL, 2)
      .op(Op::INVOKESTATIC, int32_t(caller.member("t.Lazy", "add", "(III)I"))).op(Op::RETURN);
  install(caller);
  for (int machine = 0; machine < 2; ++machine) {
    if (machine) {
      vm.reset();
      vm = std::make_unique<JavaMachine>();
      vm->init();
    }
    Class* c = vm->findClass("t.Caller");
    EXPECT_EQ(vm->getLoadedClass("t.Lazy"), nullptr);
    EXPECT_EQ(call(c, "f", "(I)I", {10}), 44u);
    ASSERT_NE(vm->getLoadedClass("t.Lazy"), nullptr);
    EXPECT_EQ(call(c, "f", "(I)I", {uint32_t(-6)}), 28u);
    Class* loaded = vm->getLoadedClass("t.Lazy");
    EXPECT_EQ(method(c, "f", "(I)I")->callSites.at(0).target, method(loaded, "add", "(III)I"));
  }
}

// Recursion through a remembered call site stops exactly at the depth limit: the
// deepest call allowed runs, the next is reported once and gives 0; also when the
// call's last two arguments are locals that the call's fused run takes.
TEST_F(Interpreter, RecursionStopsAtTheCallDepthLimit) {
  ClassAssembler k("t.Deep");
  // down(n) = n == 0 ? 1000000 : down(n - 1) + 1
  CodeBuilder& b = k.method(kFlagStatic, "down", "(I)I", 1);
  int recurse = b.label();
  b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 0).op(Op::IEQ).jump(Op::JMP_NE, recurse);
  b.op(Op::INT_LITERAL, 1000000).op(Op::RETURN);
  b.bind(recurse).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 1).op(Op::ISUB);
  b.op(Op::INVOKESTATIC, int32_t(k.member("t.Deep", "down", "(I)I"))).op(Op::INT_LITERAL, 1).op(Op::IADD);
  b.op(Op::RETURN);
  // down2(c, n): the same with n in local 0, c carried in local 1.
  CodeBuilder& d = k.method(kFlagStatic, "down2", "(II)I", 2);
  int recurse2 = d.label();
  d.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 0).op(Op::IEQ).jump(Op::JMP_NE, recurse2);
  d.op(Op::INT_LITERAL, 1000000).op(Op::RETURN);
  d.bind(recurse2).op(Op::LOCAL_LOAD, 0).op(Op::IDEC).op(Op::LOCAL_STORE, 0).op(Op::LOCAL_LOAD, 1).op(Op::LOCAL_LOAD, 0);
  d.op(Op::INVOKESTATIC, int32_t(k.member("t.Deep", "down2", "(II)I"))).op(Op::INT_LITERAL, 1).op(Op::IADD);
  d.op(Op::RETURN);
  // down3(e, c, n) = n == 0 ? e * 1000 + c : down3(e, c, n - 1) + 1: e on the stack below
  // the two locals.
  CodeBuilder& t = k.method(kFlagStatic, "down3", "(III)I", 3);
  int recurse3 = t.label();
  t.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 0).op(Op::IEQ).jump(Op::JMP_NE, recurse3);
  t.op(Op::LOCAL_LOAD, 2).op(Op::INT_LITERAL, 1000).op(Op::IMUL).op(Op::LOCAL_LOAD, 1).op(Op::IADD).op(Op::RETURN);
  t.bind(recurse3).op(Op::LOCAL_LOAD, 0).op(Op::IDEC).op(Op::LOCAL_STORE, 0);
  t.op(Op::LOCAL_LOAD, 2).op(Op::INT_LITERAL, 0).op(Op::IADD).op(Op::LOCAL_LOAD, 1).op(Op::LOCAL_LOAD, 0);
  t.op(Op::INVOKESTATIC, int32_t(k.member("t.Deep", "down3", "(III)I"))).op(Op::INT_LITERAL, 1).op(Op::IADD);
  t.op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Deep");
  vm->nonFatalErrors = 1;
  struct Shape {
    const char* name;
    const char* descriptor;
    std::vector<uint32_t> carried;  // pushed before n
    uint32_t base;
  } const shapes[] = {{"down", "(I)I", {}, 1000000}, {"down2", "(II)I", {7}, 1000000}, {"down3", "(III)I", {5, 7}, 5007}};
  for (const Shape& s : shapes) {
    auto args = [&](uint32_t n) {
      std::vector<uint32_t> a = s.carried;
      a.push_back(n);
      return a;
    };
    // The calling thread's bottom frame is one of the frames.
    const uint32_t deepest = uint32_t(kMaxFrames) - 2;
    EXPECT_EQ(call(c, s.name, s.descriptor, args(deepest)), s.base + deepest) << s.name;
    MessageCapture capture;
    EXPECT_EQ(call(c, s.name, s.descriptor, args(deepest + 1)), deepest + 1) << s.name;
    ASSERT_EQ(capture.messages.size(), 1u) << s.name;
    const std::string expected = std::string("call depth above 20000 (t.Deep.") + s.name + s.descriptor + ")";
    EXPECT_NE(capture.messages[0].text.find(expected), std::string::npos) << capture.messages[0].text;
    EXPECT_EQ(call(c, s.name, s.descriptor, args(3)), s.base + 3) << s.name;
    EXPECT_EQ(vm->framePool.handedOut(), 1u);
  }
  for (const Shape& s : shapes) {
    const std::vector<uint8_t>& run = method(c, s.name, s.descriptor)->runCode;
    EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(Fused::LLLL_CALL)), s.carried.empty() ? 0 : 1) << s.name;
  }
}

// The frame a call leaves above its caller serves the caller's next call: it comes
// back with clear locals whatever the last callee stored or grew (cells on the
// heap included), and a report from it names the frames below through their links.
TEST_F(Interpreter, FrameKeptAboveTheCallerComesBackClear) {
  ClassAssembler k("t.Reuse");
  const int32_t dirty = int32_t(k.member("t.Reuse", "dirty", "()I"));
  const int32_t clean = int32_t(k.member("t.Reuse", "clean", "()I"));
  const int32_t grow = int32_t(k.member("t.Reuse", "grow", "()I"));
  const int32_t echo = int32_t(k.member("t.Reuse", "echo", "(I)I"));
  const int32_t fail = int32_t(k.member("t.Reuse", "fail", "()I"));
  // dirty(): stores into locals 5 and 15 above its count and grows its stack past
  // the inline cells; grow(): its locals past them; clean(): locals 5 + 15.
  CodeBuilder& d = k.method(kFlagStatic, "dirty", "()I", 16);
  d.op(Op::INT_LITERAL, 77).op(Op::LOCAL_STORE, 5).op(Op::INT_LITERAL, 88).op(Op::LOCAL_STORE, 15);
  for (int i = 0; i < 40; ++i) d.op(Op::INT_LITERAL, i);
  for (int i = 0; i < 40; ++i) d.op(Op::POP);
  d.op(Op::INT_LITERAL, 1).op(Op::RETURN);
  CodeBuilder& g = k.method(kFlagStatic, "grow", "()I", 16);
  for (int i = 0; i < 40; ++i) g.op(Op::LOCAL_CREATE);
  g.op(Op::INT_LITERAL, 1).op(Op::RETURN);
  k.method(kFlagStatic, "clean", "()I", 16)
      .op(Op::LOCAL_LOAD, 5).op(Op::LOCAL_LOAD, 15).op(Op::IADD).op(Op::RETURN);
  // echo(a): a local made after the argument, then the argument.
  k.method(kFlagStatic, "echo", "(I)I", 2).op(Op::LOCAL_CREATE).op(Op::LOCAL_LOAD, 0).op(Op::RETURN);
  k.method(kFlagStatic, "fail", "()I", 16).op(Op::INT_LITERAL, 1).op(Op::INT_LITERAL, 0).op(Op::IDIV).op(Op::RETURN);
  // run(): dirty() + clean() + grow() + echo(5) twice (the second time through the
  // remembered sites), then fail().
  CodeBuilder& r = k.method(kFlagStatic, "run", "()I", 1);
  for (int i = 0; i < 2; ++i) {
    r.op(Op::INVOKESTATIC, dirty).op(Op::INVOKESTATIC, clean).op(Op::IADD).op(Op::INVOKESTATIC, grow).op(Op::IADD);
    r.op(Op::INT_LITERAL, 5).op(Op::INVOKESTATIC, echo).op(Op::IADD);
  }
  r.op(Op::IADD).op(Op::INVOKESTATIC, fail).op(Op::IADD).op(Op::RETURN);
  install(k);
  vm->nonFatalErrors = 1;
  MessageCapture capture;
  EXPECT_EQ(call(vm->findClass("t.Reuse"), "run", "()I"), 14u);
  ASSERT_EQ(capture.messages.size(), 1u);
  const std::string& report = capture.messages[0].text;
  const size_t failing = report.find("\nt.Reuse:fail ("), caller = report.find("\nt.Reuse:run (");
  EXPECT_NE(report.find("Division by zero"), std::string::npos);
  ASSERT_NE(failing, std::string::npos) << report;
  EXPECT_GT(caller, failing);
  EXPECT_EQ(report.find("t.Reuse:dirty"), std::string::npos);
  EXPECT_EQ(vm->framePool.handedOut(), 1u);
}

// A frame that served the same method before keeps that method's fields: a report
// from the second call, through the remembered site, reads as the first one does.
TEST_F(Interpreter, AFrameServingTheSameMethodAgainReportsAsBefore) {
  ClassAssembler k("t.Again");
  k.method(kFlagStatic, "fail", "()I", 1).op(Op::INT_LITERAL, 1).op(Op::INT_LITERAL, 0).op(Op::IDIV).op(Op::RETURN);
  k.method(kFlagStatic, "run", "()I", 1)
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Again", "fail", "()I"))).op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Again");
  vm->nonFatalErrors = 1;
  std::string reports[2];
  for (std::string& report : reports) {
    MessageCapture capture;
    EXPECT_EQ(call(c, "run", "()I"), 0u);
    ASSERT_EQ(capture.messages.size(), 1u);
    report = capture.messages[0].text;
  }
  EXPECT_NE(method(c, "run", "()I")->callSites.at(0).entry, nullptr);
  const size_t failing = reports[1].find("\nt.Again:fail ("), caller = reports[1].find("\nt.Again:run (");
  ASSERT_NE(failing, std::string::npos) << reports[1];
  EXPECT_GT(caller, failing);
  EXPECT_EQ(reports[0], reports[1]);
}

// Methods without code (Object's constructor has none) run without a frame through
// a remembered site: the arguments and receiver go and 0 comes back unless the
// method has no return type, as on the first call.
TEST_F(Interpreter, CallsOfMethodsWithoutCodeAreRemembered) {
  ClassAssembler k("t.Empty");
  k.method(kFlagStatic, "none", "(II)I");
  k.method(0, "<init>", "()");
  // run(): 7 + none(1, 2) after new t.Empty() through its constructor; the first
  // run resolves the entries, the second remembers the callees, the third uses them.
  k.method(kFlagStatic, "run", "()I", 1)
      .op(Op::NEW, int32_t(k.cls("t.Empty"))).op(Op::INVOKESPECIAL, int32_t(k.member("t.Empty", "<init>", "()")))
      .op(Op::INT_LITERAL, 7).op(Op::INT_LITERAL, 1).op(Op::INT_LITERAL, 2)
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Empty", "none", "(II)I"))).op(Op::IADD).op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Empty");
  for (int run = 0; run < 3; ++run) EXPECT_EQ(call(c, "run", "()I"), 7u) << run;
  const std::vector<CallSite>& sites = method(c, "run", "()I")->callSites;
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].target, method(c, "<init>", "()"));
  EXPECT_EQ(sites[1].target, method(c, "none", "(II)I"));
  EXPECT_EQ(sites[1].entry, nullptr);
}

// Returns of a local, directly and through a JMP onto the RETURN, in methods with
// and without a result.
TEST_F(Interpreter, ReturnsThroughAJump) {
  ClassAssembler k("t.Ret");
  // pick(a, b) = a < b ? b : a, with both arms jumping to one RETURN
  CodeBuilder& pick = k.method(kFlagStatic, "pick", "(II)I", 2);
  int other = pick.label(), end = pick.label();
  pick.op(Op::LOCAL_LOAD, 1).op(Op::LOCAL_LOAD, 0).op(Op::ILT).jump(Op::JMP_NE, other);
  pick.op(Op::LOCAL_LOAD, 0).jump(Op::JMP, end);
  pick.bind(other).op(Op::LOCAL_LOAD, 1).jump(Op::JMP, end);
  pick.bind(end).op(Op::RETURN);
  CodeBuilder& none = k.method(kFlagStatic, "none", "()V");
  int done = none.label();
  none.jump(Op::JMP, done).bind(done).op(Op::RETURN);
  k.method(kFlagStatic, "both", "()I")
      .op(Op::INT_LITERAL, 7).op(Op::INT_LITERAL, 9).op(Op::INVOKESTATIC, int32_t(k.member("t.Ret", "pick", "(II)I")))
      .op(Op::INVOKESTATIC, int32_t(k.member("t.Ret", "none", "()V"))).op(Op::IADD).op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Ret");
  EXPECT_EQ(call(c, "pick", "(II)I", {7, 9}), 9u);
  EXPECT_EQ(call(c, "pick", "(II)I", {9, 7}), 9u);
  EXPECT_EQ(call(c, "pick", "(II)I", {uint32_t(INT_MIN), 1}), 1u);
  EXPECT_EQ(call(c, "both", "()I"), 9u);
  const std::vector<uint8_t>& run = method(c, "pick", "(II)I")->runCode;
  EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(Fused::LL_RETURN)), 2);
}

// A loop's back edge onto its test is one instruction, which counts the same
// iterations as the plain JMP and test: none, one, and up to INT_MAX.
TEST_F(Interpreter, LoopBackEdgeRunsTheTest) {
  ClassAssembler k("t.Loop");
  // count(a, b): for (i = a; i < b; i++) n++, and the same against the literal 3
  for (const char* name : {"count", "count3"}) {
    CodeBuilder& b = k.method(kFlagStatic, name, "(II)I", 4);
    int test = b.label(), end = b.label();
    b.op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 3).op(Op::LOCAL_LOAD, 1).op(Op::LOCAL_STORE, 2);
    b.bind(test).op(Op::LOCAL_LOAD, 2);
    if (name[5]) b.op(Op::INT_LITERAL, 3);
    else b.op(Op::LOCAL_LOAD, 0);
    b.op(Op::ILT).jump(Op::JMP_NE, end);
    b.op(Op::LOCAL_LOAD, 3).op(Op::IINC).op(Op::LOCAL_STORE, 3);
    b.op(Op::LOCAL_LOAD, 2).op(Op::IINC).op(Op::LOCAL_STORE, 2).jump(Op::JMP, test);
    b.bind(end).op(Op::LOCAL_LOAD, 3).op(Op::RETURN);
  }
  // down(a, b): for (i = b; i > a; i--) n++
  CodeBuilder& d = k.method(kFlagStatic, "down", "(II)I", 4);
  int test = d.label(), end = d.label();
  d.op(Op::INT_LITERAL, 0).op(Op::LOCAL_STORE, 3).op(Op::LOCAL_LOAD, 0).op(Op::LOCAL_STORE, 2);
  d.bind(test).op(Op::LOCAL_LOAD, 2).op(Op::LOCAL_LOAD, 1).op(Op::IGT).jump(Op::JMP_NE, end);
  d.op(Op::LOCAL_LOAD, 3).op(Op::IINC).op(Op::LOCAL_STORE, 3);
  d.op(Op::LOCAL_LOAD, 2).op(Op::IDEC).op(Op::LOCAL_STORE, 2).jump(Op::JMP, test);
  d.bind(end).op(Op::LOCAL_LOAD, 3).op(Op::RETURN);
  install(k);
  Class* c = vm->findClass("t.Loop");
  struct Case {
    int32_t from, to;
    uint32_t count;
  } const cases[] = {{0, 0, 0}, {5, 2, 0}, {2, 3, 1}, {-4, 6, 10}, {INT_MAX - 3, INT_MAX, 3}, {INT_MIN, INT_MIN + 2, 2}};
  // The last argument lands in the first local: b in local 0, a in local 1.
  for (Case t : cases) {
    EXPECT_EQ(call(c, "count", "(II)I", {uint32_t(t.from), uint32_t(t.to)}), t.count) << t.from;
    EXPECT_EQ(call(c, "down", "(II)I", {uint32_t(t.from), uint32_t(t.to)}), t.count) << t.from;
  }
  EXPECT_EQ(call(c, "count3", "(II)I", {uint32_t(-2), 0u}), 5u);
  EXPECT_EQ(call(c, "count3", "(II)I", {3u, 0u}), 0u);
  // The back edge runs the test, and the step before it runs both.
  struct Forms {
    const char* name;
    Fused jump, step;
  } const forms[] = {{"count", Fused::JMP_LLLL_ILT_JNE, Fused::LL_IINC_LS_JMP_LLLL_ILT_JNE},
                     {"count3", Fused::JMP_LLK_ILT_JNE, Fused::LL_IINC_LS_JMP_LLK_ILT_JNE},
                     {"down", Fused::JMP_LLLL_IGT_JNE, Fused::LL_IDEC_LS_JMP}};
  for (const Forms& f : forms) {
    const std::vector<uint8_t>& run = method(c, f.name, "(II)I")->runCode;
    EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(f.jump)), 1) << f.name;
    EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(f.step)), 1) << f.name;
  }
}

}  // namespace
}  // namespace script::test

namespace script::test {
namespace {

// Each run of the table gives the result and the reports of its instructions kept
// apart by jumps to the next instruction (which no run spans), with numbers, a null
// array or object and indices outside the array. Locals: 0 a, 1 b, 2 an int[3]
// {5, 6, 7} or null, 3 a t.Box whose v is 42 or null.
TEST_F(Interpreter, FusedRunsGiveWhatTheirInstructionsGive) {
  ClassAssembler box("t.Box");
  box.field(0, "v", "I");
  box.method(0, "<init>", "()").op(Op::RETURN);
  // t.Box.less: its local 1 below its local 0; t.Box.mix: (local 0 - local 1) * local 2.
  box.method(kFlagStatic, "less", "(II)I", 2).op(Op::LOCAL_LOAD, 1).op(Op::LOCAL_LOAD, 0).op(Op::ILT).op(Op::RETURN);
  box.method(kFlagStatic, "mix", "(III)I", 3)
      .op(Op::LOCAL_LOAD, 0).op(Op::LOCAL_LOAD, 1).op(Op::ISUB).op(Op::LOCAL_LOAD, 2).op(Op::IMUL).op(Op::RETURN);
  install(box);
  // Operand placeholders: t.Box.v, t.Box.less, t.Box.mix.
  constexpr int32_t kBoxField = -1, kTwoArgs = -2, kThreeArgs = -3;
  struct Case {
    Fused fused;
    std::vector<std::pair<Op, int32_t>> code;  // RETURN follows
  } cases[] = {
      {Fused::LLLL_ILT, {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 1}, {Op::ILT, 0}}},
      {Fused::LLK_IGE, {{Op::LOCAL_LOAD, 0}, {Op::INT_LITERAL, 3}, {Op::IGE, 0}}},
      {Fused::K_INE, {{Op::LOCAL_LOAD, 1}, {Op::NOT, 0}, {Op::INT_LITERAL, -6}, {Op::INE, 0}}},
      {Fused::K_ILE, {{Op::INT_LITERAL, 2}, {Op::ILE, 0}}},  // on an empty stack
      {Fused::K_ISUB, {{Op::INT_LITERAL, 9}, {Op::ISUB, 0}}},
      {Fused::L_IGT, {{Op::LOCAL_LOAD, 1}, {Op::NOT, 0}, {Op::LOCAL_LOAD, 0}, {Op::IGT, 0}}},
      {Fused::L_ISUB, {{Op::LOCAL_LOAD, 0}, {Op::ISUB, 0}}},  // on an empty stack
      {Fused::L_IMUL, {{Op::LOCAL_LOAD, 1}, {Op::NOT, 0}, {Op::LOCAL_LOAD, 0}, {Op::IMUL, 0}}},
      {Fused::IADD_RETURN, {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 1}, {Op::NOT, 0}, {Op::IADD, 0}}},
      {Fused::IMUL_RETURN, {{Op::NOT, 0}, {Op::IMUL, 0}}},  // on a short stack
      {Fused::K_XOR, {{Op::LOCAL_LOAD, 1}, {Op::NOT, 0}, {Op::INT_LITERAL, 0x55}, {Op::XOR, 0}}},
      {Fused::LLK_OR, {{Op::LOCAL_LOAD, 0}, {Op::INT_LITERAL, 0x30}, {Op::OR, 0}}},
      {Fused::LL_IDEC_LS, {{Op::LOCAL_LOAD, 1}, {Op::IDEC, 0}, {Op::LOCAL_STORE, 1}, {Op::LOCAL_LOAD, 1}}},
      {Fused::LLLL_ARRAY_ACCESS, {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 2}, {Op::ARRAY_ACCESS, 0}}},
      {Fused::LL_FIELD, {{Op::LOCAL_LOAD, 3}, {Op::FIELD_REF_INSTANCE, kBoxField}}},
      {Fused::LLK_ISUB_LS, {{Op::LOCAL_LOAD, 0}, {Op::INT_LITERAL, 3}, {Op::ISUB, 0}, {Op::LOCAL_STORE, 1},
                            {Op::LOCAL_LOAD, 1}}},
      {Fused::LLLL_PUTFIELD,
       {{Op::LOCAL_LOAD, 3}, {Op::LOCAL_LOAD, 0}, {Op::PUTFIELD_INSTANCE, kBoxField}, {Op::LOCAL_LOAD, 3},
        {Op::FIELD_REF_INSTANCE, kBoxField}}},
      {Fused::LLLL, {{Op::LOCAL_LOAD, 1}, {Op::LOCAL_LOAD, 0}, {Op::POP, 0}}},
      // Two loads pair up only when the second starts no run of its own.
      {Fused::LLLL_ILT, {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 1}, {Op::ILT, 0}, {Op::IADD, 0}}},
      {Fused::LLLL_ISUB_LS, {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 1}, {Op::ISUB, 0}, {Op::LOCAL_STORE, 0}, {Op::LOCAL_LOAD, 0}}},
      {Fused::LLK_IMUL_LS, {{Op::LOCAL_LOAD, 0}, {Op::INT_LITERAL, 3}, {Op::IMUL, 0}, {Op::LOCAL_STORE, 1}, {Op::LOCAL_LOAD, 1}}},
      {Fused::LLLLLL_ARRAY_STORE,
       {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 2}, {Op::LOCAL_LOAD, 1}, {Op::ARRAY_STORE, 0}, {Op::INT_LITERAL, 1},
        {Op::LOCAL_LOAD, 2}, {Op::ARRAY_ACCESS, 0}}},
      {Fused::LLLLK_ARRAY_STORE,
       {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 2}, {Op::INT_LITERAL, 9}, {Op::ARRAY_STORE, 0}, {Op::INT_LITERAL, 1},
        {Op::LOCAL_LOAD, 2}, {Op::ARRAY_ACCESS, 0}}},
      // Element a copied into element 0, read back; then with only the array below.
      {Fused::LLLL_ARRAY_COPY,
       {{Op::INT_LITERAL, 0}, {Op::LOCAL_LOAD, 2}, {Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 2}, {Op::ARRAY_ACCESS, 0},
        {Op::ARRAY_STORE, 0}, {Op::INT_LITERAL, 0}, {Op::LOCAL_LOAD, 2}, {Op::ARRAY_ACCESS, 0}}},
      {Fused::LLLL_ARRAY_COPY,
       {{Op::LOCAL_LOAD, 2}, {Op::LOCAL_LOAD, 1}, {Op::LOCAL_LOAD, 2}, {Op::ARRAY_ACCESS, 0}, {Op::ARRAY_STORE, 0},
        {Op::INT_LITERAL, 0}, {Op::LOCAL_LOAD, 2}, {Op::ARRAY_ACCESS, 0}}},
      {Fused::LLLL_CALL, {{Op::LOCAL_LOAD, 1}, {Op::LOCAL_LOAD, 0}, {Op::INVOKESTATIC, kTwoArgs}}},
      // The first argument on the stack; then missing, so that the call takes the plain path.
      {Fused::LLLL_CALL, {{Op::INT_LITERAL, 7}, {Op::LOCAL_LOAD, 1}, {Op::LOCAL_LOAD, 0}, {Op::INVOKESTATIC, kThreeArgs}}},
      {Fused::LLLL_CALL, {{Op::LOCAL_LOAD, 1}, {Op::LOCAL_LOAD, 0}, {Op::INVOKESTATIC, kThreeArgs}}},
  };
  struct Locals {
    int32_t a, b;
    bool array, object;
  } const setups[] = {{1, 5, true, true}, {3, -4, true, false}, {-1, INT_MIN, false, true}, {INT_MAX, 2, true, true}};
  auto build = [&](const Case& c, Locals l, bool apart) {
    return oneMethod([&](ClassAssembler& k, CodeBuilder& b) {
      const int32_t v = int32_t(k.member("t.Box", "v", "I")), less = int32_t(k.member("t.Box", "less", "(II)I"));
      const int32_t mix = int32_t(k.member("t.Box", "mix", "(III)I"));
      b.op(Op::INT_LITERAL, l.a).op(Op::LOCAL_STORE, 0).op(Op::INT_LITERAL, l.b).op(Op::LOCAL_STORE, 1);
      if (l.array) {
        b.op(Op::INT_LITERAL, 5).op(Op::INT_LITERAL, 6).op(Op::INT_LITERAL, 7).op(Op::INT_LITERAL, 3);
        b.op(Op::NEWARRAY, int32_t(k.text("[I"))).op(Op::ARRAY_INIT, 3).op(Op::LOCAL_STORE, 2);
      }
      if (l.object) {
        b.op(Op::NEW, int32_t(k.cls("t.Box"))).op(Op::DUP).op(Op::INVOKESPECIAL, int32_t(k.member("t.Box", "<init>", "()")));
        b.op(Op::DUP).op(Op::INT_LITERAL, 42).op(Op::PUTFIELD_INSTANCE, v).op(Op::LOCAL_STORE, 3);
      }
      for (auto [op, operand] : c.code) {
        if (instructionLength(uint8_t(op)) == 1) b.op(op);
        else b.op(op, operand == kBoxField ? v : operand == kTwoArgs ? less : operand == kThreeArgs ? mix : operand);
        if (apart) {
          int next = b.label();
          b.jump(Op::JMP, next).bind(next);
        }
      }
      b.op(Op::RETURN);
    });
  };
  vm->nonFatalErrors = 1;
  size_t reported = 0;
  for (const Case& c : cases) {
    for (Locals l : setups) {
      std::vector<std::string> reports[2];
      uint32_t results[2];
      for (bool apart : {false, true}) {
        Class* k = build(c, l, apart);
        MessageCapture capture;
        results[apart] = call(k, "f", "()I");
        // The report's text without the stack trace, which names the class.
        for (const auto& m : capture.messages) {
          const size_t start = m.text.find('\n') + 1;
          reports[apart].push_back(m.text.substr(start, m.text.find('\n', start) - start));
        }
        const std::vector<uint8_t>& run = k->staticMethods.back()->runCode;
        EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(c.fused)), apart ? 0 : 1) << int(c.fused);
      }
      EXPECT_EQ(results[0], results[1]) << int(c.fused) << " a " << l.a << " b " << l.b;
      EXPECT_EQ(reports[0], reports[1]) << int(c.fused) << " a " << l.a << " b " << l.b;
      reported += reports[0].size();
    }
  }
  // Indices 3, -1 (of null) and INT_MAX read and written, the null array read back
  // after each store, the null object read and written; each copy's reads outside
  // the array (5, 3, -4, INT_MAX) and of null, its store into null and the read back.
  EXPECT_EQ(reported, 24u);
}

// A condition joined by && the way the compiler emits it: a comparison of two locals
// (or a local and a literal) ending in SHORTCUT_AND, whose false value jumps to the
// JMP_NE; a right side on the stack compared with a local (or a literal) and joined
// by ANDAND before the JMP_NE. Both sides fused, each against the plain
// instructions (jumps apart), for every comparison on both sides; and a join with
// a single cell below it.
TEST_F(Interpreter, ConditionsJoinedByAndMatchTheirInstructions) {
  const Op compares[] = {Op::ILT, Op::ILE, Op::IGT, Op::IGE, Op::IEQ, Op::INE};
  const std::pair<int32_t, int32_t> values[] = {{3, 5}, {5, 3}, {-4, -4}, {INT_MIN, INT_MAX}};
  auto build = [&](Op left, Op right, bool literal, std::pair<int32_t, int32_t> v, bool apart) {
    return oneMethod([&](ClassAssembler&, CodeBuilder& b) {
      int join = b.label(), no = b.label();
      auto step = [&] {
        if (!apart) return;
        int next = b.label();
        b.jump(Op::JMP, next).bind(next);
      };
      b.op(Op::INT_LITERAL, v.first).op(Op::LOCAL_STORE, 0).op(Op::INT_LITERAL, v.second).op(Op::LOCAL_STORE, 1);
      b.op(Op::LOCAL_LOAD, 0);
      step();
      if (literal) b.op(Op::INT_LITERAL, v.second);
      else b.op(Op::LOCAL_LOAD, 1);
      step();
      b.op(left);
      step();
      b.op(Op::SHORTCUT_AND).jump(Op::JMP, join);
      b.op(Op::LOCAL_LOAD, 1).op(Op::NOT).op(Op::NOT);
      if (literal) b.op(Op::INT_LITERAL, v.first);
      else b.op(Op::LOCAL_LOAD, 0);
      step();
      b.op(right);
      step();
      b.op(Op::ANDAND).bind(join).jump(Op::JMP_NE, no).op(Op::INT_LITERAL, 1).op(Op::RETURN);
      b.bind(no).op(Op::INT_LITERAL, 0).op(Op::RETURN);
    });
  };
  int fused = 0;
  for (Op left : compares) {
    for (Op right : compares) {
      for (bool literal : {false, true}) {
        for (auto v : values) {
          uint32_t results[2];
          for (bool apart : {false, true}) {
            Class* c = build(left, right, literal, v, apart);
            results[apart] = call(c, "f", "()I");
            for (uint8_t op : c->staticMethods.back()->runCode)
              fused += op >= uint8_t(Fused::LLLL_ILT_AND) && op <= uint8_t(Fused::K_INE_ANDAND_JNE);
          }
          EXPECT_EQ(results[0], results[1]) << int(left) << " " << int(right) << " " << v.first << " " << v.second;
        }
      }
    }
  }
  EXPECT_EQ(fused, 6 * 6 * 2 * 4 * 2);
  // The right side's join with one cell below it: the missing cell reads 0.
  Class* shortStack = oneMethod([&](ClassAssembler&, CodeBuilder& b) {
    int no = b.label();
    b.op(Op::INT_LITERAL, 5).op(Op::LOCAL_STORE, 0).op(Op::INT_LITERAL, 9).op(Op::LOCAL_LOAD, 0).op(Op::IGT);
    b.op(Op::ANDAND).jump(Op::JMP_NE, no).op(Op::INT_LITERAL, 1).op(Op::RETURN);
    b.bind(no).op(Op::INT_LITERAL, 2).op(Op::RETURN);
  });
  EXPECT_EQ(call(shortStack, "f", "()I"), 2u);
  EXPECT_EQ(shortStack->staticMethods.back()->runCode[15], uint8_t(Fused::L_IGT_ANDAND_JNE));
}

// A report from inside a fused run names the line of the instruction that failed,
// as the plain instructions do.
TEST_F(Interpreter, ReportsFromInsideAFusedRunNameTheFailingInstruction) {
  struct Report {
    const char* text;
    uint32_t line;
  };
  struct Case {
    Fused fused;
    std::vector<std::pair<Op, int32_t>> code;  // after locals 0 (-1) and 1 (null); instruction i on line 10 + i
    std::vector<Report> reports;
  } cases[] = {
      {Fused::LLLL_ARRAY_COPY,
       {{Op::INT_LITERAL, 0}, {Op::LOCAL_LOAD, 1}, {Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 1}, {Op::ARRAY_ACCESS, 0},
        {Op::ARRAY_STORE, 0}},
       {{"negative array index", 14}, {"ARRAY STORE: null array", 15}}},
      {Fused::LLLL_ARRAY_ACCESS,
       {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 1}, {Op::ARRAY_ACCESS, 0}, {Op::POP, 0}},
       {{"negative array index", 12}}},
      {Fused::LLLLK_ARRAY_STORE,
       {{Op::LOCAL_LOAD, 0}, {Op::LOCAL_LOAD, 1}, {Op::INT_LITERAL, 4}, {Op::ARRAY_STORE, 0}},
       {{"negative array index", 13}}},
  };
  vm->nonFatalErrors = 1;
  for (const Case& c : cases) {
    Class* k = oneMethod([&](ClassAssembler&, CodeBuilder& b) {
      b.op(Op::INT_LITERAL, -1).op(Op::LOCAL_STORE, 0).op(Op::NULL_LITERAL).op(Op::LOCAL_STORE, 1);
      for (size_t i = 0; i < c.code.size(); ++i) {
        auto [op, operand] = c.code[i];
        b.line(uint32_t(10 + i));
        if (instructionLength(uint8_t(op)) == 1) b.op(op);
        else b.op(op, operand);
      }
      b.line(30).op(Op::INT_LITERAL, 0).op(Op::RETURN);
    });
    MessageCapture capture;
    call(k, "f", "()I");
    const std::vector<uint8_t>& run = k->staticMethods.back()->runCode;
    EXPECT_EQ(std::count(run.begin(), run.end(), uint8_t(c.fused)), 1) << int(c.fused);
    ASSERT_EQ(capture.messages.size(), c.reports.size()) << int(c.fused);
    for (size_t i = 0; i < c.reports.size(); ++i) {
      const std::string& text = capture.messages[i].text;
      char where[32];
      std::snprintf(where, sizeof where, ":f (line:%u)", c.reports[i].line);
      EXPECT_NE(text.find(c.reports[i].text), std::string::npos) << text;
      EXPECT_NE(text.find(where), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace script::test
