/*
 * Checks the helpers for natives against a running machine. Two small natives, textLength and
 * held, are registered on the class t.N and called from the tests, so arguments and receivers pass
 * through the real call path. The remaining tests call the helpers directly and read the objects
 * back through the accessors. Errors are made non-fatal in SetUp, and the fixture's capture holds
 * their texts for comparison.
 */
#include "script/natives/bindings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "script/script_run_fixture.h"

namespace script::test {
namespace {

constexpr uint32_t kTestTag = kNativeResRef;
constexpr uint32_t kOtherTag = kNativeMemBuffer;
constexpr int kConflictLine = 7;

// Length of the text argument in UTF-8 bytes, -1 for no text.
uint32_t textLength(CallInfo* call) {
  uint32_t text = 0;
  // The native is static, so there is no receiver to fetch and the first output is null.
  call->getArgs(nullptr, &text);
  TextArg utf8(*call->machine, text);
  // Tells an empty text, length 0, from no text, which comes back as 0xFFFFFFFF.
  return utf8.get() ? uint32_t(std::strlen(utf8.get())) : uint32_t(-1);
}

// The int behind the receiver, -1 with the conflict report when there is none.
uint32_t held(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // Null covers both an empty box and one of another kind; for the latter the machine has already
  // made its own report before the conflict is added.
  int32_t* value = nativeOf<int32_t>(call, self, kTestTag);
  if (!value) {
    reportConflict(*call->machine, kResourceNativesSource, kConflictLine);
    return uint32_t(-1);
  }
  return uint32_t(*value);
}

// Supplies the two float classes the helpers look up by name, plus t.N with its natives. The base
// SetUp must run first, as it prepares the vm used here. SfxRef is deliberately not among the
// installed classes, which one test depends on.
class BindingsTest : public RunTest {
protected:
  void SetUp() override {
    RunTest::SetUp();
    floatsClass("java.lang.Vector3", {"x", "y", "z"});
    floatsClass("java.lang.Ypr", {"y", "p", "r"});
    ClassAssembler n("t.N");
    n.native(kFlagStatic, "len", "(Ljava.lang.String;)I");
    n.native(0, "held", "()I");
    install(n);
    vm->registerNative("t.N", "len", "(Ljava.lang.String;)I", textLength);
    vm->registerNative("t.N", "held", "()I", held);
    cls = vm->findClass("t.N");
    ASSERT_NE(cls, nullptr);
    // Reports must not end the call, since held goes on to return -1 after them.
    vm->nonFatalErrors = 1;
  }
  void floatsClass(const char* name, std::vector<const char*> fields) {
    ClassAssembler c(name);
    for (const char* f : fields) c.field(0, f, "F");
    install(c);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages) out.push_back(m.text);
    return out;
  }
  Class* cls = nullptr;
  // As a member it exists before SetUp runs, so a test that expects no messages also covers the
  // setup.
  crvn::test::MessageCapture capture;
};

TEST_F(BindingsTest, TextArgumentsReachTheNativeAsUtf8OrAsNoText) {
  struct Case {
    Ref string;
    uint32_t expected;
  } cases[] = {
      {vm->newString("abc"), 3},
      {vm->newStringW(u"\u00e9\u20ac"), 5},  // two and three bytes
      {vm->newString(""), 0},
      {0, uint32_t(-1)},
  };
  for (const Case& c : cases) EXPECT_EQ(call(cls, "len", "(Ljava.lang.String;)I", {c.string}), c.expected);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(BindingsTest, ReceiverChecksTheBoxAndItsKind) {
  int32_t value = 42;
  int32_t other = 5;
  Ref filled = cls->newInstance();
  vm->setNative(filled, kTestTag, &value);
  Ref wrongKind = cls->newInstance();
  vm->setNative(wrongKind, kOtherTag, &other);
  Ref cleared = cls->newInstance();
  vm->setNative(cleared, kTestTag, &value);
  // Storing null over a filled box must leave the receiver as if it never had an engine object.
  vm->setNative(cleared, kTestTag, nullptr);

  // For a virtual call the receiver is the first entry of the argument list.
  EXPECT_EQ(call(cls, "held", "()I", {filled}, kCallVirtual), 42u);
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(call(cls, "held", "()I", {cleared}, kCallVirtual), uint32_t(-1));
  EXPECT_EQ(call(cls, "held", "()I", {wrongKind}, kCallVirtual), uint32_t(-1));
  std::vector<std::string> reports = texts();
  // The cleared receiver gives one report, the conflict. The wrong kind gives two, first the
  // machine's complaint about the kind and then the conflict, which makes three in this order.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[0].find("Reference conflict (.\\Script\\Natives\\java_util_resource@7)"), std::string::npos);
  EXPECT_NE(reports[1].find("native object of t.N is not of the kind asked for"), std::string::npos);
  EXPECT_NE(reports[2].find("Reference conflict (.\\Script\\Natives\\java_util_resource@7)"), std::string::npos);
}

TEST_F(BindingsTest, VectorsAndRotationsRoundTripAndNullIsAbsent) {
  float out[3] = {9, 9, 9};
  EXPECT_FALSE(readVector3(0, out));
  EXPECT_FALSE(readYpr(0, out));
  EXPECT_EQ(out[0], 9.0f);

  Ref v = newVector3(*vm, 1.5f, -2.0f, 3.25f);
  ASSERT_TRUE(readVector3(v, out));
  // These values have exact binary forms, so comparing floats for equality is sound.
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1.5f, -2.0f, 3.25f}));
  EXPECT_EQ(vm->object(v)->cls->name(), "java.lang.Vector3");

  Ref r = newYpr(*vm, 0.5f, 0.25f, -1.0f);
  ASSERT_TRUE(readYpr(r, out));
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0.5f, 0.25f, -1.0f}));
  // p is the second component, which confirms that the order is y, p, r and not that of the vector
  // fields.
  EXPECT_EQ(vm_get_float_field(r, "p"), 0.25f);
}

