/*
 * Calls the java.lang number natives through a small script class and compares the answers with
 * fixed expected values. SetUp gives the class source to start before each test; the helpers then
 * pass every argument as a 32-bit word and turn the returned word back into text or an integer.
 * SetValueReplacesTheObjectsValue also works on the heap value directly from C++. The random test
 * relies on its order of calls, because scripts and engine code advance one generator state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/math.h"
#include "script/natives/native_test.h"
#include "script/natives/number_natives.h"

namespace script::test {
namespace {

// In withoutValues, finalize takes the native value from b while a keeps its own, so equals is
// tried with the empty object on either side. The sum covers both comparisons and both getters of
// b, and the test expects 0.
const char* const kNumbers =
    "package t;\n"
    "public class Numbers {\n"
    "  public static String format(float v, String f) { return Float.toString(v, f); }\n"
    "  public static String hex(int v) { return Integer.toHexString(v); }\n"
    "  public static String decimal(int v) { return Integer.toString(v); }\n"
    "  public static int low(int a, int b) { return new Integer64(a, b).getLow(); }\n"
    "  public static int high(int a, int b) { return new Integer64(a, b).getHigh(); }\n"
    "  public static String text(int a, int b) { return new Integer64(a, b).toString(); }\n"
    "  public static int same(int a, int b, int c, int d) {\n"
    "    return new Integer64(a, b).equals(new Integer64(c, d));\n"
    "  }\n"
    "  public static int withNull() { return new Integer64(1, 2).equals(null); }\n"
    "  public static int withoutValues() {\n"
    "    Integer64 a = new Integer64(1, 2);\n"
    "    Integer64 b = new Integer64(1, 2);\n"
    "    b.finalize();\n"
    "    return a.equals(b) + b.equals(a) + b.getLow() + b.getHigh();\n"
    "  }\n"
    "  public static float draw(int seed) { Math.setrandseed(seed); return Math.random(); }\n"
    "  public static float next() { return Math.random(); }\n"
    "  public static float largest(int n) {\n"
    "    float m = 0;\n"
    "    for (int i = 0; i < n; i++) {\n"
    "      float r = Math.random();\n"
    "      if (r > m) m = r;\n"
    "    }\n"
    "    return m;\n"
    "  }\n"
    "  public static float sqrt(float x) { return Math.sqrt(x); }\n"
    "  public static float sin(float x) { return Math.sin(x); }\n"
    "  public static float cos(float x) { return Math.cos(x); }\n"
    "}\n";

class NumberNatives : public NativeTest {
protected:
  void SetUp() override {
    NativeTest::SetUp();
    start({{"t.Numbers", kNumbers}});
  }
  std::u16string format(float value, const char* f) {
    // A float travels as its raw bits, not converted to an integer. A null f becomes reference 0,
    // the script's null, which is how the tests reach the format's null case.
    return text(run("t.Numbers", "format", "(FLjava.lang.String;)Ljava.lang.String;",
                    {bits(value), f ? vm->newString(f) : 0}));
  }
  std::u16string pair(const char* method, int32_t low, int32_t high) {
    return text(run("t.Numbers", method, "(II)Ljava.lang.String;", {uint32_t(low), uint32_t(high)}));
  }
  int32_t word(const char* method, int32_t low, int32_t high) {
    return int32_t(run("t.Numbers", method, "(II)I", {uint32_t(low), uint32_t(high)}));
  }
};

// The script's format never reads an argument that was not passed.
TEST_F(NumberNatives, FloatFormatsOnlyItsFirstFloatConversion) {
  struct Row {
    const char* format;
    const char16_t* expected;
  };
  // Only the first float conversion takes the value: "%f%f" gives "1.500000%f". "%%" before it
  // becomes one percent sign, while conversions of other kinds and a "*" width stay as written.
  // Width and precision apply, so "%6.1f" pads "1.5" to six characters, and a null format acts
  // like "%f".
  for (Row row : {Row{"%.2f", u"1.50"}, Row{"x%6.1fy", u"x   1.5y"}, Row{"%e", u"1.500000e+00"},
                  Row{"%%%f", u"%1.500000"}, Row{"%s%s", u"%s%s"}, Row{"%d", u"%d"}, Row{"%n", u"%n"},
                  Row{"%f%f", u"1.500000%f"}, Row{nullptr, u"1.500000"}, Row{"%-8.3G|", u"1.5     |"},
                  Row{"%*f", u"%*f"}, Row{"50%", u"50%"}, Row{"", u""}})
    EXPECT_EQ(format(1.5f, row.format), row.expected) << (row.format ? row.format : "null");
  EXPECT_TRUE(reports().empty());
}

TEST_F(NumberNatives, FloatTextStopsAtTheFormattingBuffer) {
  // The width asks for 2000 characters, more than the buffer takes, so the text is cut at one less
  // than kRLFormatSize.
  std::u16string wide = format(1.5f, "%2000f");
  EXPECT_EQ(wide.size(), size_t(kRLFormatSize - 1));
}

TEST_F(NumberNatives, IntegerTexts) {
  EXPECT_EQ(text(run("t.Numbers", "hex", "(I)Ljava.lang.String;", {255})), u"0x000000ff");
  EXPECT_EQ(text(run("t.Numbers", "hex", "(I)Ljava.lang.String;", {0xDEADBEEF})), u"0xdeadbeef");
  EXPECT_EQ(text(run("t.Numbers", "decimal", "(I)Ljava.lang.String;", {uint32_t(-42)})), u"-42");
}

TEST_F(NumberNatives, Integer64WordsTakeTheFirstValuesSign) {
  EXPECT_EQ(word("low", 5, 7), 5);
  EXPECT_EQ(word("high", 5, 7), 7);
  // A negative first value extends its sign over the high word: -2 contributes 0xFFFFFFFF, and
  // or-ing in 7 leaves 0xFFFFFFFF, which is -1. A first value that is not negative leaves the
  // second unchanged, as in the rows with 5 and 7.
  EXPECT_EQ(word("high", -2, 7), -1);
  EXPECT_EQ(pair("text", -1, 0), u"-1");
  EXPECT_EQ(pair("text", 0, int32_t(0x80000000)), u"-9223372036854775808");
  EXPECT_EQ(pair("text", -1, 0x7FFFFFFF), u"-1") << "the sign is or-ed into the high word";
  EXPECT_EQ(pair("text", 0x7FFFFFFF, 0x7FFFFFFF), u"9223372034707292159");
  EXPECT_EQ(pair("text", 0, 1), u"4294967296");
  EXPECT_EQ(pair("text", 0, 0), u"0");
}

TEST_F(NumberNatives, Integer64EqualityNeedsBothValues) {
  EXPECT_EQ(run("t.Numbers", "same", "(IIII)I", {5, 7, 5, 7}), 1u);
  EXPECT_EQ(run("t.Numbers", "same", "(IIII)I", {5, 7, 5, 8}), 0u);
  EXPECT_EQ(run("t.Numbers", "same", "(IIII)I", {5, 7, 6, 7}), 0u);
  EXPECT_EQ(run("t.Numbers", "withNull"), 0u);
  // An object without a native value compares unequal in both directions and reads as 0 for both
  // words, without a report.
  EXPECT_EQ(run("t.Numbers", "withoutValues"), 0u);
  EXPECT_TRUE(reports().empty());
}

TEST_F(NumberNatives, SetValueReplacesTheObjectsValue) {
  Class* c = vm->findClass("java.lang.Integer64");
  ASSERT_NE(c, nullptr);
  Ref object = c->newInstance();
  Integer64::setValue(*vm, object, 1, 2);
  // The second call must replace both words, so the values read back below can't be left over from
  // {1, 2}. All 64 bits set print as -1.
  Integer64::setValue(*vm, object, 0xFFFFFFFF, 0xFFFFFFFF);
  auto* value = static_cast<Integer64*>(vm->getNative(object, kNativeInteger64));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->low, 0xFFFFFFFFu);
  EXPECT_EQ(value->high, 0xFFFFFFFFu);
  EXPECT_EQ(text(call(c, "toString", "()Ljava.lang.String;", {object}, kCallVirtual)), u"-1");
  call(c, "finalize", "()V", {object}, kCallVirtual);
  EXPECT_EQ(vm->getNative(object, kNativeInteger64), nullptr);
}

TEST_F(NumberNatives, RandomFollowsTheSharedGenerator) {
  // Seed 1 makes the first three draws 41, 18467 and 6334. draw seeds and takes the first, next
  // takes the second, and rand15 takes the third from C++, so inserting another draw between these
  // lines would shift the expected values.
  EXPECT_EQ(real(run("t.Numbers", "draw", "(I)F", {1})), 41.0f / 32767.0f);
  EXPECT_EQ(real(run("t.Numbers", "next", "()F")), 18467.0f / 32767.0f);
  EXPECT_EQ(rand15(), 6334) << "the engine's users draw from the same state";
  RLSRand(1);
  // About thirty draws of 32767 among them: each gives 32766 / 32767, never 1.
  EXPECT_EQ(real(run("t.Numbers", "largest", "(I)F", {1000000})), 32766.0f / 32767.0f);
}

TEST_F(NumberNatives, MathFunctions) {
  EXPECT_EQ(real(run("t.Numbers", "sqrt", "(F)F", {bits(2.25f)})), 1.5f);
  // A NaN is unequal even to itself, so the square root of a negative number needs isnan, not
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(real(run("t.Numbers", "sqrt", "(F)F", {bits(-1.0f)}))));
  EXPECT_FLOAT_EQ(real(run("t.Numbers", "sin", "(F)F", {bits(1.5707964f)})), 1.0f);
  EXPECT_FLOAT_EQ(real(run("t.Numbers", "cos", "(F)F", {bits(0.0f)})), 1.0f);
}

}  // namespace
}  // namespace script::test
