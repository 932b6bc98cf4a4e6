#include "script/natives/bindings.h"

#include <string>

#include "script/accessors.h"

namespace script {

namespace {

bool readFloats(Ref object, const char* const (&names)[3], float out[3]) {
  if (!object) return false;
  for (int i = 0; i < 3; ++i) out[i] = vm_get_float_field(object, names[i]);
  return true;
}

Ref newFloats(JavaMachine& machine, const char* className, const char* const (&names)[3],
              const float (&values)[3]) {
  Class* cls = machine.findClass(className);
  if (!cls) return 0;
  Ref object = cls->newInstance();
  for (int i = 0; i < 3; ++i) vm_set_float_field(object, names[i], values[i]);
  return object;
}

// An array of the class with each element's word from word(i).
template <class Word>
Ref newArrayOf(JavaMachine& machine, const char* className, size_t length, Word word) {
  Class* cls = machine.getArrayClass(className);
  if (!cls) return 0;
  Ref array = cls->newArray(int32_t(length));
  for (size_t i = 0; i < length; ++i) vm_set_array_element(array, int(i), word(i));
  return array;
}

constexpr const char* kVector3Fields[3] = {"x", "y", "z"};
constexpr const char* kYprFields[3] = {"y", "p", "r"};

}  // namespace

void reportConflict(JavaMachine& machine, const char* source, int line) {
  machine.error("Reference conflict (%s@%d)", source, line);
}

TextArg::TextArg(JavaMachine& machine, Ref string) {
  if (const StringEntry* entry = machine.stringOf(string)) utf8_.WideToUtf8Alloc(std::u16string(entry->text).c_str());
}

bool readVector3(Ref object, float out[3]) { return readFloats(object, kVector3Fields, out); }
bool readYpr(Ref object, float out[3]) { return readFloats(object, kYprFields, out); }

Ref newVector3(JavaMachine& machine, float x, float y, float z) {
  return newFloats(machine, "java.lang.Vector3", kVector3Fields, {x, y, z});
}

Ref newYpr(JavaMachine& machine, float y, float p, float r) {
  return newFloats(machine, "java.lang.Ypr", kYprFields, {y, p, r});
}

Ref newIntArray(JavaMachine& machine, std::span<const int32_t> values) {
  return newArrayOf(machine, "[I", values.size(), [&](size_t i) { return uint32_t(values[i]); });
}

Ref newFloatArray(JavaMachine& machine, std::span<const float> values) {
  return newArrayOf(machine, "[F", values.size(), [&](size_t i) { return vmFloatBits(values[i]); });
}

Ref newStringArray(JavaMachine& machine, std::span<const char* const> texts) {
  return newArrayOf(machine, "[java.lang.String", texts.size(),
                    [&](size_t i) { return texts[i] ? machine.newString(texts[i]) : Ref(0); });
}

}  // namespace script
