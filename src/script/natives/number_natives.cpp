/*
 * Implements the script's number classes: float and integer text, boxed 64-bit integers, and the
 * math functions with their random source. Arguments arrive as 32-bit words, so floats are
 * converted from and to their bits at the edge of each native. A 64-bit integer lives as a heap
 * object in the native box of its script object, and the natives tolerate an object that has none.
 */
#include "script/natives/number_natives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/math.h"
#include "platform/timer.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"

int rand15() { return RLRand(); }

float sqrtFloat(float x) { return std::sqrt(x); }

// Writes the decimal text and a terminator and returns the length without it. The longest result,
// the most negative value, has a sign and 19 digits, so the buffer needs 21 bytes. Low and high
// both 0xFFFFFFFF give "-1" and a length of 2.
int Integer64ToText(char* buffer, uint32_t low, uint32_t high) {
  int64_t value = int64_t((uint64_t(high) << 32) | low);
  // The magnitude as unsigned, so that the most negative value has one too.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  char digits[20];
  int count = 0;
  // Digits come out lowest first and are copied in reverse below. The body runs at least once, so
  // 0 gives "0".
  do {
    digits[count++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int written = 0;
  if (value < 0) buffer[written++] = '-';
  while (count) buffer[written++] = digits[--count];
  buffer[written] = 0;
  return written;
}

// The object owns its value: the old one is deleted and a new one takes its place, so pointers
// taken earlier are no longer valid.
void Integer64::setValue(script::JavaMachine& machine, script::Ref object, uint32_t low, uint32_t high) {
  if (!object) return;
  delete static_cast<Integer64*>(machine.getNative(object, script::kNativeInteger64));
  machine.setNative(object, script::kNativeInteger64, new Integer64{low, high});
}

namespace script {

namespace {

// ---- java.lang.Float ----

bool isFloatFlag(char16_t c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isFloatLetter(char16_t c) { return c == 'f' || c == 'e' || c == 'g' || c == 'E' || c == 'G'; }

// The length of the float conversion (flags, width, precision, letter) that starts
// at the '%' of text; 0 when the sequence is anything else.
size_t floatConversionLength(std::u16string_view text) {
  // Starts behind the '%'. "%-8.2f" gives 6, while "%5d" and "%s" give 0 because their letter is
  // not a float letter.
  size_t i = 1;
  while (i < text.size() && isFloatFlag(text[i])) ++i;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && isDigit(text[i]);) ++i;
  return i < text.size() && isFloatLetter(text[i]) ? i + 1 : 0;
}

// The script's format is checked before anything is formatted: only its first float
// conversion reads the value, "%%" is a percent sign, and every other '%' is text.
std::u16string formatFloat(std::u16string_view format, double value) {
  std::u16string out;
  // Keeps the value from being read twice: "%.1f %.1f" with 2.5 gives "2.5 %.1f".
  bool converted = false;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    // Tested before a conversion is looked for, so "%%f" comes out as "%f" and the value is still
    // unused.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += u'%';
      i += 2;
      continue;
    }
    size_t length = converted ? 0 : floatConversionLength(format.substr(i));
    // Only the '%' is copied here; the characters behind it follow as plain text in later rounds.
    if (!length) {
      out += format[i++];
      continue;
    }
    std::u16string conversion(format.substr(i, length));
    char16_t buffer[kRLFormatSize];
    out.append(buffer, size_t(RLWFormatF(buffer, kRLFormatSize, conversion.c_str(), value)));
    converted = true;
    i += length;
  }
  // The whole text is cut to kRLFormatSize - 1 characters, however long the plain parts of the
  // format are.
  if (out.size() >= size_t(kRLFormatSize)) out.resize(kRLFormatSize - 1);
  return out;
}

uint32_t floatToString(CallInfo* call) {
  uint32_t bits = 0;
  Ref format = 0;
  call->getArgs(nullptr, &bits, &format);
  const StringEntry* entry = call->machine->stringOf(format);
  // Without a format string the value is written with "%f", which gives six decimals.
  std::u16string text = formatFloat(entry ? entry->text : u"%f", vmBitsFloat(bits));
  return call->machine->newStringW(text.c_str(), text.size());
}

// ---- java.lang.Integer ----

uint32_t integerText(CallInfo* call, const char* format) {
  uint32_t value = 0;
  call->getArgs(nullptr, &value);
  // Both formats fit: "-2147483648" and a hex text of "0x" with 8 digits take at most 12 bytes
  // with the terminator.
  char text[16];
  std::snprintf(text, sizeof text, format, int32_t(value));
  return call->machine->newString(text);
}

uint32_t integerToString(CallInfo* call) { return integerText(call, "%d"); }
uint32_t integerToHexString(CallInfo* call) { return integerText(call, "0x%08x"); }

// ---- java.lang.Integer64 ----

Integer64* valueOf(CallInfo* call, Ref object) { return nativeOf<Integer64>(call, object, kNativeInteger64); }

uint32_t integer64New(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  Integer64::setValue(*call->machine, self, 0, 0);
  return 0;
}

// The high word takes the first value's sign, so (-1, 0) is -1.
uint32_t integer64NewPair(CallInfo* call) {
  Ref self = 0;
  uint32_t low = 0, high = 0;
  call->getArgs(&self, &low, &high);
  // A first value that is not negative leaves the high word as given, so (5, 1) is 4294967301.
  Integer64::setValue(*call->machine, self, low, high | (int32_t(low) < 0 ? 0xFFFFFFFFu : 0));
  return 0;
}

uint32_t integer64Finalize(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  Integer64* value = valueOf(call, self);
  if (!value) return 0;
  // The box is emptied before the delete, so the object never refers to a freed value.
  call->machine->setNative(self, kNativeInteger64, nullptr);
  delete value;
  return 0;
}

uint32_t integer64ToString(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  Integer64* value = valueOf(call, self);
  char text[24];
  // An object without a value prints as 0.
  Integer64ToText(text, value ? value->low : 0, value ? value->high : 0);
  return call->machine->newString(text);
}

uint32_t integer64Equals(CallInfo* call) {
  Ref self = 0, other = 0;
  call->getArgs(&self, &other);
  Integer64* a = valueOf(call, self);
  Integer64* b = other ? valueOf(call, other) : nullptr;
  // Both words must match. An object without a value equals nothing, itself included.
  return a && b && a->low == b->low && a->high == b->high;
}

uint32_t integer64Low(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  Integer64* value = valueOf(call, self);
  return value ? value->low : 0;
}

uint32_t integer64High(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  Integer64* value = valueOf(call, self);
  return value ? value->high : 0;
}

// ---- java.lang.Math ----

// min(v, 32766) / 32767: never 1.
uint32_t mathRandom(CallInfo* call) {
  call->getArgs(nullptr);
  return vmFloatBits(float(std::min(rand15(), 32766)) / 32767.0f);
}

// The function is a template argument, so each instance is a plain native that fits a table row.
template <float (*F)(float)>
uint32_t mathFunction(CallInfo* call) {
  uint32_t bits = 0;
  call->getArgs(nullptr, &bits);
  return vmFloatBits(F(vmBitsFloat(bits)));
}
// Gives the float overload of std::sin a name of its own to pass as a template argument. The angle
// is in radians.
float sinFloat(float x) { return std::sin(x); }
float cosFloat(float x) { return std::cos(x); }

uint32_t mathRandomize(CallInfo* call) {
  call->getArgs(nullptr);
  // Going through int64_t keeps the low 32 bits of the time as the seed.
  RLSRand(uint32_t(int64_t(RLTimeMs())));
  return 0;
}

uint32_t mathSetRandSeed(CallInfo* call) {
  uint32_t seed = 0;
  call->getArgs(nullptr, &seed);
  RLSRand(seed);
  return 0;
}

constexpr const char* kInteger64 = "java.lang.Integer64";
constexpr const char* kMath = "java.lang.Math";

constexpr NativeRow kFloatNatives[] = {
    {"java.lang.Float", "toString", "(FLjava.lang.String;)Ljava.lang.String;", floatToString},
};

// The two newNative rows differ only in their descriptor, which selects the constructor without
// arguments or the one with a low and a high word.
constexpr NativeRow kIntegerNatives[] = {
    {"java.lang.Integer", "toString", "(I)Ljava.lang.String;", integerToString},
    {"java.lang.Integer", "toHexString", "(I)Ljava.lang.String;", integerToHexString},
    {kInteger64, "newNative", "()V", integer64New},
    {kInteger64, "newNative", "(II)V", integer64NewPair},
    {kInteger64, "finalize", "()V", integer64Finalize},
    {kInteger64, "toString", "()Ljava.lang.String;", integer64ToString},
    {kInteger64, "equals", "(Ljava.lang.Integer64;)I", integer64Equals},
    {kInteger64, "getLow", "()I", integer64Low},
    {kInteger64, "getHigh", "()I", integer64High},
};

constexpr NativeRow kMathNatives[] = {
    {kMath, "random", "()F", mathRandom},
    {kMath, "sqrt", "(F)F", mathFunction<sqrtFloat>},
    {kMath, "sin", "(F)F", mathFunction<sinFloat>},
    {kMath, "cos", "(F)F", mathFunction<cosFloat>},
    {kMath, "randomize", "()V", mathRandomize},
    {kMath, "setrandseed", "(I)V", mathSetRandSeed},
};

}  // namespace

void vm_register_float(JavaMachine& machine) { registerRows(machine, kFloatNatives); }
void vm_register_integer(JavaMachine& machine) { registerRows(machine, kIntegerNatives); }
void vm_register_math(JavaMachine& machine) { registerRows(machine, kMathNatives); }

}  // namespace script
