/*
 * Implements the helpers natives use to read text arguments, report lost receivers and build
 * result objects. Results take one path: madeClass finds the class through a cache tied to the
 * machine's start, then newFloats fills three named fields or newArrayOf stores one 32-bit word
 * per element. A class that cannot be found gives a null reference, so callers must expect 0.
 */
#include "script/natives/bindings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "resources/resource_node.h"
#include "script/accessors.h"

namespace script {

namespace {

Ref newFloats(JavaMachine& machine, MadeClass which, FloatFields& fields, const float (&values)[3]) {
  Class* cls = madeClass(machine, which);
  if (!cls) return 0;
  Ref object = cls->newInstance();
  fields.write(object, values);
  return object;
}

// An array of the class with each element's word from word(i).
template <class Word>
Ref newArrayOf(JavaMachine& machine, MadeClass which, size_t length, Word word) {
  Class* cls = madeClass(machine, which);
  if (!cls) return 0;
  Ref array = cls->newArray(int32_t(length));
  for (size_t i = 0; i < length; ++i) vm_set_array_element(array, int(i), word(i));
  return array;
}

struct MadeClassName {
  const char* name;
  bool array;
};
// Indexed by MadeClass, so the rows must stay in the order of that enum. The assertion below
// compares only the counts: two swapped rows would compile and give natives the wrong class.
constexpr MadeClassName kMadeClassNames[] = {
    {"java.lang.Vector3", false},
    {"java.lang.Ypr", false},
    {"[I", true},
    {"[F", true},
    {"[java.lang.String", true},
    {"java.util.resource.ResourceRef", false},
    {"java.util.resource.GameRef", false},
    {"java.util.resource.RenderRef", false},
    {"java.util.resource.RenderType", false},
    {"java.sound.SfxRef", false},
};
static_assert(std::size(kMadeClassNames) == size_t(MadeClass::count));

}  // namespace

bool hasControlCharacters(const char* text) {
  for (const char* c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return true;
  return false;
}

uint8_t* nodeText(const std::string& text, uint32_t& length) {
  // The length is set even when the allocation fails, so callers must test the pointer. No
  // terminating zero is written.
  length = uint32_t(text.size());
  uint8_t* data = res::allocNodeData(length);
  if (data) std::memcpy(data, text.data(), length);
  return data;
}

Class* madeClass(JavaMachine& machine, MadeClass which) {
  static uint64_t cachedStart = 0;
  static Class* cached[size_t(MadeClass::count)] = {};
  // Class pointers belong to one start of a machine. A new serial number empties the whole cache
  // before a stale pointer can be returned.
  if (cachedStart != machine.startSerial()) {
    cachedStart = machine.startSerial();
    std::fill(std::begin(cached), std::end(cached), nullptr);
  }
  Class*& cls = cached[size_t(which)];
  const MadeClassName& n = kMadeClassNames[size_t(which)];
  // Only a found class stays in the cache; null leads to another lookup on the next call.
  if (!cls) cls = n.array ? machine.getArrayClass(n.name) : machine.findClass(n.name, true);
  return cls;
}

void registerRows(JavaMachine& machine, std::span<const NativeRow> rows) {
  for (const NativeRow& n : rows) machine.registerNative(n.className, n.name, n.descriptor, n.function);
}

void reportConflict(JavaMachine& machine, const char* source, int line) {
  machine.error("Reference conflict (%s@%d)", source, line);
}

TextArg::TextArg(JavaMachine& machine, Ref string) {
  // The copy gives the converter zero-terminated text and lives until the call ends. For a null
  // string nothing is converted, so get() stays null, unlike for an empty string.
  if (const StringEntry* entry = machine.stringOf(string)) utf8_.WideToUtf8Alloc(std::u16string(entry->text).c_str());
}

Ref newVector3(JavaMachine& machine, float x, float y, float z) {
  return newFloats(machine, MadeClass::vector3, vector3Fields(), {x, y, z});
}

Ref newYpr(JavaMachine& machine, float y, float p, float r) {
  return newFloats(machine, MadeClass::ypr, yprFields(), {y, p, r});
}

Ref newIntArray(JavaMachine& machine, std::span<const int32_t> values) {
  return newArrayOf(machine, MadeClass::intArray, values.size(), [&](size_t i) { return uint32_t(values[i]); });
}

Ref newFloatArray(JavaMachine& machine, std::span<const float> values) {
  // Elements are raw words, so the bits are stored: converting 0.5 to an integer would leave 0.
  return newArrayOf(machine, MadeClass::floatArray, values.size(), [&](size_t i) { return vmFloatBits(values[i]); });
}

Ref newStringArray(JavaMachine& machine, std::span<const char* const> texts) {
  return newArrayOf(machine, MadeClass::stringArray, texts.size(),
                    [&](size_t i) { return texts[i] ? machine.newString(texts[i]) : Ref(0); });
}

}  // namespace script