TEST_F(BindingsTest, MadeClassesAreFoundOncePerMachineStart) {
  Class* first = madeClass(*vm, MadeClass::vector3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(madeClass(*vm, MadeClass::vector3), first);
  EXPECT_EQ(madeClass(*vm, MadeClass::sfxRef), nullptr) << "no such class here";
  // The old machine goes before the new one is made, and with it the fixture's cls pointer, which
  // must not be used after this.
  vm.reset();
  vm = std::make_unique<JavaMachine>();
  vm->init();
  Ref v = newVector3(*vm, 1, 2, 3);
  ASSERT_NE(v, 0u);
  // Fails if the cache still handed out the class of the first machine, because the object would
  // then carry the earlier pointer.
  EXPECT_EQ(vm->object(v)->cls, vm->findClass("java.lang.Vector3"));
}

TEST_F(BindingsTest, ArrayResultsHoldTheirElements) {
  const int32_t ints[] = {7, -1, 0x7fffffff};
  Ref a = newIntArray(*vm, ints);
  EXPECT_EQ(vm->object(a)->cls->name(), "[I");
  EXPECT_EQ(vm_get_native_ptr(a, vm_array_length_slot), 3u);
  // The elements come back as unsigned words; the cast restores -1 from 0xFFFFFFFF.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(int32_t(vm_get_array_element(a, i)), ints[i]);

  const float floats[] = {0.5f, -3.0f};
  Ref f = newFloatArray(*vm, floats);
  EXPECT_EQ(vm->object(f)->cls->name(), "[F");
  EXPECT_EQ(vm_get_array_float(f, 1), -3.0f);

  const char* const names[] = {"one", nullptr};
  Ref s = newStringArray(*vm, names);
  EXPECT_EQ(vm->object(s)->cls->name(), "[java.lang.String");
  EXPECT_EQ(text(vm_get_array_element(s, 0)), u"one");
  EXPECT_EQ(vm_get_array_element(s, 1), 0u);

  // No values still give a real array of length 0, not a null reference.
  Ref empty = newIntArray(*vm, {});
  EXPECT_EQ(vm_get_native_ptr(empty, vm_array_length_slot), 0u);
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace
}  // namespace script::test
